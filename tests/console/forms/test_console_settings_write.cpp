// "Дополнительные настройки" keeps what the user set: written when the window
// closes, and a write that fails (a full disk, a read-only folder) is reported with
// its cause instead of being dropped; the older file stays as it was.
#include "common/CodePages.h"
#include "common/IniFile.h"
#include "common/Messages.h"
#include "console/forms/DopSetFrm.h"
#include "console/link/ConsoleState.h"
#include "console/link/KorvexIni.h"
#include "console/link/LinkPort.h"
#include "tests/common/SmallDisk.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Types a new value into a spin box as a user does: all selected, then the digits.
void typeInto(QWidget *w, const QString &text)
{
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(w, text);
}

template <class T>
T *control(QWidget *window, const char *name)
{
    T *c = window->findChild<T *>(QLatin1String(name));
    if (!c)
        qFatal("no control %s", name);
    return c;
}

bool writeText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QString failureText = QStringLiteral("Не удалось сохранить настройки в файл ");

} // namespace

class TestConsoleSettingsWrite : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        ConsoleState::Reset();
        KorvexIni::Reset();
    }
    void cleanupTestCase() { KorvexIni::Reset(); }

    // What the user typed is in the file as soon as the window closes.
    void writtenWhenTheWindowCloses()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("Korvex.INI"));
        KorvexIni::SetFileName(ini);
        auto w = std::make_unique<TDopSetForm>();
        w->show();
        typeInto(control<QSpinBox>(w.get(), "RepratsEdt"), QStringLiteral("7"));
        typeInto(control<QSpinBox>(w.get(), "PeriodEdt"), QStringLiteral("2500"));
        typeInto(control<QSpinBox>(w.get(), "PriorityEdt"), QStringLiteral("4"));
        QTest::keyClicks(control<QLineEdit>(w.get(), "edtInitModemStr"), QStringLiteral("AT+CBST=7"));
        QVERIFY(!QFile::exists(ini));
        QTest::mouseClick(control<QPushButton>(w.get(), "BitBtn1"), Qt::LeftButton);
        QVERIFY(!w->isVisible());
        const TIniFile file(ini);
        QCOMPARE(file.ReadInteger(QStringLiteral("COMMON"), QStringLiteral("repeats"), -1), 7);
        QCOMPARE(file.ReadInteger(QStringLiteral("COMMON"), QStringLiteral("period"), -1), 2500);
        QCOMPARE(file.ReadInteger(QStringLiteral("COMMON"), QStringLiteral("priority"), -1), 4);
        QCOMPARE(file.ReadString(QStringLiteral("COMMON"), QStringLiteral("modeminit"), QString()),
                 QStringLiteral("AT+CBST=7"));
        w.reset();   // written again, the same values: no message
    }

    void failedWriteIsReported_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("full disk") << false;
        QTest::newRow("read-only folder") << true;
    }
    void failedWriteIsReported()
    {
        QFETCH(bool, readOnly);
        SmallDisk disk(256);
        if (!disk.ok())
            QSKIP(qPrintable(disk.why()));
        const QString ini = disk.filePath(QStringLiteral("Korvex.INI"));
        const QByteArray older = "[COMMON]\r\nrepeats=4\r\nperiod=1000\r\nmodeminit=\r\n";
        QVERIFY(writeText(ini, older));
        KorvexIni::SetFileName(ini);
        auto w = std::make_unique<TDopSetForm>();
        QCOMPARE(w->RepratsEdt->value(), 4);
        w->show();
        typeInto(control<QSpinBox>(w.get(), "RepratsEdt"), QStringLiteral("9"));
        QTest::keyClicks(control<QLineEdit>(w.get(), "edtInitModemStr"), QString(3000, QLatin1Char('S')));
        QVERIFY(readOnly ? disk.setReadOnly(true) : disk.leaveFree(0));

        dlg::Responder r;
        r.expect(failureText + QDir::toNativeSeparators(ini));
        QTest::mouseClick(control<QPushButton>(w.get(), "BitBtn1"), Qt::LeftButton);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        QCOMPARE(r.shown().size(), 1);
        QCOMPARE(r.shown()[0].caption, QStringLiteral("Error"));
        const QString cause = r.shown()[0].text.section(QStringLiteral("\r\n"), 1);
        QVERIFY2(!cause.trimmed().isEmpty(), qPrintable(r.shown()[0].text));
        QCOMPARE(fileBytes(ini), older);   // the older file as it was

        // closed again without a change: the user was told already
        w->show();
        QTest::mouseClick(control<QPushButton>(w.get(), "BitBtn1"), Qt::LeftButton);
        QCOMPARE(r.shown().size(), 1);
        // a new value that cannot be written is reported again, here at the end of the run
        w->show();
        typeInto(control<QSpinBox>(w.get(), "PriorityEdt"), QStringLiteral("1"));
        r.expect(failureText);
        w.reset();
        QCOMPARE(r.shown().size(), 2);
        QCOMPARE(fileBytes(ini), older);

        // with room again the same window's values reach the file
        QVERIFY(readOnly ? disk.setReadOnly(false) : (disk.makeRoom(), true));
        auto again = std::make_unique<TDopSetForm>();
        QCOMPARE(again->RepratsEdt->value(), 4);
        again->show();
        typeInto(control<QSpinBox>(again.get(), "RepratsEdt"), QStringLiteral("9"));
        QTest::mouseClick(control<QPushButton>(again.get(), "BitBtn1"), Qt::LeftButton);
        QCOMPARE(TIniFile(ini).ReadInteger(QStringLiteral("COMMON"), QStringLiteral("repeats"), -1), 9);
        QCOMPARE(r.shown().size(), 2);
    }
};

QTEST_MAIN(TestConsoleSettingsWrite)
#include "test_console_settings_write.moc"
