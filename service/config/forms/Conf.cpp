/*
 * Runs a five-page wizard in which a configuration is loaded from a file or built from the answers
 * on page 1, then edited, accepted into a file and turned into a parameter map. Next and Back move
 * WizardPage, which showPage uses as the index into ConfPages. PictConf puts the shared model on
 * the editor sheets; PackFileConf reads the sheets back and saves. ConfModified marks edits not
 * yet accepted, LufListChanged marks source lists that lag behind the transducer list, and m_shown
 * keeps the model to return to when edits are refused. PictConf needs both the model and
 * ConfFileName set beforehand, since it takes the contents from one and the title from the other.
 */
#include "service/config/forms/Conf.h"

#include "common/FileWrite.h"
#include "common/forms/Dialogs.h"
#include "common/forms/FormKit.h"
#include "common/forms/KeepOnEscape.h"
#include "service/config/Conf_Files.h"
#include "service/config/Conf_Formulas.h"
#include "service/config/Conf_Image.h"
#include "service/config/Conf_Map.h"
#include "service/config/forms/Conf_Controls.h"
#include "service/config/forms/Conf_PageQ.h"
#include "service/config/forms/Conf_Pages.h"
#include "service/config/forms/Conf_Stand.h"
#include "service/link/Prot_.h"
#include "service/link/QX_7M_State.h"

#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTemporaryFile>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cerrno>

TConfig *Config = nullptr;

using namespace Conf;

namespace {

// The title is built on this: a dot is added on closing and when a file is about to be chosen, and
// ". Прибор " with the name once a configuration is shown or a new project is saved.
const QString kCaption = QStringLiteral("Настройка конфигурации");
const QString kMessage = QStringLiteral("Сообщение");

// Changing the choice in a group makes toggled fire twice, off for the old button and on for the
// new one. Passing on just the "on" runs one handler per choice. A setChecked on a button that is
// already checked fires nothing, so no handler runs then.
void onChecked(QRadioButton *b, TConfig *w, void (TConfig::*handler)())
{
    QObject::connect(b, &QRadioButton::toggled, w, [w, handler](bool on) {
        if (on)
            (w->*handler)();
    });
}

} // namespace

