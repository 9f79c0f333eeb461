// What the service program reads from files, damaged: seeded byte flips, cuts,
// repeats and extreme numbers in valid configuration files (.cfg), archive files
// (.qx7) and settings files. Every reader takes them without harm (the sanitizer
// build checks each access and conversion): a configuration decodes or is refused,
// an archive file imports or is refused with the database whole. The seeds are
// fixed: a failure names the case that comes back.
#include "common/Messages.h"
#include "common/SysUtils.h"
#include "emulator/EmuConfig.h"
#include "service/config/Conf_Files.h"
#include "service/config/Conf_Formulas.h"
#include "service/config/Conf_Image.h"
#include "service/config/Conf_Model.h"
#include "service/config/Conf_Transfer.h"
#include "service/link/ArchFile.h"
#include "service/link/Connection.h"
#include "service/link/Unit6_Settings.h"
#include "tests/common/Mutations.h"
#include "tests/reports/ReportsFixture.h"

#include <QtTest>

#include <bit>

using namespace reptest;

namespace {

// Floats compared by their bits: a damaged file may hold NaNs.
template <std::size_t N>
bool sameBits(const std::array<float, N> &a, const std::array<float, N> &b)
{
    for (std::size_t i = 0; i < N; ++i)
        if (std::bit_cast<quint32>(a[i]) != std::bit_cast<quint32>(b[i]))
            return false;
    return true;
}

// What differs between two decodings of a heat system in what the encoder keeps as
// it is (the formula, its mode and limits, the coefficients): the first field that
// does, empty when none. Slots and channel types are left out: the encoder writes
// the slot of a transducer that is not there as slot 0, so they may settle.
QString systemDiff(const Conf::TConfQ &a, const Conf::TConfQ &b)
{
#define QX_SAME(f) if (!(a.f == b.f)) return QStringLiteral(#f);
    QX_SAME(FormulaNo) QX_SAME(CalcA) QX_SAME(HeatMode) QX_SAME(TxValue) QX_SAME(TMin) QX_SAME(TMax) QX_SAME(TLow)
    QX_SAME(THigh) QX_SAME(DtLow) QX_SAME(DtMin) QX_SAME(PxValue) QX_SAME(PMin) QX_SAME(PMax) QX_SAME(PLow)
    QX_SAME(PHigh)
#undef QX_SAME
    if (!sameBits(a.MxA, b.MxA) || !sameBits(a.GUpper, b.GUpper) || !sameBits(a.GLower, b.GLower)
        || !sameBits(std::array<float, 2>{a.D, a.G0}, std::array<float, 2>{b.D, b.G0}) || !sameBits(a.HCoef, b.HCoef)
        || !sameBits(a.YCoef, b.YCoef))
        return QStringLiteral("a coefficient or limit");
    return QString();
}

void putU32(QByteArray &bytes, int at, quint32 v)
{
    ArchFile::PutU32(reinterpret_cast<quint8 *>(bytes.data()) + at, v);
}

} // namespace

