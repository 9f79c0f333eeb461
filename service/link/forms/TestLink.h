#pragma once
// Test window of the main window: the link test ("Тест связи") and the flash test
// ("Тест Flash") with its page map, by the tests of service/link/TestLink_Tests.h.
// Which one it shows is the main window's TestMode when it is shown.
#include "service/link/TestLink_Tests.h"

#include <QDialog>
#include <QPixmap>

class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStatusBar;

class TForm5 : public QDialog, public TestLink::FlashProgress
{
    Q_OBJECT
public:
    explicit TForm5(QWidget *parent = nullptr);
    ~TForm5() override;

    // ---- controls ----
    QPushButton *Button1;      // link test "Пуск"/"Стоп"
    QPushButton *Button2;      // flash test "Пуск"/"Стоп"
    // caption / value pairs, link test and flash test
    QLabel *Label1;            // "Всего", "Всего секторов"
    QLabel *Label3;            // its count
    QLabel *Label2;            // "Количество сбоев", "Сектор"
    QLabel *Label4;            // its count
    QLabel *Label5;            // "% сбоев", "Всего страниц"
    QLabel *Label6;            // its value
    QLabel *Label7;            // hidden
    QLabel *Label8;            // hidden
    QProgressBar *ProgressBar1; // the test's progress
    QStatusBar *StatusBar1;    // the status line
    QLabel *StatusPanels[2];   // 140 and 50 wide
    QGroupBox *SModeTest;      // "Режим тестирования"
    QRadioButton *FullTest;    // "Полное"
    QRadioButton *QuickTest;   // "Быстрое"
    QLabel *Image1;            // the page map

    // ---- routines ----
    void FormShow();
    void InitSquare();
    void DrawPix_(int Page, const QColor &PenColour, const QColor &BrushColour);
    // The page map as drawn.
    const QPixmap &pagePicture() const { return m_picture; }
    // A test runs.
    bool running() const { return m_running; }

    // ---- what the flash test shows ----
    void SectorReached(int sector) override;
    void PagePassed(int p, int percent, const QString &status) override;

public Q_SLOTS:
    void Button1Click();
    void Button2Click();
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormClose();
    void cellGeometry(int &columns, int &width, int &height) const;

    QPixmap m_picture;
    bool m_running = false;
    bool m_closeAfterTest = false;
    bool m_flashReady = false; // this showing found a chip of a known type
};

extern TForm5 *Form5;
