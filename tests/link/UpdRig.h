#pragma once
// Shared set-up of the data-transfer-device tests: an emulated device over loopback
// TCP, identified as the search identifies it, copies of a QX-7M's archives in its
// sectors, and the archive file a conversion of a copy must give, made from the
// whole read of a QX-7M emulated with the same options.
#include "emulator/EmuArchive.h"
#include "emulator/EmuArchiveGolden.h"
#include "emulator/EmuArchiveUpd.h"
#include "emulator/MeterEmulator.h"
#include "service/link/ArchFile.h"
#include "service/link/ArchRead.h"
#include "service/link/Connection.h"
#include "service/link/Prot_.h"
#include "service/link/QX_7M_State.h"
#include "tests/link/FolderRig.h"
#include "tests/link/LinkFixture.h"

#include <QDir>
#include <QTemporaryDir>

#include <array>
#include <memory>

namespace updtest {

// When the device copied the meter, and the meter's clock at its start.
inline const QDateTime CopyTime(QDate(2016, 3, 5), QTime(14, 7, 9));
inline const QDateTime MeterClock(QDate(2016, 3, 5), QTime(13, 30, 0));

inline emu::Options meterOptions()
{
    emu::Options o;
    o.model = emu::Model::QX7M;
    o.number = QStringLiteral("12345678");
    o.seed = 7;
    o.clockStart = MeterClock;
    return o;
}

// Counts of the hourly, daily, monthly, yearly and event archives.
using Counts = std::array<int, 5>;
inline const Counts SmallCounts = {48, 10, 3, 1, 20};

inline std::function<void(emu::ArchiveStore &)> layoutOf(const Counts &counts)
{
    return [counts](emu::ArchiveStore &s) {
        for (int a = 0; a < 5; ++a) {
            if (counts[size_t(a)] > s.capacity(a))
                s.setCapacity(a, counts[size_t(a)]);
            s.setArchive(a, counts[size_t(a)]);
        }
    };
}

// A copy of meter 12345678 over the sectors given.
inline emu::UpdCopy copyOf(const QList<int> &sectors, const Counts &counts = SmallCounts)
{
    emu::UpdCopy c;
    c.sectors = sectors;
    c.meter = meterOptions();
    c.layout = layoutOf(counts);
    c.copiedAt = CopyTime;
    c.state = 0x01;
    return c;
}

// The file a whole read of the QX-7M the copy was taken from gives.
inline QByteArray wholeReadFile(const emu::UpdCopy &copy)
{
    emu::Device qx(copy.meter);
    if (copy.layout)
        copy.layout(qx.archives());
    return emu::goldenArchiveFile(qx, QByteArray(6, '\0'));
}

// The file a conversion of the copy must give: the whole read's areas, byte for
// byte, behind a header as files from the device have it: five version characters
// and 0, first record at 256, the copy's date and time, no current values.
inline QByteArray expectedCopyFile(const emu::UpdCopy &copy)
{
    using namespace ArchFile;
    const QByteArray whole = wholeReadFile(copy);
    QByteArray h = whole.left(HeaderSize);
    h[21] = 0;
    h[22] = char(0x00);
    h[23] = char(0x01);
    const QDateTime &t = copy.copiedAt;
    const char dt[6] = {char(t.date().day()), char(t.date().month()), char(t.date().year() % 100),
                        char(t.time().hour()), char(t.time().minute()), char(t.time().second())};
    h.replace(24, 6, QByteArray(dt, 6));
    quint32 at = HeaderSize;
    for (int a = 0; a < ArchiveCount; ++a) {
        const quint32 n = GetU32(reinterpret_cast<const quint8 *>(h.constData()) + 36 + 8 * a);
        PutU32(reinterpret_cast<quint8 *>(h.data()) + 32 + 8 * a, n > 0 ? at : 0);
        at += n * quint32(EntrySize(a));
    }
    h.replace(80, HeaderSize - 80, QByteArray(HeaderSize - 80, '\0'));
    return h + whole.mid(FirstRecordWithConfig);
}

inline emu::Options deviceOptions(int capacity)
{
    emu::Options o;
    o.model = emu::Model::UPD;
    o.number = QStringLiteral("90000001");
    o.updCapacity = capacity;
    return o;
}

// The emulated device and the program's link to it, identified as the data-transfer
// device, in a temporary current directory.
class UpdRig : public linktest::FolderRig
{
public:
    explicit UpdRig(int capacity = 8) : FolderRig(deviceOptions(capacity))
    {
        if (!link.ok())
            return;
        linktest::clearTxFrame();
        Connection::TxFrame[Connection::FrameOffset + Prot_::CmdByte] = Prot_::UpdMark;
        if (!Prot_::FindDevice(Prot_::TypeUPD))
            return;
        Prot_::UpdCapacity = Prot_::UpdCapacityFromBits(Prot_::AnswerFrame()[13]);
        m_ok = Prot_::DevUPD && Prot_::UpdCapacity == capacity;
        QObject::connect(link.emulator.get(), &emu::MeterEmulator::frameReceived, link.emulator.get(),
                         [this](const QByteArray &f) {
                             if (quint8(f[4]) == 0x7F && quint8(f[5]) == 0x06)
                                 selected << qMakePair(int(quint8(f[6])), int(quint8(f[7])));
                             if (quint8(f[4]) == 0x7F && quint8(f[5]) == 0x07)
                                 bufReads << qMakePair(int(quint8(f[6])), int(quint8(f[7])));
                         });
    }
    // The sectors any UpdSelectPage asked for.
    QSet<int> selectedSectors() const
    {
        QSet<int> s;
        for (const auto &p : selected)
            s << p.first;
        return s;
    }
    void clearWire()
    {
        selected.clear();
        bufReads.clear();
    }

    QList<QPair<int, int>> selected;  // UpdSelectPage (sector, page) in order
    QList<QPair<int, int>> bufReads;  // UpdBufRead (count, offset) in order
};

inline QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace updtest
