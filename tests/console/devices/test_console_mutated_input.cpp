// What the console reads from outside, damaged: seeded byte flips, cuts, repeats and
// extreme numbers in valid calibration files (.DAT), parameter files (.EEP),
// settings files (the device list, the common settings) and in the answers of the
// emulated meters (QX-7, QX-7M, VIST, VKT-7, TSRV). Every reader takes them without
// harm (the sanitizer build checks each access and conversion) and keeps within the
// bounds it promises. The seeds are fixed: a failure names the case that comes back.
#include <QtTest>

#include "common/IniFile.h"
#include "common/Messages.h"
#include "common/SysUtils.h"
#include "console/devices/Another_Frm_Proto.h"
#include "console/devices/QX7Calibr.h"
#include "console/devices/QX7ComputedFile.h"
#include "console/devices/QX7M_Device.h"
#include "console/devices/QX7Panel.h"
#include "console/devices/QX7Params.h"
#include "console/link/ConsoleState.h"
#include "console/link/KorvexIni.h"
#include "console/link/UserItem.h"
#include "emulator/EmuDevice.h"
#include "emulator/ForeignMeters.h"
#include "tests/common/Mutations.h"
#include "tests/console/devices/ProbeSettingsView.h"
#include "tests/console/link/FakeLinkPort.h"

#include <QTemporaryDir>

#include <memory>

namespace {

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

// The QX-7 family's check word over a frame's bytes before it (XOR, then sum).
QByteArray withCheckWord(QByteArray f)
{
    quint8 x = 0, s = 0;
    for (char c : f) {
        x = quint8(x ^ quint8(c));
        s = quint8(s + quint8(c));
    }
    f.append(char(x));
    f.append(char(s));
    return f;
}

// An answer damaged or not; half the damaged ones get a check word that fits, so
// the damage reaches the fields behind the answer test.
QByteArray damaged(Mutator &m, const QByteArray &answer, bool checkWord)
{
    if (answer.isEmpty() || m.bounded(3) == 0)
        return answer;
    QByteArray a = m(answer, 3);
    if (checkWord && a.size() > 2 && m.bounded(2) == 0)
        a = withCheckWord(a.left(a.size() - 2));
    return a;
}

struct TQX7MView : TStatQX7MView
{
    StatQX7M_Frm::TStatQX7MData data;
    int page = 0;
    StatQX7M_Frm::TStatQX7MData &Data() override { return data; }
    bool IsShown() const override { return true; }
    int ActivePage() const override { return page; }
    bool TrendActive() const override { return true; }
    void FormulaShown(int) override {}
    void ValuesShown() override {}
    void StateShown() override {}
    void ClockShown() override {}
    void AddTrendPoint() override {}
    void SessionShown() override {}
};

struct TQX7MProbe : TQX7MDevice
{
    using TQX7MDevice::TQX7MDevice;
    void Pump() override {}
};

struct TPanelView : TQX7PanelView
{
    QWidget *PanelWidget() override { return nullptr; }
    void ShowPanel() override {}
    void LabelsChanged() override {}
    void LufMenuChanged() override {}
    void ModelDialogChanged() override {}
    void ShowDeviceList() override {}
};

} // namespace