// Construction order matters here: the page widgets exist before the build functions fill them,
// and the run-time pages are made before a signal can reach a handler that dereferences them.
TConfig::TConfig(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("Config"));
    setWindowTitle(kCaption);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setModal(true);
    // The window closes by "Выход" or its close button, not by Escape.
    fk::keepOnEscape(this);
    QFont f(QStringLiteral("Arial"));
    f.setBold(true);
    f.setPointSize(10);
    setFont(f);

    MainMenu1 = fk::named(new QMenuBar(this), "MainMenu1");
    N3 = fk::menu(MainMenu1, "N3", QStringLiteral("Действия"));
    N4 = fk::action(N3, "N4", QStringLiteral("Печать"), this, &TConfig::N4Click);
    N5 = fk::action(N3, "N5", QStringLiteral("Запись в файл"), this, &TConfig::N5Click);
    N6 = fk::action(N3, "N6", QStringLiteral("Выход"), this, &TConfig::N6Click);

    auto *client = fk::make<QWidget>(this, "Client");
    // The parts are placed by pixel inside this fixed area: pages from 20 for 584, the button
    // panel from 603 for 30 and the status bar from 633 for 20, which ends at 653. Changing one
    // height means moving what lies below it.
    client->setFixedSize(790, 653);
    ToolBar1 = fk::place<QToolBar>(client, "ToolBar1", QRect(0, 0, 790, 20));
    ToolBar1->setStyle(Conf::CompactStyle());
    ToolBar1->setIconSize(QSize(16, 16));
    QStyle *st = style();
    ToolButton1 = fk::tool(ToolBar1, "ToolButton1", QStringLiteral("Печать"), st->standardIcon(QStyle::SP_FileDialogDetailedView),
                           this, &TConfig::N4Click);
    ToolButton2 = fk::tool(ToolBar1, "ToolButton2", QStringLiteral("Запсиь в файл"), st->standardIcon(QStyle::SP_DialogSaveButton),
                           this, &TConfig::N5Click);

    ConfPages = fk::place<QStackedWidget>(client, "ConfPages", QRect(0, 20, 790, 584));
    ConfPage1 = fk::make<QWidget>(nullptr, "ConfPage1");
    ConfPage2 = fk::make<QWidget>(nullptr, "ConfPage2");
    ConfPage3 = fk::make<QWidget>(nullptr, "ConfPage3");
    ConfPage5 = fk::make<QWidget>(nullptr, "ConfPage5");
    ConfPage6 = fk::make<QWidget>(nullptr, "ConfPage6");
    // The order of adding gives the indexes that WizardPage counts: ConfPage5, the editor, is page
    // 3 and ConfPage6 is page 4. The stack also becomes the parent of these widgets, which were
    // made without one.
    for (QWidget *p : {ConfPage1, ConfPage2, ConfPage3, ConfPage5, ConfPage6})
        ConfPages->addWidget(p);

    Panel1 = fk::place<QFrame>(client, "Panel1", QRect(0, 603, 790, 30));
    Panel1->setFrameShape(QFrame::StyledPanel);
    Button1 = fk::place<QPushButton>(Panel1, "Button1", QRect(592, 2, 75, 25), QStringLiteral("<< Назад"));
    Button2 = fk::place<QPushButton>(Panel1, "Button2", QRect(680, 2, 75, 25), QStringLiteral("Далее >>"));
    Button1->setEnabled(false);
    Button2->setEnabled(false);
    connect(Button1, &QPushButton::clicked, this, &TConfig::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TConfig::Button2Click);

    StatusBar1 = fk::place<QStatusBar>(client, "StatusBar1", QRect(0, 633, 790, 20));
    StatusBar1->setSizeGripEnabled(false);
    StatusPanel = fk::make<QLabel>(StatusBar1, "StatusPanel0");
    StatusBar1->addWidget(StatusPanel, 1);

    auto *all = new QVBoxLayout(this);
    all->setContentsMargins(0, 0, 0, 0);
    all->setSpacing(0);
    all->setMenuBar(MainMenu1);
    all->addWidget(client);

    buildPage0();
    buildPage1();
    buildPage4();

    // ---- FormCreate ----
    StdPages = fk::make<QTabWidget>(ConfPage3, "StdPages");
    auto *stdLayout = new QVBoxLayout(ConfPage3);
    stdLayout->setContentsMargins(0, 0, 0, 0);
    stdLayout->addWidget(StdPages);
    PageConfStand = std::make_unique<TPageConfStand>(StdPages);

    EditPages = fk::make<QTabWidget>(ConfPage5, "EditPages");
    auto *editLayout = new QVBoxLayout(ConfPage5);
    editLayout->setContentsMargins(0, 0, 0, 0);
    editLayout->addWidget(EditPages);
    // Taken once, so it keeps naming the starting directory even after PrintConf has moved the
    // process to the archive folder.
    SchemeDir = QDir::currentPath() + QLatin1Char('/');
    PageConfStand->SchemeDir = SchemeDir;
    PageConfLUF = std::make_unique<TPageConfLUF>(EditPages);
    PageConfQ = std::make_unique<TPageConfQ>(EditPages);
    PageConfComPar = std::make_unique<TPageConfComPar>(EditPages);
    // A type changed in one heat system has to reach the others, so each of them reports to the
    // window, which then updates the whole set.
    for (auto &c : PageConfQ->Cont) {
        c->TTypesChanged = [this] { RefreshTChannelTypes(); };
        c->PTypesChanged = [this] { RefreshPChannelTypes(); };
    }
    auto sheetShow = [this] {
        if (LufListChanged)
            RefreshChannelLists();
    };
    // Showing the Q sheet settles the pending list change. The other sheet refreshes its lists too
    // but leaves the flag set, so the Q sheet still refreshes when its turn comes.
    PageConfQ->SheetShow = [sheetShow] {
        sheetShow();
        LufListChanged = false;
    };
    PageConfComPar->SheetShow = sheetShow;
    // Connected after the sheets are made: a tab widget signals currentChanged when it gets its
    // first tab, and the slot dereferences both PageConfQ and PageConfComPar.
    connect(EditPages, &QTabWidget::currentChanged, this, &TConfig::editorSheetShown);

    RvSystem1.PreviewMaximized = true;
    // The project prints through this engine, so what printMap sets on RvSystem1 governs the next
    // Execute.
    RvProject1.Engine = &RvSystem1;

    setMapEntries(false);
    // Gives dropChanges a snapshot to dereference from the start, before a configuration has been
    // shown.
    m_shown = SaveModel();
}

