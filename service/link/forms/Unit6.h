#pragma once
// Settings window; the values it edits and the settings file are in
// service/link/Unit6_Settings.h.
#include "service/link/Unit6_Settings.h"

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

// Settings window.
class TForm6 : public QDialog
{
    Q_OBJECT
public:
    explicit TForm6(QWidget *parent = nullptr);
    ~TForm6() override; // forgets Form6 when it is this window

    // The settings file's reading and writing (Unit6::ReadIni, WriteIni, ListSave).
    static void ReadIni() { Unit6::ReadIni(); }
    static bool WriteIni(QString *error = nullptr) { return Unit6::WriteIni(error); }
    static bool ListSave() { return Unit6::ListSave(); }

    QTabWidget *PageControl1;  // pages "Связь" and "Мониторинг"
    QWidget *TabSheet1;      // "Связь"
    QGroupBox *RadioGroup1;  // "Тип подключения"
    QRadioButton *RS232_;
    QRadioButton *TCP_;
    QRadioButton *BROKER_;   // never shown
    QFrame *Panel1;          // port panel
    QLabel *Label2;          // "Опрашиваемые порты:"
    QGroupBox *GroupBox2;    // the port check boxes
    QCheckBox *Com[Connection::PortCount]; // Com1_ .. Com60_
    QPushButton *Panel2;     // "Показать все COM >>" / "<< Свернуть"
    QFrame *TCP_Panel_;
    QLabel *Label5;          // "IP-адрес"
    QLineEdit *IP_Addr;
    QLabel *Label7;          // "Порт"
    QLineEdit *IP_Port_;
    QFrame *BROKER_Panel_;
    QLabel *Label1;          // "IP Zandor Брокера"
    QLineEdit *IP_Broker;
    QLabel *Label8;          // "Порт Zandor Брокера"
    QLineEdit *Port_Broker;
    QLabel *Label9;          // "ID NODX"
    QLineEdit *ID_NODX;
    QLabel *Label6;          // "Время ожидания ответа, мс"
    QLineEdit *Edit1;        // answer time-out
    QLabel *Label4;          // "Количество попыток запросов, шт."
    QLineEdit *Edit3;        // attempts
    QCheckBox *CheckBox1;    // AutoScan
    QCheckBox *CheckBox2;    // AutoSpeed
    QWidget *TabSheet3;      // "Мониторинг"
    QLabel *Label3;          // "Дискретность мониторинга, сек"
    QLineEdit *Edit2;        // monitoring period
    QPushButton *Button1;    // "Запись"
    QPushButton *Button2;    // "Отмена"

Q_SIGNALS:
    // "Запись" switched into or out of the direct TCP link: the main window's meter
    // number no longer applies.
    void directTcpSwitched();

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
    void fitPortBoxes();
    void placePortBoxes(bool expanded);
};

extern TForm6 *Form6;
