#pragma once
#include <QCheckBox>
#include <QList>
#include <QWidget>

class TBitMask;

// One box of the mask; tells the mask about every mouse-up after it toggled.
class TBitMaskBox : public QCheckBox
{
    Q_OBJECT
public:
    explicit TBitMaskBox(TBitMask *mask);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    TBitMask *m_mask;
};

// A row of up to 32 check boxes editing a flag word; the leftmost box is the
// highest bit. A change by mouse counts only after the user confirms it.
class TBitMask : public QWidget
{
    Q_OBJECT
public:
    explicit TBitMask(QWidget *parent = nullptr);

    // 1..32 boxes; any other size has none.
    void SetSize(int n);

    quint32 Value() const;
    void SetValue(quint32 v);

    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool b);

    // One line per bit, lines separated by carriage returns; line k is bit k.
    void SetHint(const QString &hint);
    QString HintLine(int k) const;

    // The box of position i (0 = leftmost), or nullptr.
    QCheckBox *Box(int i) const { return i >= 0 && i < m_boxes.size() ? m_boxes.at(i) : nullptr; }

Q_SIGNALS:
    void OnChange();

private:
    friend class TBitMaskBox;
    void BoxMouseUp();

    int m_size = 0;
    bool m_enabled = true;
    quint32 FConfirmed = 0;
    QString m_hint;
    QList<TBitMaskBox *> m_boxes;
};
