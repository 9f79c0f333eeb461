/*
 * Creates the console's windows, joins them together and takes them down again. wirePeers first
 * fills a shared table of functions through which windows reach each other; each entry looks up a
 * global window pointer when it is called. CreateForms then builds the windows around the link
 * owned by ConnectForm and registers the device windows and the modem window with it. FreeForms
 * withdraws each registration before deleting its window, deletes users before what they use, and
 * resets the shared state last.
 */
#include "console/Korvex.h"

#include "common/forms/WindowPlace.h"
#include "console/devices/VUnitBase.h"
#include "console/forms/AnotherFrm.h"
#include "console/forms/CSDFrm.h"
#include "console/forms/ConnectFrm.h"
#include "console/forms/DopSetFrm.h"
#include "console/forms/ModelFrm.h"
#include "console/forms/Peers.h"
#include "console/forms/QX7Frm.h"
#include "console/forms/QX7M_Frm.h"
#include "console/forms/StatQX7Frm.h"
#include "console/forms/StatQX7M_Frm.h"
#include "console/forms/StartFrm.h"
#include "console/forms/TermFrm.h"
#include "console/forms/UserFrm.h"
#include "console/link/ConsoleState.h"
#include "console/link/ConsoleTexts.h"

#include <QApplication>
#include <QCheckBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace Korvex {

namespace {

// Takes the pointer by reference so that the global itself becomes null, which is what the tests
// in the peer entries rely on. The global is still set while the destructor runs, so an entry
// called from there still reaches the window. A null form is accepted.
template<typename T>
void release(T *&form)
{
    delete form;
    form = nullptr;
}

// show alone does not bring forward a window that is already open behind others, hence the raise.
template<class W>
void showAndRaise(W *w)
{
    if (w) {
        w->show();
        w->raise();
    }
}

// Points every peer entry at the window that serves it. Each entry looks the window
// up when it runs, so an entry outlives its window harmlessly.
void wirePeers()
{
    Peers::TPeers &p = Peers::Get();
    // start window
    p.ToLog = [](const QString &text) {
        if (StartForm)
            StartForm->ToLog(text);
    };
    p.ShowStartWindow = [] {
        if (StartForm)
            StartForm->show();
    };
    p.HideStartWindow = [] {
        if (StartForm && StartForm->isVisible())
            StartForm->hide();
    };
    p.StartWindowVisible = [] { return StartForm && StartForm->isVisible(); };
    p.SetProgressMax = [](int n) {
        if (StartForm)
            StartForm->ProgressBar1->setMaximum(n);
    };
    p.SetProgress = [](int n) {
        if (StartForm)
            StartForm->ProgressBar1->setValue(n);
    };
    p.StartExitTimer = [] {
        if (StartForm)
            StartForm->ExitTimer->start();
    };
    p.EndProgram = [] {
        if (StartForm)
            StartForm->EndProgram();
    };
    p.StartWindowEnabled = [] { return StartForm && StartForm->isEnabled(); };
    p.ShowAbout = [] {
        if (StartForm)
            StartForm->ShowAbout();
    };
    // device list
    p.DeviceListVisible = [] { return UserForm && UserForm->isVisible(); };
    p.ShowDeviceList = [] { showAndRaise(UserForm); };
    p.StoreItem = [] { return UserForm && UserForm->StoreItem(); };
    p.SaveList = [] {
        if (UserForm)
            UserForm->SaveList();
    };
    p.ConnectSelected = [] {
        if (UserForm)
            UserForm->btnConnectClick();
    };
    p.LoadAndConnect = [] {
        if (UserForm)
            UserForm->LoadAndConnect();
    };
    p.TakeCommandLineItem = [] {
        if (UserForm)
            UserForm->TakeCommandLineItem();
    };
    // connection window
    p.ConnectionSettings = [] {
        // Without a connection window the caller gets default-constructed settings.
        return ConnectForm ? ConnectForm->ConnectionSettings() : ConnectFrm::TConnectionSettings();
    };
    p.SetConnectionSettings = [](const ConnectFrm::TConnectionSettings &s) {
        if (ConnectForm)
            ConnectForm->SetConnectionSettings(s);
    };
    p.Connect = [] {
        if (ConnectForm)
            ConnectForm->btnConnectClick();
    };
    p.Disconnect = [] {
        if (ConnectForm)
            ConnectForm->btnDisconnectClick();
    };
    p.EditConnection = [] {
        if (ConnectForm)
            ConnectForm->show();
    };
    // Unlike EditConnection, this blocks until the dialog is closed and returns its result. The 0
    // given without a window equals QDialog::Rejected, so callers see it as a cancel.
    p.EditNewConnection = [] { return ConnectForm ? ConnectForm->exec() : 0; };
    p.EnableSearch = [](bool on) {
        if (ConnectForm)
            ConnectForm->SearchBtn->setEnabled(on);
    };
    p.PlaceConnectionWindow = [](const QWidget *panel) {
        if (ConnectForm)
            PlaceBeside(ConnectForm, panel);
    };
    // terminal
    p.SetAutoPoll = [](bool on) {
        if (TermForm)
            TermForm->AutoRequestChk->setChecked(on);
    };
    p.ShowTerminal = [] { showAndRaise(TermForm); };
    p.HideTerminal = [] {
        if (TermForm)
            TermForm->hide();
    };
    p.TerminalVisible = [] { return TermForm && TermForm->isVisible(); };
    // modem window
    p.HangUpModem = [] {
        if (CSDForm && CSDForm->isVisible())
            CSDForm->HangUp();
    };
    p.EndModemCall = [] {
        if (CSDForm && CSDForm->isVisible())
            CSDForm->EndCall();
    };
    // settings window
    p.ShowSettings = [] { showAndRaise(DopSetForm); };
    // DopSetForm is still null while its constructor runs, so a call made then does nothing; the
    // constructor sets the box itself from StartForm.
    p.ShowExtended = [](bool on) {
        if (DopSetForm)
            DopSetForm->ExtChk->setChecked(on);
    };
}

} // namespace

