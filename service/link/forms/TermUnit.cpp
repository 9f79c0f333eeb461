/*
 * Runs a modal terminal on a serial port: a typed line is checked and sent, and a 500 ms timer
 * lists the answers. The state is held in two places: the caption of Button1 decides whether a
 * press starts or stops, and TermUnit::TermActive lets the timer fetch answers. The port is
 * whatever the box shows, and with none chosen neither sending nor hanging up is attempted.
 * Button3 is disabled when a line goes out and enabled again by the stop routines.
 */
#include "service/link/forms/TermUnit.h"

#include "common/forms/Dialogs.h"
#include "common/forms/FormKit.h"
#include "common/forms/KeepOnEscape.h"
#include "service/link/Connection.h"
#include "service/link/TermUnit_Term.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QTimer>

TForm7 *Form7 = nullptr;

namespace {
const QString kStart = QStringLiteral("Пуск");
const QString kStop = QStringLiteral("Стоп");
const QString kMessage = QStringLiteral("Сообщение");
} // namespace

TForm7::TForm7(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form7"));
    setWindowTitle(QStringLiteral("Терминальный режим"));
    setModal(true);
    // Escape neither stops the line shown nor closes the window: "Стоп" and the close
    // box do.
    fk::keepOnEscape(this);
    setFixedSize(460, 330);

    Label1 = fk::place<QLabel>(this, "Label1", QRect(8, 6, 300, 18), QStringLiteral("Входные данные "));
    Edit1 = fk::place<QLineEdit>(this, "Edit1", QRect(8, 26, 330, 24));
    connect(Edit1, &QLineEdit::returnPressed, this, &TForm7::Edit1KeyDown);
    Label2 = fk::place<QLabel>(this, "Label2", QRect(8, 58, 300, 18), QStringLiteral("Окно просмотра ответа"));
    ListBox1 = fk::place<QListWidget>(this, "ListBox1", QRect(8, 78, 330, 244));

    RadioButton1 = fk::place<QRadioButton>(this, "RadioButton1", QRect(350, 26, 100, 20), QStringLiteral("ASCII"));
    RadioButton2 = fk::place<QRadioButton>(this, "RadioButton2", QRect(350, 48, 100, 20), QStringLiteral("Hex"));
    RadioButton1->setChecked(true);
    Label3 = fk::place<QLabel>(this, "Label3", QRect(350, 78, 100, 18), QStringLiteral("Порт"));
    ComboBox1 = fk::place<QComboBox>(this, "ComboBox1", QRect(350, 98, 100, 24));
    connect(ComboBox1, &QComboBox::activated, this, &TForm7::ComboBox1Change);

    Button1 = fk::place<QPushButton>(this, "Button1", QRect(350, 140, 100, 28), kStart);
    Button2 = fk::place<QPushButton>(this, "Button2", QRect(350, 176, 100, 28), QStringLiteral("Очистить окно"));
    Button3 = fk::place<QPushButton>(this, "Button3", QRect(350, 212, 100, 44), QStringLiteral("Закрыть модемную связь"));
    for (QPushButton *b : {Button1, Button2, Button3})
        b->setAutoDefault(false); // Enter belongs to the input line
    connect(Button1, &QPushButton::clicked, this, &TForm7::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm7::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm7::Button3Click);

    Timer1 = fk::named(new QTimer(this), "Timer1");
    Timer1->setInterval(500);
    connect(Timer1, &QTimer::timeout, this, &TForm7::Timer1Timer);
    Timer1->start();

    // Comes after the controls are made, because it fills ComboBox1.
    FormCreate();
}

TForm7::~TForm7()
{
    // Only the window the global points at clears it, so destroying another instance leaves the
    // pointer alone.
    if (Form7 == this)
        Form7 = nullptr;
}

void TForm7::FormCreate()
{
    // These are shared connection settings, not members: creating the window resets them, and the
    // OpenPort calls below use this speed until something else changes it.
    Connection::CurrentBaud = 9600;
    Connection::PortName = QStringLiteral("COM1");
    ComboBox1->clear();
    for (const QString &p : Connection::PortNames)
        ComboBox1->addItem(p);
    // Qt selects the first item added to an empty box. Going back to -1 makes portText return an
    // empty string until a port is really chosen.
    ComboBox1->setCurrentIndex(-1);
}

QString TForm7::portText() const
{
    return ComboBox1->currentIndex() >= 0 ? ComboBox1->currentText() : QString();
}

