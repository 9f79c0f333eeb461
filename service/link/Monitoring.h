#pragma once
// Live monitoring of up to ten QX-7M calculators on one link: finding them, their
// first reading, the polling cycle at a fixed period and the log file of each. No
// widgets: the monitoring window implements MonitView and drives the cycle with its
// one-second timer (Tick); tests drive it the same way without a window, on a clock
// of their own (Clock). Questions, file dialogs and errors go through the dialog layer.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>

namespace Monitoring {

inline constexpr int MaxMeters = 10;
inline constexpr int SystemCount = 4;
inline constexpr int ValueCount = 15; // values polled per heat system
inline constexpr int CellCount = 12;  // cells of a heat-system block
inline constexpr int GraphCount = 5;
// The charts' x axis counts seconds since "Запуск" and starts again after two days.
inline constexpr int Lap = 172800;
inline constexpr int VisibleSpan = 3600;

// The values of a heat system, in polling order, and the parameter number asked for
// each (t1-t2 has none: it is t1 - t2 of the same cycle).
enum Value { G1v, G2v, G3v, T1, T2, T1T2, T3, T4, P1, P2, P3, W, G1m, G2m, G3m };
inline constexpr int NoParam = -1;
inline constexpr std::array<int, ValueCount> ParamNumbers = {7, 8, 9, 11, 12, NoParam, 13, 20, 14, 15, 16, 10, 17, 18, 19};
inline constexpr int TatmParam = 21;

// Cells of a block: G1, G2, G3, t1, t2, t1-t2, t3, t4, P1, P2, P3, W.
extern const std::array<QString, CellCount> CellNames;
inline constexpr int TatmCell = -1; // the page's tатм cell, in calls that take a cell
// Graphs: 0 "Расход", 1 "Скорости, м/с", 2 "Температура, гр.C", 3 "Давление, кгс",
// 4 "Теплота, Гкал/ч".
extern const std::array<QString, GraphCount> GraphTitles;

// A heat system without formula: the code's low six bits all ones (255 among them).
constexpr bool SystemAbsent(quint8 code)
{
    return (code & 0x3F) == 0x3F;
}
// Code of the formula whose block shows flows and temperatures as v1..v3.
inline constexpr quint8 VelocityCode = 7;

// Caption of a block: "%d-%d" of (code div 16 + 1, code mod 16 + 1).
QString FormulaCaption(quint8 code);
// Caption of cell `cell` of a block with formula code `code`: code 7 relabels G2
// "v1", G3 "v2", t1 "v3" and t2 "t1".
QString CellCaption(int cell, quint8 code);
// Code 7 hides t1-t2, t3, t4, P2 and P3.
bool CellHidden(int cell, quint8 code);
// Graph that draws the cell (TatmCell: 2).
int GraphOfCell(int cell, quint8 code);

// Where a polled value is shown: the cell (-1: no display of its own) and the colour
// of its value box (RGB). Flow cells (j = 12..14) take two values: the volume flow
// (first kind) and the mass flow (second kind).
struct Display
{
    int cell = -1;
    int colourCell = -1;   // the cell whose value colour it sets (-1: none)
    quint32 colour = 0;
    bool flowPair = false; // j = 12..14: the cell gets G?v and G?m
};
Display DisplayOf(quint8 code, int j);
// Values that must be polled for a ticked cell (ticked-only polling).
bool PolledWhenTicked(quint8 code, int j, const std::array<bool, CellCount> &ticked);

// The texts of a clock reading (answer bytes 6..11: day, month, year, hour, minute,
// second): "dd-mm-yy  ", "hh:mm:ss", "dd-mm-yy hh:mm:ss", "dd-mm-yy  hh:mm:ss".
QString DateText(const quint8 *clock);
QString TimeText(const quint8 *clock);
QString ClockText(const quint8 *clock);
QString FirstClockText(const quint8 *clock);

// Log file "Monit" + the eight digits of the meter number + ".txt".
QString LogFileName(const quint8 addr[4]);
// Header fields of the log: "", "Nit", "Дата", "Время", 15 names per heat system in
// the order of the data lines (code 7 names its values as the block shows them),
// "tатм".
QStringList LogHeaderFields(const std::array<quint8, SystemCount> &codes);
// A line of fields as the log writes it: CR LF, then each field followed by a tab.
QString LogLine(const QStringList &fields);

// The charts' visible bottom-axis range at second counter `counter`.
struct Range
{
    double min = 0;
    double max = 0;
};
Range VisibleRange(int counter);
// x of a point polled at second counter `counter`, and its lap (the charts are
// cleared when a lap begins).
inline int PointX(int counter) { return counter % Lap; }
inline int PointLap(int counter) { return counter / Lap; }

// One calculator that answered: its page's values.
struct Meter
{
    QString number;               // eight digits
    quint8 addr[4] = {};
    int baud = 9600;              // serial and broker: the baud it answered at
    std::array<quint8, SystemCount> codes = {0xFF, 0xFF, 0xFF, 0xFF};
    float values[SystemCount][ValueCount] = {};
    bool hasTatm = true;
    float tatm = 0;
    QString dateText, timeText, clockText;
    std::array<quint8, 6> clock{}; // the last clock reading (answer bytes 6..11)
    bool failed = false;          // the last cycle failed
    int lastGood = 0;             // second counter of the last successful cycle
    QString logFile;              // full name
    bool logWriteFailed = false;  // reported once
    // Tick boxes as "Запуск" took them.
    std::array<std::array<bool, CellCount>, SystemCount> ticked{};
    bool tatmTicked = false;
};

// What the cycle shows; the monitoring window implements it.
class MonitView
{
public:
    virtual ~MonitView() = default;
    // Text of the wait panel while the calculators are looked for.
    virtual void WaitText(const QString &text) = 0;
    // Calculator `meter` answered: its page is made (first reading not yet done).
    virtual void MeterFound(int meter) = 0;
    // After the first reading: formula codes, tатм presence and clock are known.
    virtual void MeterRead(int meter) = 0;
    virtual void ShowProgress(int percent) = 0;
    // The clock reading of a cycle: both clock labels, the date-label point.
    virtual void ShowClock(int meter) = 0;
    // Value j of heat system `system` was stored (RefreshMeas).
    virtual void ShowValue(int meter, int system, int j) = 0;
    virtual void ShowTatm(int meter) = 0;     // stored tатм (RefreshMeasTa)
    virtual void TatmAbsent(int meter) = 0;   // the calculator has no tатм
    // A cycle begins / ends; range: the visible range of this cycle.
    virtual void CycleStarted(const Range &range) = 0;
    virtual void CycleEnded() = 0;
    // The calculator was polled (ok: its cycle succeeded).
    virtual void MeterPolled(int meter, bool ok) = 0;
    virtual void ShowLinkError(bool visible) = 0;
    // The 1-second timer runs or stops (the period panel stops it). It keeps ticking
    // while a cycle runs: the cycle's waits let its ticks through.
    virtual void SetTimer(bool running) = 0;
    // A cycle was due while the last one still ran: the period panel.
    virtual void PeriodOverrun(int period) = 0;
};

// The cycle and its state; one object per monitoring window.
class Poll
{
public:
    explicit Poll(MonitView &view);
    Poll(const Poll &) = delete;
    Poll &operator=(const Poll &) = delete;