class TestServiceMutatedInput : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { common::SetDecimalSeparator(QLatin1Char('.')); }

    // Configuration files of the meter's memory and the version trailer: decoded
    // into the model and packed back, or refused with a message.
    void configurationFiles()
    {
        Mutator m(20240511);
        QTemporaryDir dir;
        int decoded = 0;
        for (int n = 0; n < 300; ++n) {
            Conf::Reset();
            const QByteArray valid = emu::seededConfMemory(quint32(n % 7 + 1)) + Conf::VersionTrailer(QStringLiteral("3.05"));
            // a damage that keeps the size reaches the decoding
            QByteArray bytes = m(valid, 12);
            if (n % 2 == 0) {
                bytes = bytes.left(valid.size());
                bytes.append(QByteArray(valid.size() - bytes.size(), char(m.bounded(256))));
            }
            const QString file = dir.filePath(QStringLiteral("%1.cfg").arg(n));
            QVERIFY(save(file, bytes));
            dlg::Responder quiet;
            quiet.allow(QStringLiteral("не является файлом конфигурации"));
            if (!Conf::UnPackFileConf(file)) {
                QCOMPARE(quiet.shown().size(), 1);   // refused, with its message
                continue;
            }
            QVERIFY(quiet.shown().isEmpty());
            // the image is the file's first 640 bytes, its formulas the catalogue's
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(Conf::ConfImage.data()), Conf::ConfImageSize),
                     bytes.left(Conf::ConfImageSize));
            for (const auto &q : Conf::ConfQ)
                QVERIFY2(q.FormulaNo >= 0 && q.FormulaNo < int(Conf::FormulaCatalog.size()), qPrintable(QString::number(n)));
            // decode, encode, decode: the second decoding keeps the first one's formulas,
            // limits and coefficients, and encodes to the same bytes
            Conf::PackConfImage();
            const Conf::TConfImage once = Conf::ConfImage;
            const auto first = Conf::ConfQ;
            Conf::UnPackConfImage();
            for (int k = 0; k < 4; ++k) {
                const QString diff = systemDiff(Conf::ConfQ[std::size_t(k)], first[std::size_t(k)]);
                QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("file %1, heat system %2: %3").arg(n).arg(k + 1).arg(diff)));
            }
            Conf::PackConfImage();
            QVERIFY2(Conf::ConfImage == once, qPrintable(QStringLiteral("file %1").arg(n)));
            ++decoded;
        }
        QVERIFY(decoded >= 100);   // the damage that keeps the size reaches the codec
    }

    // Archive files of a meter: the reader checks every offset and count of the
    // header; the import takes the file or refuses it, and the database stays whole.
    // The undamaged file imports; a header whose areas do not fit the file is refused
    // and leaves the database as it was.
    void archiveFiles()
    {
        emu::Device d(options(5));
        d.archives().setArchive(0, 60);
        d.archives().setArchive(1, 6);
        d.archives().setArchive(4, 20);
        const QByteArray valid = golden(d);
        const QString hourly = table(0, 0);
        {
            Base b;
            QVERIFY(b.ok);
            dlg::Responder r;
            b.view.modes = {Report_::LoadReplace, Report_::LoadReplace, Report_::LoadReplace};
            QVERIFY(b.import(valid));
            QVERIFY(!b.rows(hourly).isEmpty());

            // damaged headers, each with the reader's reason
            struct Damage
            {
                const char *what;
                QByteArray bytes;
                const char *reason;
            };
            const quint32 size = quint32(valid.size());
            auto at = [&valid](int offset, quint32 v) {
                QByteArray b = valid;
                putU32(b, offset, v);
                return b;
            };
            const QList<Damage> damages = {
                {"hourly count past the end", at(36, 61 + size / 512), "не умещается"},
                {"hourly count overflows", at(36, 0xFFFFFFFFu), "не умещается"},
                {"daily area in the header", at(32 + 8, 100), "не умещается"},
                {"event area after the end", at(32 + 8 * 4, size), "не умещается"},
                {"cut in the configuration block", valid.left(600), "короче блока конфигурации"},
                {"cut in the header", valid.left(200), "короче заголовка"},
            };
            const QList<QStringList> before = b.rows(hourly);
            for (const Damage &dmg : damages) {
                const QString path = b.dir.filePath(QStringLiteral("damaged.qx7"));
                QVERIFY(save(path, dmg.bytes));
                ArchFile::Reader reader;
                QVERIFY2(!reader.open(path), dmg.what);
                r.expect(QString::fromUtf8(dmg.reason));
                b.view.modes = {Report_::LoadReplace, Report_::LoadReplace, Report_::LoadReplace};
                QVERIFY2(!b.import(dmg.bytes), dmg.what);
                QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
                QVERIFY2(b.rows(hourly) == before, dmg.what);
            }
        }

        Mutator m(20240512);
        int imported = 0;
        for (int n = 0; n < 60; ++n) {
            // damage in the header (offsets, counts), in the configuration block or
            // in the records
            QByteArray bytes = valid;
            const int from = n % 3 == 0 ? 0 : n % 3 == 1 ? 256 : 896;
            const QByteArray tail = m(bytes.mid(from, 700), 6);
            bytes = bytes.left(from) + tail + (n % 5 == 0 ? QByteArray() : bytes.mid(from + 700));

            Base b;
            QVERIFY(b.ok);
            const QString path = b.dir.filePath(QStringLiteral("345678.qx7"));
            QVERIFY(save(path, bytes));
            ArchFile::Reader r;
            const bool opened = r.open(path);
            if (opened) {
                for (int a = 0; a < ArchFile::ArchiveCount; ++a)
                    for (quint32 slot = 0; slot < std::min<quint32>(r.count(a), 50); ++slot)
                        r.entry(a, slot);
                r.config();
            }
            r.close();
            dlg::Responder quiet;
            quiet.allow(QString());   // damaged input: whatever refusal it earns
            b.view.modes = {Report_::LoadReplace, Report_::LoadReplace, Report_::LoadReplace};
            const bool took = b.import(bytes);
            // what the reader refuses, the import does not take
            QVERIFY2(opened || !took, qPrintable(QStringLiteral("file %1").arg(n)));
            imported += took ? 1 : 0;
            QSqlQuery check = b.dm.Exec(QStringLiteral("PRAGMA integrity_check"));
            QVERIFY(check.next());
            QCOMPARE(check.value(0).toString(), QStringLiteral("ok"));
        }
        qInfo("%d of 60 damaged files imported", imported);
    }

    // The settings file: read into the settings within their ranges.
    void settingsFiles()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("QX_7M_.INI"));
        Connection::SetSettingsFile(file);
        Unit6::Reset();
        Unit6::AddrList[0] = QStringLiteral("00000001");
        Unit6::AddrList[1] = QStringLiteral("12345678");
        QVERIFY(Unit6::WriteIni());
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray valid = f.readAll() + "[Ports]\r\nCOM3=/dev/ttyUSB0\r\n";
        f.close();
        Mutator m(20240513);
        for (int n = 0; n < 300; ++n) {
            QVERIFY(save(file, m(valid, 8)));
            dlg::Responder quiet;
            quiet.allow(QStringLiteral("Ошибка чтения INI файла"));
            Unit6::ReadIni();
            QVERIFY(Unit6::DiscrMonitorRange.contains(Unit6::DiscrMonitor));
            QVERIFY(Unit6::NReqRange.contains(Connection::NReq));
            QVERIFY(Unit6::DelAnswerRange.contains(Connection::DelAnswer));
        }
        Connection::SetSettingsFile(QString());
        Unit6::Reset();
    }
};

QTEST_GUILESS_MAIN(TestServiceMutatedInput)
#include "test_service_mutated_input.moc"