TConfig::~TConfig()
{
    // The global pointer is cleared just when it names this window, so destroying another instance
    // leaves it intact.
    if (Config == this)
        Config = nullptr;
}

void TConfig::buildPage0()
{
    QWidget *p = ConfPage1;
    Button4 = fk::place<QPushButton>(p, "Button4", QRect(128, 96, 249, 25), QStringLiteral("Считать конфигурацию с прибора"));
    Button3 = fk::place<QPushButton>(p, "Button3", QRect(128, 176, 249, 25), QStringLiteral("Считать конфигурацию из файла"));
    Button8 = fk::place<QPushButton>(p, "Button8", QRect(128, 260, 249, 25), QStringLiteral("Создать проект/конфигурацию"));
    Button6 = fk::place<QPushButton>(p, "Button6", QRect(128, 344, 249, 25), QStringLiteral("Обнулить конфигурацию прибора"));
    ProgressBar1 = fk::place<QProgressBar>(p, "ProgressBar1", QRect(80, 408, 561, 9));
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setValue(0);
    Button5 = fk::place<QPushButton>(p, "Button5", QRect(272, 432, 129, 25), QStringLiteral("Прервать"));
    Button5->setEnabled(false);
    connect(Button4, &QPushButton::clicked, this, &TConfig::Button4Click);
    connect(Button3, &QPushButton::clicked, this, &TConfig::Button3Click);
    connect(Button8, &QPushButton::clicked, this, &TConfig::Button8Click);
    connect(Button6, &QPushButton::clicked, this, &TConfig::Button6Click);
    connect(Button5, &QPushButton::clicked, this, &TConfig::Button5Click);
}

void TConfig::buildPage1()
{
    QWidget *p = ConfPage2;
    SourceDest = fk::place<QGroupBox>(p, "SourceDest", QRect(40, 112, 353, 113));
    SourceSys = fk::place<QRadioButton>(SourceDest, "SourceSys", QRect(16, 20, 330, 22), QStringLiteral("На источнике"));
    Dest = fk::place<QRadioButton>(SourceDest, "Dest", QRect(16, 48, 330, 22), QStringLiteral("У потребителя"));
    Region = fk::place<QRadioButton>(SourceDest, "Region", QRect(16, 76, 330, 22),
                                     QStringLiteral("Региональные (Не отраженные в правилах)"));
    OpenCloseSys = fk::place<QGroupBox>(p, "OpenCloseSys", QRect(40, 240, 257, 97));
    CloseSys = fk::place<QRadioButton>(OpenCloseSys, "CloseSys", QRect(16, 24, 230, 22), QStringLiteral("Закрытая система"));
    OpenSys = fk::place<QRadioButton>(OpenCloseSys, "OpenSys", QRect(16, 56, 230, 22), QStringLiteral("Открытая система"));
    SourceType = fk::place<QGroupBox>(p, "SourceType", QRect(40, 360, 193, 81));
    ZondType = fk::place<QRadioButton>(SourceType, "ZondType", QRect(16, 20, 170, 22), QStringLiteral("Погружной"));
    RadioButton7 = fk::place<QRadioButton>(SourceType, "RadioButton7", QRect(16, 48, 170, 22), QStringLiteral("Полнопроходной"));
    Zond = fk::place<QGroupBox>(p, "Zond", QRect(296, 360, 209, 81));
    Zond__3 = fk::place<QRadioButton>(Zond, "Zond__3", QRect(16, 20, 185, 22), QStringLiteral("Трехзондовый"));
    Zond__1 = fk::place<QRadioButton>(Zond, "Zond__1", QRect(16, 48, 185, 22), QStringLiteral("Однозондовый"));
    // The defaults are checked before the handlers are connected. The handlers use PageConfStand,
    // which is still null while the constructor builds this page.
    SourceSys->setChecked(true);
    CloseSys->setChecked(true);
    ZondType->setChecked(true);
    Zond__3->setChecked(true);
    // Hidden to match the default "На источнике"; the closed or open question appears when
    // DestClick shows it.
    OpenCloseSys->hide();

    onChecked(SourceSys, this, &TConfig::SourceSysClick);
    onChecked(Dest, this, &TConfig::DestClick);
    onChecked(Region, this, &TConfig::RegionClick);
    onChecked(CloseSys, this, &TConfig::CloseSysClick);
    onChecked(OpenSys, this, &TConfig::OpenSysClick);
    onChecked(ZondType, this, &TConfig::ZondTypeClick);
    onChecked(RadioButton7, this, &TConfig::RadioButton7Click);
    onChecked(Zond__3, this, &TConfig::Zond__3Click);
    onChecked(Zond__1, this, &TConfig::Zond__1Click);
    p->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(p, &QWidget::customContextMenuRequested, this, &TConfig::ConfPage2ContextPopup);
}

