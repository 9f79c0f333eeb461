#pragma once
#include "console/link/KorvexIni.h"

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TLinkPort;

// "Дополнительные настройки": the console-wide settings of section COMMON (and
// Users/Extended). Read when the window is created, written when it is destroyed;
// every change of a control reaches ConsoleState, where the others read the values.
class TDopSetForm : public QDialog
{
    Q_OBJECT
public:
    explicit TDopSetForm(QWidget *parent = nullptr);
    ~TDopSetForm() override;

    QSpinBox *RepratsEdt = nullptr;       // attempts per transaction, 0..10
    QSpinBox *PeriodEdt = nullptr;        // poll period, 10..100000 ms
    QSpinBox *LastByteTimeEdt = nullptr;  // wait for the next piece, 1..1500 ms
    QLineEdit *edtInitModemStr = nullptr;
    QCheckBox *CheckBox1 = nullptr;       // autoread
    QCheckBox *CheckBox2 = nullptr;       // autoident (stored only)
    QCheckBox *chkDebug = nullptr;        // debug (stored only)
    QSpinBox *PriorityEdt = nullptr;      // poll thread priority, 0..5
    QCheckBox *RequestExtVerChk = nullptr;
    QCheckBox *ExtChk = nullptr;          // extended mode
    QPushButton *BitBtn1 = nullptr;       // OK

    // The link whose poll thread takes a new period and priority at once (the
    // connection window's, which is created after this window).
    void SetLink(TLinkPort *link) { m_link = link; }

    // The values the controls hold.
    KorvexIni::TCommonSettings Values() const;
    // Writes the settings now (also done when the window is destroyed); false
    // when the file cannot be written.
    bool WriteSettings();

public Q_SLOTS:
    void PeriodEdtChange();
    void PriorityEdtChange();
    void ExtChkClick();
    void BitBtn1Click();

protected:
    void FormCreate();
    void FormDestroy();

private:
    void valuesChanged();   // the controls' values to ConsoleState

    QPointer<TLinkPort> m_link;
};

extern TDopSetForm *DopSetForm;
