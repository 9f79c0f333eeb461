#pragma once
// The one way the console's windows reach each other: each entry is what one window
// does for the others. The main block points every entry at the window that serves it
// (Korvex::CreateForms) and back at its default when the windows go (Reset); an entry
// no window serves does its default, written next to it. No window uses another
// window's global or header.
#include "console/link/ConnectionSettings.h"

#include <QString>

class QWidget;
#include <functional>

namespace Peers {

struct TPeers
{
    // ---- start window (TStartForm)
    std::function<void(const QString &)> ToLog = [](const QString &) {};   // its information line
    std::function<void()> ShowStartWindow = [] {};
    std::function<void()> HideStartWindow = [] {};                      // when it is visible
    std::function<bool()> StartWindowVisible = [] { return false; };
    std::function<void(int)> SetProgressMax = [](int) {};
    std::function<void(int)> SetProgress = [](int) {};
    std::function<void()> StartExitTimer = [] {};                       // the program ends a second later
    std::function<void()> EndProgram = [] {};                           // disabled, then the exit timer
    std::function<bool()> StartWindowEnabled = [] { return false; };    // false once the console is ending
    std::function<void()> ShowAbout = [] {};                            // TStartForm::ShowAbout

    // ---- device list (TUserForm)
    std::function<bool()> DeviceListVisible = [] { return false; };
    std::function<void()> ShowDeviceList = [] {};
    std::function<bool()> StoreItem = [] { return false; };             // TUserForm::StoreItem
    std::function<void()> SaveList = [] {};                             // TUserForm::SaveList
    std::function<void()> ConnectSelected = [] {};                      // TUserForm::btnConnectClick
    std::function<void()> LoadAndConnect = [] {};                       // TUserForm::LoadAndConnect
    std::function<void()> TakeCommandLineItem = [] {};                  // a one-item list from the connection window

    // ---- connection window (TConnectForm)
    std::function<ConnectFrm::TConnectionSettings()> ConnectionSettings = [] {
        return ConnectFrm::TConnectionSettings();
    };
    std::function<void(const ConnectFrm::TConnectionSettings &)> SetConnectionSettings =
        [](const ConnectFrm::TConnectionSettings &) {};
    std::function<void()> Connect = [] {};                              // TConnectForm::btnConnectClick
    std::function<void()> Disconnect = [] {};                           // TConnectForm::btnDisconnectClick
    std::function<void()> EditConnection = [] {};                       // shown modeless
    std::function<int()> EditNewConnection = [] { return 0; };          // shown modal; its result
    std::function<void(bool)> EnableSearch = [](bool) {};               // its SearchBtn
    std::function<void(const QWidget *)> PlaceConnectionWindow = [](const QWidget *) {}; // beside this window

    // ---- modem window (TCSDForm)
    std::function<void()> HangUpModem = [] {};                          // when the modem window is visible
    std::function<void()> EndModemCall = [] {};                         // its end button, when it is visible

    // ---- terminal (TTermForm)
    std::function<void(bool)> SetAutoPoll = [](bool) {};                // checks or clears AutoRequestChk
    std::function<void()> ShowTerminal = [] {};
    std::function<void()> HideTerminal = [] {};
    std::function<bool()> TerminalVisible = [] { return false; };

    // ---- settings window (TDopSetForm)
    std::function<void()> ShowSettings = [] {};
    std::function<void(bool)> ShowExtended = [](bool) {};               // its ExtChk
};

TPeers &Get();
// Every entry back at its default.
void Reset();

} // namespace Peers
