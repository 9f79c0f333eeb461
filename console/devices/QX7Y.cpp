/*
 * Holds the state of one calculator and passes it between the settings window and whoever runs the
 * exchange with the meter. A request raised in the window sets ReadIndex or WriteIndex and then
 * calls OnReadWrite; SetIO_Ok ends the exchange, clears both indices and refreshes the window. The
 * calibration arrays are kept in the model, while the parameters, FLAG_P, state word 1 and the
 * computed table live in the window's controls and read as neutral values when none is attached.
 * The model does not own m_window, so a window has to be detached before it is destroyed.
 */
#include "console/devices/QX7Y.h"

#include "common/SysUtils.h"
#include "console/devices/QX7SettingsView.h"

#include <QStringList>

namespace QX7Y {

QChar DisplayCodeTable(quint8 code)
{
    // Built once, on the first call. The position in the string is the code itself, so an
    // insertion shifts every later code: 0 to 9 are the digits, 10 is the blank, 11 is А, 43 is D,
    // 64 is G and 75 is а.
    static const QString table = [] {
        QString t;
        for (char c = '0'; c <= '9'; ++c)
            t += QLatin1Char(c);
        t += QLatin1Char(' ');
        t += QStringLiteral("АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ");
        t += QStringLiteral("DF!%{)*+,-./:;<=>?NS«");
        t += QStringLiteral("GIJLRUVWYZQ");
        t += QStringLiteral("абвгдеёжзийклмнопрстуфхцчшщъыьэюя");
        t += QStringLiteral("bdfghijklmnqrstuvwz");
        t += QChar(0x0452);   // byte 0x90 of code page 1251
        return t;
    }();
    return code < table.size() ? table.at(code) : QLatin1Char(' ');
}

const QStringList &StateWord1Captions()
{
    static const QStringList c = {
        QStringLiteral("ДПТ(1-пустая 0-полная)"), QStringLiteral("ДПТ'(1-пустая 0-полная)"),
        QStringLiteral("флаг пустой трубы QX-7"), QStringLiteral("флаг пустой трубы ЛУФ"),
        QStringLiteral("-G1min < G1 < G1min"), QStringLiteral("-G2min < G2 < G2min"),
        QStringLiteral("G1 < -G1min"), QStringLiteral("G2 < -G2min"),
        QStringLiteral("I кат. G1 < допуска"), QStringLiteral("I кат. G1 > допуска"),
        QStringLiteral("U кан. G1 > допуска"), QStringLiteral("Дат.темп. QX7 ???"),
        QStringLiteral("I кат. G2 < допуска"), QStringLiteral("I кат. G2 > допуска"),
        QStringLiteral("U кан. G2 > допуска"), QStringLiteral("Дат.темп. ЛУФ ???"),
        QStringLiteral("Шунтирование электродов")};
    return c;
}

const QStringList &StateWord2Captions()
{
    // The position of a caption is its bit number: entries 0 and 1 are the two locks, 6 and 17 the
    // pair from which SetStateWord2 derives the summation state.
    static const QStringList c = {
        QStringLiteral("запрет наладки (внутр. )"), QStringLiteral("запрет наладки (платф.)"),
        QStringLiteral("режим останова счета"), QStringLiteral("счет остановлен при ошибках"),
        QStringLiteral("пропуск начальных измерений"), QStringLiteral("нет связи QX-7 с ЛУФ"),
        QStringLiteral("старт SS разрешен"), QStringLiteral("программное значение tхол.воды"),
        QStringLiteral("обрыв в цепи Р1 QX-7"), QStringLiteral("обрыв в цепи Р2 QX-7"),
        QStringLiteral("обрыв в цепи Р2 ЛУФ"), QStringLiteral("обрыв в цепи Р3 ЛУФ"),
        QStringLiteral("ошибки чтения EEPROM"), QStringLiteral("ошибки записи EEPROM"),
        QStringLiteral("ошибки чтения RTС"), QStringLiteral("ошибки записи RT"),
        QStringLiteral("расход по полиному"), QStringLiteral("идет накопление по SS"),
        QStringLiteral("отображение системы единиц"), QStringLiteral("единица архивации \"масса\""),
        QStringLiteral("Плохое ОЗУ процессора"), QStringLiteral("датч.темп. (1,3851)"),
        QStringLiteral("расход без осреднения"), QStringLiteral("не совпала контр. сумма ПЗУ - "),
        QStringLiteral("связь с модулем LON"), QStringLiteral("работа с погружным ПР"),
        QStringLiteral("расч. поправки alfa для погружн. ПР"), QStringLiteral("останов интегр. синхронный"),
        QStringLiteral("QX-7-5 tгвс=t1"), QStringLiteral("счет реверса в однопоточном"),
        QStringLiteral("работа с паровым ПР САГ"), QStringLiteral("отрицательный  тепловой поток")};
    return c;
}

} // namespace QX7Y

