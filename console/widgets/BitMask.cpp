/*
 * Shows a flag word as a row of check boxes and lets a mouse change count only after a
 * confirmation. The boxes hold the shown bits, FConfirmed the last agreed ones. A mouse release on
 * a box compares the two: a yes stores the shown bits and emits OnChange, another answer sets the
 * boxes back from FConfirmed.
 */
#include "console/widgets/BitMask.h"

#include "common/forms/Dialogs.h"

#include <QStringList>

TBitMaskBox::TBitMaskBox(TBitMask *mask)
    : QCheckBox(mask)
    , m_mask(mask)
{
}

void TBitMaskBox::mouseReleaseEvent(QMouseEvent *event)
{
    QCheckBox::mouseReleaseEvent(event);
    m_mask->BoxMouseUp();
}

TBitMask::TBitMask(QWidget *parent)
    : QWidget(parent)
{
    resize(121, 15);
}

void TBitMask::SetSize(int n)
{
    m_size = n;
    // The new boxes start unchecked, so the value has to be set again after the size.
    qDeleteAll(m_boxes);
    m_boxes.clear();
    if (n < 1 || n > 32)
        return;
    for (int i = 0; i < n; ++i) {
        auto *box = new TBitMaskBox(this);
        box->setObjectName(QStringLiteral("Bit%1").arg(n - 1 - i));
        box->setGeometry(15 * i + 1, 1, 15, 15);
        box->setEnabled(m_enabled);
        if (!m_hint.isEmpty())
            box->setToolTip(HintLine(n - 1 - i));
        box->show();
        m_boxes.append(box);
    }
    setFixedSize(15 * n + 1, 17);
}

quint32 TBitMask::Value() const
{
    quint32 v = 0;
    // Box i carries bit m_size - 1 - i: with 8 boxes, box 0 adds 128 and box 7 adds 1.
    for (int i = 0; i < m_boxes.size(); ++i)
        if (m_boxes.at(i)->isChecked())
            v |= 1u << (m_size - 1 - i);
    return v;
}

void TBitMask::SetValue(quint32 v)
{
    FConfirmed = v;
    for (int i = 0; i < m_boxes.size(); ++i)
        m_boxes.at(i)->setChecked(v & (1u << (m_size - 1 - i)));
}

void TBitMask::SetEnabled(bool b)
{
    m_enabled = b;
    for (TBitMaskBox *box : m_boxes)
        box->setEnabled(b);
}

void TBitMask::SetHint(const QString &hint)
{
    m_hint = hint;
    for (int i = 0; i < m_boxes.size(); ++i)
        m_boxes.at(i)->setToolTip(m_hint.isEmpty() ? QString() : HintLine(m_size - 1 - i));
}

QString TBitMask::HintLine(int k) const
{
    QString text = m_hint;
    // Dropping line feeds first lets text with CR LF breaks split at the carriage returns alone.
    text.remove(QLatin1Char('\n'));
    const QStringList lines = text.split(QLatin1Char('\r'));
    if (k >= 0 && k < lines.size())
        return lines.at(k);
    // Bits beyond the last line share that line; split gives at least one entry, so last() has
    // something to return.
    return lines.last();
}

void TBitMask::BoxMouseUp()
{
    if (!m_enabled)
        return;
    const quint32 shown = Value();
    if (shown == FConfirmed)
        return;
    const int answer = dlg::MessageDlg(QStringLiteral("Вы хотите изменить значение параметра?"),
                                       dlg::mtConfirmation, dlg::mbYes | dlg::mbNo, window());
    if (answer == dlg::mrYes) {
        FConfirmed = shown;
        Q_EMIT OnChange();
    } else {
        SetValue(FConfirmed);
    }
}
