/*
 * Replaces Windows font names by local ones from a fixed table, comparing whole names without
 * regard to case.
 */
#include "service/config/FontFaces.h"

namespace Fonts {

QString localFace(const QString &windowsFace)
{
    static const struct
    {
        const char *windows;
        const char *local;
    } faces[] = {
        {"Arial", "Liberation Sans"},
        {"Arial Cyr", "Liberation Sans"},
        {"Helvetica", "Liberation Sans"},
        {"MS Sans Serif", "Liberation Sans"},
        {"Times New Roman", "Liberation Serif"},
        {"Times New Roman Cyr", "Liberation Serif"},
        {"Courier New", "Liberation Mono"},
        {"Courier New Cyr", "Liberation Mono"},
    };
    const QString face = windowsFace.trimmed();
    for (const auto &f : faces)
        if (face.compare(QLatin1String(f.windows), Qt::CaseInsensitive) == 0)
            return QLatin1String(f.local);
    // An unlisted face, the empty one included, comes back with its outer blanks removed, since
    // the trimmed name is what was compared.
    return face;
}

} // namespace Fonts
