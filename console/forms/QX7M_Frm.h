#pragma once
// The QX-7M front panel: a borderless window in the meter's shape with its picture,
// the 16-character display and its cursor marks, six keys and the menu key, model,
// number and version, the window menu and the service menu under a hidden spot.
// Its logic (session, poll step, requests) is TQX7MDevice; the window shows what
// the device holds and turns clicks and keys into pending requests.
#include "console/devices/QX7M_Device.h"
#include "console/widgets/PanelShape.h"

#include <vector>

class QAction;
class TLinkPort;

class TQX7M_Form : public TPanelWindow, public TQX7MDevice
{
    Q_OBJECT
public:
    // link: the console's link, which the panel talks through.
    explicit TQX7M_Form(TLinkPort *link, QWidget *parent = nullptr);
    ~TQX7M_Form() override;

    // The settings window (TStatQX7M_Form), handed in by the main block: the poll
    // serves it, the menu key shows it, dragging takes it along.
    void SetSettingsWindow(TStatQX7MView *view, QWidget *window);

    // ModelST, NumST, VerST, DisplayPnl (yellow), LeftBtn, DownBtn, RightBtn and the
    // window menu PopupMenu1: TPanelWindow
    QLabel *imgQX_7M = nullptr;       // the panel's picture
    QLabel *StaticText1 = nullptr;    // the display line
    QLabel *StaticText4 = nullptr;    // the cursor marks laid over it
    QToolButton *Esc_Btn = nullptr;
    QToolButton *Sys_Btn = nullptr;
    QToolButton *Enter_Btn = nullptr;
    QToolButton *menu_Btn = nullptr;
    QAction *mTypeOfUnit = nullptr;   // "Список приборов"
    QAction *ParamMnuItem = nullptr;  // "Настройка подключения" (not visible)
    QAction *N2 = nullptr;            // "Дополнительные настройки"
    QAction *StatMnuItem = nullptr;   // "Внутренние настройки"
    QAction *TermMnuItem = nullptr;   // "Терминал"
    QAction *HelpMnuItem = nullptr;   // "Помощь..." (not visible)
    QAction *AboutMnuItem = nullptr;  // "О программе..."
    QAction *ExitMnuItem = nullptr;   // "Выход"
    QMenu *PopupMenu2 = nullptr;      // the service menu
    QAction *Master1 = nullptr;       // "Сервисный режим"
    QAction *Reset1 = nullptr;        // "Перезагрузка"

    static constexpr int PanelWidth = 416;
    static constexpr int PanelHeight = 275;
    // The window's shape: per pixel row the columns it covers.
    static const std::vector<TRegionRow> &Outline();
    // The picture of the panel, drawn at its size.
    static QPixmap PanelPicture();
    // The service spot of the picture: a middle click there opens the service menu.
    static bool InServiceSpot(const QPoint &pos);

    // ---- TDeviceWindow
    QWidget *Window() override { return this; }

public Q_SLOTS:
    void Left_BtnClick(QToolButton *Sender);
    void menu_BtnClick();
    void PopupMenu1Popup();
    void PopupMenu1Change();
    void mTypeOfUnitClick();
    void ParamMnuItemClick();
    void N2Click();
    void StatMnuItemClick();
    void TermMnuItemClick();
    void AboutMnuItemClick();
    void N1Click();
    void Master1Click();
    void Reset1Click();
    // Bound to no control: an input box edits the text for the meter's display.
    void StaticText1DblClick();

protected:
    void FormCreate();
    void FormHide() override;
    void contextMenuEvent(QContextMenuEvent *event) override;

    // ---- TPanelWindow: imgQX_7M drags the window, the settings window follows
    void PanelKeyClick(QToolButton *key) override { Left_BtnClick(key); }
    // imgQX_7MMouseUp: the drag ends; a middle click on the service spot opens the service menu.
    void PictureMouseUp(QMouseEvent *event) override;
    void PlaceCompanions() override;

    // ---- TQX7MDevice
    void ShowForSession() override;
    void DisplayChanged() override;
    void LabelsChanged() override;

private:
    void buildWindow();
    QToolButton *key(const char *name, int tag, const QRect &geo);
};

extern TQX7M_Form *QX7M_Form;
