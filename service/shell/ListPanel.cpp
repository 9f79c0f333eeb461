/*
 * Builds a small editing panel for the list of device numbers and the monitoring period, both of
 * which live in Unit6. Reload copies the Unit6 values into the widgets, AddClick and DelClick
 * change only the widgets, and TakeOver writes them back and calls ListSave, so edits count for
 * nothing until then. The Write and Cancel buttons are not connected here; the owner of the panel
 * does that, calling TakeOver and hiding the panel. Numbers are held as eight-digit text, which is
 * what the duplicate check compares.
 */
#include "service/shell/ListPanel.h"

#include "common/forms/Dialogs.h"
#include "common/SysUtils.h"
#include "service/link/Unit6_Settings.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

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

    Title = new QLabel(QStringLiteral("Приборы в сети"), this);
    Title->setObjectName(QStringLiteral("Title"));
    Title->setGeometry(10, 4, 210, 18);
    List = new QListWidget(this);
    List->setObjectName(QStringLiteral("List"));
    List->setGeometry(10, 25, 110, 140);
    EntryLabel = new QLabel(QStringLiteral("Введите адрес:"), this);
    EntryLabel->setObjectName(QStringLiteral("EntryLabel"));
    EntryLabel->setGeometry(132, 20, 95, 18);
    Entry = new QLineEdit(this);
    Entry->setObjectName(QStringLiteral("Entry"));
    Entry->setGeometry(132, 40, 90, 20);
    auto button = [this](const char *name, const QString &text, int y) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(132, y, 90, 20);
        return b;
    };
    AddButton = button("AddButton", QStringLiteral("<< Добавить"), 70);
    DelButton = button("DelButton", QStringLiteral("Удалить >>"), 95);
    WriteButton = button("WriteButton", QStringLiteral("Запись"), 120);
    CancelButton = button("CancelButton", QStringLiteral("Отмена"), 145);
    // Writing stays off until AddClick or DelClick has run; the main window switches it off again
    // after each Reload.
    WriteButton->setEnabled(false);
    PeriodLabel = new QLabel(QStringLiteral("Дискретность мониторинга, сек:"), this);
    PeriodLabel->setObjectName(QStringLiteral("PeriodLabel"));
    PeriodLabel->setGeometry(10, 175, 215, 16);
    Period = new QLineEdit(this);
    Period->setObjectName(QStringLiteral("Period"));
    Period->setGeometry(155, 190, 40, 20);

    connect(AddButton, &QPushButton::clicked, this, &TListPanel::AddClick);
    connect(Entry, &QLineEdit::returnPressed, this, &TListPanel::AddClick);
    connect(DelButton, &QPushButton::clicked, this, &TListPanel::DelClick);
}

void TListPanel::Reload()
{
    List->clear();
    // The first empty entry marks the end of the list, so entries behind a gap would not be shown.
    for (const QString &a : Unit6::AddrList) {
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

void TListPanel::AddClick()
{
    const QString entry = Entry->text().trimmed();
    if (entry.isEmpty())
        return;
    if (List->count() >= Unit6::AddrCount) {
        dlg::ShowMessage(QStringLiteral("Список адресов переполнен!"));
    } else {
        int n = 0;
        // One to eight plain digits are accepted. A sign, a letter or a ninth digit is refused
        // before the conversion is tried.
        bool digits = !entry.isEmpty() && entry.size() <= 8;
        for (QChar c : entry)
            digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (!digits || !common::TryStrToInt(entry, n)) {
            dlg::ShowMessage(QStringLiteral("Неправильный код"));
        } else {
            // Padding makes equal numbers equal as text: 123 and 00123 both become 00000123, so
            // the exact match below finds the duplicate.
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
        // Deleting the item also takes it out of the list widget. With no current item nothing
        // happens.
        delete item;
        WriteButton->setEnabled(true);
    }
}

bool TListPanel::TakeOver()
{
    try {
        // The period is converted first: if its text is bad, the function returns false before the
        // address list is touched or anything is saved.
        Unit6::DiscrMonitor = Unit6::StrToCount(Period->text());
    } catch (const common::EConvertError &e) {
        dlg::MessageBox(e.Message(), QApplication::applicationDisplayName(), dlg::MB_OK | dlg::MB_ICONERROR);
        return false;
    }
    const QStringList numbers = Numbers();
    // Each slot is written. Those past the end of the list become empty, which wipes removed
    // numbers and gives Reload its end mark.
    for (int i = 0; i < Unit6::AddrCount; ++i)
        Unit6::AddrList[i] = i < numbers.size() ? numbers[i] : QString();
    Unit6::ListSave();
    return true;
}
