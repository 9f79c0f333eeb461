/*
 * Shows the console's extra settings, loads them from the settings file and lets the rest of the
 * console read them live. The constructor runs FormCreate, which builds the controls, fills them,
 * and then publishes four of them as entries in ConnectFrm::Peers. A change of period or priority
 * goes straight to the connection window's poll thread, and the extended flag goes to StartForm,
 * which is its real holder. The destructor runs FormDestroy, which writes the file and withdraws
 * the entries, so they live exactly as long as the window.
 */
#include "console/DopSetFrm.h"

#include "common/IniFile.h"
#include "console/ConnectFrm.h"
#include "console/KorvexIni.h"
#include "console/StartFrm.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

TDopSetForm *DopSetForm = nullptr;

namespace {

const QString kCommon = QStringLiteral("COMMON");

// The range must be set before a value is loaded: QSpinBox cuts setValue to its current range,
// which starts as 0 to 99, so a stored period of 1000 would come out as 99.
QSpinBox *spin(QWidget *parent, const char *name, int lo, int hi)
{
    auto *s = new QSpinBox(parent);
    s->setObjectName(QLatin1String(name));
    s->setRange(lo, hi);
    return s;
}

QCheckBox *check(QWidget *parent, const char *name, const QString &caption)
{
    auto *c = new QCheckBox(caption, parent);
    c->setObjectName(QLatin1String(name));
    return c;
}

} // namespace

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
    setWindowTitle(QStringLiteral("Дополнительные настройки"));
    setModal(false);

    RepratsEdt = spin(this, "RepratsEdt", 0, 10);
    RepratsEdt->setToolTip(QStringLiteral("Максимальное количество попыток запроса \nданных с прибора "));
    PeriodEdt = spin(this, "PeriodEdt", 10, 100000);
    PeriodEdt->setToolTip(QStringLiteral("Частота опроса параметров прибора"));
    LastByteTimeEdt = spin(this, "LastByteTimeEdt", 1, 1500);
    edtInitModemStr = new QLineEdit(this);
    edtInitModemStr->setObjectName(QStringLiteral("edtInitModemStr"));
    PriorityEdt = spin(this, "PriorityEdt", 0, 5);
    CheckBox1 = check(this, "CheckBox1", QStringLiteral("Автосчитывание параметров"));
    CheckBox2 = check(this, "CheckBox2", QStringLiteral("Автоопределение прибора"));
    chkDebug = check(this, "chkDebug", QStringLiteral("Доп. отладочная информация"));
    RequestExtVerChk = check(this, "RequestExtVerChk", QStringLiteral("Расширенная версия"));
    ExtChk = check(this, "ExtChk", QStringLiteral("Поддержка приборов сторонних фирм"));
    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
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
        const TIniFile ini(KorvexIni::FileName());
        // The last argument is the value for a missing key; 2, 1000, 100 and 3 match the defaults
        // that TPeers names for empty entries. A stored period of 5 shows as 10, and the next
        // WriteSettings puts that 10 in the file.
        RepratsEdt->setValue(ini.ReadInteger(kCommon, QStringLiteral("repeats"), 2));
        PeriodEdt->setValue(ini.ReadInteger(kCommon, QStringLiteral("period"), 1000));
        LastByteTimeEdt->setValue(ini.ReadInteger(kCommon, QStringLiteral("lastbyte"), 100));
        edtInitModemStr->setText(ini.ReadString(kCommon, QStringLiteral("modeminit"), QString()));
        CheckBox1->setChecked(ini.ReadBool(kCommon, QStringLiteral("autoread"), false));
        CheckBox2->setChecked(ini.ReadBool(kCommon, QStringLiteral("autoident"), false));
        chkDebug->setChecked(ini.ReadBool(kCommon, QStringLiteral("debug"), false));
        PriorityEdt->setValue(ini.ReadInteger(kCommon, QStringLiteral("priority"), 3));
        RequestExtVerChk->setChecked(ini.ReadBool(kCommon, QStringLiteral("extendver"), false));
        const bool extended = ini.ReadBool(QStringLiteral("Users"), QStringLiteral("Extended"), false);
        // The flag is handed to StartForm and then read back, so the box shows what StartForm
        // really holds. The file's value is used directly only while there is no StartForm.
        if (StartForm)
            StartForm->SetExtended(extended);
        ExtChk->setChecked(StartForm ? StartForm->Extended() : extended);
    }

    // Connected after the load, so filling the controls does not run the handlers.
    connect(PeriodEdt, &QSpinBox::valueChanged, this, &TDopSetForm::PeriodEdtChange);
    connect(PriorityEdt, &QSpinBox::valueChanged, this, &TDopSetForm::PriorityEdtChange);
    connect(ExtChk, &QCheckBox::clicked, this, &TDopSetForm::ExtChkClick);
    connect(BitBtn1, &QPushButton::clicked, this, &TDopSetForm::BitBtn1Click);

    ConnectFrm::TPeers &peers = ConnectFrm::Peers();
    // The entries read the controls at each call, so an edit counts from the next use without a
    // save. They capture this, which is why FormDestroy has to clear them.
    peers.Repeats = [this] { return RepratsEdt->value(); };
    peers.LastByte = [this] { return LastByteTimeEdt->value(); };
    peers.Priority = [this] { return PriorityEdt->value(); };
    peers.Period = [this] { return double(PeriodEdt->value()); };
}

