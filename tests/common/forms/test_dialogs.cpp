// The dialog layer: the responder's answers in order, its default answers, mismatches
// and answers not offered reported, a handler acting while a dialog is up, nested
// responders, file filters; and the real dialogs: the system's boxes in Russian, the
// class library's in English, the file dialog with its filters.
#include <QtTest>

#include "common/forms/Dialogs.h"
#include "tests/common/forms/NextDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

#include <functional>

using namespace dlg;

namespace {

using testkit::buttonTexts;
using testkit::click;
using testkit::onNextDialog;

} // namespace

// Exercises the dialog functions in two modes. While a Responder lives, calls such as MessageBox,
// MessageDlg and InputQuery are answered from its queue of expectations and recorded in shown().
// Without one, the same calls open real Qt dialogs, and a timer started beforehand by onNextDialog
// reads and closes them. A responder works for its own lifetime, so each test that needs one makes
// it on the stack and nothing carries over to the real dialogs. initTestCase has to come first: it
// installs the layer and sets the application name that some captions are compared with.
class TestDialogs : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // ShowMessage takes its caption from this name, both under a responder and in the real
        // box, so the tests below compare with the same string.
        QApplication::setApplicationDisplayName(QStringLiteral("QX_7M_"));
        InstallDialogLayer();
    }

    void answersInOrder()
    {
        Responder r;
        // The first argument need only be a part of what is shown: this one matches "Сохранить
        // изменения?". The second is the button to return, with 0 or nothing for the default, and
        // the third is the text typed or the file chosen.
        r.expect(QStringLiteral("Сохранить"), IDNO)
            .expect(QStringLiteral("Удалить"))
            .expect(QStringLiteral("Готово"))
            .expect(QStringLiteral("Continue"), mrNo)
            .expect(QStringLiteral("Номер"), IDOK, QStringLiteral("12345678"))
            .expect(QStringLiteral("Открыть"), 0, QStringLiteral("/tmp/a.qx7"))
            .expect(QStringLiteral("Сохранить архив"));
        QCOMPARE(MessageBox(QStringLiteral("Сохранить изменения?"), QStringLiteral("Сообщение"), MB_YESNOCANCEL), IDNO);
        // No answer given: the default button.
        QCOMPARE(MessageBox(QStringLiteral("Удалить прибор?"), QStringLiteral("Сообщение"), MB_YESNO | MB_DEFBUTTON2),
                 IDNO);
        ShowMessage(QStringLiteral("Готово"));
        QCOMPARE(MessageDlg(QStringLiteral("Continue?"), mtConfirmation, mbYes | mbNo), mrNo);
        QString value = QStringLiteral("old");
        // An OK answer makes the call return true and replaces "old" with the queued text.
        QVERIFY(InputQuery(QStringLiteral("Поиск"), QStringLiteral("Номер прибора"), value));
        QCOMPARE(value, QStringLiteral("12345678"));
        // File dialogs are matched by their caption. The queued name alone makes this an accepted
        // dialog, as the button answer is 0.
        QCOMPARE(OpenFileName(nullptr, QStringLiteral("Открыть"), QStringLiteral("/tmp"), QStringLiteral("Архив|*.qx7")),
                 QStringLiteral("/tmp/a.qx7"));
        // No file name: cancelled.
        QCOMPARE(SaveFileName(nullptr, QStringLiteral("Сохранить архив"), QStringLiteral("a.qx7"), QString()), QString());

        // Two separate conditions: no failures means that nothing unforeseen was shown, and
        // nothing pending means that every expected dialog did come up.
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(r.pending(), 0);
        const QList<Shown> &s = r.shown();
        QCOMPARE(s.size(), 7);
        QCOMPARE(s[0].kind, Shown::Box);
        QCOMPARE(s[0].caption, QStringLiteral("Сообщение"));
        QCOMPARE(s[2].kind, Shown::Message);
        QCOMPARE(s[2].caption, QStringLiteral("QX_7M_"));
        QCOMPARE(s[3].kind, Shown::Dlg);
        // MessageDlg is given no caption; this one follows from mtConfirmation.
        QCOMPARE(s[3].caption, QStringLiteral("Confirm"));
        QCOMPARE(s[4].kind, Shown::Input);
        // For an input box the recorded text is the prompt, and the window title goes into the
        // caption.
        QCOMPARE(s[4].text, QStringLiteral("Номер прибора"));
        QCOMPARE(s[5].kind, Shown::OpenFile);
        QCOMPARE(s[6].kind, Shown::SaveFile);
    }

    // With an expectation but no answer, the default button is returned. With no expectation the
    // reply is the most cautious one: Cancel where offered, otherwise No, and OK when neither
    // exists. The Abort/Retry/Ignore row departs from this.
    void defaultAnswers_data()
    {
        QTest::addColumn<bool>("box");
        QTest::addColumn<unsigned>("buttons");
        QTest::addColumn<int>("expected");    // answer 0
        QTest::addColumn<int>("unexpected");  // no expectation queued
        QTest::newRow("box OK") << true << unsigned(MB_OK) << int(IDOK) << int(IDOK);
        QTest::newRow("box OK/Cancel") << true << unsigned(MB_OKCANCEL) << int(IDOK) << int(IDCANCEL);
        QTest::newRow("box Yes/No") << true << unsigned(MB_YESNO) << int(IDYES) << int(IDNO);
        QTest::newRow("box Yes/No/Cancel") << true << unsigned(MB_YESNOCANCEL | MB_ICONQUESTION) << int(IDYES)
                                           << int(IDCANCEL);
        QTest::newRow("dlg Yes/No") << false << unsigned(mbYes | mbNo) << int(mrYes) << int(mrNo);
        QTest::newRow("dlg Yes/No/Cancel") << false << unsigned(mbYes | mbNo | mbCancel) << int(mrYes) << int(mrCancel);
        // OK goes before Yes as the default. With neither No nor Cancel on offer, an unexpected
        // dialog gets OK as well.
        QTest::newRow("dlg OK first") << false << unsigned(mbYes | mbOK) << int(mrOk) << int(mrOk);
        // mrCancel is returned for the unexpected dialog although none of the three buttons stands
        // for it.
        QTest::newRow("dlg Abort/Retry/Ignore") << false << unsigned(mbAbort | mbRetry | mbIgnore) << int(mrAbort)
                                                << int(mrCancel);
    }
    void defaultAnswers()
    {
        QFETCH(bool, box);
        QFETCH(unsigned, buttons);
        QFETCH(int, expected);
        QFETCH(int, unexpected);
        // The same number means different buttons to the two functions, so box must agree with the
        // flags in the row.
        auto show = [&]() {
            return box ? MessageBox(QStringLiteral("text"), QStringLiteral("cap"), buttons)
                       : MessageDlg(QStringLiteral("text"), mtWarning, buttons);
        };
        {
            Responder r;
            r.expect(QStringLiteral("text"));
            QCOMPARE(show(), expected);
            QVERIFY(r.failures().isEmpty());
        }
        {
            // A fresh responder with an empty queue: the dialog is still answered, so the caller
            // goes on, but it counts as one failure. Taking the failures clears them.
            Responder r;
            QCOMPARE(show(), unexpected);
            QCOMPARE(r.takeFailures().size(), 1);
        }
    }

    void mismatchesAreReported()
    {
        Responder r;
        r.expect(QStringLiteral("Устройство не обнаружено"), IDOK).expect(QStringLiteral("never shown"));
        // A different box first: reported and cancelled, the expectation stays.
        QCOMPARE(MessageBox(QStringLiteral("Связь по TCP/IP не установилась!"), QStringLiteral("Ошибка"), MB_OKCANCEL),
                 IDCANCEL);
        // Both expectations are still queued, because the unexpected box used up neither of them.
        // The next call can therefore match the first one.
        QCOMPARE(r.pending(), 2);
        QCOMPARE(MessageBox(QStringLiteral("Устройство не обнаружено!"), QStringLiteral("Сообщение"), MB_OK), IDOK);
        QString v = QStringLiteral("keep");
        QCOMPARE(r.pending(), 1);
        // The head of the queue is now "never shown", which the prompt does not match. The input
        // is cancelled: false comes back and the variable keeps its value.
        QVERIFY(!InputQuery(QStringLiteral("c"), QStringLiteral("prompt"), v));
        QCOMPARE(v, QStringLiteral("keep"));
        // Taking the failures also turns expectations still waiting into failures. That makes
        // three: the TCP/IP box, the input box and the text that never came. It empties the queue
        // too, so pending is 0 afterwards.
        const QStringList f = r.takeFailures();
        QCOMPARE(f.size(), 3);
        QVERIFY(f[0].contains(QStringLiteral("Связь по TCP/IP")));
        QVERIFY(f[1].contains(QStringLiteral("input box \"c\": prompt")));
        QVERIFY(f[2].contains(QStringLiteral("not shown: \"never shown\"")));
        // Dialogs are recorded whether or not they matched: two boxes and one input box.
        QCOMPARE(r.shown().size(), 3);
        QVERIFY(r.failures().isEmpty()); // taken: the test answers for them
        QCOMPARE(r.pending(), 0);
    }

    // The text matches, but IDYES is queued for a box that has only OK. That alone must give one
    // failure, or a test could rely on a button that the user never sees.
    void answerNotOfferedIsReported()
    {
        Responder r;
        r.expect(QStringLiteral("x"), IDYES);
        MessageBox(QStringLiteral("x"), QStringLiteral("c"), MB_OK);
        QCOMPARE(r.takeFailures().size(), 1);
    }

    // The handler sees the dialog before it is answered, and may show another one.
    void handlerRunsWhileDialogIsUp()
    {
        Responder r;
        QStringList seen;
        int answeredBefore = -1;
        r.onShow([&](const Shown &s) {
            seen.append(s.text);
            // Read at the first dialog only, as the count would be lower at the second.
            if (seen.size() == 1)
                answeredBefore = r.pending();
        });
        r.expect(QStringLiteral("first")).expect(QStringLiteral("second"), IDCANCEL);
        MessageBox(QStringLiteral("first"), QString(), MB_OK);
        // Both expectations were still queued inside the handler, the one for the dialog on screen
        // included. A count of 1 would mean that it was used up before the handler ran.
        QCOMPARE(answeredBefore, 2);
        QCOMPARE(MessageBox(QStringLiteral("second"), QString(), MB_OKCANCEL), IDCANCEL);
        QCOMPARE(seen, (QStringList{"first", "second"}));
    }

    // The inner responder takes over while it lives, and its end gives control back to the outer
    // one, whose queue is untouched.
    void nestedRespondersRestore()
    {
        Responder outer;
        outer.expect(QStringLiteral("outer"));
        {
            Responder inner;
            inner.expect(QStringLiteral("inner"));
            ShowMessage(QStringLiteral("inner"));
            QVERIFY(inner.failures().isEmpty());
        }
        ShowMessage(QStringLiteral("outer"));
        QVERIFY(outer.failures().isEmpty());
        // The message shown under the inner responder is not recorded here.
        QCOMPARE(outer.shown().size(), 1);
    }

    // Filters come as caption and mask in turn, separated by bars, and leave in Qt's form with
    // ";;" between entries. The mask *.* turns into *, which also matches names without a dot.
    void fileFilters_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("qt");
        QTest::newRow("pairs") << "Text|*.txt|All|*.*" << "Text (*.txt);;All (*)";
        // Masks in one entry are separated by semicolons on the way in and by spaces on the way
        // out.
        QTest::newRow("several masks") << "Logs|*.txt;*.log" << "Logs (*.txt *.log)";
        // The caption already ends in its masks, so they must not be added a second time.
        QTest::newRow("masks already in caption") << "Архивы (*.qx7)|*.qx7" << "Архивы (*.qx7)";
        QTest::newRow("empty") << "" << "";
        // An empty mask after the bar counts as all files.
        QTest::newRow("caption without masks") << "Any|" << "Any (*)";
    }
    void fileFilters()
    {
        QFETCH(QString, filter);
        QFETCH(QString, qt);
        QCOMPARE(qtFileFilter(filter), qt);
    }

    // ---- the real dialogs ----

    void systemBoxIsRussian()
    {
        QStringList texts;
        QString caption;
        // Has to be set up before the call below, which blocks until the box closes. The timer
        // fires inside the box's own event loop.
        onNextDialog([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            QVERIFY(box);
            texts = buttonTexts(box);
            caption = box->windowTitle();
            click(box, QStringLiteral("Нет"));
        });
        QCOMPARE(MessageBox(QStringLiteral("Очистить?"), QStringLiteral("Очистка"), MB_YESNOCANCEL | MB_ICONQUESTION),
                 IDNO);
        // buttonTexts sorts the texts, so this checks which buttons there are and not their order
        // on screen.
        QCOMPARE(texts, (QStringList{"Да", "Нет", "Отмена"}));
        QCOMPARE(caption, QStringLiteral("Очистка"));

        onNextDialog([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            texts = buttonTexts(box);
            box->reject(); // Esc: the box's Cancel
        });
        QCOMPARE(MessageBox(QStringLiteral("t"), QStringLiteral("Ошибка"), MB_OKCANCEL | MB_ICONERROR), IDCANCEL);
        QCOMPARE(texts, (QStringList{"ОК", "Отмена"}));
    }

    // Same approach as for the system's boxes, for ShowMessage, MessageDlg and InputQuery in turn;
    // no responder is alive, so the windows are real.
    void classLibraryDialogsAreEnglish()
    {
        QStringList texts;
        QString caption;
        onNextDialog([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            texts = buttonTexts(box);
            caption = box->windowTitle();
            click(box, QStringLiteral("OK"));
        });
        ShowMessage(QStringLiteral("Готово"));
        QCOMPARE(texts, (QStringList{"OK"}));
        QCOMPARE(caption, QStringLiteral("QX_7M_"));

        onNextDialog([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            texts = buttonTexts(box);
            caption = box->windowTitle();
            click(box, QStringLiteral("Cancel"));
        });
        QCOMPARE(MessageDlg(QStringLiteral("Write?"), mtWarning, mbYes | mbNo | mbCancel), mrCancel);
        QCOMPARE(texts, (QStringList{"Cancel", "No", "Yes"}));
        // The caption comes from the dialog type mtWarning, since the call passes none.
        QCOMPARE(caption, QStringLiteral("Warning"));

        onNextDialog([&](QWidget *w) {
            auto *d = qobject_cast<QInputDialog *>(w);
            QVERIFY(d);
            caption = d->windowTitle();
            // Stands in for typing. Accepting then makes InputQuery return true and write 42 over
            // the 1 it started with.
            d->setTextValue(QStringLiteral("42"));
            d->accept();
        });
        QString v = QStringLiteral("1");
        QVERIFY(InputQuery(QStringLiteral("Адрес"), QStringLiteral("Новый адрес"), v));
        QCOMPARE(v, QStringLiteral("42"));
        QCOMPARE(caption, QStringLiteral("Адрес"));
    }

    void realFileDialog()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("a.qx7"));
        QFile f(file);
        // The file must exist before the dialog opens, as an open dialog accepts only existing
        // files. An empty one is enough.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QStringList filters;
        onNextDialog([&](QWidget *w) {
            auto *d = qobject_cast<QFileDialog *>(w);
            QVERIFY(d);
            filters = d->nameFilters();
            d->selectFile(file);
            // QFileDialog makes accept protected while QDialog has it public, hence the cast. The
            // call is virtual, so the file dialog's own accept still runs.
            static_cast<QDialog *>(d)->accept();
        });
        QCOMPARE(OpenFileName(nullptr, QStringLiteral("Открыть"), dir.path(), QStringLiteral("Архив|*.qx7|Все|*.*")),
                 file);
        // The real dialog receives the filters already converted: the bar-separated string has
        // become two entries, and *.* has become *.
        QCOMPARE(filters, (QStringList{"Архив (*.qx7)", "Все (*)"}));
    }
};

// Creates the QApplication that widgets need and that owns the timers of onNextDialog.
QTEST_MAIN(TestDialogs)
#include "test_dialogs.moc"
