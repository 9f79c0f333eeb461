#pragma once
// A console grid's cells as a user edits them: a click on a cell, its editor, a text
// typed into it and taken with Enter.
#include "console/widgets/StrGrid.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QtTest>

namespace ctk {

// The centre of a cell, scrolled into sight.
inline QPoint cellCentre(TStringGrid *g, int col, int row)
{
    g->scrollTo(g->model()->index(row, col));
    return g->visualRect(g->model()->index(row, col)).center();
}

inline void clickCell(TStringGrid *g, int col, int row)
{
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, cellCentre(g, col, row));
    QCOMPARE(g->currentColumn(), col);
    QCOMPARE(g->currentRow(), row);
}

// A double click on a cell: the click, then the second press that Qt makes a
// double click.
inline void doubleClickCell(TStringGrid *g, int col, int row)
{
    const QPoint at = cellCentre(g, col, row);
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, at);
}

// The cell's editor while one is open.
inline QLineEdit *cellEditor(TStringGrid *g)
{
    return g->viewport()->findChild<QLineEdit *>();
}

// Enter in the editor; returns once the editor has gone and what follows the edit ran.
inline void takeEdit(TStringGrid *g)
{
    QLineEdit *e = cellEditor(g);
    QVERIFY(e);
    QTest::keyClick(e, Qt::Key_Return);
    QTRY_VERIFY(!cellEditor(g));
    QCoreApplication::processEvents();
}

// Types text straight into a cell (its first key opens the editor) and takes it.
inline void typeIntoCell(TStringGrid *g, int col, int row, const QString &text)
{
    clickCell(g, col, row);
    QTest::keyClick(g, text.at(0).toLatin1());
    QLineEdit *e = cellEditor(g);
    QVERIFY2(e, "no editor");
    QTest::keyClicks(e, text.mid(1));
    takeEdit(g);
}

} // namespace ctk
