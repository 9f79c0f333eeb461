// Escape in a window that keeps on it: pressed on the window or on a control that has
// no use for it, the window stays (a plain dialog closes, which is what the keeper is
// for); a control that uses Escape (a date picker's calendar, a combo box's list, a
// grid's in-place editor) still does, and the window stays; the close box and the
// window's own buttons still close it.
#include <QtTest>

#include "common/forms/KeepOnEscape.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>

namespace {

// A dialog with a page control, and on its page the controls a window has.
struct Window
{
    explicit Window(bool keep)
    {
        dialog.resize(420, 300);
        tabs = new QTabWidget(&dialog);
        tabs->setGeometry(5, 5, 410, 250);
        auto *page = new QWidget;
        tabs->addTab(page, QStringLiteral("00000001"));
        tabs->addTab(new QWidget, QStringLiteral("00000002"));
        line = new QLineEdit(page);
        line->setGeometry(5, 5, 120, 24);
        date = new QDateEdit(QDate(2016, 3, 5), page);
        date->setGeometry(5, 35, 130, 24);
        date->setCalendarPopup(true);
        combo = new QComboBox(page);
        combo->setGeometry(5, 65, 130, 24);
        combo->addItems({QStringLiteral("QX-7-1"), QStringLiteral("QX-7-2"), QStringLiteral("QX-7-3")});
        grid = new QTableWidget(2, 2, page);
        grid->setGeometry(150, 5, 250, 150);
        grid->setItem(0, 0, new QTableWidgetItem(QStringLiteral("1.5")));
        close = new QPushButton(QStringLiteral("Выход"), &dialog);
        close->setGeometry(5, 265, 90, 25);
        QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::reject);
        if (keep)
            fk::keepOnEscape(&dialog);
        dialog.show();
        dialog.activateWindow();
    }
    bool active() { return QTest::qWaitForWindowActive(&dialog); }

    QDialog dialog;
    QTabWidget *tabs;
    QLineEdit *line;
    QDateEdit *date;
    QComboBox *combo;
    QTableWidget *grid;
    QPushButton *close;
};

QWidget *control(Window &w, const QString &name)
{
    if (name == QLatin1String("window"))
        return &w.dialog;
    if (name == QLatin1String("tab bar"))
        return w.tabs->tabBar();
    if (name == QLatin1String("line edit"))
        return w.line;
    if (name == QLatin1String("date field"))
        return w.date;
    if (name == QLatin1String("combo box"))
        return w.combo;
    return w.grid;
}

} // namespace

class TestKeepOnEscape : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void escapeOnTheWindow_data()
    {
        QTest::addColumn<QString>("focused");
        QTest::addColumn<bool>("keep");
        for (const char *c : {"window", "tab bar", "line edit", "date field", "combo box", "grid"}) {
            QTest::addRow("%s, kept", c) << QString::fromLatin1(c) << true;
            QTest::addRow("%s, plain dialog", c) << QString::fromLatin1(c) << false;
        }
    }
    void escapeOnTheWindow()
    {
        QFETCH(QString, focused);
        QFETCH(bool, keep);
        Window w(keep);
        QVERIFY(w.active());
        QWidget *c = control(w, focused);
        c->setFocus();
        QTRY_VERIFY(c->hasFocus() || c == &w.dialog);
        QTest::keyClick(c, Qt::Key_Escape);
        QCOMPARE(w.dialog.isVisible(), keep);
        if (!keep)
            return;
        // its way out: the close box, and its own button
        w.dialog.close();
        QVERIFY(!w.dialog.isVisible());
        w.dialog.show();
        QTest::mouseClick(w.close, Qt::LeftButton);
        QVERIFY(!w.dialog.isVisible());
    }

    // Escape that a control uses for itself does its work there and goes no further.
    void controlsKeepTheirEscape()
    {
        Window w(true);
        QVERIFY(w.active());

        // the date picker's calendar closes, with the date as it was
        QTest::mouseClick(w.date, Qt::LeftButton, {}, QPoint(w.date->width() - 6, w.date->height() / 2));
        QCalendarWidget *calendar = w.date->calendarWidget();
        QTRY_VERIFY(calendar->isVisible());
        calendar->setFocus();
        QTest::keyClick(calendar, Qt::Key_Escape);
        QTRY_VERIFY(!calendar->isVisible());
        QVERIFY(w.dialog.isVisible());
        QCOMPARE(w.date->date(), QDate(2016, 3, 5));

        // the combo box's list closes, with the choice as it was
        w.combo->setCurrentIndex(1);
        w.combo->showPopup();
        QAbstractItemView *list = w.combo->view();
        QTRY_VERIFY(list->isVisible());
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Escape);
        QTRY_VERIFY(!list->isVisible());
        QVERIFY(w.dialog.isVisible());
        QCOMPARE(w.combo->currentIndex(), 1);

        // the grid's editor closes and gives the cell its value back
        w.grid->setFocus();
        w.grid->setCurrentCell(0, 0);
        QTest::keyClick(w.grid, Qt::Key_F2);
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor && editor->parentWidget() == w.grid->viewport());
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("9.75"));
        QTest::keyClick(editor, Qt::Key_Escape);
        QTRY_VERIFY(!editor->isVisible());
        QVERIFY(w.dialog.isVisible());
        QCOMPARE(w.grid->item(0, 0)->text(), QStringLiteral("1.5"));
        // and the next Escape, on the grid itself, keeps the window
        QTest::keyClick(w.grid, Qt::Key_Escape);
        QVERIFY(w.dialog.isVisible());
    }
};

QTEST_MAIN(TestKeepOnEscape)
#include "test_keep_on_escape.moc"
