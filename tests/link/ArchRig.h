#pragma once
// Shared set-up of the archive-read tests: an emulated QX-7M over loopback TCP (or
// another link kind), identified as the main window identifies it, in a temporary
// current directory, and archive files of the meter made by hand.
#include "emulator/MeterEmulator.h"
#include "service/link/ArchFile.h"
#include "service/link/ArchRead.h"
#include "service/link/Connection.h"
#include "service/link/Prot_.h"
#include "service/link/QX_7M_State.h"
#include "tests/link/FolderRig.h"
#include "tests/link/LinkFixture.h"
#include "tests/link/test_archfile_io.h"

#include <QDir>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace archtest {

inline const QDateTime ClockStart(QDate(2016, 3, 5), QTime(13, 30, 0));
// The name older archive files were once parked under during a read; a read now
// leaves such a file alone.
inline const QString ParkedName = QStringLiteral("QX7M.$$$");

inline emu::Options options(emu::Model model = emu::Model::QX7M, bool tatm = true)
{
    emu::Options o;
    o.model = model;
    o.clockStart = ClockStart;
    o.hasTatm = tatm;
    return o;
}

// Date and time of an entry as the archive list shows it.
inline QString dt(const QByteArray &e)
{
    return QString::asprintf("%.2d-%.2d-%.2d %.2d:%.2d:%.2d", quint8(e[0]), quint8(e[1]), quint8(e[2]),
                             quint8(e[3]), quint8(e[4]), quint8(e[5]));
}

// A record of the older file: the date and time given, every other byte `fill`.
inline QByteArray olderRecord(const QByteArray &dateTime, char fill)
{
    QByteArray r(ArchFile::RecordSize, fill);
    r.replace(0, 6, dateTime);
    return r;
}

// An archive file of the given meter whose areas hold the given entries.
inline QByteArray makeFile(const quint8 addr[4], const QList<QByteArray> areas[ArchFile::ArchiveCount])
{
    using namespace ArchFile;
    Header h;
    h.setModel("QX-7M");
    h.setMeterNumber(addr);
    h.setFirstRecordOffset(FirstRecordWithConfig);
    QByteArray body;
    for (int a = 0; a < ArchiveCount; ++a) {
        if (!areas[a].isEmpty())
            h.setArea(a, quint32(FirstRecordWithConfig + body.size()), quint32(areas[a].size()));
        body += join(areas[a]);
    }
    return QByteArray(reinterpret_cast<const char *>(h.data()), HeaderSize) + QByteArray(ConfigSize, 0x11) + body;
}

// An emulator, the program's link to it and an identified QX-7M (its header preset),
// with a temporary folder as the current directory.
class MeterRig : public linktest::FolderRig
{
public:
    explicit MeterRig(const emu::Options &o = options(), linktest::LinkKind kind = linktest::Tcp) : FolderRig(o, kind)
    {
        if (!link.ok())
            return;
        linktest::clearTxFrame();
        if (!Prot_::FindDevice(Prot_::TypeQX7M))
            return;
        const quint8 *a = Prot_::AnswerFrame();
        Prot_::DevEVK = a[6] == '2';
        Arhiv::SetHeaderIdent(Prot_::DevAddr, a[11], QByteArray(reinterpret_cast<const char *>(a + 5), 6));
        m_ok = Prot_::DevQX7M;
    }

    // Calls fn for every record-head request of archive a (n counts from 1).
    void onHead(int a, std::function<void(int n)> fn)
    {
        auto count = std::make_shared<int>(0);
        QObject::connect(&emulator(), &emu::MeterEmulator::frameReceived, &emulator(),
                         [a, fn, count](const QByteArray &f) {
                             if (quint8(f[4]) == 0x0F && f[5] == a && f[8] == 0)
                                 fn(++*count);
                         });
    }

    // The six clock bytes a file's header holds, checked against the meter's clock.
    static QByteArray clockOf(const QByteArray &file, emu::Device &d)
    {
        const QByteArray c = file.mid(24, 6);
        const QDateTime t(QDate(2000 + c[2], c[1], c[0]), QTime(c[3], c[4], c[5]));
        if (qAbs(t.secsTo(d.clock())) > 5)
            qWarning() << "header clock" << t << "meter clock" << d.clock();
        return c;
    }
};

} // namespace archtest