using namespace QX7Y;

namespace {

QString fmt(const char *pattern, double v)
{
    return common::Format(QString::fromLatin1(pattern), {v});
}

} // namespace

TQX7Y::TQX7Y()
{
    // construction of the unit: caption empty, panel 70 x 55, heights 55 / 90
    SetCaption(QString());
    SetUnitWidth(70);
    SetUnitHeight(55);
    SetHeightMin(55);
    SetHeightMax(90);
    SetWithScroll(false);
    m_indexOfTable = 1;
    m_countOfTable = 14;
    Active = true;
    SetCaption(QStringLiteral("QX-7"));
    m_compatible = true;
}

TQX7Y::~TQX7Y()
{
    // The handlers installed in the window capture this, so they must be gone before the model is;
    // the window therefore has to be alive here or already detached.
    AttachSettingsWindow(nullptr);
}

void TQX7Y::AttachSettingsWindow(TQX7SettingsView *window)
{
    // The previous window lets go first, also when the same one is attached again, so no handler
    // of this model stays behind in a window it no longer serves.
    if (m_window) {
        m_window->OnReadRequest = nullptr;
        m_window->OnWriteRequest = nullptr;
        m_window->OnWriteParameter = nullptr;
        m_window->SetModel(nullptr);
    }
    m_window = window;
    if (!m_window)
        return;
    m_window->SetModel(this);
    m_window->SetSaveFolder(QString());   // the model names no folder of its own
    m_window->SetShown(false);
    m_window->OnReadRequest = [this](TQX7SettingsView *s) { DoReadRequest(s); };
    m_window->OnWriteRequest = [this](TQX7SettingsView *s) { DoWriteRequest(s); };
    SetT_Count(8);
    m_window->OnWriteParameter = [this](TQX7SettingsView *s) { DoWriteParameter(s); };
}

void TQX7Y::ShowSettings()
{
    if (!m_window)
        return;
    if (!gridHoldsMorePoints())
        ShowTables();
    m_window->SetShown(true);
}

bool TQX7Y::gridHoldsMorePoints() const
{
    return m_window && m_window->PointCount() > m_countOfTable;
}

// Sends the arrays through the grid and back: the grid sorts its rows, and the read-back gives Gi
// and Ge the same order. The values return as parsed text, so they carry the precision of the
// formats used here. Entries from m_countOfTable on are left alone.
void TQX7Y::ShowTables()
{
    if (!m_window)
        return;
    m_window->SetPointCount(m_countOfTable);
    const bool shs = SHS_Active();
    for (int i = 0; i < m_countOfTable; ++i) {
        const size_t k = size_t(i);
        m_window->SetCalibrCell(1, i + 1, fmt(m_compatible ? "%9.7e" : "%8.8f", double(Gi[k])));
        m_window->SetCalibrCell(2, i + 1, fmt("%17.10f", double(Ge[k])));
        if (shs)
            m_window->SetCalibrCell(3, i + 1, fmt("%17.10f", double(Shs[k])));
    }
    m_window->SortCalibr();
    for (int i = 0; i < m_countOfTable; ++i) {
        const size_t k = size_t(i);
        Gi[k] = StrToFloatSafe(m_window->CalibrCell(1, i + 1));
        Ge[k] = StrToFloatSafe(m_window->CalibrCell(2, i + 1));
        if (shs)
            Shs[k] = StrToFloatSafe(m_window->CalibrCell(3, i + 1));
    }
}

