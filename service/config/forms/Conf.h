#pragma once
// Configuration window of a QX-7M ("Настройка конфигурации"): a wizard of five pages
// through which a configuration is read from a file (or the meter), or built as a new
// project, edited on the editor's three sheets, checked, saved and written back. The
// model, the image and the files are in service/config/.
#include "service/config/Conf_Model.h"
#include "service/config/Rave.h"

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>

class QAction;
class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QStatusBar;
class QTabWidget;
class QToolBar;
class QToolButton;

namespace Conf {
class TPageConfStand;
class TPageConfLUF;
class TPageConfQ;
class TPageConfComPar;
}

class TConfig : public QDialog
{
    Q_OBJECT
public:
    explicit TConfig(QWidget *parent = nullptr);
    ~TConfig() override;

    // What the window needs of the main window, handed in by it
    // (TForm1::AttachConfigWindow). Without it the window works on Prot_'s device
    // alone: no identified meter to compare with, nothing to reopen, no panel.
    struct THost
    {
        // The meter the main window identified, and its firmware text; false when none.
        std::function<bool(quint8 addr[4], QString &version)> IdentifiedMeter;
        // After the restart: the link to the meter at 9600 baud and the baud box at
        // 9600, as the main window's restart command leaves them.
        std::function<void()> RestartTail;
        // An older QX-7 or DR-7 identified: its parameter panel on the main window.
        std::function<void()> OpenParamPanel;
    };
    void SetHost(THost host);

    // ---- controls ----
    QMenuBar *MainMenu1;        // the menu bar
    QMenu *N3;                  // "Действия"
    QAction *N4;                // "Печать"
    QAction *N5;                // "Запись в файл"
    QAction *N6;                // "Выход"
    QToolBar *ToolBar1;         // the tool bar
    QToolButton *ToolButton1;   // "Печать"
    QToolButton *ToolButton2;   // "Запсиь в файл"
    QStackedWidget *ConfPages;  // pages 0..4, tabs hidden
    QWidget *ConfPage1;         // source
    QWidget *ConfPage2;         // system kind and sensor
    QWidget *ConfPage3;         // standard page
    QWidget *ConfPage5;         // editor
    QWidget *ConfPage6;         // finish
    QFrame *Panel1;             // the bottom panel: "<< Назад", "Далее >>"
    QPushButton *Button1;       // "<< Назад"
    QPushButton *Button2;       // "Далее >>"
    QPushButton *Button4;       // "Считать конфигурацию с прибора"
    QPushButton *Button3;       // "Считать конфигурацию из файла"
    QPushButton *Button8;       // "Создать проект/конфигурацию"
    QPushButton *Button6;       // "Обнулить конфигурацию прибора"
    QProgressBar *ProgressBar1; // the transfer's progress, first page
    QPushButton *Button5;       // "Прервать"
    QGroupBox *SourceDest;
    QRadioButton *SourceSys, *Dest, *Region;
    QGroupBox *OpenCloseSys;
    QRadioButton *CloseSys, *OpenSys;
    QGroupBox *SourceType;
    QRadioButton *ZondType;     // "Погружной"
    QRadioButton *RadioButton7; // "Полнопроходной"
    QGroupBox *Zond;
    QRadioButton *Zond__3, *Zond__1;
    QPushButton *Button11;      // "Карта параметров прибора"
    QPushButton *Button10;      // "Записать конфигурацию в прибор"
    QPushButton *Button12;      // "В начало"
    QProgressBar *ProgressBar2; // the transfer's progress, last page
    QStatusBar *StatusBar1;     // the status line
    QLabel *StatusPanel;        // panel 0

    QTabWidget *StdPages;       // the standard page control on ConfPage3
    QTabWidget *EditPages;      // the editor page control on ConfPage5
    Rave::TRvProject RvProject1;    // the parameter map's report project
    Rave::TRvSystem RvSystem1;      // and its print engine ("Report Preview")

    // ---- run-time pages ----
    std::unique_ptr<Conf::TPageConfStand> PageConfStand;
    std::unique_ptr<Conf::TPageConfLUF> PageConfLUF;
    std::unique_ptr<Conf::TPageConfQ> PageConfQ;
    std::unique_ptr<Conf::TPageConfComPar> PageConfComPar;

