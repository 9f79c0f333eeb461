#pragma once
// Event texts: the table of event descriptions and the two routines that name an
// event's code and its object, shared by the event reports and the event diagram.
#include <QString>
#include <QtGlobal>
#include <array>

namespace Tables {

// Kind says how the event's object number is named (see GraphArch::EvComments).
struct TEvDescription
{
    qint32 Code = 0;   // the event code without its begin flag
    quint8 Kind = 0;
    QString Text;
};

inline constexpr int EvDescriptionCount = 53;

// In the order of the diagram's lines.
extern const std::array<TEvDescription, EvDescriptionCount> EvDescriptions;

// Index of the entry for an event code byte (begin flag ignored), -1 when none.
int EvDescriptionIndex(int code);

} // namespace Tables

namespace GraphArch {

// The description of an event code byte (begin flag ignored), empty when none; the
// "P" meters' flow transducer reads its own words for codes 68, 67 and 16.
QString FindEvDescription(int code);

// The name of the event's object by the entry's kind, empty when none. noPrefix drops
// the "ЛУФ" of a flow transducer (the diagram; the event reports keep it). Reads
// IBByNumber and IBSerials.
QString EvComments(int code, int object, bool noPrefix);

} // namespace GraphArch
