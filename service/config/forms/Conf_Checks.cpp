// The checks a configuration passes before it is accepted: the editor's boxes parsed
// into the model, references to transducers the lists no longer show, the
// configuration without any formula, and the standard page's answers.
#include "service/config/forms/Conf.h"

#include "common/forms/Dialogs.h"
#include "common/SysUtils.h"
#include "service/config/Conf_Formulas.h"
#include "service/config/Conf_Image.h"
#include "service/config/forms/Conf_PageQ.h"
#include "service/config/forms/Conf_Pages.h"
#include "service/config/forms/Conf_Stand.h"

#include <QLineEdit>

#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>

using namespace Conf;

namespace {

// Builds the refusal text for one named field, with the name in quotes: a name of "Px" ends the
// message with "Px" between double quotes.
QString inputError(const QString &name)
{
    return QStringLiteral("Ошибка ввода \"") + name + QLatin1Char('"');
}

// A float box: the value goes back into the model only when the user changed the
// text, so values nobody touched keep every bit.
bool readFloat(const TEdits &box, float &field, const QString &message)
{
    // An untouched box succeeds without being parsed, so the shown, possibly rounded text never
    // replaces the model's value.
    if (!box.Changed())
        return true;
    double v = 0;
    // The range test applies to finite values only. 1e39 parses as a double but lies above FLT_MAX
    // (about 3.4e38), and converting it to float would be undefined, so it is refused before the
    // cast.
    if (!common::TryStrToFloat(box.Text(), v) || (std::isfinite(v) && std::fabs(v) > FLT_MAX)) {
        dlg::ShowMessage(message);
        return false;
    }
    field = float(v);
    return true;
}

// A decimal integer (sign allowed) within lo..hi.
bool parseInt(const QString &text, qint64 lo, qint64 hi, qint64 &value)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        // A sign counts only in first place and only when something follows it: "-5" passes, while
        // "-" and "5-" are refused.
        const bool sign = i == 0 && (c == QLatin1Char('-') || c == QLatin1Char('+')) && t.size() > 1;
        if (!sign && (c < QLatin1Char('0') || c > QLatin1Char('9')))
            return false;
    }
    bool ok = false;
    // ok turns false when the digits do not fit 64 bits, so a very long number is refused instead
    // of wrapping. value is written only on success.
    const qint64 v = t.toLongLong(&ok, 10);
    if (!ok || v < lo || v > hi)
        return false;
    value = v;
    return true;
}

// An integer box: refused when it holds no number or one its field cannot hold.
template<class T>
bool readInt(const TEdits &box, T &field, const QString &name)
{
    qint64 v = 0;
    // Unlike readFloat, this parses the box even when nobody touched it, so an empty box always
    // refuses. The bounds come from the field's type: a quint8 field takes 0 to 255 and refuses
    // 256.
    if (!parseInt(box.Text(), std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), v)) {
        dlg::ShowMessage(inputError(name));
        return false;
    }
    field = T(v);
    return true;
}

// The three integer boxes of one limit (t1..t3 or P1..P3), each named by pattern
// with its number ("t%1min"); the first refused one ends the reading.
template<class Boxes, class Fields>
bool readInts(const Boxes &boxes, Fields &fields, const QString &pattern)
{
    // k = 0 with "t%1min" names the box "t1min". Boxes read before the refused one have already
    // stored their values.
    for (int k = 0; k < 3; ++k)
        if (!readInt(*boxes[k], fields[k], pattern.arg(k + 1)))
            return false;
    return true;
}

// Writes the float's bit pattern low byte first, whatever the byte order of the host. 1.0 is
// 0x3F800000, so the image receives 00 00 80 3F from offset upwards.
void putFloat(TConfImage &im, int offset, float v)
{
    const quint32 bits = std::bit_cast<quint32>(v);
    for (int i = 0; i < 4; ++i)
        im[offset + i] = quint8(bits >> (8 * i));
}

} // namespace

