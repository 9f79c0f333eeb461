#pragma once
// The chosen meter of the report window without widgets: its stored fields and
// attributes (GraphArch::Attr, MeterKod), the address the main window's commands
// use from then on, the tables it has, and the storing of the attributes the user
// edits. Table names are built only from a key of digits, written as quoted
// identifiers; every value is bound.
#include "service/reports/DM.h"

#include <QByteArrayView>
#include <QDate>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace Report_ {

// The 30 attribute texts of the window's edits, in the order of the Config columns
// Тип, Организация, Абонент … Абонент4, D1 … D4, Gmax1 …, Gmin1 …, D2_1 …, G2max1 …,
// G2min1 … (arrays by heat system 0..3).
struct TAttrTexts
{
    QString DeviceType;
    QString Organization;
    std::array<QString, 4> Abonent, D1, Gmax, Gmin, D2, G2max, G2min;
    bool operator==(const TAttrTexts &) const = default;
};

// What the window shows of a chosen meter besides Attr.
struct TMeterChoice
{
    QString Version;                  // Vers
    QString DateRead;                 // DtRead, "dd.mm.yyyy"
    QString DateHome, DateEnd;        // DtBeg, DtEnd: date_home_day, date_end_day
    std::array<bool, 4> HasFormula{}; // the heat system's formula is not "Нет "
    std::array<bool, 4> SecondChannel{}; // its second-channel controls are shown
    // The kind buttons: hourly, daily and shift tables of some heat system, events.
    bool Hourly = false, Daily = false, Shift = false, Events = false;
};

// The archive table of kind 0 hourly, 1 daily, 2 shift of heat system 0..3
// ("1Часовая345678"), and the event table ("События345678"); empty for a key that
// is no run of digits.
QString ArchTableName(int kind, int heatSystem, const QString &key);
QString EventTableName(const QString &key);

// A stored date as a date: the value as the database gives it (a date, a date and
// time, or a text), or the stored text's own bytes (the usual "yyyy-mm-dd" read at
// once); a text is read by its first ten characters as an ISO date. Invalid for none.
QDate StoredDate(const QVariant &v);
QDate StoredDate(QByteArrayView text);
// A date as the window shows it, "dd.mm.yyyy"; empty for none.
QString DateText(const QDate &d);

// The stored text of an archive cell without a value, and a heat system's formula
// text when it has none.
inline const QString EmptyValue = QStringLiteral(" ---- ");
inline const QString NoFormula = QStringLiteral("Нет ");

// Parameter-set index of the formula type whose code text is codeText, -1 for none.
int Search_FType(const QString &codeText);
// Whether a heat system with this formula has a second flow channel (a parameter set
// other than 11 that provides M2).
bool HasSecondChannel(const QString &formulaText);
// The numbers 1..4 of the heat systems of Attr that have a formula, as TSys_ lists them.
QStringList HeatSystemItems();

// Chooses the meter of Config row key: Attr, MeterKod, the flags of the four heat
// systems, HeadArch's dates and Prot_::DevAddr (from the stored meter number, else
// from key). Throws EDatabaseError; a key that is no stored meter gives empty fields.
TMeterChoice GetAttrQX(TDM_ &dm, const QString &key);

// The table of kind (0..2) and heat system number sysNo (1..4) exists; its first
// and last Дата go to HeadArch[kind] (none for an empty table). False on any error.
bool CheckExistsArch(TDM_ &dm, int kind, int sysNo, const QString &key);
// The meter's event table has rows. False on any error.
bool CheckExistsEvents(TDM_ &dm, const QString &key);

// Stores the texts in the meter's Config row (none: nothing written) and in Attr;
// an empty key does nothing. Throws EDatabaseError when the row is not written and
// differs from the texts as the window would show it again; a database that takes
// no writes refuses nothing that is stored already.
void SaveAttr(TDM_ &dm, const QString &key, const TAttrTexts &texts);

} // namespace Report_
