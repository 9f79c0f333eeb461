#pragma once
// The report kinds the report window's kind buttons choose. A routine reads the kind
// from the settings it is given (TReportSettings::Kind); where a choice depends on the
// kind it switches over it without a default, so that a new kind is named at every
// such place by the compiler.
#include <array>
#include <cstddef>
#include <cstdint>

namespace Report_ {

// The numbers are the kind buttons' own; the archive kinds index HeadArch.
enum class TReportKind : std::uint8_t {
    Hourly = 0,   // "Почасовой отчёт": the hourly table, a page per day
    Daily = 1,    // "Посуточный отчёт": the daily table
    Shift = 2,    // "Посменный отчёт": the hourly table between two hours
    Events = 5,   // "События": the event table
};

// Whether number is a kind's. The switch lists every kind, so the compiler names a
// new one here, and ReportKinds below takes it from here.
constexpr bool IsReportKind(int number)
{
    switch (TReportKind(number)) {
    case TReportKind::Hourly:
    case TReportKind::Daily:
    case TReportKind::Shift:
    case TReportKind::Events:
        return true;
    }
    return false;
}

// Every kind, by its number: every number a kind can have is looked at.
inline constexpr auto ReportKinds = [] {
    constexpr int numbers = 1 << (8 * sizeof(TReportKind));
    constexpr std::size_t count = [] {
        std::size_t n = 0;
        for (int v = 0; v < numbers; ++v)
            n += IsReportKind(v) ? 1 : 0;
        return n;
    }();
    std::array<TReportKind, count> kinds{};
    std::size_t i = 0;
    for (int v = 0; v < numbers; ++v)
        if (IsReportKind(v))
            kinds[i++] = TReportKind(v);
    return kinds;
}();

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
