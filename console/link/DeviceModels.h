#pragma once
// The console's model list and the choice of the device window by model index.
#include <QString>
#include <QStringList>

// Which family of device window serves a model index.
enum class TDeviceFamily { QX7, QX7M, Another };

namespace ConnectFrm {

constexpr int ModelCount = 43;        // the full list (extended mode)
constexpr int ShortModelCount = 10;   // its first entries, the list shown otherwise

// Model indexes the console treats by name.
constexpr int FirstQX7Model = 0;      // QX-7-1 ..
constexpr int LastQX7Model = 7;       // .. DR-7: the QX-7 window
constexpr int ModelQX7M = 9;          // QX-7M
constexpr int ModelVist = 10;         // ВИСТ
constexpr int ModelVkt7 = 11;         // ТСК7 (a VKT-7)
constexpr int ModelTsrv22 = 16;       // ТСРВ-22
constexpr int ModelTsrv23 = 17;       // ТСРВ-23
constexpr int ModelQX7MLoss = 25;     // QX-7M(погр)
constexpr int ModelTsrv031 = 35;      // ТСРВ-031
constexpr int ModelTsrv033 = 36;      // ТСРВ-033
constexpr int ModelTsrv034 = 37;      // ТСРВ-034

// The model names, index = model index.
const QStringList &ModelNames();
// Model name of an index; empty when the index is not in the list.
QString ModelName(int modelIndex);
// 0..7 the QX-7 window, 9 and 25 the QX-7M window, every other index the
// other-makers window.
TDeviceFamily DeviceFamilyOf(int modelIndex);
// The index belongs to the older QX-7 family (0..7).
constexpr bool IsQX7Model(int modelIndex)
{
    return modelIndex >= FirstQX7Model && modelIndex <= LastQX7Model;
}
// The connection window offers the address search for the model.
bool SearchOffered(int modelIndex, bool extended);

} // namespace ConnectFrm
