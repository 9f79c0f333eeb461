#pragma once
#include <QDialog>
#include <QString>

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QWidget;

// Search and monitoring settings (the link settings live in Connection). Read from
// the settings file by TForm6::ReadIni, written by TForm6::WriteIni.
namespace Unit6 {

inline constexpr int AddrCount = 10;

extern bool AutoScan;          // [Connect] AutoScan: search 100 ms after start-up (false)
extern bool AutoConnect;       // [Connect] AutoConnect: kept and written back (true)
extern bool AutoSpeed;         // [Connect] AutoSpeed: try every baud when identify fails (true)
extern bool ScanCom[60];       // [Connect] ScanCom1..60: port takes part in the search (false)
extern int DiscrMonitor;       // [Connect] DiscrMonitor: monitoring period, s (10)
extern QString AddrList[AddrCount]; // [Adress] AddrList1..10: meter numbers on a network

// Counts typed in the settings window and the address list: a whole number of at
// least 1. Throws common::EConvertError with the conversion message otherwise.
int StrToCount(const QString &text);

} // namespace Unit6

// Settings window.
class TForm6 : public QDialog
{
    Q_OBJECT
public:
    explicit TForm6(QWidget *parent = nullptr);
    ~TForm6() override; // forgets Form6 when it is this window

    // Reads the settings file into the globals; a failure shows "Ошибка чтения INI
    // файла" with its reason.
    static void ReadIni();
    // Writes every key of the settings file from the globals; false with the reason
    // in *error when the file cannot be written.
    static bool WriteIni(QString *error = nullptr);
    // WriteIni with "Ошибка записи в INI файл" on failure.
    static bool ListSave();

    QTabWidget *PageControl1;
    QWidget *TabSheet1;      // "Связь"
    QGroupBox *RadioGroup1;  // "Тип подключения"
    QRadioButton *RS232_;
    QRadioButton *TCP_;
    QRadioButton *BROKER_;   // never shown
    QFrame *Panel1;          // port panel
    QLabel *Label2;
    QGroupBox *GroupBox2;
    QCheckBox *Com[60];      // Com1_ .. Com60_
    QPushButton *Panel2;     // "Показать все COM >>" / "<< Свернуть"
    QFrame *TCP_Panel_;
    QLabel *Label5;
    QLineEdit *IP_Addr;
    QLabel *Label7;
    QLineEdit *IP_Port_;
    QFrame *BROKER_Panel_;
    QLabel *Label1;
    QLineEdit *IP_Broker;
    QLabel *Label8;
    QLineEdit *Port_Broker;
    QLabel *Label9;
    QLineEdit *ID_NODX;
    QLabel *Label6;
    QLineEdit *Edit1;        // answer time-out
    QLabel *Label4;
    QLineEdit *Edit3;        // attempts
    QCheckBox *CheckBox1;    // AutoScan
    QCheckBox *CheckBox2;    // AutoSpeed
    QWidget *TabSheet3;      // "Мониторинг"
    QLabel *Label3;
    QLineEdit *Edit2;        // monitoring period
    QPushButton *Button1;    // "Запись"
    QPushButton *Button2;    // "Отмена"

public Q_SLOTS:
    void FormShow();
    void Button1Click();
    void Button2Click();
    void RS232_Click();
    void TCP_Click();
    void BROKER_Click();
    void Panel2Click();
    void ViewCom();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void collapse();
};

extern TForm6 *Form6;
