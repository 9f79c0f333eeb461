// The measurement run on the page "Градуировка": the operation box and ExecBtn with
// their questions, the reference and error edits with their arithmetic, and
// "Копирование" into the computed table. The poll step sends the frames and fills
// the run's results (T_Edt, Gi_Edt, Ge_Edt, Shs_Edt and the memo).
#include "console/forms/StatQX7MonRun.h"

#include "common/SysUtils.h"
#include "common/forms/Dialogs.h"
#include "common/forms/FormKit.h"
#include "console/devices/QX7Monitor.h"
#include "console/devices/QX7Panel.h"
#include "console/devices/QX7Y.h"
#include "console/forms/QX7CalibrPage.h"
#include "console/forms/StatQX7Frm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>

// ---- TRunEdit

TRunEdit::TRunEdit(const QString &unit, QWidget *parent)
    : QLineEdit(parent)
    , m_unit(unit)
{
    // textEdited comes only from the user's typing, not from setText, so the texts written by
    // showValue are never parsed back into the value.
    connect(this, &QLineEdit::textEdited, this, &TRunEdit::typed);
    showValue();
}

QString TRunEdit::DisplayText() const
{
    // Rounding touches the text alone: 0.123456 is shown with four decimals and the unit, while
    // m_value keeps all its digits. An empty edit shows nothing, not even the unit.
    return m_empty ? QString() : common::Format(QStringLiteral("%.4f"), {m_value}) + m_unit;
}

void TRunEdit::SetValue(double v)
{
    // Value and empty flag are set before showValue, which reads both. Changed goes out even when
    // the new value equals the old one, so a handler must not take it as proof of a difference.
    m_value = v;
    m_empty = false;
    showValue();
    Q_EMIT Changed();
}

void TRunEdit::Clear()
{
    // An empty edit still answers Value() with 0; only IsEmpty tells it from an entered zero.
    m_value = 0;
    m_empty = true;
    showValue();
    Q_EMIT Changed();
}

void TRunEdit::typed(const QString &text)
{
    QString number = text.trimmed();
    // A text that carries the unit is accepted too: "12 %" loses the "%" here and the space left
    // behind in the second trim, which gives 12.
    if (!m_unit.isEmpty() && number.endsWith(m_unit.trimmed()))
        number.chop(m_unit.trimmed().size());
    number = number.trimmed();
    double v = 0;
    if (number.isEmpty()) {
        m_empty = true;
        m_value = 0;
    } else if (common::TryStrToFloat(number, v)) {
        m_empty = false;
        m_value = v;
    } else {
        return;   // not a number yet: the value stays
    }
    Q_EMIT Changed();
}

void TRunEdit::showValue()
{
    // setText would emit textChanged. The blocker lasts only for this method, so the callers' own
    // Changed still gets out.
    const QSignalBlocker block(this);
    // With the focus the edit shows the bare number with more than the display's four decimals, so
    // that typing goes on from the value and not from its rounded picture.
    if (hasFocus())
        setText(m_empty ? QString() : common::FloatToStr(m_value));
    else
        setText(DisplayText());
}

void TRunEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    // hasFocus() already gives the new state when the focus event arrives, so showValue picks the
    // form without the unit here and the display form in focusOutEvent.
    showValue();
}

void TRunEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    // This also replaces a text that typed() could not read: the edit goes back to the last value
    // it accepted.
    showValue();
}

// ---- the window's part

namespace {

// For the plain line edits, which keep no value of their own: an empty or unreadable text counts
// as 0.
double numberOf(const QLineEdit *e)
{
    return common::StrToFloatDef(e->text(), 0);
}

} // namespace