void TConfig::buildPage4()
{
    QWidget *p = ConfPage6;
    Button11 = fk::place<QPushButton>(p, "Button11", QRect(176, 120, 249, 25), QStringLiteral("Карта параметров прибора"));
    Button10 = fk::place<QPushButton>(p, "Button10", QRect(176, 184, 249, 25), QStringLiteral("Записать конфигурацию в прибор"));
    Button12 = fk::place<QPushButton>(p, "Button12", QRect(176, 248, 249, 25), QStringLiteral("В начало"));
    ProgressBar2 = fk::place<QProgressBar>(p, "ProgressBar2", QRect(80, 408, 585, 9));
    ProgressBar2->setTextVisible(false);
    ProgressBar2->setValue(0);
    connect(Button11, &QPushButton::clicked, this, &TConfig::Button11Click);
    connect(Button10, &QPushButton::clicked, this, &TConfig::Button10Click);
    connect(Button12, &QPushButton::clicked, this, &TConfig::Button12Click);
}

// ---- entry ----

bool TConfig::PrepareSetup()
{
    if (Prot_::DevOldQX7) {
        // an older meter has no configuration image: its parameter panel instead
        if (m_host.OpenParamPanel)
            m_host.OpenParamPanel();
        return false;
    }
    if (QX_7M::ArchBusy)
        return false;
    Button1->setEnabled(false);
    Button2->setEnabled(false);
    Button10->setEnabled(false);
    setMapEntries(false);
    // The actions that talk to the meter need a QX-7M. Loading a file and starting a project are
    // left enabled, so the window is useful without a meter.
    for (QPushButton *b : {Button4, Button6, Button10})
        b->setEnabled(Prot_::DevQX7M);
    WizardPage = 0;
    resetAnswers();
    showPage(0);
    return true;
}

void TConfig::SetupConf()
{
    if (PrepareSetup())
        exec();
}

void TConfig::done(int result)
{
    // A read with the meter stops first, a write finishes with the restart; the window
    // closes at their end.
    if (m_transfer != Transfer::None) {
        if (m_transfer == Transfer::Read)
            ConfAbort = true;
        m_closeAsked = true;
        return;
    }
    FormClose();
    QDialog::done(result);
}

void TConfig::FormClose()
{
    setWindowTitle(kCaption + QLatin1Char('.'));
}

void TConfig::N6Click()
{
    // close() reaches done() through the dialog's reject(), so "Выход" and the window's close
    // button obey the same rule during a transfer: done() returns early and the window stays
    // visible.
    close();
}

// ---- pages ----

void TConfig::showPage(int page)
{
    ConfPages->setCurrentIndex(page);
}

void TConfig::resetAnswers()
{
    // SystemKind is 0 for the source, 1 for a consumer's closed system, 2 for a consumer's open
    // one and 3 for regional rules. These values match the radio buttons checked in buildPage1,
    // but this function does not touch the buttons themselves.
    ConfStand.SystemKind = 0;
    ConfStand.Immersion = 1;
    ConfStand.ThreeProbe = 1;
}

void TConfig::setMapEntries(bool on)
{
    N4->setEnabled(on);
    N5->setEnabled(on);
    ToolButton1->setEnabled(on);
    ToolButton2->setEnabled(on);
}

void TConfig::ShowSheetQ()
{
    EditPages->setCurrentWidget(PageConfQ->Sheet);
}

void TConfig::editorSheetShown(int index)
{
    QWidget *sheet = EditPages->widget(index);
    if (sheet == PageConfQ->Sheet && PageConfQ->SheetShow)
        PageConfQ->SheetShow();
    else if (sheet == PageConfComPar->Sheet && PageConfComPar->SheetShow)
        PageConfComPar->SheetShow();
}

// ---- navigation ----

