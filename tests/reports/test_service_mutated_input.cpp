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
#include "service/config/Conf_Image.h"
#include "service/config/Conf_Model.h"
#include "service/config/Conf_Transfer.h"
#include "service/link/ArchFile.h"
#include "service/link/Connection.h"
#include "service/link/Unit6_Settings.h"
#include "tests/common/Mutations.h"
#include "tests/reports/ReportsFixture.h"

#include <QtTest>

using namespace reptest;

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
            if (Conf::UnPackFileConf(file)) {
                Conf::PackConfImage();
                for (const auto &q : Conf::ConfQ)
                    QVERIFY(q.FormulaNo >= 0);
            }
        }
    }

    // Archive files of a meter: the reader checks every offset and count of the
    // header; the import takes the file or refuses it, and the database stays whole.
    void archiveFiles()
    {
        emu::Device d(options(5));
        d.archives().setArchive(0, 60);
        d.archives().setArchive(1, 6);
        d.archives().setArchive(4, 20);
        const QByteArray valid = golden(d);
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
            if (r.open(path)) {
                for (int a = 0; a < ArchFile::ArchiveCount; ++a)
                    for (quint32 slot = 0; slot < std::min<quint32>(r.count(a), 50); ++slot)
                        r.entry(a, slot);
                r.config();
            }
            dlg::Responder quiet;
            quiet.allow(QString());   // damaged input: whatever refusal it earns
            b.view.modes = {Report_::LoadReplace, Report_::LoadReplace, Report_::LoadReplace};
            imported += b.import(bytes) ? 1 : 0;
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
            QVERIFY(Unit6::DiscrMonitor >= 1);
            QVERIFY(Connection::NReq >= 0);
        }
        Connection::SetSettingsFile(QString());
        Unit6::Reset();
    }
};

QTEST_GUILESS_MAIN(TestServiceMutatedInput)
#include "test_service_mutated_input.moc"