void TQX7Y::changed()
{
    if (OnChangeState)
        OnChangeState(this);
}

void TQX7Y::SetOutlay(float v)
{
    if (v == m_outlay)
        return;
    m_outlay = v;
    changed();
    if (OnChange)
        OnChange(this, 0.0f, m_outlay);   // no reading gives the model a volume
}

void TQX7Y::SetIndexOfTable(int i)
{
    // Clamped to 0..24, which lets the value accessors index the arrays without a check of their
    // own.
    m_indexOfTable = qBound(0, i, TableSize - 1);
}

void TQX7Y::SetCountOfTable(int n)
{
    // A count outside 2..15 leaves the table's count as it was, yet the shadow count takes it
    // unchecked while HardLoading is set: 20 changes only ShadowCount.
    if (n >= MinCount && n <= MaxCount)
        m_countOfTable = n;
    if (HardLoading)
        ShadowCount = n;
}

void TQX7Y::SetCurValue(float v)
{
    Gi[size_t(m_indexOfTable)] = v;
    if (HardLoading)
        ShadowGi[size_t(m_indexOfTable)] = v;
}

void TQX7Y::SetAbsValue(float v)
{
    Ge[size_t(m_indexOfTable)] = v;
    if (HardLoading)
        ShadowGe[size_t(m_indexOfTable)] = v;
}

void TQX7Y::SetShsValue(float v)
{
    Shs[size_t(m_indexOfTable)] = v;
    if (HardLoading)
        ShadowShs[size_t(m_indexOfTable)] = v;
}

void TQX7Y::SetDisplay(const QByteArray &codes)
{
    for (int i = 0; i < DisplaySize; ++i) {
        // 10 is the blank in DisplayCodeTable; a short answer is filled up with it, so a previous
        // longer text leaves nothing behind.
        const quint8 c = i < codes.size() ? quint8(codes.at(i)) : 10;
        DisplayCodes[size_t(i)] = c < 0x7F ? c : 10;
    }
    changed();
    const QString text = Display();
    if (OnChangeDisplay)
        OnChangeDisplay(this, text);
    DisplayEditText = text;
}

QString TQX7Y::Display() const
{
    QString s;
    for (quint8 c : DisplayCodes)
        s += DisplayCodeTable(c);
    return s;
}

void TQX7Y::SetVersion(const QString &v)
{
    m_version = v.left(255);
    changed();
}

void TQX7Y::SetSummation(TQX7YSummation s)
{
    m_summation = s;
    changed();
}

void TQX7Y::SetQX7YCompatible(bool b)
{
    m_compatible = b;
    if (!m_window)
        return;
    m_window->SetCompatibleFormats(b);
    m_window->SetPanelStateVisible(b);
    m_window->SetPanelParamVisible(b);
    SetWithScroll(b);
}

void TQX7Y::SetNetAddr(int n)
{
    if (n != m_netAddr) {
        m_netAddr = n;
        SetWithScroll(n > 0);
        if (m_window)
            m_window->SetSaveFileName(NetAddrText());
    }
    if (OnChangeNetAddr)
        OnChangeNetAddr(this);
}

QString TQX7Y::NetAddrText() const
{
    // The unsigned cast gives a negative number its 32-bit pattern: 255 becomes FF and -1 becomes
    // FFFFFFFF.
    return QString::number(quint32(m_netAddr), 16).toUpper();
}

void TQX7Y::SetLocked(bool on)
{
    m_locked = on;
    if (m_window)
        m_window->UpdateWriteButton();
}

void TQX7Y::SetLockedPlatforma(bool on)
{
    m_lockedPlatforma = on;
    if (!m_window)
        return;
    m_window->UpdateWriteButton();
    m_window->SetFlagMasksEnabled(!on);
}

void TQX7Y::SetCalcMode(int i)
{
    if (m_window)
        m_window->SetCalcModeIndex(i);
}

void TQX7Y::SetCurMode(int i)
{
    if (m_window && m_window->CurModeIndex() != i)
        m_window->SetCurModeIndex(i);
}

