/*
 * Shows a number as a row of check boxes, the highest bit leftmost, and has the user confirm each
 * change made with the mouse. A mouse release on a box leads to BoxMouseUp, which compares the
 * boxes with FConfirmed, the value last set or agreed to, then either keeps the new value and
 * emits OnChange or puts the old one back.
 */
#include "console/BitMask.h"

#include "common/forms/Dialogs.h"

#include <QStringList>

TBitMaskBox::TBitMaskBox(TBitMask *mask)
    : QCheckBox(mask)
    , FMask(mask)
{
}

void TBitMaskBox::mouseReleaseEvent(QMouseEvent *event)
{
    // The base handler toggles the box, so it must run before BoxMouseUp reads the boxes.
    QCheckBox::mouseReleaseEvent(event);
    FMask->BoxMouseUp();
}

TBitMask::TBitMask(QWidget *parent)
    : QWidget(parent)
{
    resize(121, 15);
}

void TBitMask::SetSize(int n)
{
    FSize = n;
    qDeleteAll(FBoxes);
    FBoxes.clear();
    if (n < 1 || n > 32)
        return;
    for (int i = 0; i < n; ++i) {
        auto *box = new TBitMaskBox(this);
        // With n = 8 the leftmost box is Bit7 and the rightmost Bit0.
        box->setObjectName(QStringLiteral("Bit%1").arg(n - 1 - i));
        box->setGeometry(15 * i + 1, 1, 15, 15);
        box->setEnabled(FEnabled);
        if (!FHint.isEmpty())
            box->setToolTip(HintLine(n - 1 - i));
        box->show();
        FBoxes.append(box);
    }
    setFixedSize(15 * n + 1, 17);
}

quint32 TBitMask::Value() const
{
    quint32 v = 0;
    for (int i = 0; i < FBoxes.size(); ++i)
        if (FBoxes.at(i)->isChecked())
            v |= 1u << (FSize - 1 - i);
    return v;
}

void TBitMask::SetValue(quint32 v)
{
    FConfirmed = v;
    for (int i = 0; i < FBoxes.size(); ++i)
        FBoxes.at(i)->setChecked(v & (1u << (FSize - 1 - i)));
}

void TBitMask::SetEnabled(bool b)
{
    FEnabled = b;
    for (TBitMaskBox *box : FBoxes)
        box->setEnabled(b);
}

void TBitMask::SetHint(const QString &hint)
{
    FHint = hint;
    for (int i = 0; i < FBoxes.size(); ++i)
        FBoxes.at(i)->setToolTip(FHint.isEmpty() ? QString() : HintLine(FSize - 1 - i));
}

QString TBitMask::HintLine(int k) const
{
    // Line k of the hint belongs to bit k; bits past the last line share that line.
    QString text = FHint;
    text.remove(QLatin1Char('\n'));
    const QStringList lines = text.split(QLatin1Char('\r'));
    if (k >= 0 && k < lines.size())
        return lines.at(k);
    return lines.last();
}

void TBitMask::BoxMouseUp()
{
    if (!FEnabled)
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