int TConfig::askAccept()
{
    const QString text = QStringLiteral("В конфигурации были выполнены изменения. \n"
                                        "которые можно принять или отклонить. \n"
                                        "В случае принятия изменится карта параметров. \n"
                                        "Принять?");
    return dlg::MessageBox(text, kMessage, dlg::MB_YESNOCANCEL | dlg::MB_ICONQUESTION);
}

bool TConfig::checkBeforeAccept()
{
    // Check_LUF_Change runs only if the flag is not already set; either one is enough to stop the
    // acceptance.
    LufListChanged = LufListChanged || Check_LUF_Change();
    if (LufListChanged) {
        // Goes before the flag is cleared: if this changes the current sheet, editorSheetShown
        // rebuilds the lists, and it does so only while LufListChanged is set.
        ShowSheetQ();
        dlg::ShowMessage(QStringLiteral("Изменился список ЛУФ или ссылка на отсутствующий ЛУФ. "
                                        "Подключите ЛУФ из обновлённого списка."));
        LufListChanged = false;
        return false;
    }
    // Despite its name, CheckFormEmpty returns true when there is something to accept; false means
    // the configuration is empty.
    if (!CheckFormEmpty()) {
        dlg::ShowMessage(QStringLiteral("Пустая конфигурация."));
        LufListChanged = false;
        return false;
    }
    return true;
}

void TConfig::dropChanges()
{
    // RestoreModel changes the model alone, so PictConf must follow to bring the sheets in line.
    // PictConf also clears ConfModified and takes a fresh snapshot of the restored state.
    RestoreModel(*m_shown);
    PictConf();
}

bool TConfig::settleChanges(bool checkOnYes)
{
    const int answer = askAccept();
    if (answer == dlg::IDYES) {
        // The check comes first, so nothing is saved when it fails. On a failure of either step
        // the function leaves before the flags are cleared: ConfModified stays set and the
        // question comes again on the next try.
        if ((checkOnYes && !checkBeforeAccept()) || !PackFileConf())
            return false;
    } else if (answer == dlg::IDNO) {
        dropChanges();
    } else {
        return false;
    }
    ConfModified = false;
    LufListChanged = false;
    return true;
}

bool TConfig::acceptChanges()
{
    // Going forward checks the references even when nothing was modified. The question that
    // follows is asked with false because the check has just passed.
    if (!checkBeforeAccept())
        return false;
    return !ConfModified || settleChanges(false);
}

bool TConfig::acceptChangesOnBack()
{
    // Going back checks only after a Yes, so an editor with broken references can still be left by
    // answering No.
    return !ConfModified || settleChanges(true);
}

void TConfig::Button2Click()
{
    // Both gates run before WizardPage moves, so a refusal leaves the wizard and its buttons as
    // they were.
    if (WizardPage == 3 && !acceptChanges())
        return;
    if (WizardPage == 2 && ZondType->isChecked() && !CheckConf())
        return;
    ++WizardPage;
    // A full-bore sensor has no standard page to fill in: from page 1 the number goes to 2 and at
    // once to 3.
    if (WizardPage == 2 && RadioButton7->isChecked())
        ++WizardPage;
    if (WizardPage == 3) {
        // Reaching the editor by Next builds the model anew from the standard page. Coming back to
        // it from page 4 goes through Button1Click and keeps the model.
        CreateConf(PageConfStand->Page());
        PictConf();
        // Must follow PictConf, which clears the flag. A newly created configuration is in no file
        // yet, so leaving the editor has to ask about saving it.
        ConfModified = true;
        ShowSheetQ();
    }
    showPage(WizardPage);
    setMapEntries(false);
    // The map can be printed or saved on the last page alone, after acceptChanges has let the
    // editor go.
    if (WizardPage == 4) {
        Button2->setEnabled(false);
        setMapEntries(true);
    }
    Button1->setEnabled(true);
}

void TConfig::Button1Click()
{
    // Leaving the editor asks as "Далее >>" does.
    if (WizardPage == 3 && !acceptChangesOnBack())
        return;
    setMapEntries(false);
    const int left = WizardPage;
    --WizardPage;
    // Mirrors the skip in Button2Click: with a full-bore sensor Back from page 3 lands on 1, not
    // 2.
    if (left == 3 && !ZondType->isChecked())
        --WizardPage;
    showPage(WizardPage);
    // The path's first page is 1 for a new project and 3 for a loaded file, so with a file Back
    // goes from 4 to 3 and stops there.
    if (WizardPage == WizardFirstPage)
        Button1->setEnabled(false);
    // Page 4 has switched Next off, so stepping back has to switch it on again.
    Button2->setEnabled(true);
}

