#pragma once
// The 640-byte configuration image of the QX-7M (configuration memory 0..639):
// decoding into the configuration model, encoding back, and a new configuration
// built from the standard wizard's answers.
#include "service/config/Conf_ImageData.h"

#include <QString>
#include <QtGlobal>
#include <array>

namespace Conf {

// Decodes ConfImage into the model. Besides the fields of the image it derives
// what showing a configuration relies on: the transducer list (CompactLufList),
// the channel sources of every heat system with a formula and TaSource (a source
// whose slot holds no transducer becomes NoSource, TaSource NoSource + 1; the
// encoder writes such a slot as 0), TaType, ImmersionOff and
// T3IndicationOff. A heat system without a formula gets an empty TConfQ but for
// the limits and coefficients, which are decoded for every heat system.
// GMin, GMax and FirmwareVersion are not touched.
void UnPackConfImage();

// Re-derives the heat systems' sources and TaSource from the slots (as after a
// decoding); for a configuration that was built or edited in memory.
void DeriveSources();

// Encodes the model into ConfImage. Bytes that the model does not describe keep
// their values; a heat system without a formula keeps its descriptor, D and G0
// as ConfImage holds them (its formula byte becomes 0xFF only when ConfImage
// names a catalogue formula there). Pressure polynomials (bytes 80..127) are
// written by the input check of the pages, not here. The slots written become the
// heat systems' TSlot and PSlot; a formula without a parameter set ("1-14", "1-15")
// keeps the slots and inputs of its descriptor words as decoded.
void PackConfImage();

// What the standard page shows when a new project is built: the ЛУФ boxes with
// their visibility and texts, and the rows of "Каналы температур и давлений" with
// the chosen item of each list (Luf is a position in the rows' ЛУФ list, -1 none).
struct TStdLufBox
{
    bool Shown = false;
    QString Text;
};
struct TStdChannelRow
{
    bool Shown = false;
    int Luf = -1;
    int Channel = 0;
    int Type = 0;       // sensor type (t rows) or range (P rows)
};
struct TStdPage
{
    std::array<TStdLufBox, 3> Supply;   // "ЛУФ(v1)".."ЛУФ(v3)" of "Подающий трубопровод"
    std::array<TStdLufBox, 3> Return;   // the same of "Обратный трубопровод" (group shown with v1)
    TStdLufBox MakeUp;                  // "Подпитка"
    bool SingleChannel = false;         // "Одноканальный РМ"
    std::array<TStdChannelRow, 4> TRows;
    std::array<TStdChannelRow, 3> PRows;
};

// A new configuration in ConfImage and the model from ConfImageDefault, ConfStand
// and the standard page. Every slot and heat system starts empty; nothing is
// written to a file.
void CreateConf(const TStdPage &page);

} // namespace Conf
