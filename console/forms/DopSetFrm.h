#pragma once
#include "console/link/KorvexIni.h"

#include <QDialog>
#include <QPointer>

#include <optional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TLinkPort;

// "Дополнительные настройки": the console-wide settings of section COMMON (and
// Users/Extended). Read when the window is created, written when it closes and when
// it is destroyed; a write that fails is reported ("Не удалось сохранить настройки в
// файл" with the file and the cause), once for the same values. Every change of a
// control reaches ConsoleState, where the others read the values.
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
    // Writes the settings now (done when the window closes and when it is
    // destroyed); false with the cause in *why when the file cannot be written.
    bool WriteSettings(QString *why = nullptr);

public Q_SLOTS:
    void PeriodEdtChange();
    void PriorityEdtChange();
    void ExtChkClick();
    void BitBtn1Click();

protected:
    void FormCreate();
    void FormDestroy();
    void done(int result) override;   // OK, the close box and Esc: the window closes

private:
    void valuesChanged();   // the controls' values to ConsoleState
    // WriteSettings, and a message box with the cause when it fails, unless the
    // same values failed and were reported before.
    bool saveSettings();

    struct TStored
    {
        KorvexIni::TCommonSettings values;
        bool extended = false;
        bool operator==(const TStored &other) const;
    };
    std::optional<TStored> m_reported;   // values whose failed write the user was told of

    QPointer<TLinkPort> m_link;
};

extern TDopSetForm *DopSetForm;
