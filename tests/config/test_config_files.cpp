// Configuration files: a meter's memory read with its version trailer, a wrong size
// refused, an edited configuration and a new project saved, a cancelled save, a
// missing source, and writes that fail keeping the old file.
#include "ConfFixtures.h"

#include "common/Messages.h"
#include "service/config/Conf_Files.h"
#include "service/config/Conf_Image.h"
#include "service/config/Conf_Model.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace Conf;

namespace {

// Memory as a meter gives it: the image, then bytes that nobody interprets, the
// flow range of each slot at its record, and the version when asked for.
QByteArray meterFile(const QByteArray &version)
{
    QByteArray b = fx::bytes(fx::realImage());
    for (int i = 640; i < ConfMemorySize; ++i)
        b.append(char(i * 7));
    for (int i = 0; i < 8; ++i) {
        fx::TConfImage f{};
        fx::putF(f, 0, 0.1f * (i + 1));
        fx::putF(f, 4, 10.0f * (i + 1));
        for (int k = 0; k < 4; ++k) {
            b[GMinOffset(i) + k] = char(f[k]);
            b[GMaxOffset(i) + k] = char(f[4 + k]);
        }
    }
    return b + version;
}

void writeFile(const QString &name, const QByteArray &data)
{
    QFile f(name);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(data), data.size());
}

QByteArray readFile(const QString &name)
{
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

QByteArray imageBytes()
{
    return fx::bytes(ConfImage);
}

} // namespace

