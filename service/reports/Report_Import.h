#pragma once
// Import of an archive file (.qx7) into the archive database: the meter's Config row
// from the file header, one hourly and one daily table per heat system with a formula
// (increments of the running totals, the time balance and gap rows that keep one row
// per hour or day), and the event table with the configuration texts. Three load
// modes: replace, fill missing records, append later records. No widgets: the report
// window implements ImportView; questions and errors go through the dialog layer.
#include "service/link/ArchFile.h"
#include "service/reports/DM.h"
#include "service/reports/ImportView.h"
#include "service/reports/Tables.h"

#include <QDate>
#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <array>
#include <optional>
#include <string>

namespace Report_ {

// The file name's meter key: the name without folder, the first ".qx7", then the
// first ".QX7", then everything from the first "_" removed, as a decimal number
// without leading zeros. False with the conversion's message when that stem is not
// a decimal number (digits only, up to 2147483647).
bool ImportKey(const QString &fileName, QString &stem, QString &key, QString &error);

// Small conversions of the import.
int Hex_(quint8 b);
// Four bytes as eight upper-case hexadecimal digits, byte 3 first (common::bcd4ToText);
// "00000000" gives "".
QString ByteToStr(const quint8 bytes[4]);
// The header's meter number as a decimal number (Hex_ of each BCD byte).
int MeterNumber(const ArchFile::Header &h);
// Day, month and two-digit year bytes as a date; invalid when day or month is out of
// range, the year byte is no two-digit year (above 99) or the date does not exist
// (31 February).
QDate date_conv(const quint8 *bytes);
// The same bytes as the import converts an archive's end dates (its newest and oldest
// hourly, daily and event entries): throws common::EConvertError with the date's text
// ("%2d.%2d.%2d" of the three bytes) when they make no date.
QDate ConvDate(const quint8 *bytes);
// A float whose exponent bits are all ones: a missing value.
bool chkINF(const quint8 *p);
int ConvTimeToLong(int hour, int minute, int second);
int ConvDTToLong(int year, int month, int day, int hour);
// The number before the first ":" of a time text (the whole text without one);
// throws common::EConvertError when it is no integer.
int getTime_(const QString &text);
// "h:mm:ss" as seconds of the day.
int getTime_S(const QString &text);
// FloatToStrFixed(v, 10)'s text with sep (UTF-8) as the decimal separator appended to
// out, character for character: the import's values (|v| below 10^7 with at most 120
// binary places) worked out exactly from their binary digits, the others by
// common::AppendFixed.
void AppendFixed10(std::string &out, double v, QByteArrayView sep);
// Formula code text of a formula byte ("%d-%d " up to number 9, "%d-%d" from 10).
QString FormulaCodeText(quint8 b);


class ArchImport
{
public:
    ArchImport(TDM_ &dm, ImportView &view);
    ~ArchImport();
    ArchImport(const ArchImport &) = delete;
    ArchImport &operator=(const ArchImport &) = delete;

    // Window messages are pumped at most this often while an import runs (ms). A test
    // that acts on the window during an import sets 0: a pump at every slot.
    static int PumpInterval;

    // Creates each of Config, Config2, Часовой, Суточный and События that is missing.
    void Init_Base();
    // Imports the file under the meter key, in one transaction: an error (shown in an
    // "Ошибка" box) leaves the database as it was. True when everything was imported
    // (OperationAborted tells whether a walk stopped on "Прервать").
    bool AddToBase(const QString &fileName, const QString &key);
    // After AddToBase: "Прервать" stopped the import and what it had written is kept,
    // so the meter's archive in the database lacks part of the file.
    bool Incomplete() const { return m_incomplete; }
    // A database failure of the import in the user's words: its cause, the meter whose
    // archive is not loaded, and the table the import was at ("Config", a heat
    // system's table, the event table).
    QString FailureText(const EDatabaseError &e, const QString &key) const;

    // ---- table routines (throw EDatabaseError) ----
    void OpenTable(const QString &name, const Tables::TField *fields, int count);
    void CreateTable(const QString &name, const Tables::TField *fields, int count);
    void DeleteTable(const QString &name);

    // ---- the steps of an import (the file open; they throw EDatabaseError) ----
    int SetParamFlags_F(int heatSystem, const QString &formulaText, const QString &key);
    void CreateEvArch(qint64 eventOffset, int eventCount, const QString &key);
    void CreateEvArch2(qint64 eventOffset, int eventCount, const QString &key);
    // False when the day's rows of the hourly table carry a "U", when it has none
    // that day, or when the query fails.
    bool CheckErrUp(const QString &hourlyTableName, const QDate &date);

    // The configuration block of the open file into ImportedConf, IBSerials and
    // Contours (left as they were without a block); false without a block.
    bool DecodeConfig();

private:
    struct Walk;
    struct Stamp;
    // The record import: one walk over the hourly (kind 0) or daily (kind 1) archive
    // of heat system k in a load mode (LoadReplace, LoadFill, LoadAppend): the
    // archive's area at A, S = A + ArchFile::BlockSize * k (the heat system's values
    // lie S - A bytes after heat system 1's).
    void walk(int mode, int k, qint64 S, qint64 A, int count, int kind, const QString &key);
    void ReplaceTable(const QString &name, const Tables::TField *fields, int count);
    // Renames a table aside until the import ends (dropAside drops it); its new name.
    QString moveAside(const QString &name);
    void dropAside();
    void walkTable(Walk &w);
    void walkSlots(Walk &w);
    static Stamp readStamp(const quint8 *b);
    const Stamp &stamp(const Walk &w, int r) const;
    int effectiveHour(const Walk &w, const Stamp &s) const;
    void lookAhead(Walk &w, int &r);
    void compareForGaps(Walk &w, const QDate &prevDate, int prevHour, const QDate &next, int nextHour);
    bool repeatedDaySkip(Walk &w, int &r);
    void makeRow(Walk &w, int r, const Stamp &st);
    void continueStoredRows(Walk &w, int r, const Stamp &st);
    static bool putIncrements(Walk &w, int r, bool fromZero);
    static void putReadings(Walk &w, int r);
    static void putDifferences(Walk &w, int r);
    void putTimeBalance(Walk &w, int r, const Stamp &st);
    static void putTime(Walk &w, const Stamp &st);
    void addto_hour_empty_record(Walk &w, int firstHour, int lastHour, const QDate &dayEnd,
                                 const QDate &dayStart);
    void putRow(Walk &w, const QDate &date, int code, bool sound);
    void insertEvent(TSqlStatement &insert, int code, const quint8 *e, bool withConfig);
    void bindRow(Walk &w);
    QByteArray area(qint64 offset, int count);
    QByteArray eventArea(qint64 offset, int count);
    void pump();
    bool aborted();
    void importHeader(const QString &key, bool haveRow);

    TDM_ &m_dm;
    ImportView &m_view;
    ArchFile::Reader m_file;
    QByteArray m_area;   // the records of the archive last walked
    qint64 m_areaOffset = -1;
    int m_areaCount = 0;
    QElapsedTimer m_pumped;
    bool m_stopped = false;     // "Прервать" seen during this import
    bool m_incomplete = false;
    QString m_table;            // the table the import is at, for its failure text
    QStringList m_aside;        // replaced tables, dropped when the import ends
    // per hourly table: date -> whether a row of it carries "U" (CheckErrUp)
    QHash<QString, std::optional<QHash<QDate, bool>>> m_errUp;
};

} // namespace Report_
