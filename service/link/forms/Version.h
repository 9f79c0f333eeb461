#pragma once
#include <QDialog>

class QLabel;
class QPushButton;

// About box of the service program.
class TForm9 : public QDialog
{
    Q_OBJECT
public:
    explicit TForm9(QWidget *parent = nullptr);
    ~TForm9() override; // forgets Form9 when it is this window

    QLabel *Label1;        // "Программа считывания, базы данных, распечатки"
    QLabel *Label2;        // "и мониторинга параметров тепло/водопотребления"
    QLabel *Label3;        // "для теплосчетчиков/расходомеров"
    QLabel *Label4;        // "QX-7М,QX-7-Б1(DR-7-Б1),QX-7-Б3(DR-7-Б3)."
    QLabel *Label5;        // "Версия 05.08.16"
    QLabel *Image1;        // the picture
    QPushButton *Button1;  // "OK"

public Q_SLOTS:
    void Button1Click();
};

extern TForm9 *Form9;