// Reads the boxes in a fixed order and stops at the first refused one, whose message has then been
// shown. Nothing is rolled back: after false the model may hold some new values and some old ones.
// A repeated call reads the changed boxes again, because the remembered texts are not updated
// here.
bool TConfig::Check_Conf()
{
    TPageConfComPar &com = *PageConfComPar;
    if (!readFloat(*com.Ro, Conf::Ro, QStringLiteral("Ошибка ввода Ro")))
        return false;

    // The print adapter's address: six decimal digits in the three packed-BCD bytes.
    if (com.PrintAdapterText->Changed()) {
        qint64 n = 0;
        if (!parseInt(com.PrintAdapterText->Text(), 0, 999999, n)) {
            dlg::ShowMessage(inputError(QStringLiteral("Адрес адаптера печати")));
            return false;
        }
        // The text is kept as typed, while the bytes below come from the parsed number, so leading
        // zeros survive only in the text.
        Conf::PrintAdapterText = com.PrintAdapterText->Text();
        // The lowest pair of digits goes into the first byte: 123456 gives 0x56, 0x34, 0x12. For
        // 56 the sum is 5 * 16 + 6 = 0x56. The limit of 999999 makes three bytes enough.
        for (int i = 0; i < 3; ++i) {
            PrintAdapter[i] = quint8((n % 100) / 10 * 16 + n % 10);
            n /= 100;
        }
    }

    for (auto &cont : PageConfQ->Cont) {
        TCont &c = *cont;
        TConfQ &q = c.Q;
        // A channel without a formula is skipped whole, so leftovers in its boxes can neither
        // block the check nor reach the model.
        if (q.FormulaNo == 0)
            continue;
        // Codes are compared with their padding to four characters, hence the blank in "1-8 ".
        // group affects only the names shown in messages; the same fields are filled for each
        // group.
        const QString code = c.CodeText();
        const bool is1_8 = code == QLatin1String("1-8 ");
        const bool is1_16 = code == QLatin1String("1-16");
        const int group = (code == QLatin1String("4-2 ") || code == QLatin1String("4-3 ") || code == QLatin1String("4-6 ")) ? 0
                          : (is1_8 || is1_16)                                                                            ? 1
                                                                                                                         : 2;
        if (is1_8) {
            if (!readFloat(*c.D, q.D, inputError(QStringLiteral("D"))))
                return false;
            if (!readFloat(*c.G0, q.G0, inputError(QStringLiteral("G0"))))
                return false;
        }
        // The row is the limit's number k and the column is group. With code "1-16" and k = 1 a
        // refusal names "Gmax" for the upper box and "Gmin" for the lower one.
        const QString upperNames[3][3] = {
            {QStringLiteral("G1mx"), QStringLiteral("Gдв"), QStringLiteral("G1дв1")},
            {QStringLiteral("G2mx"), QStringLiteral("Gmax"), QStringLiteral("G2дв")},
            {QStringLiteral("G3дв"), q.CalcA == 1 ? QStringLiteral("Alpha") : QStringLiteral("xeff"), QStringLiteral("G3дв")}};
        const QString lowerNames[3][3] = {{QStringLiteral("Ки1"), QStringLiteral("Gдн"), QStringLiteral("G1дн")},
                                          {QStringLiteral("Ки2"), QStringLiteral("Gmin"), QStringLiteral("G2дн")},
                                          {QStringLiteral("G3дн"), QStringLiteral("d"), QStringLiteral("G3дн")}};
        for (int k = 0; k < 3; ++k) {
            // An undefined limit keeps both of its model values, and its boxes are not looked at.
            if (c.GUndefined(k))
                continue;
            if (!readFloat(*c.GUpper[k], q.GUpper[k], inputError(upperNames[k][group])))
                return false;
            if (!readFloat(*c.GLower[k], q.GLower[k], inputError(lowerNames[k][group])))
                return false;
        }

        // For all other codes the YCoef, HCoef and MxA fields keep what the model already holds.
        if (is1_8 || is1_16) {
            for (int n = 0; n < 3; ++n) {
                const QString name = (is1_8 ? QStringLiteral("Y") : QStringLiteral("D")) + QString::number(n + 1);
                if (!readFloat(*c.YCoef[n], q.YCoef[n], inputError(name)))
                    return false;
            }
            for (int n = 0; n < 3; ++n) {
                if (!readFloat(*c.HCoef[n], q.HCoef[n], inputError(QStringLiteral("h%1").arg(n + 1))))
                    return false;
            }
            const char *names1_8[3] = {"MxA", "Inc", "Tbeg"};
            for (int n = 0; n < 3; ++n) {
                const QString message = is1_16 ? inputError(QStringLiteral("MxA%1").arg(n + 1))
                                               : QStringLiteral("Ошибка ввода \"") + QLatin1String(names1_8[n]);
                if (!readFloat(*c.MxA[n], q.MxA[n], message))
                    return false;
            }
        }

        // The || chain ends at the first refused group, so a single message appears. As integer
        // boxes are parsed even when unchanged, all twelve temperature boxes of a channel with a
        // formula must hold a number.
        if (!readInts(c.TMin, q.TMin, QStringLiteral("t%1min")) || !readInts(c.TMax, q.TMax, QStringLiteral("t%1max"))
            || !readInts(c.TLow, q.TLow, QStringLiteral("t%1dn")) || !readInts(c.THigh, q.THigh, QStringLiteral("t%1dv")))
            return false;
        if (!readInt(*c.DtMin, q.DtMin, QStringLiteral("dtmin")) || !readInt(*c.DtLow, q.DtLow, QStringLiteral("dtdn"))
            || !readInt(*c.TxValue, q.TxValue, QStringLiteral("tx")))
            return false;
        if (!readInts(c.PMin, q.PMin, QStringLiteral("P%1min")) || !readInts(c.PMax, q.PMax, QStringLiteral("P%1max"))
            || !readInts(c.PLow, q.PLow, QStringLiteral("P%1dn")) || !readInts(c.PHigh, q.PHigh, QStringLiteral("P%1dv")))
            return false;
        if (!readInt(*c.PxValue, q.PxValue, QStringLiteral("Px")))
            return false;
    }

    // Pressure polynomials go straight into the image; an empty box is "not set".
    const QString polyError = QStringLiteral("Ошибка ввода коэффициента полинома");
    for (int t = 0; t < 4; ++t) {
        for (int c = 0; c < 3; ++c) {
            const TEdits &box = *com.Poly[t][c];
            // Four polynomials of three 4-byte coefficients lie in a row from byte 80. t = 2, c =
            // 1 gives 80 + 24 + 4 = 108, and the last coefficient ends at byte 127.
            const int offset = 80 + 12 * t + 4 * c;
            if (!box.Changed()) {
                // An untouched coefficient is still written, from the model and not from its text,
                // so the image follows the model bit for bit.
                putFloat(ConfImage, offset, PressurePoly[t][c]);
            } else if (box.Text().isEmpty()) {
                // Four 0xFF bytes form a NaN when read as a float, so no ordinary coefficient can
                // be mistaken for the "not set" mark.
                for (int i = 0; i < 4; ++i)
                    ConfImage[offset + i] = 0xFF;
            } else {
                if (!readFloat(box, PressurePoly[t][c], polyError))
                    return false;
                putFloat(ConfImage, offset, PressurePoly[t][c]);
            }
        }
    }
    return true;
}