    // ---- settings of a run ----
    QString PortName;  // monitoring port (the main window's port box)
    QString LogDir;    // folder proposed for the logs, ending with '/'

    // ---- state ----
    QList<Meter> Meters;
    int SecondCounter = 0;
    int LineCounter = 1;
    bool Running = false;
    bool Editing = false;
    bool CycleBusy = false;
    bool TickedOnly = false;
    int CurrentMeter = -1; // the one polled last
    // Time spent in meter commands (sending, waiting for and taking answers) while
    // polling, for the benchmark.
    qint64 LinkNanos = 0;
    // The clock the seconds are counted by: monotonic milliseconds (the process's
    // steady clock unless a test drives its own).
    std::function<qint64()> Clock;

    // The period in seconds (the settings' DiscrMonitor, at least 1).
    static int Period();

    // Opens the link of the settings' link kind (broker: envelope head with the
    // NODX identifier, port 0, 9600 baud); "Связь по TCP/IP не установилась!" and
    // false when it fails.
    bool OpenLink();
    // Closes whichever link OpenLink opened.
    void CloseLink();
    // Finds calculator `number`, trying 9600, 19200 and 38400 baud on a serial or
    // broker link; one found above 9600 may be told to go to 9600. baud: the one it
    // answers at.
    bool ScanMonitor(const QString &number, int &baud);
    // First reading of a found calculator: clock, tатм, formula codes.
    bool Set_Monit(Meter &m);
    // Chooses the log file and writes its header; false when the choice is cancelled.
    bool OpenFileMonitor(Meter &m);
    // Finds the calculators of numbers (at most ten) and makes their pages and logs;
    // false when none is found or a log is refused. The link stays open on success.
    bool CreatePagesMonitor(const QStringList &numbers);

    // "Запуск": the first cycle at once and then every period (Tick).
    void Start();
    // A tick of Timer1, also one that comes while a cycle runs: the second counter
    // goes on by one, or by the seconds the clock has passed since the last one
    // counted when ticks were held up, so that every period comes round on time. A
    // period that comes round while a cycle is in progress stops the timer and shows
    // the period panel; that period's cycle is not run. Otherwise the period's cycle
    // runs (the seconds still to count are counted by the ticks that come during it).
    // Returns true when a cycle ran.
    bool Tick();
    // The cycle over every calculator.
    void PointMonitor();
    // Polls calculator i; false when its clock or tатм request failed.
    bool OutPar(int i);
    // The period panel's "Ok": a new period of at least 1 s, saved with the
    // settings; otherwise the conversion message and the old period stays.
    bool TakePeriod(const QString &text);
    // Starts or stops Timer1; a started timer counts its seconds from now (the time it
    // stood, such as while the charts print, is not counted).
    void SetTimer(bool running);
    // Sets the clock of calculator i (Control 0x13); false, with the message, when
    // the meter does not take it.
    bool SetClock(int i, const QDateTime &t);
    // Polling stops (a cycle in progress ends at its next value) and the link closes.
    void Stop();
    // The pages are given up (before the address list is edited again).
    void DropMeters();

    // Addresses calculator i: its number into the identified address, its baud on
    // the link. False when the serial port cannot be reopened at its baud.
    bool Address(int i);

private:
    bool identify(const QString &number);
    template<class F>
    bool timed(F command);
    bool openSerialAt(int baud);
    bool appendLog(Meter &m, const QString &line);

    MonitView &m_view;
    bool m_linkOpen = false;
    int m_linkBaud = 9600; // baud the serial port or the broker envelope is at
    qint64 m_secondAt = 0; // the clock's moment of the second counted last
};

} // namespace Monitoring