quint32 TQX7Y::StateWord1() const
{
    return m_window ? m_window->StateWord1Mask() & 0x1FFFFu : 0;
}

void TQX7Y::SetStateWord1(quint32 v)
{
    if (m_window)
        m_window->SetStateWord1Mask(v & 0x1FFFFu);
}

// Bit 6 decides first, then bit 17: 0x40 gives ksReady, 0x20040 gives ksSummation, and 0x20000
// alone gives ksNone. The summation state follows only with a window attached, the two locks from
// bits 0 and 1 in either case.
void TQX7Y::SetStateWord2(quint32 v)
{
    if (m_window) {
        m_window->SetStateWord2Mask(v);
        SetSummation(!(v & 0x40u) ? ksNone : (v & 0x20000u) ? ksSummation : ksReady);
    }
    SetLocked(v & 0x1u);
    SetLockedPlatforma(v & 0x2u);
}

void TQX7Y::SetEEPR_Index(int n)
{
    m_eeprIndex = n;
    if (m_window && m_window->IsShown())
        m_window->SetGaugeProgress(n);
}

double TQX7Y::EEPR_Value() const
{
    if (!m_window)
        return 0;
    double v = 0;
    TryStrictFloat(m_window->GetParameterText(m_eeprIndex), v);
    return v;
}

void TQX7Y::SetEEPR_Value(double v)
{
    if (m_window)
        m_window->SetParameterValue(m_eeprIndex, v);
}

quint8 TQX7Y::FLAG_P() const
{
    return m_window ? m_window->FlagsPValue() : 0;
}

void TQX7Y::SetFLAG_P(quint8 v)
{
    if (!m_window)
        return;
    m_window->SetFlagsPValue(v);
    m_window->UpdateShsColumns();
}

bool TQX7Y::SHS_Active() const
{
    return FLAG_P() & 0x80u;
}

void TQX7Y::SetSHS_Active(bool on)
{
    if (!m_window)
        return;
    const quint8 v = m_window->FlagsPValue();
    // Only bit 7 changes: 0x05 becomes 0x85 when switched on and 0x05 again when switched off.
    m_window->SetFlagsPValue(on ? quint8(v | 0x80u) : quint8(v & 0x7Fu));
    m_window->UpdateShsColumns();
}

// ---- computed table

int TQX7Y::T_Count() const
{
    return m_window ? m_window->ResultRowCount() - 1 : 1;
}

void TQX7Y::SetT_Count(int n)
{
    if (m_window)
        m_window->SetResultRowCount(qMax(n + 1, 2));
}

int TQX7Y::T_Index() const
{
    // FT_Index is 0 until the first accepted SetT_Index; 1 stands in for it so that the header row
    // is never addressed.
    return FT_Index > 0 ? FT_Index : 1;
}

// Refuses 0, negatives and, in compatible mode, points above 14, keeping the old index. A point
// beyond the end grows the grid by one row more than it needs: with 8 points, index 9 calls
// SetT_Count(10).
void TQX7Y::SetT_Index(int n)
{
    if ((m_compatible && n > CompatibleMaxPoint) || n <= 0)
        return;
    FT_Index = n;
    if (T_Count() < n)
        SetT_Count(n + 1);
}

namespace {

float strictCell(const TQX7SettingsView *w, int col, int row)
{
    if (!w)
        return 0;
    double v = 0;
    TryStrictFloat(w->ResultCell(col, row), v);
    return float(v);
}

} // namespace

float TQX7Y::T_Gi() const
{
    return strictCell(m_window, 1, T_Index());
}

float TQX7Y::T_Pogr() const
{
    return strictCell(m_window, SHS_Active() ? 4 : 3, T_Index());
}

// Blends the new value with the one in the cell: 2 and then 4 give 3, and a following 5 gives 4,
// so later values weigh more than in a plain mean. A cell that does not parse or holds zero counts
// as having no value yet and takes v as it is.
void TQX7Y::SetT_Pogr(float v)
{
    if (!m_window)
        return;
    const int col = SHS_Active() ? 4 : 3;
    double d = 0;
    const bool had = TryStrictFloat(m_window->ResultCell(col, T_Index()), d) && d != 0;
    const double x = had ? (d + double(v)) / 2 : double(v);
    m_window->SetResultCell(col, T_Index(), fmt("%g", x));
}

