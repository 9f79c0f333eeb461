/*
 * Moves the meter's configuration in blocks of 16 bytes and sends its clock and restart commands.
 * ReadConfMemory and WriteConfImage share one scheme: they note the link's doubt count first,
 * compare it after each request, and ask AnswersSure at the end before they report success. The
 * read streams into a QSaveFile that is committed last, so each earlier return leaves the target
 * untouched; the write has no such way back.
 */
#include "service/config/Conf_Transfer.h"

#include "common/CodePages.h"
#include "common/FileWrite.h"
#include "common/PumpWait.h"
#include "service/config/Conf_Files.h"
#include "service/link/Connection.h"
#include "service/link/Prot_.h"

#include <QSaveFile>

#include <cmath>

namespace Conf {

namespace {

// For the image, offset 16 of 640 is 2.5 and gives 2, offset 48 is 7.5 and gives 8; whole must not
// be 0.
int percent(int done, int whole)
{
    // halves to the even neighbour
    return int(std::nearbyint(double(done) * 100.0 / double(whole)));
}

void report(const TTransferProgress &p, int value)
{
    if (p.Progress)
        p.Progress(value);
}

} // namespace

QString MeterConfFileName(const quint8 addr[4])
{
    QString name;
    for (int i = 3; i >= 0; --i)
        name += QStringLiteral("%1").arg(addr[i], 2, 16, QLatin1Char('0')).toUpper();
    return name + QStringLiteral(".cfg");
}

QByteArray VersionTrailer(const QString &version)
{
    QByteArray v = common::toCp1251(version).left(ConfVersionSize);
    while (v.size() < ConfVersionSize)
        v.append(' ');
    return v;
}

TReadResult ReadConfMemory(const QString &fileName, const QByteArray &version, const TTransferProgress &progress,
                           QString *error)
{
    QSaveFile out(fileName);
    QString why;
    // Takes why by reference, so it hands on the reason that the last failed file call stored.
    auto fileFailed = [&] {
        if (error)
            *error = why;
        out.cancelWriting();
        return TReadResult::FileFailed;
    };
    if (!common::OpenSaveFile(out, &why))
        return fileFailed();
    // Memory answers carry nothing of the block asked for: an answer the line delivered
    // twice is taken for the next block's, and shows itself only as an answer with
    // nothing owed (Connection::Doubts), at the latest once the line has settled.
    const quint64 doubts = Connection::Doubts();
    for (int offset = 0; offset < ConfReadLimit; offset += ConfBlockSize) {
        report(progress, percent(offset, ConfReadLimit));
        if (progress.Aborted && progress.Aborted()) {
            out.cancelWriting();
            return TReadResult::Aborted;
        }
        common::ProcessMessages();
        if (!Prot_::ReadMem(ConfBlockSize, quint32(offset)) || Connection::Doubts() != doubts) {
            out.cancelWriting();
            return TReadResult::LinkFailed;
        }
        // The data starts at byte 5 of the answer frame; it is written out before the next request
        // or message pump.
        const char *block = reinterpret_cast<const char *>(Prot_::AnswerFrame() + 5);
        if (!common::WriteAll(out, block, ConfBlockSize, &why))
            return fileFailed();
        common::ProcessMessages();
    }
    // The trailer and the commit wait for this: an answer counted twice would shift the blocks
    // after it, and a file with shifted blocks must not replace the old one.
    if (!Connection::AnswersSure(doubts)) {
        out.cancelWriting();
        return TReadResult::LinkFailed;
    }
    QByteArray trailer = version.left(ConfVersionSize);
    while (trailer.size() < ConfVersionSize)
        trailer.append(' ');
    if (!common::WriteAll(out, trailer.constData(), trailer.size(), &why) || !common::CommitFile(out, &why))
        return fileFailed();
    return TReadResult::Read;
}

TWriteResult WriteConfImage(const TConfImage &image, const TTransferProgress &progress, int *blocksSent)
{
    if (blocksSent)
        *blocksSent = 0;
    const quint64 doubts = Connection::Doubts();
    for (int offset = 0; offset < ConfImageSize; offset += ConfBlockSize) {
        report(progress, percent(offset, ConfImageSize));
        // Set before the request goes out, so a failing block counts: at offset 32 it is 3.
        if (blocksSent)
            *blocksSent = offset / ConfBlockSize + 1;
        if (!Prot_::WriteMem(ConfBlockSize, quint32(offset), image.data() + offset)
            || Connection::Doubts() != doubts)
            return TWriteResult::LinkFailed;
        // A refused write still counts as an answered request, so the command byte has to be
        // looked at apart from WriteMem's result.
        if (Prot_::AnswerFrame()[Prot_::CmdByte] == Prot_::StWriteProtected)
            return TWriteResult::WriteProtected;
        common::ProcessMessages();
    }
    if (!Connection::AnswersSure(doubts))
        return TWriteResult::LinkFailed;
    return TWriteResult::Written;
}

bool SetMeterClock(const QDateTime &t)
{
    const QDate d = t.date();
    const QTime h = t.time();
    const quint8 data[6] = {quint8(d.day()), quint8(d.month()), quint8(d.year() % 100),
                            quint8(h.hour()), quint8(h.minute()), quint8(h.second())};
    return Prot_::Control(Prot_::CtlClock, data);
}

bool RestartMeter()
{
    const quint8 zeros[6] = {};
    return Prot_::Control(Prot_::CtlRestart, zeros);
}

} // namespace Conf