void TStatQX7Form::buildRunControls()
{
    // under the top row of Panel3, which is 100 pixels high in flow-test mode
    QWidget *top = m_calibrPage ? static_cast<QWidget *>(m_calibrPage->Panel3) : tsGrade;
    // OperationBox, Gi_Edt, Ge_Edt, Shs_Edt, Shs_Lab and T_Edt are only placed and connected
    // below, so they must have been created before this method runs.
    RunPanel = fk::make<QWidget>(top, "RunPanel");
    auto *rl = new QGridLayout(RunPanel);
    rl->setContentsMargins(2, 0, 2, 0);
    rl->setVerticalSpacing(1);
    ExecBtn = fk::make<QPushButton>(RunPanel, "ExecBtn", QStringLiteral("Выполнение операции"));
    Getalon_Edt = fk::make<TRunEdit>(RunPanel, "Getalon_Edt", QStringLiteral(" м3/ч"));
    Vetalon_Edt = fk::make<TRunEdit>(RunPanel, "Vetalon_Edt", QStringLiteral(" м3"));
    V_edt = fk::make<TRunEdit>(RunPanel, "V_edt", QStringLiteral(" м3"));
    Pogr_Edt = fk::make<TRunEdit>(RunPanel, "Pogr_Edt", QStringLiteral(" %"));
    Pogr_Edt->setReadOnly(true);
    const auto label = [this](const char *name, const QString &text) {
        return fk::make<QLabel>(RunPanel, name, text);
    };
    // the operation and its button; the reference, the meter's averages, the error
    rl->addWidget(OperationBox, 0, 0);
    rl->addWidget(ExecBtn, 1, 0);
    struct TCell { QWidget *Label; QWidget *Field; int Row, Col; };   // the field right of its label
    // Each pair takes the columns Col and Col + 1, which gives 1-2, 3-4 and 5-6; column 0 is left
    // to the operation box and its button.
    const TCell cells[] = {
        {label("Getalon_Lab", QStringLiteral("Gэт")), Getalon_Edt, 0, 1},
        {label("Vetalon_Lab", QStringLiteral("Vэт")), Vetalon_Edt, 1, 1},
        {label("Gi_Lab", QStringLiteral("Gi")), Gi_Edt, 2, 1},
        {label("Ge_Lab", QStringLiteral("G")), Ge_Edt, 0, 3},
        {label("V_Lab", QStringLiteral("V")), V_edt, 1, 3},
        {Shs_Lab, Shs_Edt, 2, 3},
        {label("T_Lab", QStringLiteral("T, сек")), T_Edt, 0, 5},
        {label("Pogr_Lab", QStringLiteral("Погр.")), Pogr_Edt, 1, 5},
    };
    for (const TCell &c : cells) {
        rl->addWidget(c.Label, c.Row, c.Col);
        rl->addWidget(c.Field, c.Row, c.Col + 1);
    }
    // 28 pixels from the top and 72 high fill the 100 pixels of Panel3 exactly. The width is that
    // of this moment; the event filter lets the form see the later resizes of the parent.
    RunPanel->setGeometry(0, 28, top->width(), 72);
    top->installEventFilter(this);

    connect(ExecBtn, &QPushButton::clicked, this, &TStatQX7Form::ExecBtnClick);
    // The handler of these edits also writes V_edt, which is why it has to block that edit's
    // signals.
    for (TRunEdit *e : {Getalon_Edt, V_edt})
        connect(e, &TRunEdit::Changed, this, &TStatQX7Form::Getalon_EdtChange);
    // textChanged, unlike textEdited, is also raised by setText, so results filled in by the
    // program recompute the error as typing does.
    for (QLineEdit *e : {Ge_Edt, Shs_Edt})
        connect(e, &QLineEdit::textChanged, this, &TStatQX7Form::Getalon_EdtChange);
    connect(Vetalon_Edt, &TRunEdit::Changed, this, &TStatQX7Form::Vetalon_EdtChange);

    // the run's controls are shown in flow-test mode
    if (m_calibrPage) {
        // toggled reports changes only, so the state the box has now is applied separately by the
        // next line.
        connect(m_calibrPage->cbOutlay, &QCheckBox::toggled, RunPanel, &QWidget::setVisible);
        RunPanel->setVisible(m_calibrPage->cbOutlay->isChecked());
    }
}