    // ---- wizard state ----
    int WizardPage = 0;         // page shown, 0..4
    int WizardFirstPage = 0;    // first page of the current path
    QString SchemeDir;          // the current directory at creation, with a separator

    // ---- routines ----
    // The main window's entry: prepares page 0 and shows the window modally; does
    // nothing while an archive window is open.
    void SetupConf();
    // SetupConf without the modal loop; false when the window is not to be shown.
    bool PrepareSetup();

    // The standard page's check and its T/P block (the standard page's own unit).
    bool CheckConf();
    void InputTP_On();
    void InputTP_Off();

    // Shows the whole configuration of the model on the editor's sheets.
    void PictConf();
    // Rebuilds the lists that depend on the transducer list.
    void RefreshChannelLists();
    // The model's channel types copied into every heat system, and shown.
    void RefreshTChannelTypes();
    void RefreshPChannelTypes();

    // Parses the editor's boxes into the model; false (with its message) at the first
    // box that holds no valid value.
    bool Check_Conf();
    // A heat system (or the Ta sensor) refers to a transducer its list no longer shows.
    bool Check_LUF_Change();
    // At least one heat system has a formula.
    bool CheckFormEmpty();
    // Check_Conf, then the model saved into a configuration file.
    bool PackFileConf();
    bool ReadConfFromFile();
    // The meter's configuration memory into "<number>.cfg", decoded and shown.
    bool ReadConfFromCont();
    // ConfImage into the meter, its clock on request, its restart; closes the window.
    void WriteConfToCont();

    // Brings the editor's "Конфигурация Q" sheet to the front.
    void ShowSheetQ();

    // The parameter map: asks "Создать файл карты параметров?", then opens the map's
    // document (Yes) or previews its printed page (No).
    void PrintConf();
    // The map's document written to a file of its own and opened with the desktop's
    // word processor.
    void CreateParamFile();

public Q_SLOTS:
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void Button8Click();
    void Button10Click();
    void Button11Click();
    void Button12Click();
    void N4Click();             // "Печать": the printed map through the print set-up
    void N5Click();             // "Запись в файл": the map's document under a chosen name
    void N6Click();
    void SourceSysClick();
    void DestClick();
    void RegionClick();
    void CloseSysClick();
    void OpenSysClick();
    void ZondTypeClick();
    void RadioButton7Click();
    void Zond__3Click();
    void Zond__1Click();
    void ConfPage2ContextPopup();

    // Closing, by "Выход" or the window's button, captions it "Настройка конфигурации.".
    void done(int result) override;

private:
    void FormClose();
    void buildPage0();
    void buildPage1();
    void buildPage4();
    void showPage(int page);
    void resetAnswers();
    // N4, N5 and the two tool buttons.
    void setMapEntries(bool on);
    // The question of Next when the configuration was modified: true when the wizard
    // may go on (accepted and saved, or dropped).
    bool acceptChanges();
    // Back from the editor: the same question; true when the wizard may go back.
    bool acceptChangesOnBack();
    // The transducer references and the empty configuration, as Next checks them.
    bool checkBeforeAccept();
    // Asks "Принять?": IDYES, IDNO or IDCANCEL.
    int askAccept();
    // The question asked and answered: Yes saves (after the check with checkOnYes),
    // No drops the edits; true unless the save failed or the question was cancelled.
    bool settleChanges(bool checkOnYes);
    // Drops the edits: the configuration as last shown, shown again.
    void dropChanges();
    void editorSheetShown(int index);
    // The map's printed page run through RvSystem1: the preview, or with withSetup
    // the print set-up first.
    void printMap(bool withSetup);

    // The meter transfer's own: status text, the meter check, the end of a transfer.
    void showStatus(const QString &text);
    bool meterStillIdentified();
    void endTransfer(bool close);

    Conf::TModelStatePtr m_shown;   // the configuration as last shown or accepted
    THost m_host;
    // A read or write with the meter runs; closing waits for its end.
    enum class Transfer { None, Read, Write } m_transfer = Transfer::None;
    bool m_closeAsked = false;
};

extern TConfig *Config;
