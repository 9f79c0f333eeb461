#pragma once
#include "console/devices/CSDFrm_Modem.h"

#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QWidget>

class QAction;
class QLabel;
class QMenu;
class QToolButton;
class TConnectLink;

// "Режим CSD": a small borderless window on top of the others that dials the
// device's number through the GSM modem when the serial link opens, shows the
// call's state and time, and ends the call.
class TCSDForm : public QWidget, public TCSDModem
{
    Q_OBJECT
public:
    // link: the console's link, on whose serial port the modem sits.
    explicit TCSDForm(TConnectLink *link, QWidget *parent = nullptr);
    ~TCSDForm() override;

    QLabel *Panel1 = nullptr;             // the top line with the state's text
    QToolButton *btnHangDown = nullptr;   // the state's picture; ends the call
    QList<QPixmap> ImageList1;            // one picture per state 0..5, 128 × 122
    QMenu *PopupMenu1 = nullptr;          // the window's right-button menu
    QAction *N1 = nullptr;                // "Терминал"
    QAction *N2 = nullptr;                // "Завершить"

    // The six state pictures (closed, dialling, connected; two blink frames each).
    static QList<QPixmap> StatePictures();

    bool IsVisible() const override { return isVisible(); }
    // Closes the device windows and the link and shows the device list.
    void CloseAll();
    // Ends the call now: hangs up, closes the device windows and the link, and this
    // window. What "Завершить" does once the link is free.
    void EndCall();

    // Position kept in section CSD of the settings file.
    void RestorePlacement();
    void SavePlacement() const;

public Q_SLOTS:
    // "Завершить" and the big button: the call is ended once a transaction or poll
    // step under way has let the link go. A press while the call is being ended
    // does nothing more.
    void btnHangDownClick();
    void N1Click();

protected:
    void ShowWindow() override;
    void CloseWindow() override;
    void StateShown() override;

    void FormCreate();
    void FormActivate();
    void FormHide();
    void Panel1MouseDown(Qt::MouseButton button, const QPoint &pos);
    void Panel1MouseMove(const QPoint &pos);
    void Panel1MouseUp();

    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<TConnectLink> m_link;
    bool m_ending = false;
    bool m_hangUpWaiting = false;   // "Завершить" waits for the link
    bool m_endingCall = false;      // the call is being ended
    // Dragging by the top line: the press point, the axes that still follow.
    bool m_moving = false;
    bool m_moveX = false;
    bool m_moveY = false;
    QPoint m_down;
    bool m_cursorSet = false;
};

extern TCSDForm *CSDForm;
