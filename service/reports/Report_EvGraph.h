#pragma once
// The event diagram: one horizontal line per event code and object, raised while the
// event is active. The lines come from the period's events (in Код order, newest
// first); each line's state over a span is cut into 1024 slots and turned into the
// points of its step line and its dashed baseline. "График" of the event kind reads
// the events and hands them to the diagram window the report window installs.
#include "service/reports/Report_Events.h"
#include "service/reports/Report_Routines.h"

#include <QDateTime>
#include <QPointF>
#include <QString>
#include <QVector>
#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace Report_ {

inline constexpr int EvSlots = 1024;
using TEvTimeline = std::array<quint8, EvSlots>;

// A date and time as days since 30.12.1899 (the time as the day's fraction), and back.
double ToDays(const QDateTime &t);
QDateTime FromDays(double days);
// Дата + Время of an event row; the time text is "h:mm:ss" (or "h:mm").
double EventTime(const TEventRow &row);

// One line of the diagram.
struct TEvLine
{
    int Index = 0;       // from 0, top line first
    int Code = 0;        // code of Tables::EvDescriptions
    int Object = 0;      // Номер_объекта
    QString Comment;     // GraphArch::EvComments without the "ЛУФ" prefix
    QString LabelText;   // "%4d.%d" of the code and the object's place among the code's
    QString ListText;    // "label: description comment", the event list's line
};

// Points of a line over a span: the step line (x in days, level EvGraphCount − Index
// while active, half a unit lower while not) and the baseline at the lower level.
struct TEvLinePoints
{
    QVector<QPointF> Main;
    QVector<QPointF> Baseline;
};

class TEvDiagram
{
public:
    explicit TEvDiagram(std::vector<TEventRow> rows) : m_rows(std::move(rows)) {}

    const std::vector<TEventRow> &Rows() const { return m_rows; }
    const std::vector<TEvLine> &Lines() const { return m_lines; }
    int EvGraphCount() const { return int(m_lines.size()); }

    // Finds the lines: for every description in table order, every object of its code
    // in the order the rows name them first (no limit on their number). Sets
    // ProgressPercent 0..50 and lets messages run after each row; false, and no line,
    // when "Прервать" set AbortRequested.
    bool CreateLines();

    // The active slots of a line over begin … end (days): every begin … end pair of
    // its events in the span, an end without a begin in the span from the first slot,
    // a begin without an end to the last slot.
    TEvTimeline FillTimeline(const TEvLine &line, double begin, double end) const;
    // The points of a line for its slots over begin … end.
    TEvLinePoints DrawTimeline(const TEvLine &line, const TEvTimeline &marks, double begin, double end) const;

    // "График событий/ошибок QX-7M № <number> за <period>".
    static QString Caption();

private:
    std::vector<TEventRow> m_rows;
    std::vector<TEvLine> m_lines;
};

// What the report window shows the event diagram in. Create builds the diagram
// (with its own progress) and answers whether it was drawn completely; Show shows
// the window modally.
struct EvGraphPresenter
{
    std::function<bool(std::shared_ptr<TEvDiagram>)> Create;
    std::function<void()> Show;
};
// Installs the window; returns the previous one.
EvGraphPresenter SetEvGraphPresenter(EvGraphPresenter presenter);

} // namespace Report_
