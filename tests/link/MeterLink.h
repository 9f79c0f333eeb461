#pragma once
// An emulated QX-7M over loopback TCP, addressed as the identification leaves it,
// for the link and flash tests and their window; it keeps the frames the meter got.
#include "service/link/QX_7M_State.h"
#include "service/link/TestLink_Tests.h"
#include "tests/link/LinkFixture.h"

#include <QStringList>

#include <cstring>

namespace linktest {

struct MeterLink
{
    explicit MeterLink(const emu::Options &o = emu::Options()) : rig(Tcp, o)
    {
        Prot_::DevQX7M = true;
        std::memcpy(Prot_::DevAddr, rig.emulator->device().address().data(), 4);
        // the emulator answers at once; a loaded machine may still take a while
        Connection::DelAnswer = qxt::scaled(200);
        TestLink::Reset();
        TestLink::BlockPauseMs = 0;
        QObject::connect(rig.emulator.get(), &emu::MeterEmulator::frameReceived, rig.emulator.get(),
                         [this](const QByteArray &f) { frames << f; });
    }
    ~MeterLink()
    {
        TestLink::Reset();
        QX_7M::Reset();
    }
    MeterLink(const MeterLink &) = delete;
    MeterLink &operator=(const MeterLink &) = delete;

    emu::Device &device() { return rig.emulator->device(); }

    // The flash commands sent, as "08 53 p", "06 offset count", "07 offset count".
    QStringList flashCommands() const
    {
        QStringList out;
        for (const QByteArray &f : frames) {
            const auto u16 = [&](int i) { return quint8(f[i]) | quint8(f[i + 1]) << 8; };
            const quint8 c = quint8(f[4]);
            if (c == 0x08)
                out << QStringLiteral("08 %1 %2").arg(quint8(f[5]), 0, 16).arg(u16(6) | u16(8) << 16);
            else if (c == 0x06 || c == 0x07)
                out << QStringLiteral("%1 %2 %3").arg(c, 2, 16, QLatin1Char('0')).arg(u16(5)).arg(u16(7));
        }
        return out;
    }

    Rig rig;
    QList<QByteArray> frames;
};

} // namespace linktest
