#pragma once
// The QX-7 front panel: a borderless window in the meter's shape showing its
// picture, its display with the cursor, six keys, the model, number and version,
// and a context menu with the window's commands. The panel's logic (poll step,
// exchange, watchdog) is TQX7Panel; this window shows its state and hands it the
// keys and commands.
#include "console/devices/QX7Panel.h"
#include "console/widgets/PanelShape.h"

#include <functional>
#include <memory>

class QAction;
class TLinkPort;
class TStatQX7Form;

class TQX7_Form : public TPanelWindow, public TQX7PanelView
{
    Q_OBJECT
public:
    // link: the console's link, which the panel talks through.
    explicit TQX7_Form(TLinkPort *link, QWidget *parent = nullptr);
    ~TQX7_Form() override;

    // The panel's logic: the device window the link is given for the QX-7 family.
    TQX7Panel *Panel() const { return m_panel.get(); }
    TQX7Y *FModel() const { return m_panel->Model(); }
    TStatQX7Form *SettingsForm() const { return m_settings; }

    // Shows the change-model dialog modally (the main block points it at TModelForm).
    std::function<void()> OnModelDialog;

    // ModelST, NumST, VerST, DisplayPnl, LeftBtn, DownBtn, RightBtn, PopupMenu1: TPanelWindow
    QLabel *imgQX7 = nullptr;
    QLabel *StaticText1 = nullptr;  // the display's 16 characters, in DisplayPnl
    QLabel *StaticText4 = nullptr;  // the cursor mark under them ("_")
    QToolButton *Esc_Btn = nullptr;
    QToolButton *Sys_Btn = nullptr;
    QToolButton *Enter_Btn = nullptr;
    QToolButton *menu_Btn = nullptr;
    QAction *mTypeOfUnit = nullptr;
    QAction *N7 = nullptr;          // separator
    QAction *N3 = nullptr;          // "Настройка подключения", hidden
    QAction *N10 = nullptr;         // "Дополнительные настройки"
    QAction *N8 = nullptr;          // separator
    QAction *mnuLUF = nullptr;
    QAction *N1 = nullptr;          // "Синхронизация времени"
    QAction *NStartCounters = nullptr;
    QAction *NModel = nullptr;
    QAction *N9 = nullptr;          // separator
    QAction *NMonitor = nullptr;
    QAction *N4 = nullptr;          // "Внутренние настройки", disabled
    QAction *NTerm = nullptr;
    QAction *N2 = nullptr;          // separator
    QAction *NHelp = nullptr;
    QAction *N5 = nullptr;          // "О программе..."
    QAction *N6 = nullptr;          // separator
    QAction *mnuExit = nullptr;

    // The help file: the program's name with ".CHM", next to it.
    static QString HelpFileName();

    // ---- TQX7PanelView
    QWidget *PanelWidget() override { return this; }
    void ShowPanel() override;
    void LabelsChanged() override;
    void LufMenuChanged() override;
    void ModelDialogChanged() override { Q_EMIT modelDialogChanged(); }
    void ShowDeviceList() override;

    // The context menu is taken away while the settings window is open.
    bool MenuAttached() const { return m_menuAttached; }
    void SetMenuAttached(bool on);

Q_SIGNALS:
    void modelDialogChanged();

public Q_SLOTS:
    void LeftBtnClick(QToolButton *Sender);
    void menu_BtnClick();
    void PopupMenu1Popup();
    void PopupMenu1Change();
    void mTypeOfUnitClick();
    void N3Click();
    void N10Click();
    void mnuLUFClick();
    void N1Click();
    void NStartCountersClick();
    void NModelClick();
    void NMonitorClick();
    void N4Click();
    void NTermClick();
    void NHelpClick();
    void N5Click();
    void mnuExitClick();

protected:
    void FormCreate();
    void FormHide() override;
    void FormActivate();
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;

    // ---- TPanelWindow: imgQX7 drags the window, the settings window follows
    void PanelKeyClick(QToolButton *key) override { LeftBtnClick(key); }
    void PlaceCompanions() override;

private:
    void buildWindow();
    QToolButton *key(const char *name, int tag, const QRect &geo);
    void openSettings(bool monitoring);

    std::unique_ptr<TQX7Panel> m_panel;
    TStatQX7Form *m_settings = nullptr;
    bool m_menuAttached = true;
};

extern TQX7_Form *QX7_Form;
