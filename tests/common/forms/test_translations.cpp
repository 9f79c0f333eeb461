// The programs' start-up loads Qt's Russian texts: the standard file dialog and the
// calendar speak Russian, while the texts the programs set themselves (the boxes'
// captions, texts and buttons of both kinds) stay as they are.
#include <QtTest>

#include "common/forms/Dialogs.h"
#include "common/forms/Translations.h"
#include "tests/common/forms/NextDialog.h"

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>

using namespace dlg;
using testkit::onNextDialog;

namespace {

bool cyrillic(const QString &s)
{
    return s.contains(QRegularExpression(QStringLiteral("[А-Яа-яЁё]")));
}

struct Box
{
    QString caption, text;
    QStringList buttons;
};

// Shows what the next message box says and presses the button with text press.
void readNextBox(Box &out, const QString &press)
{
    onNextDialog([&out, press](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box)
            return;
        out.caption = box->windowTitle();
        out.text = box->text();
        out.buttons = testkit::buttonTexts(box);
        testkit::click(box, press);
    });
}

} // namespace

class TestTranslations : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QApplication::setApplicationDisplayName(QStringLiteral("QX_7M_"));
        QVERIFY2(InstallQtTranslations(), qPrintable(QtTranslationsFile()));
        InstallDialogLayer();
    }

    // The file dialog and the calendar are Qt's own: in Russian.
    void standardDialogsSpeakRussian()
    {
        QString accept, lookIn;
        onNextDialog([&](QWidget *w) {
            auto *d = qobject_cast<QFileDialog *>(w);
            if (!d)
                return;
            if (auto *box = d->findChild<QDialogButtonBox *>())
                if (QPushButton *b = box->button(QDialogButtonBox::Save))
                    accept = b->text();
            if (auto *l = d->findChild<QLabel *>(QStringLiteral("lookInLabel")))
                lookIn = l->text();
            d->reject();
        });
        QTemporaryDir dir;
        QCOMPARE(SaveFileName(nullptr, QString(), dir.filePath(QStringLiteral("1.bmp")), QStringLiteral("*.bmp|*.bmp"),
                              QStringLiteral("bmp")),
                 QString());
        QVERIFY2(cyrillic(accept), qPrintable(accept));
        QVERIFY2(cyrillic(lookIn), qPrintable(lookIn));

        QCalendarWidget calendar;
        QVERIFY2(cyrillic(calendar.locale().monthName(12)), qPrintable(calendar.locale().monthName(12)));
        QVERIFY(cyrillic(calendar.locale().dayName(1, QLocale::ShortFormat)));
    }

    // The texts of the programs and the buttons the dialog layer sets are untouched.
    void ownTextsKept()
    {
        Box b;
        readNextBox(b, QStringLiteral("Нет"));
        QCOMPARE(MessageBox(QStringLiteral("Выполнить перезагрузку вычислителя?"), QStringLiteral("Сообщение"),
                            MB_YESNOCANCEL | MB_ICONQUESTION),
                 IDNO);
        QCOMPARE(b.caption, QStringLiteral("Сообщение"));
        QCOMPARE(b.text, QStringLiteral("Выполнить перезагрузку вычислителя?"));
        QCOMPARE(b.buttons, (QStringList{"Да", "Нет", "Отмена"}));

        b = Box();
        readNextBox(b, QStringLiteral("ОК"));
        MessageBox(QStringLiteral("Ошибка создания файла"), QStringLiteral("Ошибка"), MB_OK | MB_ICONERROR);
        QCOMPARE(b.buttons, QStringList{"ОК"});

        b = Box();
        readNextBox(b, QStringLiteral("OK"));
        ShowMessage(QStringLiteral("Дата начала больше даты окончания"));
        QCOMPARE(b.caption, QStringLiteral("QX_7M_"));
        QCOMPARE(b.text, QStringLiteral("Дата начала больше даты окончания"));
        QCOMPARE(b.buttons, QStringList{"OK"});

        b = Box();
        readNextBox(b, QStringLiteral("Cancel"));
        QCOMPARE(MessageDlg(QStringLiteral("Write?"), mtConfirmation, mbYes | mbNo | mbCancel), mrCancel);
        QCOMPARE(b.caption, QStringLiteral("Confirm"));
        QCOMPARE(b.buttons, (QStringList{"Cancel", "No", "Yes"}));
    }
};

QTEST_MAIN(TestTranslations)
#include "test_translations.moc"
