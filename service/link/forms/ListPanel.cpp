/*
 * Lets the user edit the list of meter numbers and the monitoring period. Reload copies both from
 * the Unit6 globals into the controls, adding and deleting change only the controls, and TakeOver
 * checks them, writes them back and saves the settings file. Until TakeOver runs, the globals keep
 * their old values, so calling Reload again drops the edits. The enabled WriteButton tells that
 * the list was worked on.
 */
#include "service/link/forms/ListPanel.h"

#include "common/forms/Dialogs.h"
#include "common/forms/FormKit.h"
#include "common/SysUtils.h"
#include "service/link/Unit6_Settings.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>

TListPanel::TListPanel(QWidget *parent, int left, int top)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("ListPanel"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setGeometry(left, top, 230, 215);
    QFont f = font();
    f.setBold(true);
    setFont(f);

    Title = fk::place<QLabel>(this, "Title", QRect(10, 4, 210, 18), QStringLiteral("Приборы в сети"));
    List = fk::place<QListWidget>(this, "List", QRect(10, 25, 110, 140));
    EntryLabel = fk::place<QLabel>(this, "EntryLabel", QRect(132, 20, 95, 18), QStringLiteral("Введите адрес:"));
    Entry = fk::place<QLineEdit>(this, "Entry", QRect(132, 40, 90, 20));
    AddButton = fk::place<QPushButton>(this, "AddButton", QRect(132, 70, 90, 20), QStringLiteral("<< Добавить"));
    DelButton = fk::place<QPushButton>(this, "DelButton", QRect(132, 95, 90, 20), QStringLiteral("Удалить >>"));
    WriteButton = fk::place<QPushButton>(this, "WriteButton", QRect(132, 120, 90, 20), QStringLiteral("Запись"));
    CancelButton = fk::place<QPushButton>(this, "CancelButton", QRect(132, 145, 90, 20), QStringLiteral("Отмена"));
    WriteButton->setEnabled(false);
    PeriodLabel = fk::place<QLabel>(this, "PeriodLabel", QRect(10, 175, 215, 16),
                                    QStringLiteral("Дискретность мониторинга, сек:"));
    Period = fk::place<QLineEdit>(this, "Period", QRect(155, 190, 40, 20));
    // Comes after every control exists and the bold font is set, because it measures size hints
    // that depend on both.
    fitContents();

    // Return in the entry box does the same as the add button. WriteButton and CancelButton get no
    // handler in this constructor.
    connect(AddButton, &QPushButton::clicked, this, &TListPanel::AddClick);
    connect(Entry, &QLineEdit::returnPressed, this, &TListPanel::AddClick);
    connect(DelButton, &QPushButton::clicked, this, &TListPanel::DelClick);
}

