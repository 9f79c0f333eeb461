#pragma once
// A number edit of the measurement run (Getalon_Edt, Vetalon_Edt, V_edt, Pogr_Edt):
// it keeps its value at full precision and shows it in its display format
// ("0.0000 м3/ч") while it has no focus. Changed is its OnChange: raised by a user's
// typing and by the program's SetValue and Clear alike, so a handler that sets
// another edit blocks that edit's signals meanwhile.
#include <QLineEdit>

class TRunEdit : public QLineEdit
{
    Q_OBJECT
public:
    // unit: the display format's tail after the number (" м3/ч", " %").
    TRunEdit(const QString &unit, QWidget *parent);

    double Value() const { return m_value; }
    bool IsEmpty() const { return m_empty; }
    void SetValue(double v);
    void Clear();
    // The text the edit shows without the focus.
    QString DisplayText() const;

Q_SIGNALS:
    void Changed();

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void typed(const QString &text);
    void showValue();

    QString m_unit;
    double m_value = 0;
    bool m_empty = false;
};
