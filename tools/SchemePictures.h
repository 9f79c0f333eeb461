#pragma once
// The scheme pictures of the standard configuration wizard, drawn as Windows
// metafiles: "TSch0.wmf" two pipes with three-probe flow transducers, "TSch8.wmf"
// its single-channel form, "TSch2.wmf" supply, return and make-up, "TSch4.wmf"
// supply and make-up, "TSch6.wmf" supply and return.
#include <QByteArray>
#include <QList>
#include <QString>

namespace wmfgen {

// The schemes that have a picture: 0, 2, 4, 6 and 8.
QList<int> schemeNumbers();
// "TSch" + number + ".wmf"
QString schemeFileName(int scheme);
// The metafile of a scheme; empty for a number without a picture.
QByteArray schemePicture(int scheme);

} // namespace wmfgen
