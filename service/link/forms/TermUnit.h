#pragma once
// Terminal window "Терминальный режим": a line typed as text or as hexadecimal
// bytes goes out on the serial port, and what comes back is listed; it can also
// hang up a modem. The exchange is service/link/TermUnit_Term.h.
#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTimer;

class TForm7 : public QDialog
{
    Q_OBJECT
public:
    explicit TForm7(QWidget *parent = nullptr);
    ~TForm7() override;

    // ---- controls ----
    QLabel *Label1;            // "Входные данные "
    QLineEdit *Edit1;          // the bytes to send
    QLabel *Label2;            // "Окно просмотра ответа"
    QListWidget *ListBox1;     // the meter's answers
    QRadioButton *RadioButton1; // "ASCII"
    QRadioButton *RadioButton2; // "Hex"
    QLabel *Label3;            // "Порт"
    QComboBox *ComboBox1;      // "COM1".."COM60"
    QPushButton *Button1;      // "Пуск"/"Стоп"
    QPushButton *Button2;      // "Очистить окно"
    QPushButton *Button3;      // "Закрыть модемную связь"
    QTimer *Timer1;            // 500 ms

    // The main window's "Терминал" (after its checks): the port box takes portText,
    // the port the main window has open, or "COM1", which is opened; the window is
    // shown modally; the mode is "ASCII" again after it closes.
    void ShowFromMainWindow(const QString &portText);
    // The main window's closing: stops Timer1, and when a port is chosen asks
    // "Оключить сеанс связи по модему?" and on Yes hangs the modem up.
    void HangUpAtClose();

    // ---- routines ----
    void FormCreate();
    void StartTerm();
    bool ReadTerm();
    bool WriteTerm();
    void CloseModem();
    // The port box's text (empty: no port chosen).
    QString portText() const;
    void setPortText(const QString &port);

public Q_SLOTS:
    void ComboBox1Change();
    void Button1Click();
    void Edit1KeyDown();
    void Timer1Timer();
    void Button2Click();
    void Button3Click();

protected:
    void closeEvent(QCloseEvent *event) override;
    void done(int r) override;

private:
    void FormClose();
};

extern TForm7 *Form7;
