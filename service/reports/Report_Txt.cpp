/*
 * Writes the events and errors of a period as a fixed-width text report. ExportTXT settles the
 * path with the user and switches the window to its waiting state; writeEventTxt then loads
 * configuration and rows, and sends the text line by line through TxtFile. The head and event
 * lines are built as plain strings, partly from GraphArch globals, so those must be filled before
 * EventTxtHead is called. GraphArch also carries the progress percentage out and the stop request
 * in, while OperationAborted tells the outcome of a stopped export.
 */
#include "service/reports/Report_Txt.h"

#include "common/CodePages.h"
#include "common/FileWrite.h"
#include "common/Messages.h"
#include "common/PumpWait.h"
#include "service/reports/EvTexts.h"
#include "service/reports/GraphArch_State.h"
#include "service/reports/Report_Period.h"
#include "service/reports/Report_State.h"

#include <QFileInfo>
#include <QSaveFile>

namespace Report_ {

// 76 characters in all, the width EventTxtLine keeps up to its closing bar; a change to one needs
// the same change in the other and in the column title line.
QString EventTxtFrame() { return QLatin1Char('+') + QString(74, QLatin1Char('-')) + QLatin1Char('+'); }

QStringList EventTxtHead(const QString &organization, const QString &dateBeg, const QString &dateEnd)
{
    using GraphArch::Attr;
    QStringList out;
    // An empty name leaves 18 blanks in its place.
    out << QStringLiteral("Организация: ") + (organization.isEmpty() ? QString(18, QLatin1Char(' ')) : organization);
    out << QStringLiteral("QX-7М    № ") + Attr.MeterNumber + QStringLiteral("   Версия: ") + Attr.Version +
               QStringLiteral("           Дата: ") + Attr.DateRead;
    out << QStringLiteral(" ");
    if (!GraphArch::IBByNumber) {
        out << QStringLiteral("Конфигурация ИБ:");
        for (int n = 0; n < 8; ++n) {
            // Empty entries are skipped but the number stays that of the slot: with only slots 0
            // and 3 filled, the lines start with "0:" and "3:".
            const QString &s = GraphArch::IBSerials[std::size_t(n)];
            if (!s.isEmpty())
                out << QString::number(n) + QLatin1Char(':') + s;
        }
        out << QStringLiteral(" ") << QStringLiteral("Конфигурация тепловых контуров:");
        for (int k = 0; k < 4; ++k) {
            const auto &c = GraphArch::Contours[std::size_t(k)];
            // Printed numbers start at 1, so Contours[0] appears as "1: ". A contour marked as not
            // defined gets its name alone, without the ten channel columns.
            QString line = QString::number(k + 1) + QStringLiteral(": ");
            line += c[0];
            if (c[0] != QStringLiteral("не определён")) {
                // G channels in 8 places, temperatures and pressures in 6
                for (int j = 1; j <= 10; ++j)
                    line += c[std::size_t(j)].rightJustified(j <= 3 ? 8 : 6, QLatin1Char(' '));
            }
            out << line;
        }
        out << QStringLiteral(" ");
    }
    out << QStringLiteral("   Отчёт: события/ошибки, ") + PeriodText(dateBeg, dateEnd);
    out << EventTxtFrame()
        << QStringLiteral("| Код     Дата    Время     Описание                                       |") << EventTxtFrame();
    return out;
}

// The part up to the bar adds up to the frame: 2 + 6 (code) + 2 + 5 (date) + 2 + 8 (time) + 3 + 43
// (object and description) + 5 = 76. Padding never cuts, so a longer description or time pushes
// the bar to the right.
QString EventTxtLine(const TEventRow &e)
{
    // The low seven bits are the event number, bit 0x80 marks its beginning: 250 gives m = 122
    // with begins set and prints "122 н ", while 122 prints "122  k".
    const int c = e.Code, m = c % 128;
    const bool begins = (c & 0x80) != 0;
    const QString code = QString::number(m).rightJustified(3, QLatin1Char(' ')) +
                         (begins ? QStringLiteral(" н ") : QStringLiteral("  k"));
    const QString date = QStringLiteral("%1.%2").arg(e.Date.day(), 2, 10, QLatin1Char('0')).arg(e.Date.month(), 2, 10, QLatin1Char('0'));
    // The object is in upper-case hex, 10 giving " A". The description is looked up by the full
    // code, begin bit included.
    QString desc = QString::number(e.Object, 16).toUpper().rightJustified(2, QLatin1Char(' ')) + QLatin1Char(' ') +
                   GraphArch::FindEvDescription(c);
    desc = desc.leftJustified(43, QLatin1Char(' '));
    // Each variant is five characters up to and including the bar; the POR and EXTR labels stand
    // to the right of it, before the text of EvComments.
    if (m == 122)
        desc += begins ? QStringLiteral("+++ | POR  ") : QStringLiteral("+++ |");
    else if (m == 98)
        desc += begins ? QStringLiteral("+++ | EXTR ") : QStringLiteral("+++ |");
    else if (m == 11)
        desc += QStringLiteral("--- |");
    else
        desc += QStringLiteral("    |");
    return QStringLiteral("| ") + code + QStringLiteral("  ") + date + QStringLiteral("  ") +
           e.Time.rightJustified(8, QLatin1Char(' ')) + QStringLiteral("   ") + desc + QLatin1Char(' ') +
           GraphArch::EvComments(c, e.Object, false);
}

namespace {

// The file of the report, every line checked as it is written. It takes the place
// of an older file only when it is closed whole, so a write cut short (a full disk)
// leaves the older file as it was.
class TxtFile
{
public:
    explicit TxtFile(const QString &path) : m_file(path) {}
    bool Create() { return common::OpenSaveFile(m_file, &m_why); }
    // Text goes out in code page 1251 with CR LF endings, whatever the platform.
    bool Line(const QString &text)
    {
        const QByteArray bytes = common::toCp1251(text) + QByteArrayLiteral("\r\n");
        return common::WriteAll(m_file, bytes.constData(), bytes.size(), &m_why);
    }
    bool Close() { return common::CommitFile(m_file, &m_why); }
    void Drop() { m_file.cancelWriting(); }
    QString Why() const { return m_why; }

private:
    QSaveFile m_file;
    // Reason of the last failure, filled by the common helpers. Callers stop at the first failed
    // step, so it still names that step when shown.
    QString m_why;
};

void writeFailed(const QString &path, const QString &why)
{
    dlg::MessageBox(QStringLiteral("Ошибка записи в файл ") + path + QLatin1Char('\n') + why, QStringLiteral("Ошибка"),
                    dlg::MB_OK | dlg::MB_ICONERROR);
}

// Everything after the file is chosen; the window's state is given back by the caller.
void writeEventTxt(TReportHost &host, const TReportSettings &s, const QString &path)
{
    TDM_ &dm = host.Dm();
    // the configuration of the row with the lowest Код, as a merged database keeps it
    AnalizConf_(dm, s.Key);
    // Must precede EventTxtHead, which leaves out the configuration section when this is set.
    GraphArch::IBByNumber = GraphArch::IBSerials[0] == QLatin1String("UPD");
    GraphArch::Attr.PeriodBegText = s.PeriodBeg.toString(QStringLiteral("dd.MM.yyyy"));
    GraphArch::Attr.PeriodEndText = s.PeriodEnd.toString(QStringLiteral("dd.MM.yyyy"));
    const std::vector<TEventRow> rows = CheckEvent_(dm, s.Key, s.PeriodBeg, s.PeriodEnd);
    // the previous file stays as it is when there is nothing to write
    if (rows.empty()) {
        dlg::ShowMessage(QStringLiteral("Отсутствуют записи!"));
        return;
    }
    TxtFile f(path);
    if (!f.Create()) {
        dlg::MessageBox(QStringLiteral("Не удалось создать файл ") + path + QLatin1Char('\n') + f.Why(),
                        QStringLiteral("Ошибка"), dlg::MB_OK | dlg::MB_ICONERROR);
        return;
    }
    bool ok = f.Line(QStringLiteral(" "));
    for (const QString &l : EventTxtHead(s.Organization, GraphArch::Attr.PeriodBegText, GraphArch::Attr.PeriodEndText))
        ok = ok && f.Line(l);
    const std::size_t n = rows.size();
    for (std::size_t i = 0; ok && i < n; ++i) {
        ok = f.Line(EventTxtLine(rows[i]));
        // Rounded down from the index before the step, so it stays below 100: row index 50 of 200
        // gives 25, the last one 99.
        GraphArch::ProgressPercent = int(i * 100 / n);
        // Serving messages after each row lets a stop request arrive during the loop. A failed
        // write is tested first and is reported as a failure even if a stop was requested too.
        common::ProcessMessages();
        if (ok && GraphArch::AbortRequested) {
            // the lines written so far stay, without the closing frame
            OperationAborted = true;
            if (!f.Close())
                writeFailed(path, f.Why());
            return;
        }
    }
    ok = ok && f.Line(EventTxtFrame());
    // Closing is tried only when all lines were written; otherwise the file is dropped below and
    // the chosen path keeps its earlier content.
    ok = ok && f.Close();
    if (!ok) {
        f.Drop();
        writeFailed(path, f.Why());
        return;
    }
    const QString full = QFileInfo(path).absoluteFilePath();
    if (!dlg::OpenDocument(full))
        dlg::ShowMessage(QStringLiteral("Отчёт сохранён в файле ") + full);
}

} // namespace

void ExportTXT(TReportHost &host)
{
    // A copy, so the key and period stay the same while messages are served during the export.
    const TReportSettings s = host.Settings();
    QString path = QStringLiteral("event") + s.Key + QStringLiteral(".txt");
    // Ends on a cancelled dialog (empty path), a name not yet in use, or a confirmed replacement.
    // A refusal reopens the dialog with the refused path as the suggestion.
    for (;;) {
        path = dlg::SaveFileName(nullptr, QString(), path, QStringLiteral("qx7|*.qx7"), QStringLiteral("qx7"));
        if (path.isEmpty())
            break;
        if (!QFileInfo::exists(path))
            break;
        if (dlg::MessageBox(QStringLiteral("Файл ") + path + QStringLiteral(" уже существует. Заменить?"),
                            QStringLiteral("Сообщение"), dlg::MB_YESNO) == dlg::IDYES)
            break;
    }
    if (!path.isEmpty()) {
        host.SetWaitStatus(true, QStringLiteral("Ждите ..."));
        host.ShowReportButtons(false);
        host.EnDis_Btn(false);
        host.StartProgress();
        // Cleared before each export, so a stop of an earlier operation is not taken for one of
        // this.
        OperationAborted = false;
        try {
            writeEventTxt(host, s, path);
        } catch (const EDatabaseError &e) {
            // Caught here so that control still reaches the calls below that give the window back.
            dlg::MessageBox(e.Message(), QStringLiteral("Ошибка"), dlg::MB_OK | dlg::MB_ICONERROR);
        }
    }
    host.SetWaitStatus(false);
    host.ShowReportButtons(true);
    // Messages queued during the export are served before EnDis_Btn(true), while the state set by
    // EnDis_Btn(false) still holds.
    common::ProcessMessages();
    host.EnDis_Btn(true);
    host.StopProgress();
}

} // namespace Report_
