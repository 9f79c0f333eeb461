#pragma once
#include "console/link/ConnectionSettings.h"
#include "console/link/UserItem.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>

class QPushButton;
class QStatusBar;
class QTableWidget;
class TConnectLink;

// The device list: the user's devices with their links, kept in the console's
// settings file. It copies the chosen device into the connection window, connects
// it and opens its device window, and starts the sibling programs.
class TUserForm : public QWidget
{
    Q_OBJECT
public:
    // link: the console's link, whose device windows the list opens.
    explicit TUserForm(TConnectLink *link, QWidget *parent = nullptr);
    ~TUserForm() override;

    QTableWidget *GridView1 = nullptr;  // the device list, one row per device
    QPushButton *btnAdd = nullptr;
    QPushButton *btnSub = nullptr;
    QPushButton *btnEdit = nullptr;
    QPushButton *btnShowTerm = nullptr;
    QPushButton *btnShowDopSet = nullptr;
    QPushButton *btnZUPAL = nullptr;
    QPushButton *btnLintra = nullptr;
    QPushButton *btnConnect = nullptr;
    QPushButton *btnExit = nullptr;
    // The status line: what the modem answered the last dial, so the user knows why
    // a call did not come up.
    QStatusBar *StatusBar1 = nullptr;  // the status line
    // Its text for a dial's end: "Модем: " and the modem's answer, or the time-out's
    // text when none came.
    static QString DialStatusText(const QString &answer);
    // The status line once a hang-up ended the call.
    static QString CallEndedStatusText();

    int Count() const { return int(m_items.size()); }
    int Current() const { return m_current; }
    void SetCurrent(int n) { m_current = n; }
    const QList<TUserItem> &Items() const { return m_items; }
    bool NotLoaded() const { return m_notLoaded; }

    void LoadList();
    void SaveList();
    void SetCount(int n);
    void SelectItem(int n);
    // Copies the connection window's settings into the current item. Every field is
    // checked first: a bad one is reported and the item stays as it was (false).
    bool StoreItem();
    void ConnectSelected();
    void LoadAndConnect();
    // The command-line start's list: one item from the connection window's settings.
    void TakeCommandLineItem();
    qint8 ItemKind(int i) const;
    qint8 CurrentKind() const { return ItemKind(m_current); }
    void ShowInfo(const QString &Text);
    // The "-l:" line for the sibling programs; throws common::EConvertError when a
    // rate text is not a number.
    QString BuildSiblingArgs() const;
    void RefreshGrid();

    QString GridView1GetCellText(int col, int row) const;
    QColor GridView1GetCellColors(int row) const;
    int FocusedRow() const;

    // Full path of a sibling program in the console's folder ("zupal", "Lintra";
    // with ".exe" on Windows).
    static QString SiblingPath(const QString &baseName);
    // The folder the sibling programs are taken from (tests point it elsewhere).
    static void SetProgramDir(const QString &dir);

public Q_SLOTS:
    void GridView1Click();
    void GridView1DblClick();
    void btnAddClick();
    void btnSubClick();
    void btnEditClick();
    void btnConnectClick();
    void btnExitClick();
    void btnShowTermClick();
    void btnShowDopSetClick();
    void btnZUPALClick();
    void btnLintraClick();

protected:
    void FormCreate();
    void FormActivate();
    void FormHide();
    void FormDestroy();
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void RunSibling(const QString &baseName);
    void connectItem();
    void HideDeviceWindows();
    bool AnyDeviceWindowVisible() const;

    QPointer<TConnectLink> m_link;
    QList<TUserItem> m_items;
    int m_current = 0;
    bool m_notLoaded = true;
    bool m_ending = false;
    bool m_siblingRunning = false;
    bool m_storedDuringAdd = false;
    // What "Добавить" shows: the connection window's settings as it was made.
    ConnectFrm::TConnectionSettings m_newItemSettings;
};

// Starts program with its arguments (no shell) and waits, processing window
// messages, until it ends or milliseconds pass (a negative value: no limit).
// Returns its exit code, 0 when it could not be started.
int RunAndWait(const QString &program, const QStringList &arguments, int milliseconds);

extern TUserForm *UserForm;
