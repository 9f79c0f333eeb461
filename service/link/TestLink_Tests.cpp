/*
 * Runs two tests on the connected meter: a count of answered link requests, and a pattern test of
 * its flash pages. For the flash test StartFlashTest must first fill Geometry; RunFlashTest then
 * calls TestPage for one page after another. The transfer functions take no arguments but work on
 * CurrentPage and PageSizeInUse, so these must be set before each call. Data goes from WriteArea
 * through the chip's buffer to the page and comes back the same way into ReadArea.
 */
#include "service/link/TestLink_Tests.h"

#include "common/Messages.h"
#include "common/SysUtils.h"
#include "service/link/Connection.h"
#include "service/link/Prot_.h"

#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace TestLink {

int Selection = 0;
FlashGeometry Geometry;
int CurrentPage = 0;
int PageSizeInUse = 0;
bool FlashStop = false;
int BlockPauseMs = 10;
quint8 ReadArea[MaxPageSize] = {};
quint8 WriteArea[MaxPageSize] = {};
quint8 Backup[MaxPageSize] = {};

void Reset()
{
    Selection = 0;
    Geometry = FlashGeometry();
    CurrentPage = 0;
    PageSizeInUse = 0;
    FlashStop = false;
    BlockPauseMs = 10;
    std::memset(ReadArea, 0, sizeof ReadArea);
    std::memset(WriteArea, 0, sizeof WriteArea);
    std::memset(Backup, 0, sizeof Backup);
}

std::optional<FlashGeometry> GeometryOfType(int typeCode)
{
    switch (typeCode) {
    case 4: return FlashGeometry{1, 8, 4096, 264};
    case 5: return FlashGeometry{2, 16, 4096, 528};
    case 6: return FlashGeometry{3, 32, 8192, 528};
    default: return std::nullopt;
    }
}

// ---- link test ----

QString FailurePercent(int requests, int good)
{
    // No requests give 0% instead of a division by zero; 100 requests with 97 good give 3%.
    const double share = requests > 0 ? double(requests - good) / requests * 100.0 : 0.0;
    return common::FloatToStrFixed(share, 0) + QLatin1Char('%');
}

LinkResult RunLinkTest(const std::function<void(int requests, int good)> &step)
{
    int made = 0;
    int good = 0;
    // The stop flag is looked at only between requests. If it is set from the start, made stays 0
    // and the run counts as interrupted.
    for (int i = 1; i <= LinkTestRequests && !Connection::ReadStop; ++i) {
        made = i;
        if (Prot_::TestRequest())
            ++good;
        if (step)
            step(made, good);
    }
    // a stop after the 99th request counts as a whole run
    if (made <= 98) {
        dlg::ShowMessage(QStringLiteral("Процесс прерван"));
        return LinkResult::Interrupted;
    }
    // The comparison is with made, not with 100, so a run stopped after 99 good requests still
    // passes.
    if (good == made) {
        dlg::ShowMessage(QStringLiteral("Тест прошел успешно."));
        return LinkResult::Passed;
    }
    dlg::ShowMessage(QStringLiteral("Тест не прошел!"));
    return LinkResult::Failed;
}

// ---- flash test ----

StartResult StartFlashTest(int &typeCode)
{
    typeCode = -1;
    if (!Prot_::TestStart()) {
        dlg::ShowMessage(QStringLiteral("Сбой при чтении станицы Flash"));
        return StartResult::LinkFailed;
    }
    // For example 0x2C gives (0x2C >> 3) & 7 = 5, the chip with 4096 pages of 528 bytes. An
    // unknown code is still handed to the caller through typeCode.
    typeCode = TypeCodeOf(Prot_::AnswerFrame()[5]);
    const std::optional<FlashGeometry> g = GeometryOfType(typeCode);
    if (!g)
        return StartResult::UnknownType;
    Geometry = *g;
    Selection = g->selection;
    PageSizeInUse = g->pageSize;
    return StartResult::Ok;
}

namespace {

void pause()
{
    if (BlockPauseMs > 0)
        QThread::msleep(unsigned(BlockPauseMs));
}

// Whole blocks of a transfer of size bytes: (size - 1) / 32 rounded, never past
// the last whole block.
int wholeBlocks(int size)
{
    // The sizes in use give 32 -> 1, 264 -> 8 and 528 -> 16. The clamp matters when rounding goes
    // up: 30 bytes would give 1, but hold no whole block.
    const int n = int(std::nearbyint((size - 1) / double(Block)));
    return std::clamp(n, 0, size / Block);
}

} // namespace

bool ReadPage()
{
    // This moves data only inside the chip; ReadBufFlash has to follow to bring it into ReadArea.
    if (Prot_::FlashPage(PageToBuffer, quint32(CurrentPage)))
        return true;
    dlg::ShowMessage(QStringLiteral("Сбой при чтении станицы Flash"));
    return false;
}