class TestConfigFiles : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString oldCurrent;

    QString path(const QString &name) const { return dir.filePath(name); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        oldCurrent = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
    }

    void cleanupTestCase() { QDir::setCurrent(oldCurrent); }

    void init()
    {
        Conf::Reset();
        UnPackConfImage();
        FirmwareVersion = QStringLiteral("xxxxxx");
    }

    void versionTrailer_data()
    {
        QTest::addColumn<QByteArray>("trailer");
        QTest::addColumn<QString>("version");
        QTest::newRow("read from a meter") << QByteArray("1.07 M") << QStringLiteral("1.07 M");
        QTest::newRow("new project, no trailer") << QByteArray() << QStringLiteral(" ");
        QTest::newRow("trailer not set") << QByteArray("\xFF\xFF\xFF\xFF\xFF\xFF", 6) << QStringLiteral(" ");
    }

    void versionTrailer()
    {
        QFETCH(QByteArray, trailer);
        QFETCH(QString, version);
        const QString name = path(QStringLiteral("12345678.cfg"));
        writeFile(name, meterFile(trailer));
        dlg::Responder r;
        QVERIFY(UnPackFileConf(name));
        QCOMPARE(r.shown().size(), 0);
        QCOMPARE(FirmwareVersion, version);
        QCOMPARE(imageBytes(), fx::bytes(fx::realImage()));
        QCOMPARE(LufSlots[4].SerialText, QStringLiteral("12345678"));
        QCOMPARE(ConfQ[0].FormulaNo, 1);
        for (int i = 0; i < 8; ++i) {
            QCOMPARE(LufSlots[i].GMin, 0.1f * (i + 1));
            QCOMPARE(LufSlots[i].GMax, 10.0f * (i + 1));
        }
    }

    // Any other length is refused and the configuration in memory stays whole.
    void wrongSizeRefused_data()
    {
        QTest::addColumn<int>("size");
        for (int size : {0, 640, 2511, 2513, 2517, 2519, 5036})
            QTest::newRow(qPrintable(QString::number(size))) << size;
    }

    void wrongSizeRefused()
    {
        QFETCH(int, size);
        writeFile(path(QStringLiteral("12345678.cfg")), meterFile("1.07 M"));
        QVERIFY(UnPackFileConf(path(QStringLiteral("12345678.cfg"))));
        const QByteArray image = imageBytes();

        const QString name = path(QStringLiteral("broken.cfg"));
        QByteArray other = fx::bytes(ConfImageDefault);
        other = (other + QByteArray(8000, char(0x5A))).left(size);
        writeFile(name, other);
        dlg::Responder r;
        r.expect(QStringLiteral("не является файлом конфигурации"));
        QVERIFY(!UnPackFileConf(name));
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(r.shown().value(0).caption, QStringLiteral("Ошибка"));
        QCOMPARE(imageBytes(), image);
        QCOMPARE(FirmwareVersion, QStringLiteral("1.07 M"));
        QCOMPARE(LufSlots[1].SerialText, QStringLiteral("11111111"));
        QCOMPARE(LufSlots[1].GMin, 0.2f);
        QCOMPARE(ConfQ[2].FormulaNo, 28);
    }

    // An edited configuration: a copy of its source with the new image at its start.
    void saveEdited()
    {
        const QString source = path(QStringLiteral("12345678.cfg"));
        const QByteArray fromMeter = meterFile("1.07 M");
        writeFile(source, fromMeter);
        QVERIFY(UnPackFileConf(source));
        ConfFileName = source;
        ConfName = ConfNameOf(source);
        NewProject = false;
        ConfQ[0].GUpper[0] = 5.5f;
        LufMask &= quint8(~(1u << 6));

        const QString target = path(QStringLiteral("12345678_2.cfg"));
        dlg::Responder r;
        r.expect(QStringLiteral("12345678_2.cfg"), dlg::IDOK, target).expect(QStringLiteral("Создан файл конфигурации"));
        QVERIFY(PackFileConf());
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(r.shown().value(0).caption, QStringLiteral("Задайте файл конфигурации"));
        QCOMPARE(r.shown().value(0).text, QDir::toNativeSeparators(QDir::currentPath() + QStringLiteral("/12345678_2.cfg")));
        QVERIFY(r.shown().value(1).text.endsWith(QStringLiteral("\n") + QDir::toNativeSeparators(target)));
        QCOMPARE(ConfSaveName, target);

        const QByteArray saved = readFile(target);
        QCOMPARE(saved.size(), ConfFileSize);
        QCOMPARE(saved.left(ConfImageSize), imageBytes());
        QCOMPARE(saved.mid(ConfImageSize), fromMeter.mid(ConfImageSize));
        QCOMPARE(readFile(source), fromMeter);

        QVERIFY(UnPackFileConf(target));
        QCOMPARE(ConfQ[0].GUpper[0], 5.5f);
        QCOMPARE(int(LufMask), 0x12);
        QCOMPARE(FirmwareVersion, QStringLiteral("1.07 M"));
    }

    // A new project: 2512 bytes of 0xFF under the image and the flow ranges.
    void saveNewProject()
    {
        ConfStand = TConfStand();
        ConfStand.StdScheme = 4;
        ConfStand.StdFormulaNo = 3;
        TStdPage page;
        for (int v = 0; v < 3; ++v)
            page.Supply[v] = {true, QString::number(101 + v)};
        page.MakeUp = {true, QStringLiteral("104")};
        CreateConf(page);
        LufSlots[2].GMax = 25.0f;
        NewProject = true;
        const QByteArray image = [] { PackConfImage(); return fx::bytes(ConfImage); }();

        const QString target = path(QStringLiteral("00000001.cfg"));
        dlg::Responder r;
        r.expect(QStringLiteral("00000001.cfg"), dlg::IDOK, target).expect(QStringLiteral("Создан файл конфигурации"));
        QVERIFY(PackFileConf());
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));

        const QByteArray saved = readFile(target);
        QCOMPARE(saved.size(), ConfMemorySize);
        QCOMPARE(saved.left(ConfImageSize), image);
        QByteArray rest = saved.mid(ConfImageSize);
        for (int i = 0; i < 8; ++i) {
            rest.replace(GMinOffset(i) - ConfImageSize, 4, QByteArray(4, char(0xFF)));
            rest.replace(GMaxOffset(i) - ConfImageSize, 4, QByteArray(4, char(0xFF)));
        }
        QCOMPARE(rest, QByteArray(ConfMemorySize - ConfImageSize, char(0xFF)));

        QVERIFY(UnPackFileConf(target));
        QCOMPARE(imageBytes(), image);
        QCOMPARE(FirmwareVersion, QStringLiteral(" "));
        QCOMPARE(int(LufMask), 0x0F);
        QCOMPARE(ConfQ[0].FormulaNo, 3);
        for (int i = 0; i < 8; ++i) {
            QCOMPARE(LufSlots[i].GMin, 0.06f);
            QCOMPARE(LufSlots[i].GMax, i == 2 ? 25.0f : 60.0f);
        }
    }

    void cancelWritesNothing()
    {
        NewProject = true;
        QFile::remove(path(QStringLiteral("00000001.cfg")));
        const QByteArray before = imageBytes();
        dlg::Responder r;
        r.expect(QStringLiteral("00000001.cfg"), dlg::IDCANCEL);
        QVERIFY(!PackFileConf());
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(r.shown().size(), 1);
        QVERIFY(!QFile::exists(path(QStringLiteral("00000001.cfg"))));
        QVERIFY(ConfSaveName.isEmpty());
        QCOMPARE(imageBytes(), before);
    }

    // Without its source nothing is written: the image over another file's memory
    // would make a configuration of two meters.
    void sourceMissing_data()
    {
        QTest::addColumn<bool>("targetExists");
        QTest::newRow("no target") << false;
        QTest::newRow("target exists") << true;
    }

    void sourceMissing()
    {
        QFETCH(bool, targetExists);
        NewProject = false;
        ConfFileName = path(QStringLiteral("gone.cfg"));
        ConfName = QStringLiteral("gone");
        const QString target = path(targetExists ? QStringLiteral("old.cfg") : QStringLiteral("new.cfg"));
        const QByteArray old = meterFile("OLDVER");
        if (targetExists)
            writeFile(target, old);

        dlg::Responder r;
        r.expect(QStringLiteral("gone_2.cfg"), dlg::IDOK, target).expect(QStringLiteral("Ошибка! Вот ее код: 2"));
        QVERIFY(!PackFileConf());
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(r.shown().size(), 2);
        QVERIFY(ConfSaveName.isEmpty());
        if (targetExists)
            QCOMPARE(readFile(target), old);
        else
            QVERIFY(!QFile::exists(target));
    }

    // A file that cannot be written is reported and never announced as created.
    void writeFailureReported()
    {
        NewProject = true;
        const QString target = path(QStringLiteral("no-such-folder/00000001.cfg"));
        dlg::Responder r;
        r.expect(QStringLiteral("00000001.cfg"), dlg::IDOK, target).expect(QStringLiteral("не записан"));
        QVERIFY(!PackFileConf());
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(r.shown().size(), 2);
        QCOMPARE(r.shown().value(1).caption, QStringLiteral("Ошибка"));
        QVERIFY(ConfSaveName.isEmpty());
    }

    // The new contents fail half-way (the folder refuses new files, or the disk
    // takes no more than 1000 bytes): the old file stays as it was.
    void failedWriteKeepsOldFile_data()
    {
        QTest::addColumn<bool>("lockFolder");
        QTest::newRow("folder locked") << true;
        QTest::newRow("disk full") << false;
    }

    void failedWriteKeepsOldFile()
    {
        QFETCH(bool, lockFolder);
        if (lockFolder && ::geteuid() == 0)
            QSKIP("permissions do not stop the superuser");
        const QString folder = path(QStringLiteral("locked"));
        QVERIFY(QDir().mkpath(folder));
        const QString target = folder + QStringLiteral("/00000001.cfg");
        writeFile(target, "old contents");
        NewProject = true;
        dlg::Responder r;
        r.expect(QStringLiteral("00000001.cfg"), dlg::IDOK, target).expect(QStringLiteral("не записан"));

        bool ok = true;
        if (lockFolder) {
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
            ok = PackFileConf();
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        } else {
            rlimit old{};
            QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
            rlimit small = old;
            small.rlim_cur = 1000;
            const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
            ok = PackFileConf();
            ::setrlimit(RLIMIT_FSIZE, &old);
            std::signal(SIGXFSZ, oldHandler);
        }
        QVERIFY(!ok);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(readFile(target), QByteArray("old contents"));
        QVERIFY(ConfSaveName.isEmpty());
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("00000001.cfg")});
    }
};

QTEST_MAIN(TestConfigFiles)
#include "test_config_files.moc"
