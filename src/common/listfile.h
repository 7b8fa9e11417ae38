#pragma once

#include <QStringList>

// Text files read whole: a UTF-8 or UTF-16 byte-order mark selects that encoding, otherwise the locale's;
// CR LF, LF and CR end a line and a final line end adds no line.
QString decodeText(QByteArrayView bytes);
QStringList splitTextLines(QStringView text);

// Reads a list file into lines; a file that cannot be read throws AppError.
QStringList readListFile(const QString &path);

// Lines in the locale's encoding, no byte-order mark, CR LF after every line, the last one included.
QByteArray encodeListText(const QStringList &lines);

// Replaces the file as a whole (written to a temporary file first, so a failed write leaves the old one);
// throws AppError when it cannot be written.
void writeListFile(const QString &path, const QStringList &lines);
void writeFileBytes(const QString &path, const QByteArray &bytes);
