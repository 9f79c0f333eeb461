/*
 * Runs two configuration sheets: a table of eight transducer slots, and the parameters common to
 * the whole device. On the first, a click sets SelectedRow and opens a panel whose buttons change
 * the slot, its bit in LufMask and the table row together, then raise LufListChanged and
 * ConfModified. On the second, lists write their picks to the model and ShowConf brings the model
 * back to the controls. Its Ta type is looked up from the transducer channel, so it has to be
 * refreshed whenever the Ta source or channel changes.
 */
#include "service/config/forms/Conf_Pages.h"

#include "common/forms/Dialogs.h"
#include "common/forms/FormKit.h"
#include "common/SysUtils.h"
#include "service/config/Conf_Formulas.h"
#include "service/config/Conf_Model.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>


namespace Conf {

namespace {

// Widgets placed inside w later inherit this size unless they are given a font of their own.
void setPointSize(QWidget *w, int size)
{
    QFont f = w->font();
    f.setPointSize(size);
    w->setFont(f);
}

// A float as the common page shows it; a value that is not a number leaves the box empty.
QString polyText(float v)
{
    const QString t = common::Format(QStringLiteral("%8.6f"), {double(v)});
    // The literal depends on the width in the format: three letters padded to eight characters
    // give five leading spaces. Change the width and the literal together, or the text would
    // appear in the box.
    return t == QLatin1String("     NAN") ? QString() : t;
}

} // namespace

// ---- "Конфигурация ЛУФ" ----

TPageConfLUF::TPageConfLUF(QTabWidget *pages)
{
    // The table starts with the serial text of all eight slots, whatever LufMask says; Fill is
    // what applies the mask.
    Sheet = fk::make<QWidget>(nullptr, "ConfLUF");
    pages->addTab(Sheet, QStringLiteral("Конфигурация ЛУФ"));

    LufView = fk::place<QTreeWidget>(Sheet, "LufView", QRect(30, 14, 200, 163));
    LufView->setColumnCount(2);
    LufView->setHeaderLabels({QStringLiteral("№ пп"), QStringLiteral("Зав.№ ЛУФ")});
    LufView->setColumnWidth(0, 50);
    LufView->setColumnWidth(1, 145);
    LufView->setRootIsDecorated(false);
    LufView->setSelectionBehavior(QAbstractItemView::SelectRows);
    LufView->setSelectionMode(QAbstractItemView::SingleSelection);
    // The row number is the slot number throughout this page, so the rows must not be sorted or
    // left out. The tree owns the items.
    for (int i = 0; i < 8; ++i)
        new QTreeWidgetItem(LufView, {QString::number(i), LufSlots[i].SerialText});
    QObject::connect(LufView, &QTreeWidget::itemClicked, LufView, [this] { LufViewClick(); });
    QObject::connect(LufView, &QTreeWidget::itemDoubleClicked, LufView, [this] { LufViewDblClick(); });

    LufPanel = fk::place<QFrame>(Sheet, "LufPanel", QRect(245, 35, 140, 170));
    LufPanel->setFrameShape(QFrame::StyledPanel);
    LufPanel->hide();
    LufEdit = fk::place<QLineEdit>(LufPanel, "LufEdit", QRect(30, 14, 62, 21));
    LufAdd = fk::place<QPushButton>(LufPanel, "LufAdd", QRect(30, 50, 73, 25), QStringLiteral("Добавить"));
    LufDelete = fk::place<QPushButton>(LufPanel, "LufDelete", QRect(30, 85, 73, 25), QStringLiteral("Удалить"));
    LufClose = fk::place<QPushButton>(LufPanel, "LufClose", QRect(30, 119, 73, 25), QStringLiteral("Закрыть"));
    QObject::connect(LufAdd, &QPushButton::clicked, LufAdd, [this] { LufAddClick(); });
    QObject::connect(LufDelete, &QPushButton::clicked, LufDelete, [this] { LufDeleteClick(); });
    QObject::connect(LufClose, &QPushButton::clicked, LufClose, [this] { LufCloseClick(); });
}

// Rebuilds the rows from the model. A slot whose mask bit is clear gets an empty serial even if
// its entry in LufSlots still holds text.
void TPageConfLUF::Fill()
{
    LufView->clear();
    for (int i = 0; i < 8; ++i) {
        const bool inUse = (LufMask & (1u << i)) != 0;
        new QTreeWidgetItem(LufView, {QString::number(i), inUse ? LufSlots[i].SerialText : QString()});
    }
    // Clearing the tree removes the selection, and with -1 the add and delete buttons do nothing
    // until a row is clicked again.
    SelectedRow = -1;
}

// Returns an empty string both for a free slot and for a row outside the table, as topLevelItem
// gives null there.
QString TPageConfLUF::RowSerial(int row) const
{
    QTreeWidgetItem *item = LufView->topLevelItem(row);
    return item ? item->text(1) : QString();
}

void TPageConfLUF::LufViewClick()
{
    LufPanel->show();
    QTreeWidgetItem *item = LufView->currentItem();
    // In single selection mode a click with Ctrl can deselect the row while it remains the current
    // item, so being current is not enough.
    SelectedRow = item && item->isSelected() ? LufView->indexOfTopLevelItem(item) : -1;
    if (SelectedRow < 0)
        return;
    // A row without a serial has nothing to delete. LufAddClick and LufDeleteClick keep the button
    // in line with this afterwards.
    LufDelete->setEnabled(!RowSerial(SelectedRow).isEmpty());
    LufEdit->setText(RowSerial(SelectedRow));
}

// Does the work of a click and moves the focus to the edit box, ready for typing. With no selected
// item it leaves SelectedRow as it was.
void TPageConfLUF::LufViewDblClick()
{
    QTreeWidgetItem *item = LufView->currentItem();
    if (!item || !item->isSelected())
        return;
    SelectedRow = LufView->indexOfTopLevelItem(item);
    LufPanel->show();
    LufEdit->setText(RowSerial(SelectedRow));
    LufEdit->setFocus();
}

// Enters a serial in the selected slot, replacing one already there. The table, the mask and the
// change flags are touched after both checks have passed, so a rejected input leaves them
// unchanged.
void TPageConfLUF::LufAddClick()
{
    if (SelectedRow < 0 || SelectedRow >= 8)
        return;
    TLUF &luf = LufSlots[SelectedRow];
    const QString text = LufEdit->text().trimmed();
    // One to eight digits: a longer number could not reach the meter as shown.
    if (!LufSerialTextValid(text)) {
        dlg::ShowMessage(QStringLiteral("Ошибка ввода!"));
        return;
    }
    luf.SerialText = text;
    if (!luf.SerialToBcd()) {
        // The slot already holds the new text at this point, so after a failed conversion the text
        // is derived again from the BCD form to keep the two in agreement.
        luf.BcdToSerial();
        dlg::ShowMessage(QStringLiteral("Ошибка ввода!"));
        return;
    }
    // Shows the slot's own text rather than what was typed, so the row reflects what was stored.
    LufView->topLevelItem(SelectedRow)->setText(1, luf.SerialText);
    // Row 3 sets 0x08. The slot counts as used from here on, and Fill shows its serial.
    LufMask |= quint8(1u << SelectedRow);
    LufDelete->setEnabled(true);
    LufPanel->hide();
    LufView->setFocus();
    // Signals that source lists built from the transducers are out of date; they are not rebuilt
    // here.
    LufListChanged = true;
    ConfModified = true;
}

void TPageConfLUF::LufDeleteClick()
{
    if (SelectedRow < 0 || SelectedRow >= 8)
        return;
    LufView->topLevelItem(SelectedRow)->setText(1, QString());
    // The slot is reset in place and the other slots keep their numbers, so references to them by
    // slot stay valid.
    LufSlots[SelectedRow].Create(SelectedRow, QString());
    // Row 3 masks with 0xF7, clearing its own bit alone. The cast drops the upper bits that the
    // complement sets in the wider integer.
    LufMask &= quint8(~(1u << SelectedRow));
    LufDelete->setEnabled(false);
    LufEdit->clear();
    LufView->setFocus();
    LufListChanged = true;
    ConfModified = true;
}

// Text still in the edit box is not stored; the slot changes through the add button.
void TPageConfLUF::LufCloseClick()
{
    LufPanel->hide();
    LufView->setFocus();
}

// ---- "Общие параметры" ----

TPageConfComPar::TPageConfComPar(QTabWidget *pages)
{
    Sheet = fk::make<QWidget>(nullptr, "ConfComPar");
    pages->addTab(Sheet, QStringLiteral("Общие параметры"));
    QWidget *s = Sheet;

    // The controls carry the names of the model variables they show. Inside this class the plain
    // name is therefore the control, and Conf:: is needed to reach the variable.
    UpdSpeed = std::make_unique<TComboBoxs>(205, 20, 68, s, QStringLiteral("Обмен УПД:"), QStringLiteral("UpdSpeed"));
    UpdSpeed->SetItems(SpeedNames);
    UpdSpeed->Store = [](int i) { Conf::UpdSpeed = quint8(i); };
    HourlyOff = std::make_unique<TComboBoxs>(205, 50, 60, s, QStringLiteral("Почасовая:"), QStringLiteral("HourlyOff"));
    HourlyOff->SetItems(OnOffNames);
    HourlyOff->Store = bindTo(Conf::HourlyOff);
    EventsOff = std::make_unique<TComboBoxs>(205, 80, 60, s, QStringLiteral("События:"), QStringLiteral("EventsOff"));
    EventsOff->SetItems(OnOffNames);
    EventsOff->Store = bindTo(Conf::EventsOff);

    Periphery = fk::place<QGroupBox>(s, "Periphery", QRect(103, 110, 260, 50), QStringLiteral("Периферия:"));
    setPointSize(Periphery, 9);
    // The wrapper object is temporary and just its button pointer is kept; the button lives on as
    // a child of the group box.
    Periphery0 = TRadioButtons(42, 25, 9, Periphery, PeripheryNames.at(0), QStringLiteral("Periphery0")).Button;
    Periphery1 = TRadioButtons(132, 25, 9, Periphery, PeripheryNames.at(1), QStringLiteral("Periphery1")).Button;
    // Switching sends toggled from both buttons, one going off and one coming on. Acting on the
    // latter alone keeps PeripheryClick to one call with the new value.
    QObject::connect(Periphery0, &QRadioButton::toggled, Periphery0, [this](bool on) { if (on) PeripheryClick(0); });
    QObject::connect(Periphery1, &QRadioButton::toggled, Periphery1, [this](bool on) { if (on) PeripheryClick(1); });

    // This list and LonProtocol lie at the same spot and are bound to the same variable.
    // PeripheryClick shows the one that fits the periphery.
    FlowMode = std::make_unique<TComboBoxs>(205, 170, 103, s, PeripheryModeCaptions.at(0), QStringLiteral("FlowMode"));
    FlowMode->SetItems(FlowModeNames);
    FlowMode->Store = bindTo(Conf::PeripheryMode);
    LonProtocol = std::make_unique<TComboBoxs>(205, 170, 103, s, PeripheryModeCaptions.at(1), QStringLiteral("LonProtocol"));
    LonProtocol->SetItems(LonProtocolNames);
    LonProtocol->Store = bindTo(Conf::PeripheryMode);

    Ro = std::make_unique<TEdits>(205, 200, 60, s, QStringLiteral("Ro"), 9, QStringLiteral("Ro"));

    TaGroup = fk::place<QGroupBox>(s, "TaGroup", QRect(103, 230, 260, 110), QStringLiteral("Настройка Ta"));
    setPointSize(TaGroup, 9);
    TaSource = std::make_unique<TComboBoxs>(100, 20, 110, TaGroup, QStringLiteral("№ ЛУФ :"), QStringLiteral("TaSource"));
    TaSource->OnSelect = [this](int item) { TaSourceSelect(item); };
    TaChannel = std::make_unique<TComboBoxs>(100, 50, 40, TaGroup, QStringLiteral("Канал:"), QStringLiteral("TaChannel"));
    TaChannel->SetItems(ChannelNames);
    TaChannel->OnSelect = [this](int item) { TaChannelSelect(item); };
    TaType = std::make_unique<TComboBoxs>(100, 80, 145, TaGroup, QStringLiteral("Тип:"), QStringLiteral("TaType"));
    TaType->SetItems(TSensorNames);
    TaType->Store = bindTo(Conf::TaType);
    // The type belongs to the transducer's channel and is looked up, so here it is for display and
    // cannot be picked.
    TaType->Box->setEnabled(false);

    T3IndicationOff = std::make_unique<TComboBoxs>(205, 350, 60, s, QStringLiteral("Индикация T3"),
                                                   QStringLiteral("T3IndicationOff"));
    T3IndicationOff->SetItems(OnOffNames);
    T3IndicationOff->Store = bindTo(Conf::T3IndicationOff);
    ImmersionOff = std::make_unique<TComboBoxs>(205, 380, 60, s, QStringLiteral("Погружной"), QStringLiteral("ImmersionOff"));
    ImmersionOff->SetItems(OnOffNames);
    ImmersionOff->Store = bindTo(Conf::ImmersionOff);

    PrintAdapterLabel = std::make_unique<TLabels>(40, 410, 9, s, QStringLiteral("Адрес адаптера печати"),
                                                  QStringLiteral("PrintAdapterLabel"));
    PrintAdapterText = std::make_unique<TEdits>(205, 410, 70, s, QString(), 9, QStringLiteral("PrintAdapterText"));

    PolyGroup = fk::place<QGroupBox>(s, "PolyGroup", QRect(395, 20, 365, 185), QStringLiteral("Полиномы датчиков давления"));
    setPointSize(PolyGroup, 9);
    const int lefts[3] = {50, 150, 250};
    for (int c = 0; c < 3; ++c)
        TLabels(lefts[c], 25, 9, PolyGroup, QStringLiteral("Pa%1").arg(c), QStringLiteral("Pa%1").arg(c));
    for (int t = 0; t < 4; ++t) {
        TLabels(8, 50 + 30 * t, 9, PolyGroup, QStringLiteral("Тип%1").arg(t), QStringLiteral("PolyType%1").arg(t));
        // First index the sensor type, second the coefficient, as in PressurePoly; "Poly2Pa1" is
        // coefficient 1 of type 2.
        for (int c = 0; c < 3; ++c)
            Poly[t][c] = std::make_unique<TEdits>(lefts[c], 50 + 30 * t, 80, PolyGroup, QString(), 9,
                                                  QStringLiteral("Poly%1Pa%2").arg(t).arg(c));
    }

    // The radio button of the model's periphery, with what its click does.
    (Conf::Periphery == 0 ? Periphery0 : Periphery1)->setChecked(true);
}

// Reached by a user's click and also by setChecked in the constructor and ShowConf when the button
// was not yet checked. It uses both mode lists, so the constructor checks a button after creating
// them.
void TPageConfComPar::PeripheryClick(int periphery)
{
    Conf::Periphery = periphery;
    TComboBoxs &shown = periphery == 0 ? *FlowMode : *LonProtocol;
    TComboBoxs &hidden = periphery == 0 ? *LonProtocol : *FlowMode;
    shown.SetVisible(true);
    hidden.SetVisible(false);
    // Both lists stand for the same variable, so the index is carried over and a switch of
    // periphery keeps the mode number.
    shown.Select(hidden.Index());
    ConfModified = true;
}

void TPageConfComPar::ShowTaType()
{
    if (Conf::TaSource < 1)
        return;
    // Item 0 of the Ta list means no source, which shifts transducers up by one: item 3 is list
    // position 2, and that is turned into a slot. If no slot or channel fits, the type shown stays
    // as it was.
    const int slot = FindLufSlot(Conf::TaSource - 1);
    if (slot < NoSource && Conf::TaChannel >= 0 && Conf::TaChannel < 5)
        TaType->Select(LufSlots[slot].ChannelTypes[Conf::TaChannel]);
}

// Without a source the channel and type go back to their first items and the channel is locked.
// With one, the type is looked up for the channel already in the model.
void TPageConfComPar::TaSourceSelect(int item)
{
    Conf::TaSource = item;
    if (item == 0) {
        TaChannel->Select(0);
        TaType->Select(0);
        TaChannel->Box->setEnabled(false);
    } else {
        ShowTaType();
        TaChannel->Box->setEnabled(true);
    }
    ConfModified = true;
}

void TPageConfComPar::TaChannelSelect(int item)
{
    // Stored before ShowTaType, which reads the channel from the model and not from the list.
    Conf::TaChannel = item;
    ShowTaType();
    ConfModified = true;
}

void TPageConfComPar::ShowConf()
{
    UpdSpeed->Select(Conf::UpdSpeed);
    HourlyOff->Select(Conf::HourlyOff);
    EventsOff->Select(Conf::EventsOff);
    (Conf::Periphery == 0 ? Periphery0 : Periphery1)->setChecked(true);
    // Set after the radio button, because a switch there copies the hidden list's index into the
    // shown one; these calls then put the model's value in both.
    FlowMode->Select(Conf::PeripheryMode);
    LonProtocol->Select(Conf::PeripheryMode);
    Ro->Show(common::Format(QStringLiteral("%8.6f"), {double(Conf::Ro)}));

    // 0xFF in TaByte stands for no Ta source, and the controls take the same state as after
    // picking item 0.
    if (Conf::TaByte == 0xFF) {
        TaSource->Select(0);
        TaChannel->Select(0);
        TaType->Select(0);
        TaChannel->Box->setEnabled(false);
    } else {
        // The list position is raised by one to skip the item for no source, so position 0 selects
        // item 1. A slot with no position in the list gives -1.
        TaSource->Select(LufListPosOf(Conf::TaSlot) < NoSource ? LufListPosOf(Conf::TaSlot) + 1 : -1);
        TaChannel->Select(Conf::TaChannel);
        // The mask keeps the index within the eight slots. The type is read directly from the
        // slot, so unlike ShowTaType this does not depend on Conf::TaSource; a channel outside 0
        // to 4 gives -1.
        TaType->Select(Conf::TaChannel >= 0 && Conf::TaChannel < 5 ? LufSlots[Conf::TaSlot & 7].ChannelTypes[Conf::TaChannel]
                                                                   : -1);
        TaChannel->Box->setEnabled(true);
    }
    T3IndicationOff->Select(Conf::T3IndicationOff);
    ImmersionOff->Select(Conf::ImmersionOff);
    PrintAdapterText->Show(Conf::PrintAdapterText);
    for (int t = 0; t < 4; ++t) {
        for (int c = 0; c < 3; ++c)
            Poly[t][c]->Show(polyText(Conf::PressurePoly[t][c]));
    }
}

} // namespace Conf
