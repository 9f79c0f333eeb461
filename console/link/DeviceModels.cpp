/*
 * Maps a model index to its name, to the device window that serves it and to whether the address
 * search is offered. The index is the position in the name list, and the Model constants in the
 * header point into the same list, so the two must change together.
 */
#include "console/link/DeviceModels.h"

namespace ConnectFrm {

const QStringList &ModelNames()
{
    static const QStringList names = {
        QStringLiteral("QX-7-1"), QStringLiteral("QX-7-2"), QStringLiteral("QX-7-3"),
        QStringLiteral("QX-7-4"), QStringLiteral("QX-7-5"), QStringLiteral("QX-7-6"),
        QStringLiteral("QX-7-6И"), QStringLiteral("DR-7"), QStringLiteral("QX-9"),
        QStringLiteral("QX-7M"), QStringLiteral("ВИСТ"), QStringLiteral("ТСК7"),
        QStringLiteral("SA-94/3"), QStringLiteral("ТЭМ-106"), QStringLiteral("Практика"),
        QStringLiteral("УВП-280"), QStringLiteral("ТСРВ-22"), QStringLiteral("ТСРВ-23"),
        QStringLiteral("Меркурий 200"), QStringLiteral("Меркурий 230"), QStringLiteral("ВКГ-3"),
        QStringLiteral("SA-94/1"), QStringLiteral("SA-94/2"), QStringLiteral("SA-94/2M"),
        QStringLiteral("ВЖ-4"), QStringLiteral("QX-7M(погр)"), QStringLiteral("NP542.24T"),
        QStringLiteral("NP545.24T"), QStringLiteral("NP515.23D"), QStringLiteral("EK270"),
        QStringLiteral("ИМ2300"), QStringLiteral("ТЭМ104"), QStringLiteral("ВИСТм"),
        QStringLiteral("СЕ303"), QStringLiteral("МКТС"), QStringLiteral("ТСРВ-031"),
        QStringLiteral("ТСРВ-033"), QStringLiteral("ТСРВ-034"), QStringLiteral("СПТ-943"),
        QStringLiteral("РТ2"), QStringLiteral("РТ2М"), QStringLiteral("NODX5"),
        QStringLiteral("NODX5.3")};
    // Catches a changed list length in debug builds only. Swapped names pass it, though they would
    // shift what constants such as ModelQX7MLoss (25) stand for.
    Q_ASSERT(names.size() == ModelCount);
    return names;
}

QString ModelName(int modelIndex)
{
    return (modelIndex >= 0 && modelIndex < ModelNames().size()) ? ModelNames().at(modelIndex) : QString();
}

// Anything not matched falls to Another, including -1 and QX-9 (8), which lies between the two QX
// families.
TDeviceFamily DeviceFamilyOf(int modelIndex)
{
    if (IsQX7Model(modelIndex))
        return TDeviceFamily::QX7;
    if (modelIndex == ModelQX7M || modelIndex == ModelQX7MLoss)
        return TDeviceFamily::QX7M;
    return TDeviceFamily::Another;
}

// Indexes 0 to 7 and 9 qualify in both modes. ВИСТ (10) and QX-7M(погр) (25) qualify only in
// extended mode, and 8 in neither.
bool SearchOffered(int modelIndex, bool extended)
{
    const bool offered = IsQX7Model(modelIndex) || modelIndex == ModelQX7M;
    return offered || (extended && (modelIndex == ModelVist || modelIndex == ModelQX7MLoss));
}

} // namespace ConnectFrm