// Returns true when a list that ought to show a transducer shows none. TComboBoxs::Select leaves a
// list blank for an index past its items, and ShowsText then returns false. The method only
// reports; it alters neither the model nor the lists.
bool TConfig::Check_LUF_Change()
{
    bool changed = false;
    for (auto &cont : PageConfQ->Cont) {
        const TCont &c = *cont;
        if (c.Q.FormulaNo == 0 || c.ParamSetIndex() < 0)
            continue;
        const bool is1_8 = c.CodeText() == QLatin1String("1-8 ");
        for (int n = 0; n < 3; ++n) {
            // Code 1-8 is exempt for the G rows only; its T and P rows are still tested below.
            if (c.GRowExists(n) && !c.GSource[n]->ShowsText() && !is1_8)
                changed = true;
        }
        for (int n = 0; n < 4; ++n) {
            if (c.TRowExists(n) && !c.TSource[n]->ShowsText())
                changed = true;
        }
        for (int n = 0; n < 3; ++n) {
            if (c.PRowExists(n) && !c.PSource[n]->ShowsText())
                changed = true;
        }
    }
    // A TaSource below 1 is not tested, so a blank list is accepted for it.
    if (TaSource >= 1 && !PageConfComPar->TaSource->ShowsText())
        changed = true;
    return changed;
}

// True means that at least one channel has a real formula, false that the configuration is empty.
// The bounds test has to come before the catalogue lookup: 0, a number past the catalogue and an
// entry with the text "-" all count as no formula.
bool TConfig::CheckFormEmpty()
{
    for (const auto &c : PageConfQ->Cont) {
        const int f = c->Q.FormulaNo;
        if (f > 0 && f < int(FormulaCatalog.size()) && FormulaCatalog[f].Text != QLatin1String("-"))
            return true;
    }
    return false;
}

// ---- the standard page's check and its channel block ----

bool TConfig::CheckConf()
{
    if (!PageConfStand->FormulaChosen) {
        dlg::ShowMessage(QStringLiteral("Выберите формулу"));
        return false;
    }
    // The boxes are read on every pass, so values changed while the channels are
    // reviewed are the ones that count.
    if (!PageConfStand->Check())
        return false;
    // Acceptance takes two passes. While TPShown is not set, valid answers only open the channel
    // block and the result is false with no message from here; a later pass with TPShown set
    // returns true. A caller must not take every false for a refused input.
    if (PageConfStand->TPShown)
        return true;
    InputTP_On();
    return false;
}

void TConfig::InputTP_On()
{
    PageConfStand->ShowTP();
}

void TConfig::InputTP_Off()
{
    PageConfStand->HideTP();
}
