#pragma once

#include <QString>

// Replaces every occurrence of tag in one left-to-right scan; the inserted text is not scanned again.
QString replaceAll(QStringView text, QStringView tag, QStringView with);