void CreateForms()
{
    QApplication::setApplicationDisplayName(ConsoleTexts::ProductTitle());
    wirePeers();

    // The order matters: the settings window reads the settings file before the
    // connection window exists, and the connection window's link takes the poll
    // thread's priority from those settings.
    StartForm = new TStartForm;
    // Needs StartForm to exist already, because its constructor passes the stored extended flag
    // there and reads it back.
    DopSetForm = new TDopSetForm;
    ConnectForm = new TConnectForm;
    TConnectLink *link = ConnectForm->Link();
    QObject::connect(link, &TLinkPort::Logged, StartForm, &TStartForm::ToLog);
    // The settings window is built before there is a link, so it receives the link by this call
    // and not through its constructor as the later windows do.
    DopSetForm->SetLink(link);
    QX7_Form = new TQX7_Form(link);
    link->RegisterDeviceWindow(TDeviceFamily::QX7, QX7_Form->Panel());
    UserForm = new TUserForm(link);
    // Looks UserForm up at each call and gives 0 without it, so the source may be asked before the
    // list is filled in or after it is gone.
    link->SetKindSource([] { return UserForm ? int(UserForm->CurrentKind()) : 0; });
    TermForm = new TTermForm(link);
    QX7_Form->Panel()->ScreenMonitor = [] { return TermForm && TermForm->ScreenMonitorChk->isChecked(); };
    // Built on the QX-7 window's panel, so it has to be released before QX7_Form.
    ModelForm = new TModelForm(QX7_Form->Panel());
    QObject::connect(QX7_Form, &TQX7_Form::modelDialogChanged, ModelForm, &TModelForm::Refresh);
    QX7_Form->OnModelDialog = [] {
        if (ModelForm)
            ModelForm->ShowModal();
    };
    QX7M_Form = new TQX7M_Form(link);
    link->RegisterDeviceWindow(TDeviceFamily::QX7M, QX7M_Form);
    QX7M_Form->ScreenMonitor = [] { return TermForm && TermForm->ScreenMonitorChk->isChecked(); };
    QX7M_Form->OnConnectionWanted = [] { Peers::Get().EditConnection(); };
    StatQX7M_Form = new TStatQX7M_Form(link);
    QX7M_Form->SetSettingsWindow(StatQX7M_Form, StatQX7M_Form);
    Another_Form = new TAnother_Form(link);
    Another_Form->ModelSource = [] { return ConnectForm ? ConnectForm->ModelIndex() : 0; };
    // StatQX7M_Form now serves two windows, QX7M_Form and Another_Form, and both must let go of it
    // before it is deleted.
    Another_Form->SetQX7MSettingsWindow(StatQX7M_Form, StatQX7M_Form);
    link->RegisterDeviceWindow(TDeviceFamily::Another, Another_Form);
    CSDForm = new TCSDForm(link);
    link->RegisterModem(CSDForm);
}

void FreeForms()
{
    // The link must not keep a pointer to a deleted window, so every registration is set to null
    // before the matching release. The test covers a call made when no connection window exists.
    if (ConnectForm)
        ConnectForm->Link()->RegisterModem(nullptr);
    release(CSDForm);
    if (ConnectForm)
        ConnectForm->Link()->RegisterDeviceWindow(TDeviceFamily::Another, nullptr);
    release(Another_Form);
    // Another_Form, the other user of StatQX7M_Form, is already deleted, but QX7M_Form outlives
    // the settings window and so has to drop its pointers first.
    if (QX7M_Form) {
        QX7M_Form->SetSettingsWindow(nullptr, nullptr);
        QX7M_Form->ScreenMonitor = nullptr;
    }
    release(StatQX7M_Form);
    if (ConnectForm)
        ConnectForm->Link()->RegisterDeviceWindow(TDeviceFamily::QX7M, nullptr);
    release(QX7M_Form);
    release(ModelForm);
    // During the delete of TermForm the global is not yet null, so the function would still read a
    // check box of a window being destroyed; clearing it first rules that out.
    if (QX7_Form)
        QX7_Form->Panel()->ScreenMonitor = nullptr;
    release(TermForm);
    release(UserForm);
    if (ConnectForm) {
        TConnectLink *link = ConnectForm->Link();
        // The kind source reads UserForm, which is gone by now; an empty function replaces it
        // before the link itself goes.
        link->SetKindSource({});
        link->RegisterDeviceWindow(TDeviceFamily::QX7, nullptr);
    }
    release(QX7_Form);
    // Owns the link that the windows released above were constructed with, so it goes after them.
    release(ConnectForm);
    // Goes before StartForm, because its destructor saves the settings and asks StartForm for the
    // extended flag.
    release(DopSetForm);
    release(StartForm);
    // Comes after the last release, so the peer entries are still in place for a destructor above
    // that calls one.
    Peers::Reset();
    ConsoleState::Reset();
    QX7_Frm::Reset();
    QX7M_Frm::Reset();
    StatQX7Frm::Reset();
    VUnit::Reset();
}

} // namespace Korvex