void TConfig::Button8Click()
{
    NewProject = true;
    resetAnswers();
    // A new project names no meter until it is saved.
    ConfFileName.clear();
    ConfName.clear();
    // "Закрытая система" first: its handler would otherwise leave the consumer's
    // kind behind "На источнике".
    CloseSys->setChecked(true);
    SourceSys->setChecked(true);
    ZondType->setChecked(true);
    Zond__3->setChecked(true);
    WizardPage = 1;
    showPage(WizardPage);
    Button1->setEnabled(false);
    Button2->setEnabled(true);
    WizardFirstPage = 1;
    // Called directly because the setChecked calls above run no handler for buttons that were
    // already checked, and the page would then keep the entries of the previous project.
    PageConfStand->Reset();
}

void TConfig::Button12Click()
{
    WizardPage = 0;
    resetAnswers();
    showPage(0);
    Button1->setEnabled(false);
    Button2->setEnabled(false);
    setMapEntries(false);
}

void TConfig::Button3Click()
{
    NewProject = false;
    setWindowTitle(kCaption + QLatin1Char('.'));
    setMapEntries(false);
    // A cancelled choice or a failed decoding leaves the wizard on its page, with the map entries
    // already switched off.
    if (!ReadConfFromFile())
        return;
    WizardPage = 3;
    WizardFirstPage = 3;
    showPage(3);
    Button1->setEnabled(false);
    Button2->setEnabled(true);
}

bool TConfig::ReadConfFromFile()
{
    const QString name = dlg::OpenFileName(this, QString(), QDir::toNativeSeparators(QDir::currentPath()),
                                           QStringLiteral("Файлы конфигурации|*.cfg|Все файлы|*.*"),
                                           QStringLiteral("cfg"));
    if (name.isEmpty())
        return false;
    dlg::ShowMessage(QStringLiteral("Выбран файл ") + QDir::toNativeSeparators(name));
    // A file that cannot be read is reported by the decoding, which then changes
    // nothing: the configuration shown before keeps its name.
    if (!UnPackFileConf(QDir::fromNativeSeparators(name)))
        return false;
    // Set after the decoding has succeeded and before PictConf, which derives ConfName and the
    // window title from it.
    ConfFileName = QDir::fromNativeSeparators(name);
    PictConf();
    ShowSheetQ();
    return true;
}

void TConfig::Button5Click()
{
    ConfAbort = true;
}

void TConfig::Button11Click()
{
    PrintConf();
}

// ---- parameter map ----

void TConfig::PrintConf()
{
    // The archive folder is where the reports are made.
    if (!QX_7M::ArchDir.isEmpty())
        QDir::setCurrent(QX_7M::ArchDir);
    // The change of directory above holds for the whole process and stays in force: the file
    // dialogs of ReadConfFromFile and N5Click start from the current directory. An answer other
    // than Yes leads to the preview.
    if (dlg::MessageBox(QStringLiteral("Создать файл карты параметров?"), kMessage,
                        dlg::MB_YESNO | dlg::MB_ICONQUESTION)
        == dlg::IDYES) {
        CreateParamFile();
        return;
    }
    printMap(false);
}

void TConfig::printMap(bool withSetup)
{
    // The report project is made in code: selecting its map report cannot fail.
    RvProject1.SelectReport(QStringLiteral("Map_Report"), false);
    // The report is filled before the project is opened and executed, so the run prints the model
    // as it is now.
    Rave::TRaveReport *report = RvProject1.NewReport();
    FillMapReport(*report);
    RvProject1.Open();
    RvSystem1.AllowSetup = withSetup;
    RvSystem1.DefaultDest = withSetup ? dlg::pdPrinter : dlg::pdPreview;
    RvProject1.Execute();
    RvProject1.Close();
}

