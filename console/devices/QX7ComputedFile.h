#pragma once
// The computed table of the QX-7 calibration page read from a calibration text file:
// two heading lines, then records of a point number, Gi, Ge and, with shunting
// control on, Shs, separated by blanks.
#include <QList>
#include <QString>

namespace QX7ComputedFile {

struct TRecord
{
    float Gi = 0;
    float Ge = 0;
    float Shs = 0;
};

// The records whose Gi is not 0, in file order; records that do not read are left
// out; a missing file gives none.
QList<TRecord> Read(const QString &file, bool withShs);

} // namespace QX7ComputedFile
