#pragma once
// "Сторонние приборы": the front panel of other makers' meters (VIST, VKT-7,
// TSRV). A borderless window in the panel's shape with a yellow text display, the
// model, number and version, six keys and a context menu. The protocols and steps
// are TAnotherDevice's; this window shows its display and labels and passes on keys.
#include "console/devices/Another_Frm_Proto.h"
#include "console/widgets/PanelShape.h"

class QAction;
class QPlainTextEdit;
class QTimer;

class TAnother_Form : public TPanelWindow, public TAnotherDevice
{
    Q_OBJECT
public:
    // link: the console's link, which the window talks through.
    explicit TAnother_Form(TLinkPort *link, QWidget *parent = nullptr);
    ~TAnother_Form() override;

    // ModelST, NumST, VerST, DisplayPnl, LeftBtn, DownBtn, RightBtn, PopupMenu1: TPanelWindow
    QLabel *img_Another = nullptr;        // the panel picture, 507 × 167
    QPlainTextEdit *memDisplay = nullptr; // in DisplayPnl
    QToolButton *EscBtn = nullptr;
    QToolButton *UpBtn = nullptr;
    QToolButton *EnterBtn = nullptr;
    QTimer *Timer1 = nullptr;             // 10 s after the session started
    QAction *mTypeOfUnit = nullptr;
    QAction *ParamMnuItem = nullptr;
    QAction *N2 = nullptr;                // "Дополнительные настройки"
    QAction *N4 = nullptr;                // "Внутренние настройки", disabled
    QAction *TermMnuItem = nullptr;
    QAction *AboutMnuItem = nullptr;
    QAction *ExitMnuItem = nullptr;

    // The QX-7M settings window (TStatQX7M_Form), handed in by the main block: a
    // session resets its formula codes, dragging takes it along.
    void SetQX7MSettingsWindow(TStatQX7MView *view, QWidget *window);

    // The window's shape: one rectangle per pixel row of the 507 × 168 client area.
    static QRegion MakeRegion();
    // The panel picture, drawn to the shape.
    static QPixmap PanelPicture();

    QWidget *Window() override { return this; }
    // The picture's Tag is 1 while the session starts.
    void StartSession() override;

public Q_SLOTS:
    void LeftBtnClick(QToolButton *Sender);
    void Timer1Timer();
    void mTypeOfUnitClick();
    void ParamMnuItemClick();
    void N2Click();
    void TermMnuItemClick();
    void AboutMnuItemClick();
    void ExitMnuItemClick();

protected:
    // ---- TAnotherDevice
    void DisplayChanged() override;
    void LabelsChanged() override;
    void ShowDeviceList() override;
    void ShowWindow() override;
    void ShowConnection() override;
    void StartConnectTimer() override;

    void FormCreate();
    void FormHide() override;
    void contextMenuEvent(QContextMenuEvent *event) override;

    // ---- TPanelWindow: img_Another drags the window, the connection window and the
    // QX-7M settings window follow
    // FormKeyUp: Left and Up act as LeftBtn, Down and Enter as DownBtn, Right and Esc as RightBtn.
    QToolButton *KeyButton(int key) const override;
    void PanelKeyClick(QToolButton *key) override { LeftBtnClick(key); }
    void PlaceCompanions() override;

private:
    void buildWindow();
    QToolButton *key(const char *name, int tag, const QRect &geo);
};

extern TAnother_Form *Another_Form;
