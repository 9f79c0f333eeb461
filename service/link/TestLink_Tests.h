#pragma once
// The link test and the flash test of the identified meter, without widgets. The
// link test sends 100 link-test frames and counts the failures. The flash test
// writes zeros and then 0xFF into every page of the QX-7M's flash chip, reads each
// back and writes the page's former content again; a quick test writes and compares
// only the first 32 bytes of a page (the whole page is still restored). The test
// window (service/link/forms/TestLink.h) shows them.
#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>

namespace TestLink {

inline constexpr int LinkTestRequests = 100;
inline constexpr int MaxPageSize = 528;
inline constexpr int QuickPageSize = 32;
inline constexpr int Block = 32;        // bytes per buffer transfer
// Chip commands of FlashPage.
inline constexpr quint8 PageToBuffer = 0x53;
inline constexpr quint8 BufferToPage = 0x83;

// Geometry of the flash chip by its type code (TestStart's answer byte 5, bits 3..5).
struct FlashGeometry
{
    int selection = 0;  // 1, 2, 3
    int sectors = 0;
    int pages = 0;
    int pageSize = 0;
};
std::optional<FlashGeometry> GeometryOfType(int typeCode);
inline int TypeCodeOf(quint8 answerByte5) { return (answerByte5 >> 3) & 7; }

// ---- state of the flash test ----
extern int Selection;            // 1..3, kept from one test to the next; 0 before any
extern FlashGeometry Geometry;   // of the selection
extern int CurrentPage;
extern int PageSizeInUse;        // the table's, or 32 while a quick test compares
extern bool FlashStop;
extern int BlockPauseMs;         // pause after every buffer block (10 ms)
extern quint8 ReadArea[MaxPageSize];
extern quint8 WriteArea[MaxPageSize];
extern quint8 Backup[MaxPageSize];
// Back to the start-up state (tests).
void Reset();

// ---- link test ----
enum class LinkResult { Interrupted, Passed, Failed };
// Up to 100 TestRequest while Connection::ReadStop is clear; step(i, good) after
// each (pump there). Shows the outcome: "Процесс прерван" when 98 or fewer requests
// were made, "Тест прошел успешно." when all were answered, else "Тест не прошел!".
LinkResult RunLinkTest(const std::function<void(int requests, int good)> &step);
// (requests - good) / requests x 100 without decimals, then "%".
QString FailurePercent(int requests, int good);

// ---- flash test ----
enum class StartResult { Ok, LinkFailed, UnknownType };
// TestStart: the chip's type code and, for a known one, Selection, Geometry and the
// page size. A failure shows "Сбой при чтении станицы Flash"; an unknown type keeps
// the earlier selection.
StartResult StartFlashTest(int &typeCode);

// The chip's page CurrentPage to its buffer and back; the buffer to ReadArea or
// from WriteArea in blocks of 32 (PageSizeInUse bytes). Each shows its failure.
bool ReadPage();
bool WritePage();
bool ReadBufFlash();
bool WriteBufFlash();
// Page p with zeros, then with 0xFF, compared after a read-back; the former content
// is written back whenever the first write has begun. False on any failure
// ("Тест страницы %d не прошел!" for a difference).
bool TestPage(int p, bool quick);

class FlashProgress
{
public:
    virtual ~FlashProgress() = default;
    // The first page of a sector (1-based) is reached.
    virtual void SectorReached(int sector) = 0;
    // Page p passed: the progress in percent and the status text; window messages
    // are to be pumped.
    virtual void PagePassed(int p, int percent, const QString &status) = 0;
};
enum class FlashResult { Passed, Stopped, Failed };
// Every page of the chip while FlashStop is clear ("Процесс прерван" when it is
// set); "Тест прошел успешно!" when all passed.
FlashResult RunFlashTest(bool quick, FlashProgress &show);

} // namespace TestLink