class TestConsoleMutatedInput : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    void init()
    {
        common::SetDecimalSeparator(QLatin1Char('.'));
        ConsoleState::Reset();
    }

    // Calibration tables into the table and the computed table: never more than 25
    // points, every cell a number text.
    void calibrationFiles()
    {
        QX7Calibr::TCells table(QX7Calibr::CalibrColumns(true), 16);
        for (int r = 1; r < 16; ++r)
            table.SetRow(r, {QString(), QString::number(0.0011 * r), QString::number(1.25 * r - 3), QString::number(r % 4)});
        const QByteArray valid = QX7Calibr::CalibrationFileBytes(table, true);
        const QString file = path(QStringLiteral("1A.DAT"));
        Mutator m(20240501);
        for (int n = 0; n < 600; ++n) {
            const QByteArray bytes = m(valid, 6);
            const QX7Calibr::TFileContents c = QX7Calibr::ParseCalibrationFile(bytes);
            QVERIFY(c.Points.size() <= QX7Calibr::MaxPoints);
            QVERIFY(writeFile(file, bytes));
            dlg::Responder quiet;   // "more than 25 points" may come
            QX7Calibr::TCalibrPage page;
            page.Shs = n % 2;
            QVERIFY(page.LoadCalibrationFile(file));
            QVERIFY(page.Calibr.RowCount() - 1 <= QX7Calibr::MaxPoints);
            QVERIFY(QX7ComputedFile::Read(file, n % 2).size() <= bytes.count('\n') + 1);
        }
    }

    // Parameter files: what the page takes of a value is within the parameter's
    // range; what it shows and would send comes from values it holds.
    void parameterFiles()
    {
        const QString file = path(QStringLiteral("1A.EEP"));
        QVERIFY(QX7Params::WriteEepFile(file, [](int n) {
            return n < 32 ? QString::number(n * 7 % 256) : QStringLiteral("%1.0625").arg(n - 60);
        }));
        const QByteArray valid = readFile(file);
        Mutator m(20240502);
        for (int n = 0; n < 400; ++n) {
            QVERIFY(writeFile(file, m(valid, 8)));
            const QMap<int, double> values = QX7Params::ReadEepFile(file);
            for (auto it = values.cbegin(); it != values.cend(); ++it) {
                QVERIFY(it.key() >= 0 && it.key() <= QX7Params::FileLast);
                const QString text = QX7Params::RowText(it.key(), it.value(), 0x80);
                QVERIFY(!text.isEmpty());
                const QByteArray raw = QX7Params::RawOfValue(it.key(), it.value());
                if (QX7Params::InRange(it.key(), it.value()))
                    QCOMPARE(raw.size(), QX7Params::IsByte(it.key()) ? 1 : 4);
            }
        }
    }

    // The console's settings file: the device list and the common settings read
    // within their fields' ranges.
    void settingsFiles()
    {
        const QString file = path(QStringLiteral("Korvex.INI"));
        {
            TIniFile ini(file);
            ini.BeginUpdate();
            KorvexIni::WriteCommon(ini, KorvexIni::TCommonSettings());
            ini.WriteInteger(QStringLiteral("Users"), QStringLiteral("Count"), 3);
            for (int i = 0; i < 3; ++i) {
                TUserItem it;
                it.NetAddr = 0x12345678 + i;
                it.IP_Addr = QStringLiteral("192.168.0.%1").arg(i + 10);
                it.Comments = QStringLiteral("Котельная %1").arg(i);
                UserItem::Write(ini, i, it);
            }
            QVERIFY(ini.EndUpdate());
        }
        const QByteArray valid = readFile(file);
        Mutator m(20240503);
        for (int n = 0; n < 300; ++n) {
            QVERIFY(writeFile(file, m(valid, 8)));
            const TIniFile ini(file);
            for (const QString &s : ini.ReadSections())
                for (const QString &k : ini.ReadSection(s)) {
                    ini.ReadString(s, k, QString());
                    ini.ReadInteger(s, k, 0);
                    ini.ReadFloat(s, k, 0);
                    ini.ReadBool(s, k, false);
                }
            const KorvexIni::TCommonSettings c = KorvexIni::ReadCommon(ini);
            QVERIFY(c.period >= KorvexIni::Period.lo && c.period <= KorvexIni::Period.hi);
            for (int i = 0; i < 4; ++i) {
                const TUserItem it = UserItem::Read(ini, i);
                UserItem::ConnectionText(it);
                UserItem::AddressText(it);
            }
        }
    }

    // The QX-7 panel over the emulated older meter: identification, the state, the
    // calibration table, the parameters and the monitor limits read, monitoring.
    void qx7Answers()
    {
        emu::Options o;
        o.model = emu::Model::OldQX7;
        emu::Device meter(o);
        Mutator m(20240504);
        TFakeLinkPort link;
        link.attempts = 1;
        TPanelView view;
        TProbeSettingsView settings;
        auto panel = std::make_unique<TQX7Panel>(&link, &view);
        link.SetDevice(panel.get());
        int requests = 0;
        link.SetScript([&](const QByteArray &r) {
            // a read that never gets a good answer is stopped as "Прервать операцию" does
            if (++requests % 400 == 0)
                settings.progressVisible = false;
            return damaged(m, meter.handle(r).value_or(QByteArray()), true);
        });
        link.SetNetAddrValue(0x12345678);
        QX7_Frm::MeterAddress = 0x12345678;
        panel->ScreenMonitor = [] { return true; };
        panel->Model()->AttachSettingsWindow(&settings);
        dlg::Responder quiet;
        for (int round = 0; round < 6; ++round) {
            panel->StartSession();
            for (int t = 0; t < 20; ++t)
                panel->TimerWorkTimer(nullptr);
            for (int tag = 1; tag <= 4; ++tag) {
                settings.Tag = tag;
                panel->SetOperation(QX7Panel::opReadPage);
                panel->TimerWorkTimer(nullptr);
            }
            panel->SetOperation(QX7Panel::opMonitor);
            for (int t = 0; t < 10; ++t)
                panel->TimerWorkTimer(nullptr);
        }
        qInfo("%d requests, %d parameters shown", requests, int(settings.params.size()));
        QVERIFY(requests > 100);
        panel->Model()->AttachSettingsWindow(nullptr);
    }

    // The QX-7M panel over the emulated meter, each settings page in turn.
    void qx7mAnswers()
    {
        emu::Device meter(emu::Options{});
        Mutator m(20240505);
        TFakeLinkPort link;
        link.attempts = 1;
        TQX7MProbe dev(&link);
        link.SetDevice(&dev);
        TQX7MView view;
        dev.SetSettingsView(&view);
        int requests = 0;
        link.SetScript([&](const QByteArray &r) {
            ++requests;
            return damaged(m, meter.handle(r).value_or(QByteArray()), true);
        });
        link.SetNetAddrValue(0x12345678);
        link.ResumePoll();
        dlg::Responder quiet;
        for (int round = 0; round < 8; ++round) {
            dev.StartSession();
            for (int t = 0; t < 40; ++t) {
                view.page = t % 4;
                link.RunPollStep();
            }
        }
        qInfo("%d requests", requests);
        QVERIFY(requests > 100);
    }

    // The other makers' meters, each kind over its emulator's answers.
    void otherMakersAnswers_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("foreign");
        QTest::addColumn<int>("address");
        QTest::newRow("VIST") << ConnectFrm::ModelVist << int(emu::ForeignKind::Vist) << 17;
        QTest::newRow("VKT-7") << 11 << int(emu::ForeignKind::Vkt7) << 1;
        QTest::newRow("TSRV-22") << 16 << int(emu::ForeignKind::Tsrv) << 1;
        QTest::newRow("TSRV-03x") << 35 << int(emu::ForeignKind::Tsrv) << 1;
        QTest::newRow("TSRV values") << 37 << int(emu::ForeignKind::Tsrv) << 1;
    }
    void otherMakersAnswers()
    {
        QFETCH(int, kind);
        QFETCH(int, foreign);
        QFETCH(int, address);
        ConsoleState::SetExtended(true);
        emu::ForeignOptions o;
        o.kind = emu::ForeignKind(foreign);
        o.address = quint32(address);
        o.valueBytes = 56;
        emu::ForeignMeter meter(o);
        Mutator m(20240506 + quint32(kind));
        TFakeLinkPort link;
        link.attempts = 1;
        TAnotherDevice dev(&link);
        link.SetDevice(&dev);
        int requests = 0;
        link.SetScript([&](const QByteArray &r) {
            ++requests;
            QByteArray buffer = r;
            const QList<QByteArray> answers = meter.feed(buffer);
            return damaged(m, answers.isEmpty() ? QByteArray() : answers.join(), false);
        });
        dlg::Responder quiet;
        for (int round = 0; round < 10; ++round) {
            dev.FKind = quint8(kind);
            dev.FStep = 0;
            link.SetNetAddrValue(address);
            for (int t = 0; t < 30; ++t)
                dev.TimerWorkTimer(nullptr);
            dev.DisplayLines();
        }
        qInfo("%d requests: %s", requests, qPrintable(dev.DisplayLines().join(QLatin1Char('|'))));
        QVERIFY(requests > 20);
    }
};

QTEST_GUILESS_MAIN(TestConsoleMutatedInput)
#include "test_console_mutated_input.moc"
