/*
 * Replays an archive file into expected table rows, kept as text so that they compare cell by cell
 * with a dump of the database. The header gives the offset and count of each archive; walk then
 * goes from the highest record index, the oldest, down to 1, turning accumulated readings into
 * increases and adding rows for missing times. The hourly walk comes first, because hourlyU
 * reduces its rows to one flag per date, which decides in the daily walk whether U time is kept.
 * Events are read on their own and need neither walk.
 */
#pragma once
// What a replacing import must store for an archive file, worked out from the file's
// bytes alone by the rules of the record import, the time balance and the gap rows:
// the rows of one heat system's hourly or daily table and of the event table, each
// cell as text ("<NULL>" for no value, dates as yyyy-MM-dd). The import's code is not
// used here.
#include "common/SysUtils.h"

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstring>

namespace model {

inline const QString Null = QStringLiteral("<NULL>");
inline const QString Dash = QStringLiteral(" ---- ");

// The bytes are copied because the offset need not be aligned for a quint32. The four bytes from
// at must lie inside the file.
inline quint32 u32(const QByteArray &f, qint64 at)
{
    quint32 v;
    std::memcpy(&v, f.constData() + at, 4);
    return v;
}
inline float flt(const uchar *p)
{
    float v;
    std::memcpy(&v, p, 4);
    return v;
}
inline bool gone(const uchar *p) // exponent bits all ones
{
    // Four FF bytes match, and so do infinities and NaN. Ask this before using flt in arithmetic,
    // or a NaN would spread into the later differences.
    return (p[3] & 0x7F) == 0x7F && (p[2] & 0x80);
}
inline QString f10(double v)
{
    return common::FloatToStrFixed(v, 10);
}
inline QDate dateOf(const uchar *b)
{
    // Bytes 4, 3, 16 give 2016-03-04. A day such as 31.02 passes this test but still makes an
    // invalid QDate, so callers check isValid.
    if (b[0] < 1 || b[0] > 31 || b[1] < 1 || b[1] > 12)
        return QDate();
    return QDate(2000 + b[2], b[1], b[0]);
}

// Column order of a heat system's table.
enum { cDate, cTime, cQ, cM1, cM2, cM3, cM1M2, cM2M1, cV1, cV2, cV1V2, cV2V1, cT1, cT2, cT1T2, cT3, cT4, cTatm,
       // The named columns end at index 29, while a row has 36 cells. The unnamed rest stays Null
       // in a record's row and Dash in a gap row.
       cP1, cP2, cP3, cTp, cErr, cCode, cTu, cTe, cTdt, cTgd, cTgu, cTsum, Columns = 36 };

using Row = QStringList;

// Block field of each value column (the record head for tатм).
inline int fieldOf(int c)
{
    switch (c) {
    case cQ: return 21; case cM1: return 0; case cM2: return 4; case cM3: return 8; case cM1M2: return 49;
    case cM2M1: return 53; case cV1: return 12; case cV2: return 16; case cT1: return 61; case cT2: return 65;
    case cT3: return 69; case cT4: return 85; case cP1: return 73; case cP2: return 77; case cP3: return 81;
    case cTp: return 29;
    default: return -1;
    }
}

struct HeaderInfo
{
    // Index 0 is the hourly archive, 1 the daily one and 4 the events. Offsets count bytes from
    // the start of the file.
    qint64 offset[5];
    quint32 count[5];
    quint8 formula[4];
};
inline HeaderInfo header(const QByteArray &f)
{
    HeaderInfo h;
    for (int a = 0; a < 5; ++a) {
        h.offset[a] = u32(f, 32 + 8 * a);
        h.count[a] = u32(f, 36 + 8 * a);
    }
    for (int k = 0; k < 4; ++k)
        h.formula[k] = uchar(f[12 + k]);
    return h;
}

// Rows of heat system k's table of archive a (0 hourly, 1 daily) after a replacing
// import. hourlyU: for a daily walk, the hourly table's dates mapped to "a row of the
// day carries U".
// rewritten: indexes of the rows whose Tp the time balance rewrote.
inline QList<Row> walk(const QByteArray &file, int k, int a, const QHash<QDate, bool> &hourlyU = {},
                      QSet<int> *rewritten = nullptr)
{
    const HeaderInfo h = header(file);
    const uchar *base = reinterpret_cast<const uchar *>(file.constData());
    const bool hourly = a == 0;
    const double interval = hourly ? 1.0 : 24.0;
    int count = int(h.count[a]);
    auto rec = [&](int r) { return base + h.offset[a] + 512LL * (r - 1); };
    // Each record is a 36-byte head followed by four blocks of 119 bytes, one per heat system: 36
    // + 4 * 119 = 512.
    auto blk = [&](int r) { return rec(r) + 36 + 119 * k; };
    struct Dt { QDate d; int hour, minute; };
    auto dt = [&](int r) {
        const uchar *p = rec(r);
        Dt x{dateOf(p), p[3], p[4]};
        // 23:59 counts as hour 24 of the same day, so the hour arithmetic below can treat a day as
        // hours 1 to 24.
        if (x.hour == 23 && x.minute == 59)
            x.hour = 24, x.minute = 0;
        return x;
    };
    const QDate newest = dateOf(rec(1));

    QList<Row> rows;
    int code = 0;
    // Adds dash rows from hour from of the first day to hour to of the last one. They draw on the
    // same code counter as the records, so they must be added in time order. An empty range, such
    // as from 1 to 0, adds nothing.
    auto gaps = [&](int from, int to, QDate first, QDate last) {
        for (QDate d = first; d <= last; d = d.addDays(1))
            for (int hr = (d == first ? from : (hourly ? 1 : 24)); hr <= (d == last ? to : 24); ++hr) {
                Row row(Columns, Dash);
                row[cDate] = d.toString(Qt::ISODate);
                row[cTime] = QString::number(hr) + QStringLiteral(":00");
                row[cCode] = QString::number(++code);
                row[cErr] = Null;
                rows << row;
            }
    };

    // Starts the hourly table at the oldest dated record with an hour from 2 to 24 and fills that
    // day from 1:00. If that hour is 5, rows 1:00 to 4:00 are gaps; records older than it are left
    // out.
    if (hourly)
        for (int r = count; r >= 1; --r) {
            const Dt x = dt(r);
            if (x.d.isValid() && x.hour >= 2 && x.hour <= 24) {
                count = r;
                gaps(1, x.hour - 1, x.d, x.d);
                break;
            }
        }

    float prev[Columns] = {};
    float pTu = 0, pTe = 0, pTdt = 0, pTgd = 0, pTgu = 0;
    double prevTp18 = 0, divisor = 1, tpInc = 0;
    QDate prevDate;
    int lastHour = 0, counter = 0;
    QDate repeated;
    const bool rule18 = h.formula[k] == 7;
    auto nextHourOf = [&](const Dt &x) { return x.hour <= 24 ? x.hour : (hourly ? (counter + 1 > 24 ? 1 : counter + 1) : 24); };

    for (int r = count; r >= 1; --r) {
        // After the hour went back within a day, the rest of that day's records are passed over.
        // The walk resumes at the first record with another valid date and fills that day up to
        // its hour; if there is none, the table ends here.
        if (hourly && repeated.isValid()) {
            bool left = true;
            while (!dt(r).d.isValid() || dt(r).d == repeated) {
                if (r == 1) {
                    left = false;
                    break;
                }
                --r;
            }
            if (!left)
                break;
            repeated = QDate();
            const int hr = nextHourOf(dt(r));
            if (hr > 1)
                gaps(1, hr - 1, dt(r).d, dt(r).d);
        }
        const uchar *b = blk(r);
        // The divisor is the growth of the field at 29 since its last readable value. If it grows
        // by 0.5 while M2 grows by 2, M2 is stored as 4. A missing or non-growing value falls back
        // to the interval. This runs before the date check, so undated records move the previous
        // reading too.
        if (rule18) {
            if (gone(b + 29)) {
                divisor = 0;
            } else {
                divisor = double(flt(b + 29)) - prevTp18;
                prevTp18 = flt(b + 29);
            }
            if (!(divisor > 0))
                divisor = interval;
        }
        const Dt x = dt(r);
        if (x.d.isValid()) {
            const bool newYear = !prevDate.isValid() || x.d.year() > prevDate.year();
            prevDate = x.d;
            Row row(Columns, Null);
            row[cDate] = x.d.toString(Qt::ISODate);
            row[cCode] = QString::number(++code);
            for (int c : {cQ, cM1, cM2, cM3, cM1M2, cM2M1, cV1, cV2, cTp}) {
                // Starting from 0 makes the first row, and the first row of a later year, store
                // the whole reading as its increase.
                if (r == count || newYear)
                    prev[c] = 0;
                const uchar *p = b + fieldOf(c);
                if (gone(p)) {
                    row[c] = Dash;
                    // The next readable value is then stored whole, unlike the time counters in
                    // step, which keep their previous reading.
                    prev[c] = 0;
                    continue;
                }
                double inc = double(flt(p)) - double(prev[c]);
                prev[c] = flt(p);
                if (rule18 && (c == cM2 || c == cM3 || c == cV2))
                    inc /= divisor;
                row[c] = ((c == cM1M2 || c == cM2M1) && inc == 0) ? Dash : f10(inc);
                if (c == cTp)
                    tpInc = inc;
            }
            for (int c : {cT1, cT2, cT3, cT4, cP1, cP2, cP3})
                row[c] = gone(b + fieldOf(c)) ? Dash : f10(flt(b + fieldOf(c)));
            row[cTatm] = gone(rec(r) + 6) ? Dash : f10(flt(rec(r) + 6));
            // The differences are taken from the formatted texts, so they carry the same rounding
            // as the cells. Only the positive direction gets a number; if either volume is a dash,
            // both cells stay Null.
            if (row[cV1] != Dash && row[cV2] != Dash) {
                const double v1 = common::StrToFloat(row[cV1]), v2 = common::StrToFloat(row[cV2]);
                row[cV1V2] = v1 - v2 > 0 ? f10(v1 - v2) : Dash;
                row[cV2V1] = v2 - v1 > 0 ? f10(v2 - v1) : Dash;
            }
            if (gone(b + 61) || gone(b + 65))
                row[cT1T2] = Dash;
            else
                row[cT1T2] = double(flt(b + 61)) - double(flt(b + 65)) == 0 ? Dash
                                                                            : f10(double(flt(b + 61)) - double(flt(b + 65)));
            // an erased counter (no value) counts 0 and leaves its previous reading
            auto step = [&](const uchar *at, float &p) {
                if (gone(at))
                    return 0.0f;
                const float raw = flt(at);
                float inc = newYear ? raw : raw - p;
                p = raw;
                return inc < 0 ? 0.0f : inc;
            };
            float tu = step(rec(r) + 24, pTu), te = step(b + 33, pTe), tdt = step(b + 37, pTdt),
                  tgd = step(b + 45, pTgd), tgu = step(b + 41, pTgu);
            bool U = tu > 0;
            // Hourly U time below 0.01 is dropped together with its letter.
            if (hourly && tu < 0.01f)
                tu = 0, U = false;
            // A daily U needs support from the hourly rows of that date. A date the hourly table
            // does not hold leaves it untouched.
            if (!hourly && tu > 0 && hourlyU.contains(x.d) && !hourlyU.value(x.d))
                tu = 0, U = false;
            const uchar e = b[20];
            QString letters;
            bool E = e & 2, D = e & 4, g = false, G = false;
            if ((e & 1) && U)
                letters += QLatin1Char('U');
            if (E)
                letters += QLatin1Char('E');
            if (D)
                letters += QLatin1Char('D');
            // The bit order matters: 0x20 alone gives g, but 0x30 gives G, because 0x10 blocks the
            // second test for g.
            if (e & 0x08 || (!(e & 0x10) && (e & 0x20)))
                g = true, letters += QLatin1Char('g');
            else if (e & 0x50)
                G = true, letters += QLatin1Char('G');
            if (e & 0x80)
                letters += QLatin1Char('c');
            row[cErr] = letters;
            // The interval should equal working time plus all fault times. With an hour, tpInc
            // 0.5, te 0.3 and E set, the rest of 0.2 goes to te, making it 0.5. Only one counter
            // receives it, in the order E, D, g, G, U; with no such state the rest is not
            // assigned.
            const float rest = float(interval - (tpInc + double(tu) + double(te) + double(tdt) + double(tgd) + double(tgu)));
            if (rest > 0.001) {
                float &t = E ? te : D ? tdt : g ? tgd : G ? tgu : tu;
                if (E || D || g || G || U)
                    t = t + rest;
            }
            if (rest < -0.001 && tpInc > interval) {
                tpInc = interval;
                row[cTp] = f10(interval);
                row[cErr] = QString();
                // The row is appended further down, so the current size is already its index.
                if (rewritten)
                    *rewritten << int(rows.size());
            }
            auto counterText = [&](const uchar *at, float v) { return gone(at) ? Dash : f10(v); };
            row[cTu] = counterText(rec(r) + 24, tu), row[cTe] = counterText(b + 33, te),
            row[cTdt] = counterText(b + 37, tdt), row[cTgd] = counterText(b + 45, tgd), row[cTgu] = counterText(b + 41, tgu);
            if (x.hour <= 24) {
                row[cTime] = QString::asprintf("%d:%02d", x.hour, x.minute);
                lastHour = counter = x.hour;
            } else {
                // An hour above 24 is unreadable, so the row takes the hour after the last one,
                // going from 24 back to 1.
                counter = hourly ? (counter + 1 > 24 ? 1 : counter + 1) : 24;
                row[cTime] = QString::number(counter) + QStringLiteral(":00");
                lastHour = counter;
            }
            rows << row;
        }
        // look ahead
        while (r >= 2) {
            const Dt n = dt(r - 1);
            // Undated records and those dated after the newest record are stepped over here, so
            // they make no row and no false gap.
            if (!n.d.isValid() || n.d > newest) {
                --r;
                continue;
            }
            if (!prevDate.isValid())
                break;
            const int nh = nextHourOf(n);
            if (!hourly) {
                // Days missing between 1 March and 4 March give 24:00 rows for the 2nd and the
                // 3rd.
                if (n.d > prevDate.addDays(1))
                    gaps(24, 24, prevDate.addDays(1), n.d.addDays(-1));
            } else if (n.d == prevDate) {
                // From 15:00, a next record at 18:00 adds gaps for 16:00 and 17:00. One at 14:00
                // fills 16:00 to 24:00 and marks the day as repeated; an equal hour adds nothing.
                if (nh > lastHour + 1)
                    gaps(lastHour + 1, nh - 1, n.d, n.d);
                else if (nh < lastHour)
                    repeated = n.d, gaps(lastHour + 1, 24, n.d, n.d);
            } else if (n.d > prevDate.addDays(1)) {
                // A jump of more than one day gets no gap rows in the hourly table.
                counter = nh;
            } else {
                if (lastHour < 24)
                    gaps(lastHour + 1, 24, prevDate, prevDate);
                if (nh > 1)
                    gaps(1, nh - 1, n.d, n.d);
            }
            break;
        }
    }
    return rows;
}

// "a row of the day carries U", per date of an hourly table's rows.
inline QHash<QDate, bool> hourlyU(const QList<Row> &rows)
{
    QHash<QDate, bool> u;
    for (const Row &r : rows) {
        bool &x = u[QDate::fromString(r[cDate], Qt::ISODate)];
        // The test for Null is needed because the text "<NULL>" itself contains a U. A day made
        // only of gap rows therefore maps to false, which differs from a date that is absent.
        x = x || (r[cErr] != Null && r[cErr].contains(QLatin1Char('U')));
    }
    return u;
}

// Event rows (Код, Дата, Время, Номер_объекта, Код_события) of a replacing import.
inline QList<QStringList> events(const QByteArray &file)
{
    const HeaderInfo h = header(file);
    // At most 16384 events are taken, whatever count the header holds.
    const int n = int(qMin<quint32>(h.count[4], 16384));
    QList<QStringList> out;
    for (int i = 1; i <= n; ++i) {
        const uchar *e = reinterpret_cast<const uchar *>(file.constData()) + h.offset[4] + 8LL * (i - 1);
        const QDate d = dateOf(e);
        if (!d.isValid())
            continue;
        // Numbering follows the rows kept, so a skipped undated event leaves no hole. The code
        // byte is written whole, including the begin flag 128.
        out << QStringList{QString::number(out.size() + 1), d.toString(Qt::ISODate),
                           QString::asprintf("%d:%02d:%02d", e[3], e[4], e[5]), QString::number(e[6]),
                           QString::number(e[7])};
    }
    return out;
}

} // namespace model
