#pragma once
// Main window of the service program (unit QX_7M); its widget-free state is in
// service/link/QX_7M_State.h.
#include "service/link/QX_7M_State.h"
#include "service/link/forms/StatusPanels.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class QStatusBar;
class QTimer;
class QToolBar;
class QToolButton;
class IWaitFigure;
class TForm5;
class TConfig;
class TExportToQX7;
class TForm6;
class TForm7;
class TForm9;
class TListPanel;
class TParamQX7;

class TForm1 : public QMainWindow, public TStatusPanels
{
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // ---- controls ----
    QLabel *Label1;          // "Прибор"
    QComboBox *ComboBox1;    // device type
    QLabel *Label2;          // "№"
    QComboBox *Adr;          // meter number
    QLabel *Label3;          // "Порт"
    QComboBox *Port;         // serial port
    QLabel *Label4;          // "Скорость"
    QComboBox *Baud;         // baud
    QPushButton *Button1;    // "Приборы в сети"

    QStatusBar *StatusBar1;  // the status line
    // StatusPanels (TStatusPanels): panel 0 device text, panel 1 connection state

    QToolBar *ToolBar1;      // the tool bar, captions under the pictures
    QToolButton *ToolButton1; // "База данных"
    QToolButton *ToolButton2; // "Найти прибор"
    QToolButton *ToolButton3; // "Терминал"
    QToolButton *ToolButton4; // "Мониторинг"
    QToolButton *ToolButton5; // "Настройка конфигурации"
    QToolButton *ToolButton6; // "Пульт"

    QFrame *Panel1;          // search panel
    QLabel *Connect_;        // progress text
    QLabel *Image1;          // wait animation
    QLabel *Label5;          // "Ждите..."
    QLabel *Attempt;         // attempt text
    QPushButton *DisConnect; // "Прервать"

    QFrame *Panel2;          // shown while a TCP connection is made
    QLabel *Label6;          // "Проверка IP. Ждите..."

    QTimer *Timer1;          // start-up search
    QTimer *Timer2;          // search progress
    static inline const QString OpenDialog1Filter = QStringLiteral("txt|*.txt");

    // ---- menu ----
    QMenuBar *MainMenu1;     // the menu bar
    QMenu *N3;               // "Работа с прибором"
    QAction *N4;             // "Поиск прибора"
    QAction *N6;             // "База данных"
    QAction *N15;            // "Конфигурация"
    QAction *N9;             // "Терминал"
    QAction *N16;            // "Пульт"
    QAction *N21;            // "Синхронизация Даты/Времени с ПК"
    QAction *N10;            // "Перезапуск вычислителя"
    QAction *N13;            // "Выход"
    QMenu *N14;              // "Мониторинг"
    QAction *N17;            // "Режим мониторинга"
    QAction *N18;            // "Работа с архивами мониторинга", disabled
    QMenu *N1;               // "Тесты"
    QAction *N7;             // "Тест связи"
    QAction *Flash1;         // "Тест Flash"
    QMenu *N20;              // "Работа с архивами"
    QAction *N22;            // "Отчёты"
    QAction *xq71;           // "Экспорт в файл xq7"
    QMenu *N5;               // "Настройка"
    QAction *N8;             // "Параметры"
    QAction *N19;            // "Список приборов в сети"
    QMenu *N2;               // "Справка"
    QAction *N11;            // "Руководство пользователя"
    QAction *N12;            // "О программе"

    TListPanel *ListPanel = nullptr; // network address list, made on first use
    // Parameter panel of an older QX-7 or DR-7, made by the configuration command.
    std::unique_ptr<TParamQX7> ParamQX7;

    // The wait animation of a running search or baud change.
    std::shared_ptr<IWaitFigure> SearchAnim;

    // ---- routines ----
    void FormCreate();
    void Check_Ports();
    bool InitPort();
    void ChkTypeAndPort();
    bool ScanPort();
    bool Scan(const QString &TypeName, const QString &PortName);
    bool ScanTCP(const QString &TypeName);
    bool ScanNODX();
    void FillChildForm();
    void FillInitForm();
    void Insert_Adress();

    // The windows the main block creates, each handed in by its setter; a command
    // whose window was not attached does nothing.
    // The settings window that "Параметры" shows modally; a change into or out of
    // the direct TCP link empties the meter number box.
    void AttachSettingsWindow(TForm6 *form);
    // The test window and the terminal the main block creates, for the tests' and
    // the terminal's commands and the modem question at closing.
    void AttachTestWindows(TForm5 *tests, TForm7 *terminal);
    // Wires the configuration window: "Конфигурация" and its tool button open it; it
    // learns the identified meter, follows a restart with the link and opens the
    // older meters' parameter panel here.
    void AttachConfigWindow(TConfig *form);
    // The export window that "Экспорт в файл xq7" shows modally.
    void AttachExportWindow(TExportToQX7 *form);
    // The about box that "О программе" shows.
    void AttachAboutBox(TForm9 *form);

    // "Терминал": the terminal on the main window's port.
    void Terminal();

    void ChSpeed();
    void QX7MRest();
    // The restart's tail: the link back at 9600 baud for the link kind in use (a
    // serial port reopened, the broker's baud index, nothing on TCP), the baud box
    // at 9600.
    void RestartTail();
    // The older meter's parameter panel: made once, brought forward and read again;
    // refused while it reads.
    void OpenParamPanel();
    void RunKorvex();
    void EditListEquip();

Q_SIGNALS:
    // "Конфигурация" or its tool button: the configuration window's SetupConf.
    void configurationRequested();

public Q_SLOTS:
    void ToolButton2Click();
    void ToolButton1Click();
    void N15Click();
    void ToolButton5Click();
    void ToolButton3Click();
    void N16Click();
    void ToolButton6Click();
    void N21Click();
    void N10Click();
    void N13Click();
    void N17Click();
    void N7Click();
    void Flash1Click();
    void N22Click();
    void xq71Click();
    void N8Click();
    void N19Click();
    void Button1Click();
    void AdrDblClick();
    void N11Click();
    void N12Click();
    void ComboBox1Change();
    void PortChange();
    void BaudChange();
    void Timer1Timer();
    void Timer2Timer();
    void DisConnectClick();
    void ClearNumberBox();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormClose();
    void AdrKeyPress();
    // Whether the meter number box holds a usable number (empty or up to eight
    // digits); shows the message otherwise.
    bool AdrTextValid();
    void SetCommandsEnabled(bool enabled);
    void showWhole(QWidget *panel);
    void SetHints(bool on);
    void StartSearchPanel(const QString &text);
    void StopSearchPanel();
    bool Identify(const QString &Number, const QString &TypeName);
    // Clears the request frame (the data-transfer device's mark for its type), shows
    // the progress text, pumps; false when "Прервать" was pressed.
    bool BeginIdentify(const QString &TypeName, const QString &text);
    // The baud fallback: per item of the Baud list pumps, looks at the abort flag,
    // shows text(item) and runs identify; a success keeps that item's baud.
    bool TryEveryBaud(const std::function<QString(const QString &item)> &text,
                      const std::function<bool(int i, const QString &item)> &identify);
    bool m_closed = false;
    QPointer<TForm5> m_tests;
    QPointer<TForm6> m_settings;
    QPointer<TForm9> m_about;
    QPointer<TExportToQX7> m_export;
    QPointer<TForm7> m_terminal;
    bool m_busy = false; // a search or baud change runs
    // The device the last search identified (cleared with the connection).
    bool m_identified = false;
    quint8 m_identAddr[4] = {};
    QString m_identVersion;
};

extern TForm1 *Form1;