void TConfig::CreateParamFile()
{
    // A document of its own for every map, left for the user to save or print from
    // the word processor.
    QTemporaryFile file(QDir(QDir::tempPath()).filePath(QStringLiteral("QX_7M_Map_XXXXXX.odt")));
    // Without this the document would vanish with the local object, while the word processor may
    // still have it open.
    file.setAutoRemove(false);
    QString name;
    errno = 0;
    // Opening creates the file and so reserves a unique name. It is closed again because
    // WriteMapDocument writes to it by name.
    if (file.open()) {
        name = file.fileName();
        file.close();
    }
    QString why = common::FileCause(file, errno);
    // With an empty name the writing is not tried, and why keeps the cause of the failed open;
    // otherwise WriteMapDocument gets the chance to fill in its own.
    if (name.isEmpty() || !WriteMapDocument(name, &why)) {
        // Removes the reserved or half-written file, which nothing else would delete now that
        // auto-removal is off.
        if (!name.isEmpty())
            QFile::remove(name);
        dlg::ShowMessage(QStringLiteral("Не удалось записать файл ") + QDir::toNativeSeparators(file.fileTemplate())
                         + QLatin1Char('\n') + why);
        return;
    }
    if (!dlg::OpenDocument(name))
        dlg::ShowMessage(QStringLiteral("Не удалось открыть файл ") + QDir::toNativeSeparators(name));
}

void TConfig::N4Click()
{
    printMap(true);
}

void TConfig::N5Click()
{
    // A configuration without a name is proposed as "00000001.odt", a named one as its own name
    // with the same extension, both in the current directory.
    const QString proposed = QDir::current().filePath((ConfName.isEmpty() ? QStringLiteral("00000001") : ConfName)
                                                      + QStringLiteral(".odt"));
    const QString name = dlg::SaveFileName(this, QStringLiteral("Записать карту параметров"),
                                           QDir::toNativeSeparators(proposed),
                                           QStringLiteral("Документ OpenDocument|*.odt"), QStringLiteral("odt"));
    if (name.isEmpty())
        return;
    const QString path = QDir::fromNativeSeparators(name);
    QString why;
    if (!WriteMapDocument(path, &why)) {
        dlg::ShowMessage(QStringLiteral("Не удалось записать файл ") + name + QLatin1Char('\n') + why);
        return;
    }
    dlg::ShowMessage(QStringLiteral("Создан файл карты параметров \n") + name);
}

// ---- page 1 ----

void TConfig::SourceSysClick()
{
    OpenCloseSys->hide();
    ConfStand.SystemKind = 0;
    PageConfStand->Reset();
}

void TConfig::DestClick()
{
    OpenCloseSys->show();
    // The closed or open choice survives while its group is hidden, so returning to "У
    // потребителя" restores kind 1 or 2 from the button.
    ConfStand.SystemKind = CloseSys->isChecked() ? 1 : 2;
    PageConfStand->Reset();
}

void TConfig::RegionClick()
{
    OpenCloseSys->hide();
    ConfStand.SystemKind = 3;
    PageConfStand->Reset();
}

void TConfig::CloseSysClick()
{
    ConfStand.SystemKind = 1;
    PageConfStand->Reset();
}

void TConfig::OpenSysClick()
{
    ConfStand.SystemKind = 2;
    PageConfStand->Reset();
}

void TConfig::ZondTypeClick()
{
    Zond->show();
    ConfStand.Immersion = 1;
    PageConfStand->Reset();
}

void TConfig::RadioButton7Click()
{
    // Hiding the group leaves ThreeProbe and its buttons alone, so the probe choice is still there
    // when "Погружной" is chosen again.
    Zond->hide();
    ConfStand.Immersion = 0;
    PageConfStand->Reset();
}

void TConfig::Zond__3Click()
{
    ConfStand.ThreeProbe = 1;
    // Unlike the other answers, the probe count does not reset the standard page; it switches the
    // probe display and then the T/P block.
    PageConfStand->ShowProbes(true);
    InputTP_Off();
}

void TConfig::Zond__1Click()
{
    ConfStand.ThreeProbe = 0;
    PageConfStand->ShowProbes(false);
    InputTP_Off();
}

void TConfig::ConfPage2ContextPopup()
{
    // A right click on page 1 clears the standard page without changing the answers. The slot
    // drops the position the signal carries.
    PageConfStand->Reset();
}

// ---- showing a configuration ----