void TListPanel::fitContents()
{
    // The places stay; captions that the font makes wider than their place get the
    // room they need, and the panel grows around everything.
    for (QWidget *w : std::initializer_list<QWidget *>{Title, EntryLabel, AddButton, DelButton, WriteButton,
                                                       CancelButton, PeriodLabel}) {
        const QSize hint = w->sizeHint();
        // Controls only grow, never shrink, so with a small font the designed layout stays.
        w->resize(std::max(w->width(), hint.width()), std::max(w->height(), hint.height()));
    }
    // The right-hand column as wide as its widest control.
    int column = 0;
    // EntryLabel counts towards the width but is not stretched itself; the box and buttons below
    // it all take the common width.
    for (QWidget *w : std::initializer_list<QWidget *>{EntryLabel, Entry, AddButton, DelButton, WriteButton, CancelButton})
        column = std::max(column, w->width());
    for (QWidget *w : std::initializer_list<QWidget *>{Entry, AddButton, DelButton, WriteButton, CancelButton})
        w->resize(column, w->height());
    // The title only as wide as its text; the right-hand column below it.
    Title->resize(Title->sizeHint().width(), Title->height());
    // With the title at 4 and 18 high, its bottom is 21 (QRect counts the last pixel), so a column
    // starting at 20 moves down 3. It moves only if the title reaches over it, and all six
    // controls move equally, which keeps their gaps.
    const int down = Title->geometry().bottom() + 2 - EntryLabel->y();
    if (down > 0 && Title->geometry().right() >= EntryLabel->x()) {
        for (QWidget *w : std::initializer_list<QWidget *>{EntryLabel, Entry, AddButton, DelButton, WriteButton, CancelButton})
            w->move(w->x(), w->y() + down);
    }
    // The period box under its caption, not over it.
    Period->move(Period->x(), std::max(Period->y(), PeriodLabel->geometry().bottom() + 3));
    QRect all;
    // Only direct children count: the inner widgets of the list have positions relative to the
    // list, not to this panel.
    for (QWidget *w : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        all |= w->geometry();
    // right() and bottom() are the last pixels covered, so 9 leaves a margin of 8. The period
    // caption, from 10 and at least 215 wide, ends at 224 or beyond, which makes the panel at
    // least 233 wide.
    resize(std::max(width(), all.right() + 9), std::max(height(), all.bottom() + 9));
}

void TListPanel::Reload()
{
    List->clear();
    for (const QString &a : Unit6::AddrList) {
        // The first empty entry ends the list, so an address behind a gap would not be shown;
        // TakeOver keeps the numbers packed at the front.
        if (a.isEmpty())
            break;
        List->addItem(a);
    }
    Period->setText(QString::number(Unit6::DiscrMonitor));
}

QStringList TListPanel::Numbers() const
{
    QStringList out;
    for (int i = 0; i < List->count(); ++i)
        out << List->item(i)->text();
    return out;
}

// Adds the typed number in its eight-digit form, or tells why not: the list is full, the text is
// no number, or the number is already there. The entry box is emptied in all three cases.
void TListPanel::AddClick()
{
    const QString entry = Entry->text().trimmed();
    // A blank entry does nothing, so pressing Return in an empty box does not enable WriteButton.
    if (entry.isEmpty())
        return;
    if (List->count() >= Unit6::AddrCount) {
        dlg::ShowMessage(QStringLiteral("Список адресов переполнен!"));
    } else {
        int n = 0;
        // At most eight characters, each a digit from 0 to 9: signs and inner spaces are refused,
        // and the largest value, 99999999, fits an int.
        bool digits = !entry.isEmpty() && entry.size() <= 8;
        for (QChar c : entry)
            digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (!digits || !common::TryStrToInt(entry, n)) {
            dlg::ShowMessage(QStringLiteral("Неправильный код"));
        } else {
            // Padding makes equal numbers equal texts: "123" and "0123" both become "00000123", so
            // the exact search below finds the duplicate.
            const QString number = QStringLiteral("%1").arg(n, 8, 10, QLatin1Char('0'));
            if (!List->findItems(number, Qt::MatchExactly).isEmpty())
                dlg::ShowMessage(QStringLiteral("Номер: ") + entry + QStringLiteral(" уже введён!"));
            else
                List->addItem(number);
        }
    }
    Entry->clear();
    WriteButton->setEnabled(true);
}

void TListPanel::DelClick()
{
    if (QListWidgetItem *item = List->currentItem()) {
        // Deleting a QListWidgetItem also takes it out of its list. Without a current item nothing
        // happens.
        delete item;
        WriteButton->setEnabled(true);
    }
}

bool TListPanel::TakeOver()
{
    try {
        // The period is checked first: StrToRange throws before the assignment, so a refusal
        // leaves both the period and the addresses in Unit6 unchanged and returns false.
        Unit6::DiscrMonitor = Unit6::StrToRange(Period->text(), Unit6::DiscrMonitorRange);
    } catch (const common::EConvertError &e) {
        dlg::MessageBox(e.Message(), QApplication::applicationDisplayName(), dlg::MB_OK | dlg::MB_ICONERROR);
        return false;
    }
    const QStringList numbers = Numbers();
    // All places are assigned and those past the end are emptied, so deleted numbers do not
    // remain. AddClick keeps the list within AddrCount, so none is cut off.
    for (int i = 0; i < Unit6::AddrCount; ++i)
        Unit6::AddrList[i] = i < numbers.size() ? numbers[i] : QString();
    // ListSave shows its own message if writing fails; true from TakeOver means that the globals
    // have taken the values.
    Unit6::ListSave();
    return true;
}
