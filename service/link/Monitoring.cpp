/*
 * Polls a set of heat meters once per period over one serial, TCP or broker link, shows their
 * values through the view and logs each complete cycle as a tab-separated line. CreatePagesMonitor
 * opens the link, finds each meter, reads its formula codes and picks its log; Start then runs the
 * first cycle, and Tick counts seconds and starts the later ones. PointMonitor takes the meters in
 * turn and OutPar reads one. The free functions decide, from a system's formula code, which cell,
 * caption and graph a value belongs to. Exchanges let window messages run, so Running and the size
 * of Meters are checked again after them.
 */
#include "service/link/Monitoring.h"

#include "common/BrokerEnvelope.h"
#include "common/CodePages.h"
#include "common/FileWrite.h"
#include "common/Messages.h"
#include "common/PumpWait.h"
#include "common/SysUtils.h"
#include "service/link/Connection.h"
#include "service/link/Prot_.h"
#include "service/link/Unit6_Settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace C = Connection;
namespace P = Prot_;

namespace Monitoring {

// Indexed by CellIndex, so the order here and in that enumeration must stay the same. These are
// the captions for the ordinary formulas; CellCaption overrides some of them for VelocityCode.
const std::array<QString, CellCount> CellNames = {
    QStringLiteral("G1"), QStringLiteral("G2"), QStringLiteral("G3"), QStringLiteral("t1"),
    QStringLiteral("t2"), QStringLiteral("t1-t2"), QStringLiteral("t3"), QStringLiteral("t4"),
    QStringLiteral("P1"), QStringLiteral("P2"), QStringLiteral("P3"), QStringLiteral("W"),
};

// Indexed by the number GraphOfCell returns: 0 flows, 1 velocities, 2 temperatures, 3 pressures, 4
// heat.
const std::array<QString, GraphCount> GraphTitles = {
    QStringLiteral("Расход"), QStringLiteral("Скорости, м/с"), QStringLiteral("Температура, гр.C"),
    QStringLiteral("Давление, кгс"), QStringLiteral("Теплота, Гкал/ч"),
};

namespace {

// Value box colours (RGB).
constexpr quint32 Fuchsia = 0xFF00FF;
constexpr quint32 Maroon = 0x800000;
constexpr quint32 Blue = 0x0000FF;
constexpr quint32 Purple = 0x800080;
constexpr quint32 Green = 0x008000;

// GraphOfCell compares these by range (up to cG3, up to cT4, up to cP3), so a new cell has to go
// inside its own group.
enum CellIndex { cG1, cG2, cG3, cT1, cT2, cT1T2, cT3, cT4, cP1, cP2, cP3, cW };

// Pads to at least two decimal digits, 7 giving "07"; a byte above 99 comes out with three.
QString two(int v)
{
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

QString datePart(const quint8 *c)
{
    return two(c[0]) + QLatin1Char('-') + two(c[1]) + QLatin1Char('-') + two(c[2]);
}

} // namespace

// Each half of the byte is a number counted from zero and shown from one: code 33 is 2 * 16 + 1
// and gives "3-2".
QString FormulaCaption(quint8 code)
{
    return QStringLiteral("%1-%2").arg(code / 16 + 1).arg(code % 16 + 1);
}

// A negative cell stands for the air temperature, which has no place in CellNames. With
// VelocityCode four cells are reused for other quantities, in step with DisplayOf: the value
// stored at T2 is shown in cell cG2, hence "v1" there, and the one at T1 in cT2, hence "t1".
QString CellCaption(int cell, quint8 code)
{
    if (cell < 0)
        return QStringLiteral("Tатм");
    if (code == VelocityCode) {
        switch (cell) {
        case cG2: return QStringLiteral("v1");
        case cG3: return QStringLiteral("v2");
        case cT1: return QStringLiteral("v3");
        case cT2: return QStringLiteral("t1");
        default: break;
        }
    }
    return CellNames[size_t(cell)];
}

// PolledWhenTicked relies on this too: a tick left on a hidden cell does not cause its value to be
// read.
bool CellHidden(int cell, quint8 code)
{
    return code == VelocityCode && (cell == cT1T2 || cell == cT3 || cell == cT4 || cell == cP2 || cell == cP3);
}

// The order of the tests matters. The velocity case comes before the ranges because cG2 and cG3
// would otherwise fall into graph 0 and cT1 into graph 2; under the same code cT2 still goes to
// graph 2.
int GraphOfCell(int cell, quint8 code)
{
    if (cell < 0)
        return 2;
    if (code == VelocityCode && (cell == cG2 || cell == cG3 || cell == cT1))
        return 1;
    if (cell <= cG3)
        return 0;
    if (cell <= cT4)
        return 2;
    if (cell <= cP3)
        return 3;
    return 4;
}

// Maps value index j, the order of the log columns, to the cell that shows it and the cell whose
// colour it gives. Cell -1 means the value has no cell of its own. With VelocityCode the value at
// G2v goes to cell cG3, while with other codes it has no cell and only colours cG2.
Display DisplayOf(quint8 code, int j)
{
    const bool v = code == VelocityCode;
    Display d;
    // The default -2 means "colour the same cell"; -1 cannot serve for that, since it is passed on
    // purpose where no cell is to be coloured.
    auto set = [&d](int cell, quint32 colour, int colourCell = -2) {
        d.cell = cell;
        d.colourCell = colourCell == -2 ? cell : colourCell;
        d.colour = colour;
    };
    switch (j) {
    case G1v: set(-1, Fuchsia, cG1); break;
    case G2v: v ? set(cG3, Green) : set(-1, Fuchsia, cG2); break;
    case G3v: v ? set(cT1, Green) : set(-1, Fuchsia, cG3); break;
    case T1: v ? set(cT2, Green) : set(cT1, Maroon); break;
    case T2: v ? set(cG2, Maroon) : set(cT2, Maroon); break;
    case T1T2: set(cT1T2, Blue); break;
    case T3: v ? set(-1, Maroon, -1) : set(cT3, Maroon); break;
    case T4: v ? set(-1, Maroon, -1) : set(cT4, Maroon); break;
    case P1: set(cP1, Blue); break;
    case P2: v ? set(-1, Blue, -1) : set(cP2, Blue); break;
    case P3: v ? set(-1, Blue, -1) : set(cP3, Blue); break;
    case W: set(cW, Purple); break;
    case G1m:
    case G2m:
    case G3m:
        // The second value of a flow pair goes into the flow cell of the same number: G3m gives
        // cell 2, which is cG3. With VelocityCode only G1m has such a cell, as the other two flow
        // cells show velocities.
        if (!v || j == G1m) {
            d.cell = j - G1m;
            d.flowPair = true;
        }
        break;
    default: break;
    }
    return d;
}

// Decides whether OutPar has to read value j when only ticked cells are polled. Beyond the value's
// own cell it must cover values that other cells need.
bool PolledWhenTicked(quint8 code, int j, const std::array<bool, CellCount> &ticked)
{
    auto on = [&](int cell) { return cell >= 0 && ticked[size_t(cell)] && !CellHidden(cell, code); };
    // The difference is calculated from T1 and T2 and not read from the meter, so ticking it alone
    // must still poll both; otherwise it would be taken from old values.
    if ((j == T1 || j == T2) && on(cT1T2))
        return true;
    if (j == T1T2)
        return on(cT1T2);
    if (j == G1v)
        return on(cG1);
    // G2v and G3v have no cell in DisplayOf with these codes, yet they belong to the flow cells.
    // Here j itself is used as the cell index, which needs G2v and G3v to equal cG2 and cG3.
    if (code != VelocityCode && (j == G2v || j == G3v))
        return on(j);
    const Display d = DisplayOf(code, j);
    return on(d.cell);
}

QString DateText(const quint8 *clock)
{
    return datePart(clock) + QStringLiteral("  ");
}

QString TimeText(const quint8 *clock)
{
    return two(clock[3]) + QLatin1Char(':') + two(clock[4]) + QLatin1Char(':') + two(clock[5]);
}

QString ClockText(const quint8 *clock)
{
    return datePart(clock) + QLatin1Char(' ') + TimeText(clock);
}

QString FirstClockText(const quint8 *clock)
{
    return datePart(clock) + QStringLiteral("  ") + TimeText(clock);
}

// The address is stored lowest byte first, so it is walked backwards: bytes 78 56 34 12 (hex) give
// "Monit12345678.txt".
QString LogFileName(const quint8 addr[4])
{
    QString digits;
    for (int i = 3; i >= 0; --i)
        digits += QStringLiteral("%1").arg(addr[i], 2, 16, QLatin1Char('0')).toUpper();
    return QStringLiteral("Monit") + digits + QStringLiteral(".txt");
}

// The columns must match what OutPar writes: an empty field, the line number, date and time, then
// ValueCount values for each system, and the air temperature last. The system number is put before
// each name, so the second system under VelocityCode has "2v2" where another code has "2G2v".
QStringList LogHeaderFields(const std::array<quint8, SystemCount> &codes)
{
    QStringList f = {QString(), QStringLiteral("Nit"), QStringLiteral("Дата"), QStringLiteral("Время")};
    for (int k = 0; k < SystemCount; ++k) {
        const bool v = codes[size_t(k)] == VelocityCode;
        const QString n = QString::number(k + 1);
        const char *names[ValueCount] = {"G1v", v ? "v2" : "G2v", v ? "v3" : "G3v", "t1", v ? "v1" : "t2",
                                         "t1-t2", v ? "u1" : "t3", "t4", "P1", "P2", "P3", "W,Гкал/ч",
                                         "G1m", v ? "u2" : "G2m", v ? "u3" : "G3m"};
        for (const char *name : names)
            f << n + QString::fromUtf8(name);
    }
    f << QStringLiteral("tатм");
    return f;
}

// The line break comes first, so a line can be appended without looking at how the file ends.
// Every field, the last included, is followed by a tab; with the empty first field a line
// therefore begins with a tab.
QString LogLine(const QStringList &fields)
{
    QString line = QStringLiteral("\r\n");
    for (const QString &field : fields)
        line += field + QLatin1Char('\t');
    return line;
}

// The window stays at 0..VisibleSpan until the counter passes it and then slides along: at
// VisibleSpan + 1 it is 1..VisibleSpan + 1. At each multiple of Lap the position returns to 0, and
// the window with it.
Range VisibleRange(int counter)
{
    const int c = counter % Lap;
    if (c > VisibleSpan)
        return {double(c - VisibleSpan), double(c)};
    return {0, double(VisibleSpan)};
}

// ---- Poll ----

Poll::Poll(MonitView &view) : m_view(view)
{
    // Milliseconds from a monotonic timer, so setting the computer's clock neither skips nor
    // repeats cycles. The timer is static and shared by all Poll objects; only differences of its
    // readings are used.
    Clock = [] {
        static const QElapsedTimer clock = [] {
            QElapsedTimer t;
            t.start();
            return t;
        }();
        return clock.elapsed();
    };
}

// Tick divides by this value, so it must not be zero whatever the settings hold.
int Poll::Period()
{
    return std::max(1, Unit6::DiscrMonitor);
}

// On a broker link the envelope head is written once here and stays in TxFrame for the requests
// that follow; later only its baud byte is changed, by openSerialAt. A controller identifier that
// is no number closes the socket again and gives false.
bool Poll::OpenLink()
{
    using common::LinkKind;
    bool ok = false;
    m_linkBaud = 9600;
    switch (C::LinkMode) {
    case LinkKind::Broker: {
        ok = C::ConnectTCP(C::IP_Broker, C::Port_Broker);
        if (ok) {
            quint8 id[4] = {};
            try {
                C::IdToBytes(C::ID_NODX, id);
            } catch (const common::EConvertError &) {
                dlg::ShowMessage(QStringLiteral("Error!!!"));
                C::CloseTCP();
                return false;
            }
            broker::writeHead(C::TxFrame, qFromLittleEndian<quint32>(id), 0, broker::PortRS485,
                              quint8(broker::baudIndex(9600)));
        }
        break;
    }
    case LinkKind::Tcp:
        ok = C::ConnectTCP(C::IP, C::IP_Port);
        break;
    case LinkKind::Serial:
        ok = C::OpenPort(PortName, 9600, 0);
        break;
    }
    m_linkOpen = ok;
    if (!ok)
        dlg::ShowMessage(QStringLiteral("Связь по TCP/IP не установилась!"));
    return ok;
}

// Does nothing when the link is not open, so Stop followed by DropMeters closes it once. LinkMode
// chooses what is closed and must still be the mode the link was opened with.
void Poll::CloseLink()
{
    if (!m_linkOpen)
        return;
    m_linkOpen = false;
    if (C::LinkMode == common::LinkKind::Serial)
        C::ClosePort();
    else
        C::CloseTCP();
}

// Brings the line to a meter's speed: a serial port is opened again, a broker link gets another
// baud index in the envelope head, and a direct TCP link only has the number recorded. m_linkBaud
// is what Address and ScanMonitor compare to avoid needless reopening.
bool Poll::openSerialAt(int baud)
{
    m_linkBaud = baud;
    if (C::LinkMode == common::LinkKind::Broker) {
        C::TxFrame[broker::BaudOffset] = quint8(broker::baudIndex(baud));
        return true;
    }
    if (C::LinkMode == common::LinkKind::Serial)
        return C::OpenPort(PortName, baud, 0);
    return true;
}

bool Poll::identify(const QString &number)
{
    // The identification sets the identified-device flags; the main window's device
    // stays as it was.
    const bool oldQX7 = P::DevOldQX7, upd = P::DevUPD, qx7m = P::DevQX7M;
    P::DevOldQX7 = P::DevUPD = P::DevQX7M = false;
    // Clears the frame area only. Bytes 0..9 hold the broker head written by OpenLink, which must
    // survive for the search request.
    std::memset(C::TxFrame + C::FrameOffset, 0, C::FrameRoom);
    bool ok = false;
    try {
        ok = P::FindDeviceByNumber(number, P::TypeQX7M) && P::DevQX7M;
    } catch (const common::EConvertError &) {
        ok = false;
    }
    P::DevOldQX7 = oldQX7;
    P::DevUPD = upd;
    P::DevQX7M = qx7m;
    return ok;
}

// Tries the speeds of BaudList in turn and gives the one that answered in baud. A meter at 19200
// fails the first pass, the line is reopened at 19200 after a pause, and the second pass finds
// m_linkBaud already equal and goes straight to identification. False means not found or
// interrupted; the caller tells these apart by LinkAbort.
bool Poll::ScanMonitor(const QString &number, int &baud)
{
    const QString head = QStringLiteral("Поиск прибора ") + number;
    m_view.WaitText(head + QStringLiteral(" (9600 бод)"));
    // Speeds mean something on a serial line and behind the broker's controller; a
    // direct TCP link has one try.
    const bool speeds = C::LinkMode != common::LinkKind::Tcp;
    const int tries = speeds ? 3 : 1;
    int found = -1;
    for (int i = 0; i < tries; ++i) {
        const int speed = C::BaudList[i];
        m_view.WaitText(head + QStringLiteral(" (%1 бод)").arg(speed));
        if ((speeds && m_linkBaud != speed && !openSerialAt(speed)) || !identify(number)) {
            if (C::LinkMode == common::LinkKind::Serial)
                C::ClosePort();
            // No speed is 0, so the next comparison with m_linkBaud, here for the next number or
            // in Address, is sure to set the line up again.
            m_linkBaud = 0;
            if (C::LinkAbort)
                return false;
            common::PumpWait(300);
            if (i + 1 < tries) {
                openSerialAt(C::BaudList[i + 1]);
                common::PumpWait(200);
            }
            continue;
        }
        found = speed;
        break;
    }
    if (found < 0)
        return false;
    baud = found;
    if (found == 9600 || !speeds)
        return true;
    const int answer = dlg::MessageBox(QStringLiteral("Скорость вычислителя %1 бод. Перевести на 9600 бод?").arg(found),
                                       QStringLiteral("Сообщение"), dlg::MB_YESNO | dlg::MB_ICONQUESTION);
    // Refusing the change still counts as success: baud keeps the speed found, and Address
    // switches the line to it before each poll of this meter.
    if (answer != dlg::IDYES || C::LinkAbort)
        return true;
    const quint8 data[6] = {0, 0, 0, 0, 0, 0}; // baud index 0 (9600), 16-bit LE
    // The result is not looked at; whether the meter changed its speed is settled by identifying
    // it again at 9600 below.
    P::Control(P::CtlBaud, data);
    if (C::LinkMode == common::LinkKind::Serial)
        C::ClosePort();
    common::PumpWait(500);
    openSerialAt(9600);
    common::PumpWait(10);
    if (!identify(number)) {
        // Not at 9600 after all: it may have kept its speed.
        baud = 0;
        return false;
    }
    baud = 9600;
    return true;
}

// Reads what the polling needs to know beforehand: the clock, whether there is an air temperature,
// and the formula code of each system. False at the first failed exchange, with the fields read up
// to then already filled in.
bool Poll::Set_Monit(Meter &m)
{
    Running = false;
    Editing = true;
    std::memcpy(P::DevAddr, m.addr, 4);
    if (!P::Control(P::CtlClock, nullptr))
        return false;
    // The clock bytes lie at 6..11 of the answer frame: three for the date, then hours, minutes
    // and seconds.
    const quint8 *a = P::AnswerFrame();
    std::copy(a + 6, a + 12, m.clock.begin());
    m.dateText = DateText(a + 6);
    m.timeText = TimeText(a + 6);
    m.clockText = FirstClockText(a + 6);
    if (!P::ReadCurrent(P::CurValue, 0, TatmParam))
        return false;
    // An answer with the absent status is still a successful exchange; it says that the meter has
    // no such parameter.
    m.hasTatm = P::AnswerFrame()[P::CmdByte] != P::StAbsent;
    for (int k = 0; k < SystemCount; ++k) {
        if (!P::ReadCurrent(P::CurFormula, k, 0))
            return false;
        m.codes[size_t(k)] = P::AnswerFrame()[7];
    }
    return true;
}

// False when no name is chosen or the header cannot be written, which ends CreatePagesMonitor. Any
// answer but Yes about an existing file replaces it.
bool Poll::OpenFileMonitor(Meter &m)
{
    const QString proposed = LogDir + LogFileName(m.addr);
    const QString name = dlg::SaveFileName(nullptr, QString(), proposed, QStringLiteral("txt|*.txt"), QStringLiteral("txt"));
    if (name.isEmpty())
        return false;
    bool keep = false;
    if (QFileInfo::exists(name)) {
        keep = dlg::MessageBox(QStringLiteral("Файл ") + name + QStringLiteral(" уже есть. Оставить записанное ранее?"),
                               QStringLiteral("Сообщение"), dlg::MB_YESNO)
               == dlg::IDYES;
    }
    m.logFile = name;
    m.logWriteFailed = false;
    if (!keep) {
        // A new log starts with its header; an older file of the name is replaced
        // only once the header is in.
        QString why;
        if (!common::WriteWholeFile(name, common::toCp1251(LogLine(LogHeaderFields(m.codes))), &why)) {
            dlg::ShowMessage(QStringLiteral("Ошибка записи в файл ") + name + QLatin1Char('\n') + why);
            return false;
        }
        return true;
    }
    // A kept file gets a new header after its old lines, because the formula codes, and so the
    // column names, may differ from those of the earlier recording.
    return appendLog(m, LogLine(LogHeaderFields(m.codes)));
}

// The message appears for the first failure only; logWriteFailed is cleared when OpenFileMonitor
// chooses a file, so later failures of the same log are silent.
bool Poll::appendLog(Meter &m, const QString &line)
{
    // A line goes in whole or not at all, so a full disk never leaves half a line.
    QString why;
    if (common::AppendWhole(m.logFile, common::toCp1251(line), &why))
        return true;
    if (!m.logWriteFailed) {
        m.logWriteFailed = true; // told once: polling goes on
        dlg::ShowMessage(QStringLiteral("Ошибка записи в файл ") + m.logFile + QLatin1Char('\n') + why);
    }
    return false;
}

// A number that does not answer is reported and skipped, whereas an interruption or a log that was
// not set up ends the whole search with false. In those cases the link stays open and the meters
// found so far stay in Meters until Stop or DropMeters.
bool Poll::CreatePagesMonitor(const QStringList &numbers)
{
    Meters.clear();
    if (!OpenLink())
        return false;
    C::LinkAbort = false;
    const int count = int(std::min<qsizetype>(numbers.size(), MaxMeters));
    QStringList found, missing;
    for (int slot = 0; slot < count; ++slot) {
        const QString number = numbers[slot];
        int baud = 9600;
        if (!ScanMonitor(number, baud)) {
            if (C::LinkAbort)
                return false;
            dlg::ShowMessage(QStringLiteral("Отсутствует связь прибором %1").arg(number));
            missing << number;
            continue;
        }
        Meter m;
        m.number = number;
        P::NumberToBCD(number, m.addr);
        m.baud = baud;
        Meters.append(m);
        const int i = int(Meters.size()) - 1;
        found << number;
        CurrentMeter = i;
        m_view.MeterFound(i);
        // A meter that was identified but could not be read in full keeps its page; only the
        // message tells of it.
        if (!Set_Monit(Meters[i]))
            dlg::ShowMessage(QStringLiteral("Отсутствует связь прибором %1").arg(number));
        m_view.MeterRead(i);
        m_view.ShowProgress(int(found.size()) * 100 / count);
        if (!OpenFileMonitor(Meters[i]))
            return false;
    }
    // The numbers found come first, in their order.
    const QStringList order = found + missing;
    // With A, B and C asked for and B silent, the list becomes A, C, B, and the remaining entries
    // are emptied. The early returns above leave the list as it was.
    for (int i = 0; i < Unit6::AddrCount; ++i)
        Unit6::AddrList[i] = i < order.size() ? order[i] : QString();
    m_view.ShowProgress(0);
    return !Meters.isEmpty();
}

// Must come before any request to meter i, since DevAddr and the line speed are shared by all
// meters. The speed is touched only when it differs from the last one set.
bool Poll::Address(int i)
{
    const Meter &m = Meters[i];
    std::memcpy(P::DevAddr, m.addr, 4);
    CurrentMeter = i;
    if (C::LinkMode == common::LinkKind::Tcp || m.baud == m_linkBaud)
        return true;
    return openSerialAt(m.baud);
}

void Poll::Start()
{
    if (Running)
        return;
    Running = true;
    SecondCounter = 1;
    LineCounter = 1;
    for (Meter &m : Meters)
        m.lastGood = 0;
    // The second count starts before the first cycle, so the time that cycle takes counts towards
    // the period.
    SetTimer(true);
    PointMonitor();
}

// Starting also makes the current moment the base of the second count, so time during which the
// timer stood still is not made up for.
void Poll::SetTimer(bool running)
{
    if (running)
        m_secondAt = Clock();
    m_view.SetTimer(running);
}

bool Poll::Tick()
{
    if (!Running)
        return false;
    // A tick a little ahead of its second (the timer's rounding) still counts it.
    constexpr qint64 EarlyMs = 50;
    // Late ticks are made up for: 2980 ms since the last counted second give (2980 + 50) / 1000 =
    // 3 seconds. A tick after only 940 ms gives 0 and is raised to 1 by the loop's start value.
    const qint64 passed = (Clock() - m_secondAt + EarlyMs) / 1000;
    const int period = Period();
    for (qint64 n = std::max<qint64>(1, passed); n > 0; --n) {
        ++SecondCounter;
        // Advances by exactly one second instead of taking the current time, so timer delays do
        // not add up. Seconds not yet counted when the loop is left early remain for the next
        // tick.
        m_secondAt += 1000;
        m_view.ShowProgress((SecondCounter % period) * 100 / period);
        if (SecondCounter % period != 0)
            continue;
        // Ticks also arrive while a cycle waits for answers. If the next period falls due before
        // that cycle has ended, the timer stops and the view is told; TakePeriod starts it again.
        if (CycleBusy) {
            SetTimer(false);
            m_view.PeriodOverrun(period);
            return false;
        }
        PointMonitor();
        return true;
    }
    return false;
}

// CycleBusy keeps a second cycle from starting inside the first, and Tick uses it to notice an
// overrun. Every way out of the loop passes the lines that clear it and report the end.
void Poll::PointMonitor()
{
    if (CycleBusy)
        return;
    CycleBusy = true;
    m_view.CycleStarted(VisibleRange(SecondCounter));
    for (int i = 0; i < Meters.size(); ++i) {
        Meters[i].failed = false;
        common::ProcessMessages();
        if (i >= Meters.size())
            break; // the pages were given up meanwhile
        const bool ok = OutPar(i);
        if (!ok) {
            // Tested before Meters[i] is touched: DropMeters clears Running along with the list,
            // so the index may no longer exist.
            if (!Running)
                break;
            Meters[i].failed = true;
            m_view.ShowLinkError(true);
        }
        m_view.MeterPolled(i, ok);
    }
    const bool anyFailed = std::any_of(Meters.cbegin(), Meters.cend(), [](const Meter &m) { return m.failed; });
    // The error sign goes out only after a cycle without a failed meter, so one good answer does
    // not hide another meter's failure.
    if (!anyFailed)
        m_view.ShowLinkError(false);
    CycleBusy = false;
    m_view.CycleEnded();
}

// Adds the duration of a command to LinkNanos whether it succeeds or not. That includes window
// messages handled while the exchange waits.
template<class F>
bool Poll::timed(F command)
{
    QElapsedTimer t;
    t.start();
    const bool ok = command();
    LinkNanos += t.nsecsElapsed();
    return ok;
}

// Reads one meter's clock, air temperature and values, then writes the log line. The reference m
// is used after an exchange only once the index has been checked again, because a handler may have
// emptied Meters meanwhile.
bool Poll::OutPar(int i)
{
    QStringList fields = {QString(), QString::number(LineCounter)};
    // The number is shared by all meters and used up by a failed poll too: with two meters the
    // first log gets 1, 3, 5, and a gap in that sequence marks a cycle that was not logged.
    ++LineCounter;
    if (!Address(i) || !timed([] { return P::Control(P::CtlClock, nullptr); }))
        return false;
    if (i >= Meters.size() || !Running)
        return false;
    Meter &m = Meters[i];
    const quint8 *a = P::AnswerFrame();
    std::copy(a + 6, a + 12, m.clock.begin());
    m.dateText = DateText(a + 6);
    m.timeText = TimeText(a + 6);
    m.clockText = ClockText(a + 6);
    m_view.ShowClock(i);

    if (!timed([] { return P::ReadCurrent(P::CurValue, 0, TatmParam); }))
        return false;
    if (!Running || i >= Meters.size())
        return false;
    if (P::AnswerFrame()[P::CmdByte] == P::StAbsent) {
        m.hasTatm = false;
        m.tatm = 255;
        m_view.TatmAbsent(i);
    } else if (!TickedOnly || m.tatmTicked) {
        m.hasTatm = true;
        m.tatm = qFromLittleEndian<float>(P::AnswerFrame() + 8);
        m_view.ShowTatm(i);
    }

    for (int k = 0; k < SystemCount; ++k) {
        const quint8 code = m.codes[size_t(k)];
        if (SystemAbsent(code))
            continue;
        for (int j = 0; j < ValueCount; ++j) {
            if (!Running || i >= Meters.size())
                return false;
            if (TickedOnly && !PolledWhenTicked(code, j, m.ticked[size_t(k)]))
                continue;
            // Works because T1 and T2 come before T1T2 in the value order, so both are fresh by
            // now: 70.5 and 50 give 20.5 without an exchange.
            if (j == T1T2) {
                m.values[k][j] = m.values[k][T1] - m.values[k][T2];
            } else {
                // A value that could not be read ends this meter's cycle with its error:
                // its answer may still come, and nothing of the cycle is logged.
                if (!timed([k, j] { return P::ReadCurrent(P::CurValue, k, ParamNumbers[size_t(j)]); }))
                    return false;
                if (!Running || i >= Meters.size())
                    return false;
                m.values[k][j] = qFromLittleEndian<float>(P::AnswerFrame() + 8);
            }
            m_view.ShowValue(i, k, j);
        }
    }

    m.lastGood = SecondCounter;
    fields << m.dateText << m.timeText;
    // All values go in, to keep the columns in line with the header; one that was skipped for want
    // of a tick is written as last stored.
    for (int k = 0; k < SystemCount; ++k)
        for (int j = 0; j < ValueCount; ++j)
            fields << common::FloatToStr(double(m.values[k][j]));
    fields << (m.hasTatm ? common::FloatToStr(double(m.tatm)) : QStringLiteral("-"));
    appendLog(m, LogLine(fields));
    return true;
}

bool Poll::TakePeriod(const QString &text)
{
    try {
        // A text that is no number in the range throws before the assignment, so the old period
        // stays in force and is not saved.
        Unit6::DiscrMonitor = Unit6::StrToRange(text, Unit6::DiscrMonitorRange);
    } catch (const common::EConvertError &e) {
        dlg::MessageBox(e.Message(), QCoreApplication::applicationName(), dlg::MB_OK | dlg::MB_ICONERROR);
        return false;
    }
    Unit6::ListSave();
    SetTimer(true);
    return true;
}

bool Poll::SetClock(int i, const QDateTime &t)
{
    // The index is checked before Address uses it. A running cycle refuses the change, since
    // Address would turn the shared device address and speed to another meter in the middle of its
    // requests.
    bool ok = i >= 0 && i < Meters.size() && !CycleBusy && Address(i);
    if (ok) {
        // The same byte order as in the clock answer, with the year as two digits: 2031 is sent as
        // 31.
        const quint8 data[6] = {quint8(t.date().day()), quint8(t.date().month()), quint8(t.date().year() % 100),
                                quint8(t.time().hour()), quint8(t.time().minute()), quint8(t.time().second())};
        ok = P::Control(P::CtlSyncClock, data);
    }
    if (!ok)
        dlg::ShowMessage(QStringLiteral("Сбой при смене Даты/Времи"));
    return ok;
}

// Running is cleared first, so a cycle waiting for an answer gives up at its next check. The
// meters and their values stay, unlike with DropMeters.
void Poll::Stop()
{
    Running = false;
    Editing = true;
    SetTimer(false);
    CloseLink();
}

// Clearing Running before the list is what lets PointMonitor and OutPar leave without touching a
// meter that is gone.
void Poll::DropMeters()
{
    Running = false;
    SetTimer(false);
    CloseLink();
    Meters.clear();
    CurrentMeter = -1;
}

} // namespace Monitoring
