#pragma once

#include <QByteArray>
#include <QString>

// Profile (INI) files as the configuration and the cleanup record use them: "[section]" lines and "key=value"
// lines; section and key names match without regard to case and the first match counts.
namespace IniFile {
// The longest value a read returns; longer values are cut.
constexpr qsizetype MaxValueLength = 2047;

// The text of a profile file: UTF-16 when it starts with a UTF-16 byte-order mark, otherwise the locale's encoding.
QString decode(QByteArrayView bytes);

// The value of key in section, with surrounding spaces and one pair of enclosing quotes dropped; empty when the
// section or key is missing.
QString readValue(QStringView text, QStringView section, QStringView key);
// As readValue, from a file; a file that cannot be read gives the empty text.
QString readString(const QString &path, const QString &section, const QString &key);

// The text with key in section set to value: an existing key line is replaced, a missing key is added at the end
// of its section, a missing section is added at the end of the text.
QString writeValue(const QString &text, const QString &section, const QString &key, const QString &value);
// As writeValue on a file, which is created when missing and keeps its encoding; throws AppError when it cannot
// be written.
void writeString(const QString &path, const QString &section, const QString &key, const QString &value);
} // namespace IniFile