bool WritePage()
{
    if (Prot_::FlashPage(BufferToPage, quint32(CurrentPage)))
        return true;
    dlg::ShowMessage(QStringLiteral("Сбой при записи станицы Flash"));
    return false;
}

bool ReadBufFlash()
{
    // The clamp keeps the copies below inside the 528-byte areas.
    const int size = std::clamp(PageSizeInUse, 0, MaxPageSize);
    const int n = wholeBlocks(size);
    auto take = [](int offset, int count) {
        if (!Prot_::ReadFlashBuf(offset, count)) {
            dlg::ShowMessage(QStringLiteral("Сбой при чтении буфера!"));
            return false;
        }
        std::memcpy(ReadArea + offset, Prot_::AnswerFrame() + 9, size_t(count));
        pause();
        return true;
    };
    for (int k = 0; k < n; ++k)
        if (!take(Block * k, Block))
            return false;
    // the rest, also when there is none
    const int offset = size / Block * Block;
    // For 264 bytes this is 8 bytes at offset 256; for a quick test's 32 bytes it is a request for
    // 0 bytes at offset 32.
    return take(offset, size - offset);
}

bool WriteBufFlash()
{
    const int size = std::clamp(PageSizeInUse, 0, MaxPageSize);
    const int n = wholeBlocks(size);
    auto give = [](int offset, int count) {
        if (!Prot_::WriteFlashBuf(offset, count, WriteArea + offset)) {
            dlg::ShowMessage(QStringLiteral("Сбой при записи буфера!"));
            return false;
        }
        pause();
        return true;
    };
    for (int k = 0; k < n; ++k)
        if (!give(Block * k, Block))
            return false;
    const int offset = size / Block * Block;
    return give(offset, size - offset);
}

namespace {

bool writeAndCompare(quint8 fill, int p)
{
    std::memset(WriteArea, fill, size_t(PageSizeInUse));
    // The order matters: ReadPage loads the chip's buffer from the page again, so the comparison
    // sees what the page holds and not what WriteBufFlash left in the buffer.
    if (!WriteBufFlash() || !WritePage() || !ReadPage() || !ReadBufFlash())
        return false;
    if (std::memcmp(ReadArea, WriteArea, size_t(PageSizeInUse)) != 0) {
        dlg::ShowMessage(common::Format(QStringLiteral("Тест страницы %d не прошел!"), {p}));
        return false;
    }
    return true;
}

} // namespace

bool TestPage(int p, bool quick)
{
    CurrentPage = p;
    PageSizeInUse = Geometry.pageSize;
    // The content is saved before the first write; if this read fails, the page has not been
    // changed.
    if (!ReadPage() || !ReadBufFlash())
        return false;
    std::memcpy(Backup, ReadArea, size_t(PageSizeInUse));
    // From here the transfers cover 32 bytes only. The backup above was taken at full size.
    if (quick)
        PageSizeInUse = QuickPageSize;
    // A failure with zeros skips the 0xFF pattern, but not the restore below.
    bool result = writeAndCompare(0x00, p) && writeAndCompare(0xFF, p);
    // the page's content goes back whatever happened to the patterns
    PageSizeInUse = Geometry.pageSize;
    // The full page size has to be set again before this point, or a quick test would copy and
    // send back only 32 bytes.
    std::memcpy(WriteArea, Backup, size_t(PageSizeInUse));
    if (!WriteBufFlash() || !WritePage())
        result = false;
    return result;
}

FlashResult RunFlashTest(bool quick, FlashProgress &show)
{
    const FlashGeometry g = Geometry;
    // Catches a Geometry that was never filled, before the divisions by sectors and pages.
    if (g.pages <= 0 || g.sectors <= 0)
        return FlashResult::Failed;
    const int perSector = std::max(1, g.pages / g.sectors);
    for (int p = 0; p < g.pages; ++p) {
        // A stop takes effect between pages only, so TestPage has already tried to restore the
        // page before.
        if (FlashStop) {
            dlg::ShowMessage(QStringLiteral("Процесс прерван"));
            return FlashResult::Stopped;
        }
        if (!TestPage(p, quick))
            return FlashResult::Failed;
        // With 4096 pages in 8 sectors, perSector is 512: page 511 still gives sector 1, page 512
        // gives sector 2 and is reported as its first page.
        const int sector = p * g.sectors / g.pages + 1;
        if (p % perSector == 0)
            show.SectorReached(sector);
        const int percent = int(std::nearbyint(p * 100.0 / g.pages));
        show.PagePassed(p, percent,
                        QStringLiteral("Сектор ") + QString::number(sector) + QStringLiteral("     Всего ")
                            + QString::number(g.sectors) + QStringLiteral("     Страница ") + QString::number(p + 1)
                            + QStringLiteral("     Всего ") + QString::number(g.pages));
    }
    dlg::ShowMessage(QStringLiteral("Тест прошел успешно!"));
    return FlashResult::Passed;
}

} // namespace TestLink