void TConfig::PictConf()
{
    ConfName = ConfNameOf(ConfFileName);
    setWindowTitle(kCaption + QStringLiteral(". Прибор ") + ConfName);
    PageConfLUF->Fill();
    // Cleared before the call so that RefreshChannelLists does a full rebuild and not the partial
    // one meant for a changed transducer list.
    LufListChanged = false;
    RefreshChannelLists();
    // Bit 1 of SensorByte is taken as it is, bit 0 is inverted. A value of 2 gives ImmersionOff 1
    // and T3IndicationOff 1; a value of 1 gives 0 and 0. Both are set before the sheets are shown.
    ImmersionOff = (SensorByte >> 1) & 1;
    T3IndicationOff = 1 - (SensorByte & 1);
    for (auto &c : PageConfQ->Cont)
        c->ShowConf();
    PageConfComPar->ShowConf();
    // Cleared after the sheets are filled, and the snapshot is taken last, so the state on screen
    // counts as unmodified and is what dropChanges returns to.
    ConfModified = false;
    m_shown = SaveModel();
}

void TConfig::RefreshChannelLists()
{
    CompactLufList();
    // Entry 0 of LufList is left out of what the user can choose.
    const QStringList present = LufList.mid(1);
    for (auto &c : PageConfQ->Cont) {
        for (int n = 0; n < 3; ++n) {
            // After a list change a flow source is cleared only if its kind is the first in
            // GKindNames; rows of other kinds keep what they show. In a full rebuild all three are
            // cleared and get their captions G1 to G3 again.
            if (!(LufListChanged && c->GKind[n]->Box->currentText() != GKindNames.at(0)))
                c->GSource[n]->Clear();
            if (!LufListChanged)
                c->GSource[n]->SetCaption(QStringLiteral("G%1").arg(n + 1));
        }
        for (int n = 0; n < 4; ++n)
            c->TSource[n]->Clear();
        for (int n = 0; n < 3; ++n)
            c->PSource[n]->Clear();
        // A heat system without a formula has no rows to offer, so its T and P lists stay empty.
        if (c->Q.FormulaNo == 0)
            continue;
        if (LufListChanged) {
            // The flow rows of kind 0 cleared above are refilled with no source chosen, so the
            // user has to connect a transducer from the new list.
            for (int n = 0; n < 3; ++n) {
                if (c->GRowExists(n) && c->Q.GKind[n] == 0)
                    c->FillGRow(n, NoSource, 0);
            }
        }
        for (int n = 0; n < 4; ++n) {
            if (c->TRowExists(n))
                c->TSource[n]->SetItems(present);
        }
        for (int n = 0; n < 3; ++n) {
            if (c->PRowExists(n))
                c->PSource[n]->SetItems(present);
        }
    }
    TComboBoxs &ta = *PageConfComPar->TaSource;
    // The built-in sensor takes position 0, which moves the transducers down by one. Hence the + 1
    // below: list position 0 becomes item 1, while a TaByte of 0xFF selects item 0.
    ta.SetItems(QStringList{QStringLiteral("Встроен в ВУ")} + present);
    TaSource = TaByte == 0xFF ? 0 : LufListPosOf(TaSlot) + 1;
    ta.Select(TaSource);
}

void TConfig::RefreshTChannelTypes()
{
    // The qualifier is needed: without it the method would call itself. The model's function runs
    // first, then the loop shows the resulting types in the boxes.
    Conf::RefreshTChannelTypes();
    for (auto &c : PageConfQ->Cont) {
        if (c->Q.FormulaNo == 0)
            continue;
        for (int n = 0; n < 4; ++n)
            c->TType[n]->Select(c->Q.TType[n]);
    }
    PageConfComPar->ShowTaType();
}

void TConfig::RefreshPChannelTypes()
{
    Conf::RefreshPChannelTypes();
    for (auto &c : PageConfQ->Cont) {
        if (c->Q.FormulaNo == 0)
            continue;
        for (int n = 0; n < 3; ++n)
            c->PType[n]->Select(c->Q.PType[n]);
    }
}

bool TConfig::PackFileConf()
{
    // Check_Conf moves the boxes' contents into the model, so it has to pass before the model is
    // written; otherwise the file would miss the latest edits.
    if (!Check_Conf())
        return false;
    if (!Conf::PackFileConf(this))
        return false;
    // A loaded configuration keeps the name it was opened under; just a new project takes over the
    // name it was saved as.
    if (NewProject) {
        // From now on the project is named after the file it was saved to.
        ConfFileName = ConfSaveName;
        ConfName = ConfNameOf(ConfFileName);
        setWindowTitle(kCaption + QStringLiteral(". Прибор ") + ConfName);
    }
    // Taken after a successful save only, so a later No returns to the accepted state and not to
    // the one before it.
    m_shown = SaveModel();
    return true;
}
