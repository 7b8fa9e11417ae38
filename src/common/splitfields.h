#pragma once

#include <QStringList>

// Splits one line into fields the way the interface file is read: quoted fields with doubled quotes, and spaces
// or control characters separating fields just as the delimiter does. A NUL character ends the text.
QStringList SplitFields(QStringView text, QChar delimiter);