// ---- page exchange

void TQX7Y::SetReadIndex(int v)
{
    // Returning on an unchanged index keeps the end of a plain write from refilling the grid:
    // ReadIndex is then already 0 when SetIO_Ok clears it.
    if (v == m_readIndex)
        return;
    const int ended = m_readIndex;
    m_readIndex = v;
    if (v != 0)
        Tag = 1;
    else if (ended == ReadTableIndex || !gridHoldsMorePoints())
        ShowTables();
}

// Runs for success and failure alike. SetReadIndex(0) comes before the sorting and recomputing
// below, since it may refill the grid from the arrays and those steps must work on the refilled
// rows.
void TQX7Y::SetIO_Ok(bool b)
{
    WriteIndex = 0;
    SetReadIndex(0);
    m_ioOk = b;
    if (!m_window)
        return;
    if (m_window->IsShown()) {
        if (b) {
            m_window->SetLamp(TExchangeLamp::Green);
            m_window->SetStatusText(QStringLiteral("Обмен данными завершен"));
            m_window->SortCalibr();
            m_window->RecomputeDeviations();
            m_window->SetGaugeProgress(0);
        } else {
            m_window->SetStatusText(QStringLiteral("Ошибка обмена данных! Повторите операцию."));
            m_window->SetLamp(TExchangeLamp::Red);
        }
    }
    m_window->SetProgressVisible(false);
}

// Needs m_window, which the caller has checked. An empty cell leaves the array's entry as it was,
// so a blank row does not turn into zeros.
void TQX7Y::gridToTable()
{
    for (int i = 0; i < m_countOfTable; ++i) {
        const size_t k = size_t(i);
        const QString gi = m_window->CalibrCell(1, i + 1);
        const QString ge = m_window->CalibrCell(2, i + 1);
        const QString shs = m_window->CalibrCell(3, i + 1);
        if (!gi.isEmpty())
            Gi[k] = StrToFloatSafe(gi);
        if (!ge.isEmpty())
            Ge[k] = StrToFloatSafe(ge);
        if (!shs.isEmpty())
            Shs[k] = StrToFloatSafe(shs);
    }
}

// The index is the sender's Tag plus one because 0 means that no read is pending; Tag 1 gives
// ReadTableIndex, and a null sender counts as Tag 0. Both values are set before OnReadWrite, so
// its handler can look at them.
void TQX7Y::DoReadRequest(TQX7SettingsView *Sender)
{
    SetReadIndex((Sender ? Sender->Tag : 0) + 1);
    Tag = 1;
    if (OnReadWrite)
        OnReadWrite(this);
}

void TQX7Y::DoWriteRequest(TQX7SettingsView *Sender)
{
    if (Sender && Sender->Tag == 2 && m_window) {
        SetCountOfTable(m_window->PointCount());
        gridToTable();
    }
    WriteIndex = (Sender ? Sender->Tag : 0) + 1;
    Tag = 1;
    if (OnReadWrite)
        OnReadWrite(this);
}

// The parameter number goes into EEPR_Index before OnReadWrite, so a handler can take the value
// through EEPR_Value. Without a window no request is raised.
void TQX7Y::DoWriteParameter(TQX7SettingsView *Sender)
{
    Q_UNUSED(Sender);
    if (!m_window)
        return;
    SetEEPR_Index(m_window->FWriteParamNo);
    WriteIndex = 2;
    Tag = 1;
    if (OnReadWrite)
        OnReadWrite(this);
}

// ---- the unit's operations

void TQX7Y::StorePositions()
{
    TVirtualUnitBase::StorePositions();
    // The settings files of the meter are loaded by the settings window's own
    // commands; a model without a panel is never painted, so nothing more here.
}

void TQX7Y::ShowNormal()
{
    TVirtualUnitBase::ShowNormal();
    SetUnitWidth(70);
}

void TQX7Y::ShowMaximized()
{
    TVirtualUnitBase::ShowMaximized();
    SetUnitWidth(100);
}
