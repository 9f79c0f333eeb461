/*
 * Builds the settings window, loads its controls from the ini file and copies them to
 * ConsoleState::Settings() after every change. FormCreate loads first and connects the signals
 * afterwards, so loading runs none of the handlers. Period and priority also go straight to the
 * link, once one is set. Closing and destruction both end in saveSettings, which writes what the
 * controls hold at that moment. The extended flag travels apart from the rest: it lives in
 * ConsoleState and is written from there.
 */
#include "console/forms/DopSetFrm.h"

#include "common/forms/FormKit.h"
#include "common/IniFile.h"
#include "common/Messages.h"
#include "common/PumpWait.h"
#include "console/link/ConsoleState.h"
#include "console/link/LinkPort.h"

#include <QCheckBox>
#include <QDir>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

TDopSetForm *DopSetForm = nullptr;

TDopSetForm::TDopSetForm(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("DopSetForm"));
    FormCreate();
}

TDopSetForm::~TDopSetForm()
{
    FormDestroy();
}

void TDopSetForm::FormCreate()
{
    using namespace KorvexIni;
    setWindowTitle(QStringLiteral("Дополнительные настройки"));
    setModal(false);

    RepratsEdt = fk::make<QSpinBox>(this, "RepratsEdt");
    RepratsEdt->setRange(Repeats.lo, Repeats.hi);
    RepratsEdt->setToolTip(QStringLiteral("Максимальное количество попыток запроса \nданных с прибора "));
    PeriodEdt = fk::make<QSpinBox>(this, "PeriodEdt");
    // The range has to be set before the value is loaded: a QSpinBox starts with 0..99, so a
    // stored period of 1000 would be cut to 99.
    PeriodEdt->setRange(Period.lo, Period.hi);
    PeriodEdt->setToolTip(QStringLiteral("Частота опроса параметров прибора"));
    LastByteTimeEdt = fk::make<QSpinBox>(this, "LastByteTimeEdt");
    LastByteTimeEdt->setRange(LastByte.lo, LastByte.hi);
    edtInitModemStr = fk::make<QLineEdit>(this, "edtInitModemStr");
    PriorityEdt = fk::make<QSpinBox>(this, "PriorityEdt");
    PriorityEdt->setRange(Priority.lo, Priority.hi);
    CheckBox1 = fk::make<QCheckBox>(this, "CheckBox1", QStringLiteral("Автосчитывание параметров"));
    CheckBox2 = fk::make<QCheckBox>(this, "CheckBox2", QStringLiteral("Автоопределение прибора"));
    chkDebug = fk::make<QCheckBox>(this, "chkDebug", QStringLiteral("Доп. отладочная информация"));
    RequestExtVerChk = fk::make<QCheckBox>(this, "RequestExtVerChk", QStringLiteral("Расширенная версия"));
    ExtChk = fk::make<QCheckBox>(this, "ExtChk", QStringLiteral("Поддержка приборов сторонних фирм"));
    BitBtn1 = fk::make<QPushButton>(this, "BitBtn1", QStringLiteral("OK"));
    BitBtn1->setDefault(true);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Количество повторов \nпри ошибочном ответе"), RepratsEdt);
    form->addRow(QStringLiteral("Частота запроса \nданных, мс"), PeriodEdt);
    form->addRow(QStringLiteral("Ожидание крайнего \nбайта в пакете, мс"), LastByteTimeEdt);
    form->addRow(QStringLiteral("Дополнительная команда \nинициализации модема"), edtInitModemStr);
    form->addRow(QStringLiteral("Приоритет (5-наивысший)"), PriorityEdt);
    auto *main = new QVBoxLayout(this);
    main->addLayout(form);
    for (QCheckBox *c : {CheckBox1, CheckBox2, chkDebug, RequestExtVerChk, ExtChk})
        main->addWidget(c);
    main->addWidget(BitBtn1, 0, Qt::AlignRight);

    // Values outside a control's range come to its nearer end.
    {
        const TIniFile ini(FileName());
        const TCommonSettings s = ReadCommon(ini);
        RepratsEdt->setValue(s.repeats);
        PeriodEdt->setValue(s.period);
        LastByteTimeEdt->setValue(s.lastbyte);
        edtInitModemStr->setText(s.modeminit);
        CheckBox1->setChecked(s.autoread);
        CheckBox2->setChecked(s.autoident);
        chkDebug->setChecked(s.debug);
        PriorityEdt->setValue(s.priority);
        RequestExtVerChk->setChecked(s.extendver);
        // The flag goes through ConsoleState and the box shows what is held there, since Values()
        // does not carry it.
        ConsoleState::SetExtended(ReadExtended(ini));   // TStartForm::SetExtended
        ExtChk->setChecked(ConsoleState::Extended());
    }
    // No signal is connected yet, so the loaded values, already brought into range, are handed
    // over here once.
    valuesChanged();

    // ConsoleState first, so that the live changes below find the new values there.
    for (QSpinBox *spin : {RepratsEdt, PeriodEdt, LastByteTimeEdt, PriorityEdt})
        connect(spin, &QSpinBox::valueChanged, this, &TDopSetForm::valuesChanged);
    for (QCheckBox *box : {CheckBox1, CheckBox2, chkDebug, RequestExtVerChk})
        connect(box, &QCheckBox::toggled, this, &TDopSetForm::valuesChanged);
    connect(edtInitModemStr, &QLineEdit::textChanged, this, &TDopSetForm::valuesChanged);
    // Qt calls the slots of a signal in the order they were connected, so valuesChanged has run
    // before these two.
    connect(PeriodEdt, &QSpinBox::valueChanged, this, &TDopSetForm::PeriodEdtChange);
    connect(PriorityEdt, &QSpinBox::valueChanged, this, &TDopSetForm::PriorityEdtChange);
    // clicked comes only from the user, not from setChecked, so setting the box in code does not
    // run ExtChkClick.
    connect(ExtChk, &QCheckBox::clicked, this, &TDopSetForm::ExtChkClick);
    connect(BitBtn1, &QPushButton::clicked, this, &TDopSetForm::BitBtn1Click);
}

