/*
 * Lets the user pick a model and passes the pick and the read and write requests to the panel.
 * Showing the dialog starts a short timer whose first tick asks for the read; Refresh then brings
 * the panel's indexes and enabled state into the controls. Both buttons stop the timer before they
 * act.
 */
#include "console/forms/ModelFrm.h"

#include "common/forms/FormKit.h"
#include "common/forms/KeepOnEscape.h"
#include "common/forms/WindowPlace.h"
#include "console/devices/QX7Panel.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>

TModelForm *ModelForm = nullptr;

TModelForm::TModelForm(TQX7Panel *panel, QWidget *parent)
    : QDialog(parent, Qt::Tool)
    , m_panel(panel)
{
    setObjectName(QStringLiteral("ModelForm"));
    setWindowTitle(QStringLiteral("Изменить модель"));
    setFixedSize(316, 65);
    // The read of the meter's model and the pick in the list stay on Escape: the
    // dialog closes by "Установить", "Закрыть" or its close box.
    fk::keepOnEscape(this);
    ComboBox1 = fk::place<QComboBox>(this, "ComboBox1", QRect(8, 8, 145, 22));
    ComboBox1->addItems(QX7Panel::ModelList1());
    ComboBox1->setCurrentIndex(0);
    ComboBox2 = fk::place<QComboBox>(this, "ComboBox2", QRect(8, 8, 145, 22));
    ComboBox2->addItems(QX7Panel::ModelList2());
    ComboBox2->hide();
    BitBtn1 = fk::place<QPushButton>(this, "BitBtn1", QRect(162, 6, 70, 26), QStringLiteral("Установить"));
    BitBtn2 = fk::place<QPushButton>(this, "BitBtn2", QRect(238, 6, 70, 26), QStringLiteral("Закрыть"));
    Timer1 = fk::named(new QTimer(this), "Timer1");
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &TModelForm::Timer1Timer);
    connect(BitBtn1, &QPushButton::clicked, this, &TModelForm::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TModelForm::BitBtn2Click);
    // Connected after the list is filled, so filling it does not count as a pick.
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (m_setting)
            return;
        m_picked = true;   // the user's pick: no later answer replaces it
        if (m_panel)
            m_panel->List1Index = i;
    });
    Refresh();
}

void TModelForm::Refresh()
{
    if (!m_panel)
        return;
    // setCurrentIndex emits the same signal as a user's choice; without this flag the panel's own
    // index would be taken for a pick and block later ones.
    m_setting = true;
    if (!m_picked)
        ComboBox1->setCurrentIndex(m_panel->List1Index);
    ComboBox2->setCurrentIndex(m_panel->List2Index);
    m_setting = false;
    BitBtn1->setEnabled(m_panel->ModelSetEnabled);
    ComboBox1->setEnabled(m_panel->ModelSetEnabled);
}

void TModelForm::ShowModal()
{
    // Qt applies a changed modality only when the window is next shown, so it is set before
    // show().
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
}

void TModelForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TModelForm::FormShow()
{
    if (QWidget *main = parentWidget() ? parentWidget() : QApplication::activeWindow())
        PlaceCentred(this, main->geometry());
    // Each opening starts with its controls off until its own read is answered.
    m_picked = false;
    if (m_panel)
        m_panel->ModelDialogOpened();
    Timer1->start();
}

// Timer1 repeats by itself, so the first tick stops it. The tag turns away a tick that arrives
// while ReadModelCommand is still running.
void TModelForm::Timer1Timer()
{
    if (m_timerTag == 0) {
        m_timerTag = 1;
        if (m_panel)
            m_panel->ReadModelCommand();
        Timer1->stop();
        m_timerTag = 0;
    }
}

void TModelForm::BitBtn1Click()
{
    // A click within the first 100 ms would otherwise let the read request follow the write.
    Timer1->stop();
    if (m_panel) {
        // The list is taken again because after a pick Refresh leaves it alone, whatever
        // List1Index has become.
        m_panel->List1Index = ComboBox1->currentIndex();
        m_panel->WriteModelCommand();
    }
    accept();
}

void TModelForm::BitBtn2Click()
{
    Timer1->stop();
    if (m_panel)
        m_panel->CloseModelDialog();
    // done() and not reject(), which is overridden to call this method and would recurse without
    // end.
    done(QDialog::Rejected);
}

// The title bar's close box does what "Закрыть" does, so no read stays pending.
void TModelForm::reject()
{
    BitBtn2Click();
}