void TStatQX7Form::ExecBtnClick()
{
    if (OperationBox->currentIndex() < 0)
        OperationBox->setCurrentIndex(0);
    switch (OperationBox->currentIndex()) {
    // Both device operations start only after a Yes; any other answer leaves the panel's operation
    // as it was.
    case 0:
        if (dlg::MessageDlg(QStringLiteral("Подготовить прибор к измерению?"), dlg::mtConfirmation,
                            dlg::mbYes | dlg::mbNo, this)
            == dlg::mrYes)
            startRunOperation(QX7Panel::opPrepareRun);
        break;
    case 1:
        if (dlg::MessageDlg(QStringLiteral("Считать результаты измерений?"), dlg::mtConfirmation,
                            dlg::mbYes | dlg::mbNo, this)
            == dlg::mrYes)
            startRunOperation(QX7Panel::opReadResults);
        break;
    default: {
        // Without a calibration page the copy goes to row 0, and without a model shunting counts
        // as inactive.
        const int row = m_calibrPage ? m_calibrPage->Page.FResultRow : 0;
        const bool shs = m_model && m_model->SHS_Active();
        QX7Monitor::CopyToComputed(*this, row, numberOf(Gi_Edt), Getalon_Edt->Value(), numberOf(Shs_Edt), shs);
        break;
    }
    }
}

void TStatQX7Form::startRunOperation(int op)
{
    // The poll step ends the run's exchange with EndWrite, which gives the buttons
    // back the states they have now.
    StatQX7Frm::SavedLoadEnabled = LoadFromFile->isEnabled();
    StatQX7Frm::SavedSaveEnabled = SaveToFileBtn->isEnabled();
    StatQX7Frm::SavedOtherEnabled = ReadFromQX7YBtn->isEnabled();
    // The operation is set last, after the button states are saved, so the poll step cannot meet a
    // new operation with old saved states.
    if (m_panel)
        m_panel->SetOperation(op);
}

namespace {

QX7Monitor::TRunEdits runEdits(const TStatQX7Form &f)
{
    // A snapshot for the arithmetic: the run edits give their full values, the plain edits their
    // text as a number. Pogr is not filled in, as it is a result.
    QX7Monitor::TRunEdits e;
    e.Getalon = f.Getalon_Edt->Value();
    e.Vetalon = f.Vetalon_Edt->Value();
    e.Ge = numberOf(f.Ge_Edt);
    e.V = f.V_edt->Value();
    e.T = numberOf(f.T_Edt);
    return e;
}

void showError(TRunEdit *edit, const std::optional<double> &pogr)
{
    // A missing error empties the field; a zero there would read as a measured error of 0 %.
    if (pogr)
        edit->SetValue(*pogr);
    else
        edit->Clear();
}

} // namespace

void TStatQX7Form::Getalon_EdtChange()
{
    // The arithmetic changes the copy e only; the edits are read once before it and written once
    // after it, so they never feed half-updated values into it.
    QX7Monitor::TRunEdits e = runEdits(*this);
    QX7Monitor::FlowChanged(e);
    // the edits set here do not run their own change handlers
    const QSignalBlocker b1(V_edt), b2(Vetalon_Edt), b3(Pogr_Edt);
    // V_edt is itself a source of this handler: unblocked, its Changed would call the handler
    // again without end, and that of Vetalon_Edt would turn the volume back into a flow.
    V_edt->SetValue(e.V);
    Vetalon_Edt->SetValue(e.Vetalon);
    showError(Pogr_Edt, e.Pogr);
}

void TStatQX7Form::Vetalon_EdtChange()
{
    QX7Monitor::TRunEdits e = runEdits(*this);
    // Written as a negation so that a time that is not a number stops here too, as zero and
    // negative times do. The other edits then stay as they are.
    if (!(e.T > 0))
        return;
    QX7Monitor::VolumeChanged(e);
    // Unblocked, Getalon_Edt would run Getalon_EdtChange, which sets Vetalon_Edt again while the
    // user is typing in it. The blockers live until the method returns.
    const QSignalBlocker b1(Getalon_Edt), b2(Pogr_Edt);
    Getalon_Edt->SetValue(e.Getalon);
    showError(Pogr_Edt, e.Pogr);
}
