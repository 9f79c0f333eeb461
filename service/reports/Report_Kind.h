#pragma once
// The report kinds the report window's kind buttons choose. A routine reads the kind
// from the settings it is given (TReportSettings::Kind); where a choice depends on the
// kind it switches over it without a default, so that a new kind is named at every
// such place by the compiler.
#include <cstddef>

namespace Report_ {

// The numbers are the kind buttons' own; the archive kinds index HeadArch.
enum class TReportKind : int {
    Hourly = 0,   // "Почасовой отчёт": the hourly table, a page per day
    Daily = 1,    // "Посуточный отчёт": the daily table
    Shift = 2,    // "Посменный отчёт": the hourly table between two hours
    Events = 5,   // "События": the event table
};

// The kinds read from an archive table (hourly, daily, shift).
constexpr bool IsArchiveKind(TReportKind kind)
{
    switch (kind) {
    case TReportKind::Hourly:
    case TReportKind::Daily:
    case TReportKind::Shift:
        return true;
    case TReportKind::Events:
        return false;
    }
    return false;
}

// An archive kind's entry in HeadArch and its number where the archive tables are
// named by it (0 hourly, 1 daily, 2 shift).
constexpr std::size_t HeadIndex(TReportKind kind)
{
    return std::size_t(kind);
}

} // namespace Report_