KorvexIni::TCommonSettings TDopSetForm::Values() const
{
    KorvexIni::TCommonSettings s;
    s.repeats = RepratsEdt->value();
    s.period = PeriodEdt->value();
    s.lastbyte = LastByteTimeEdt->value();
    s.modeminit = edtInitModemStr->text();
    s.autoread = CheckBox1->isChecked();
    s.autoident = CheckBox2->isChecked();
    s.debug = chkDebug->isChecked();
    s.priority = PriorityEdt->value();
    s.extendver = RequestExtVerChk->isChecked();
    return s;
}

// Replaces the whole structure, so a field that Values() leaves out goes back to its default at
// the next change of a control.
void TDopSetForm::valuesChanged()
{
    ConsoleState::Settings() = Values();
}

bool TDopSetForm::WriteSettings(QString *why)
{
    TIniFile ini(KorvexIni::FileName());
    ini.BeginUpdate();
    KorvexIni::WriteCommon(ini, Values());
    KorvexIni::WriteExtended(ini, ConsoleState::Extended());   // the start window's flag
    // Both writes above lie between BeginUpdate and EndUpdate, and this one result answers for
    // them together.
    if (ini.EndUpdate())
        return true;
    if (why)
        *why = ini.lastError();
    return false;
}

// Compares field by field; a setting left out here could change after a reported failure and its
// next failed write would go untold.
bool TDopSetForm::TStored::operator==(const TStored &o) const
{
    const KorvexIni::TCommonSettings &a = values, &b = o.values;
    return a.repeats == b.repeats && a.period == b.period && a.lastbyte == b.lastbyte && a.modeminit == b.modeminit
           && a.autoread == b.autoread && a.autoident == b.autoident && a.debug == b.debug && a.priority == b.priority
           && a.extendver == b.extendver && extended == o.extended;
}

// Example: the write fails with period 500 and the box appears; destroying the window with the
// same values stays silent, while a failure with period 600 is told again. A successful write
// forgets the reported values, so a later failure with them is told anew.
bool TDopSetForm::saveSettings()
{
    const TStored now{Values(), ConsoleState::Extended()};
    QString why;
    if (WriteSettings(&why)) {
        m_reported.reset();
        return true;
    }
    if (m_reported == now)
        return false;   // told already, and nothing has changed since
    // Recorded before the box opens, so a save of the same values that comes while it is shown
    // adds no second box.
    m_reported = now;
    dlg::MessageDlg(QStringLiteral("Не удалось сохранить настройки в файл ")
                        + QDir::toNativeSeparators(KorvexIni::FileName()) + QStringLiteral("\r\n") + why,
                    dlg::mtError, dlg::mbOK);
    return false;
}

void TDopSetForm::FormDestroy()
{
    // The controls are child widgets, deleted only after the destructor's body, so their values
    // can still be read here.
    saveSettings();
}

// The result is not looked at: Esc and the close box save just as OK does, so there is no way to
// discard changes. The window is hidden first, so a failure message comes after it has gone.
void TDopSetForm::done(int result)
{
    QDialog::done(result);
    saveSettings();
}

void TDopSetForm::PeriodEdtChange()
{
    // The pointer is null until SetLink and again once the link is destroyed; the period then only
    // reaches ConsoleState and the file.
    if (m_link)
        m_link->SetPollInterval(unsigned(PeriodEdt->value()));
}

void TDopSetForm::PriorityEdtChange()
{
    if (!m_link)
        return;
    // The priority is changed between suspending and resuming the poll, and the control is read
    // only after the first ProcessMessages.
    m_link->SuspendPoll();
    common::ProcessMessages();
    m_link->SetPollPriority(PriorityEdt->value());
    m_link->ResumePoll();
    common::ProcessMessages();
}

// WriteSettings and the comparison in saveSettings take the flag from ConsoleState, so it must be
// put there at the click.
void TDopSetForm::ExtChkClick()
{
    ConsoleState::SetExtended(ExtChk->isChecked());   // TStartForm::SetExtended
}

void TDopSetForm::BitBtn1Click()
{
    // close() reaches done() through the dialog's close event and reject(), so even OK ends with
    // the result Rejected.
    close();
}
