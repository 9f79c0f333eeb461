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

    QLabel *Label1;
    QLabel *Label2;
    QLabel *Label3;
    QLabel *Label4;
    QLabel *Label5;
    QLabel *Image1;
    QPushButton *Button1;

public Q_SLOTS:
    void Button1Click();
};

extern TForm9 *Form9;
