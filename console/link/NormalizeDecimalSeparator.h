#pragma once
#include <QString>

// Every "," and "." of s becomes the process-wide decimal separator, so that
// number texts typed or stored with either one convert.
QString NormalizeDecimalSeparator(const QString &s);