void TForm7::setPortText(const QString &port)
{
    // findText gives -1 for a port that is not listed, which leaves the box without a choice.
    ComboBox1->setCurrentIndex(ComboBox1->findText(port));
}

void TForm7::ShowFromMainWindow(const QString &portText)
{
    if (!portText.isEmpty() && ComboBox1->findText(portText) >= 0) {
        setPortText(portText); // the main window has it open
    } else {
        setPortText(QStringLiteral("COM1"));
        // Setting the index from code does not emit activated, so ComboBox1Change does not run and
        // the port has to be opened here.
        Connection::OpenPort(QStringLiteral("COM1"), Connection::CurrentBaud, 0);
    }
    // Returns only when the window has closed, so the next line prepares the mode for the next
    // showing.
    exec();
    RadioButton1->setChecked(true);
}

void TForm7::ComboBox1Change()
{
    if (!portText().isEmpty())
        Connection::OpenPort(portText(), Connection::CurrentBaud, 0);
}

bool TForm7::ReadTerm()
{
    return TermUnit::ReadTerm(Edit1->text(), RadioButton2->isChecked());
}

bool TForm7::WriteTerm()
{
    return TermUnit::WriteTerm();
}

void TForm7::StartTerm()
{
    if (portText().isEmpty()) {
        dlg::MessageBox(QStringLiteral("Не выбран порт!"), kMessage, dlg::MB_OK | dlg::MB_ICONINFORMATION);
        return;
    }
    // a line that is no line, or one longer than the frame area, is refused
    if (!ReadTerm()) {
        dlg::MessageBox(QStringLiteral("Некорректные данные!"), kMessage, dlg::MB_OK | dlg::MB_ICONINFORMATION);
        return;
    }
    Button1->setText(kStop);
    Button3->setEnabled(false);
    if (WriteTerm()) {
        // The window's thread sleeps here, and only afterwards does the flag allow Timer1Timer to
        // list answers.
        QThread::msleep(150);
        TermUnit::TermActive = true;
    }
}

void TForm7::Button1Click()
{
    if (Button1->text() == kStart) {
        StartTerm();
        return;
    }
    Button1->setText(kStart);
    TermUnit::TermActive = false;
    Button3->setEnabled(true);
}

void TForm7::Edit1KeyDown()
{
    // Enter in the input line works as a toggle like Button1: it sends when idle and stops when
    // the caption is "Стоп".
    if (Button1->text() == kStart) {
        StartTerm();
        return;
    }
    Button1->setText(kStart);
    TermUnit::TermActive = false;
    Connection::SuspendSerialReader();
    Button3->setEnabled(true); // the modem can be hung up again
}

void TForm7::Timer1Timer()
{
    // Equal counts mean that nothing has arrived beyond what is already listed, so the tick ends
    // without touching the list.
    if (!TermUnit::TermActive || Connection::RecvCount == TermUnit::TermShown)
        return;
    // The mode is read at each tick, so switching between ASCII and Hex affects later answers
    // while the lines already listed keep their form.
    ListBox1->addItems(TermUnit::TakeAnswer(RadioButton2->isChecked()));
    ListBox1->scrollToBottom();
}

void TForm7::Button2Click()
{
    ListBox1->clear();
}

void TForm7::Button3Click()
{
    CloseModem();
}

void TForm7::CloseModem()
{
    if (portText().isEmpty())
        return;
    TermUnit::HangUp([] { dlg::ShowMessage(QStringLiteral("Отключен")); });
}

void TForm7::HangUpAtClose()
{
    // Stopped before the question, since a message box runs its own event loop and the timer would
    // go on ticking behind it.
    Timer1->stop();
    if (portText().isEmpty())
        return;
    if (dlg::MessageBox(QStringLiteral("Оключить сеанс связи по модему?"), kMessage, dlg::MB_YESNO | dlg::MB_ICONQUESTION)
        != dlg::IDYES)
        return;
    TermUnit::HangUp([] { dlg::ShowMessage(QStringLiteral("Отключен")); });
}

void TForm7::FormClose()
{
    // A close through the close box gets here twice, from closeEvent and then from done, which
    // QDialog::closeEvent reaches through reject. The first pass clears the flag, so the second
    // does nothing.
    if (!TermUnit::TermActive)
        return;
    Button1->setText(kStart);
    TermUnit::TermActive = false;
    Connection::SuspendSerialReader();
    Button3->setEnabled(true);
}

void TForm7::closeEvent(QCloseEvent *event)
{
    FormClose();
    QDialog::closeEvent(event);
}

void TForm7::done(int r)
{
    FormClose();
    QDialog::done(r);
}
