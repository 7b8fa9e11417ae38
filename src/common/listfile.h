#pragma once

#include <QSaveFile>
#include <QStringList>

// The encoding a text file is written in: the locale's, or GB18030 for a file that came in it (the Chinese code
// page of Windows) and goes back the same way.
enum class TextEncoding {
    Locale,
    Gb18030,
};

// Text files read whole: a UTF-8 or UTF-16 byte-order mark selects that encoding; without one, text that is valid
// UTF-8 is read as such (the locale's encoding) and any other as GB18030. CR LF, LF and CR end a line and a final
// line end adds no line. encoding, when given, receives the encoding to write the text back in.
QString decodeText(QByteArrayView bytes, TextEncoding *encoding = nullptr);
QStringList splitTextLines(QStringView text);

// The largest list file read; a larger one is refused before it is read.
inline constexpr qint64 MaxListFileBytes = 512LL * 1024 * 1024;

struct ListText {
    QStringList lines;
    TextEncoding encoding = TextEncoding::Locale;
};

// Reads a list file into lines; a file that cannot be read, that is no regular file (a folder, a device, a pipe)
// or that is larger than MaxListFileBytes throws AppError, the last two before anything is read.
ListText readListText(const QString &path);
QStringList readListFile(const QString &path);

// Lines in the given encoding, no byte-order mark, CR LF after every line, the last one included.
QByteArray encodeListText(const QStringList &lines, TextEncoding encoding = TextEncoding::Locale);

// Who may read a file the program creates: a file that holds push tokens is its owner's only. A file that exists
// keeps its mode either way.
enum class FileAccess {
    Shared,
    OwnerOnly,
};

// Replaces the file as a whole: written to a temporary file in the same folder and renamed over it, so a failed
// write leaves the old one. A file that is a symbolic link is written where the link leads only while that stays
// inside the file's own folder; otherwise nothing is written. Throws AppError when the file cannot be written.
void writeListFile(const QString &path, const QStringList &lines, TextEncoding encoding = TextEncoding::Locale,
    FileAccess access = FileAccess::Shared);
void writeFileBytes(const QString &path, const QByteArray &bytes, FileAccess access = FileAccess::Shared);

// A list file written line by line while the lines come, for lists too long to hold (a large sitemap): the lines go
// to a temporary file beside it, which replaces the file on commit(); without commit() the file stays as it was.
class ListFileWriter final {
public:
    // Throws AppError, as writeListFile does, when the file may not or cannot be written.
    explicit ListFileWriter(const QString &path, TextEncoding encoding = TextEncoding::Locale);
    Q_DISABLE_COPY_MOVE(ListFileWriter)

    void add(QStringView line);
    void commit();
    qint64 lineCount() const { return m_lines; }

private:
    void flush();

    QString m_path;
    QSaveFile m_file;
    TextEncoding m_encoding;
    QString m_pending; // lines not yet encoded and written
    qint64 m_lines = 0;
    bool m_failed = false;
};
