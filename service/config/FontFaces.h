#pragma once
// The Windows font faces that reports and pictures name, and the installed faces
// with the same metrics that stand in for them.
#include <QString>

namespace Fonts {

// "Arial" -> "Liberation Sans", "Times New Roman" -> "Liberation Serif",
// "Courier New" -> "Liberation Mono" (case ignored); any other face is returned
// as given, for the font system to match.
QString localFace(const QString &windowsFace);

} // namespace Fonts
