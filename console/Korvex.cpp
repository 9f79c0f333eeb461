#include "console/Korvex.h"

#include "console/ConnectFrm.h"
#include "console/DopSetFrm.h"
#include "console/StartFrm.h"
#include "console/TermFrm.h"
#include "console/UserFrm.h"

#include <QApplication>

namespace Korvex {

void CreateForms()
{
    QApplication::setApplicationDisplayName(TStartForm::ProductTitle());

    // The order matters: the settings window reads the settings file before the
    // connection window exists, and the connection window takes the poll thread's
    // priority from the settings window.
    StartForm = new TStartForm;
    DopSetForm = new TDopSetForm;
    ConnectForm = new TConnectForm;
    // QX7_Form (QX-7 front panel) goes here.
    UserForm = new TUserForm;
    TermForm = new TTermForm;
    // ModelForm (QX-7 model dialog), QX7M_Form (QX-7M front panel),
    // StatQX7M_Form (QX-7M settings), Another_Form (other makers' meters) and
    // CSDForm (GSM CSD modem) follow here in this order.
}

template<typename T>
void release(T *&form)
{
    delete form;
    form = nullptr;
}

void FreeForms()
{
    release(TermForm);
    release(UserForm);
    release(ConnectForm);
    release(DopSetForm);
    release(StartForm);
}

} // namespace Korvex