bool TDopSetForm::WriteSettings()
{
    TIniFile ini(KorvexIni::FileName());
    ini.BeginUpdate();
    ini.WriteInteger(kCommon, QStringLiteral("repeats"), RepratsEdt->value());
    ini.WriteInteger(kCommon, QStringLiteral("period"), PeriodEdt->value());
    ini.WriteInteger(kCommon, QStringLiteral("lastbyte"), LastByteTimeEdt->value());
    ini.WriteString(kCommon, QStringLiteral("modeminit"), edtInitModemStr->text());
    ini.WriteBool(kCommon, QStringLiteral("extendver"), RequestExtVerChk->isChecked());
    ini.WriteBool(kCommon, QStringLiteral("autoread"), CheckBox1->isChecked());
    ini.WriteBool(kCommon, QStringLiteral("autoident"), CheckBox2->isChecked());
    ini.WriteBool(kCommon, QStringLiteral("debug"), chkDebug->isChecked());
    ini.WriteInteger(kCommon, QStringLiteral("priority"), PriorityEdt->value());
    // StartForm's flag wins over the check box, so StartForm has to outlive this window for its
    // value to reach the file.
    ini.WriteBool(QStringLiteral("Users"), QStringLiteral("Extended"),
                  StartForm ? StartForm->Extended() : ExtChk->isChecked());
    return ini.EndUpdate();
}

// Runs from the destructor's body, while the child controls still exist and WriteSettings can read
// them. Once the entries are empty, their users fall back to the defaults listed in TPeers.
void TDopSetForm::FormDestroy()
{
    WriteSettings();
    ConnectFrm::TPeers &peers = ConnectFrm::Peers();
    peers.Repeats = nullptr;
    peers.LastByte = nullptr;
    peers.Priority = nullptr;
    peers.Period = nullptr;
}

// FInterval is atomic, so it is stored without pausing the thread. The spin box keeps the value
// within 10 to 100000, so the cast never meets a negative number.
void TDopSetForm::PeriodEdtChange()
{
    if (ConnectForm && ConnectForm->FWorkThread)
        ConnectForm->FWorkThread->FInterval = unsigned(PeriodEdt->value());
}

// Pauses are counted, so the pair leaves the thread as it was: one already paused goes from 1 to 2
// and back to 1 and stays paused, while a running one goes from 0 to 1 and back to 0.
void TDopSetForm::PriorityEdtChange()
{
    if (!ConnectForm || !ConnectForm->FWorkThread)
        return;
    TTimerWorkThread *th = ConnectForm->FWorkThread;
    th->Suspend();
    // The thread waits for the UI thread to carry out each poll step, so a step it has already
    // asked for gets a chance to run before the priority changes.
    QCoreApplication::processEvents();
    th->SetPriorityIndex(PriorityEdt->value());
    th->Resume();
    QCoreApplication::processEvents();
}

// Bound to clicked, which only the user's action raises; a setChecked from code does not come back
// to StartForm through here.
void TDopSetForm::ExtChkClick()
{
    if (StartForm)
        StartForm->SetExtended(ExtChk->isChecked());
}

// Nothing is applied or saved here: edits are already in force, and the file is written in
// FormDestroy.
void TDopSetForm::BitBtn1Click()
{
    close();
}
