#pragma once
#include <QDialog>

class QComboBox;
class QPushButton;
class QTimer;
class TQX7Panel;

// "Изменить модель": reads the QX-7's model byte, offers the models and writes the
// chosen one. It only sets the QX-7 panel's pending operation; the panel's poll
// step does the exchange.
class TModelForm : public QDialog
{
    Q_OBJECT
public:
    explicit TModelForm(TQX7Panel *panel, QWidget *parent = nullptr);

    QComboBox *ComboBox1 = nullptr;   // QX-7 calculators
    QComboBox *ComboBox2 = nullptr;   // DR-7 flow meters, hidden
    QPushButton *BitBtn1 = nullptr;   // "Установить"
    QPushButton *BitBtn2 = nullptr;   // "Закрыть"
    QTimer *Timer1 = nullptr;         // 100 ms after showing: read the model byte

    // Shows the dialog modal to the application without a loop of its own: the
    // handler that opens it returns at once, so a poll step under way (the menu is
    // often chosen while one waits for an answer) goes on and serves the dialog.
    void ShowModal();

public Q_SLOTS:
    // The panel's lists and "Установить" to the controls.
    void Refresh();
    void Timer1Timer();
    void BitBtn1Click();
    void BitBtn2Click();
    // The title bar's close box and Esc.
    void reject() override;

protected:
    void FormShow();
    void showEvent(QShowEvent *event) override;

private:
    TQX7Panel *m_panel;
    int m_timerTag = 0;   // Timer1.Tag
    bool m_setting = false;
    bool m_picked = false;   // the user chose a model in this opening
};

extern TModelForm *ModelForm;
