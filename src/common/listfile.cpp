#include "listfile.h"

#include "apperror.h"
#include "localecodec.h"
#include "safepath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>

namespace {
const char *const Gb18030Name = "GB18030";

QByteArray encodeText(QStringView text, TextEncoding encoding)
{
    if (encoding == TextEncoding::Gb18030) {
        QStringEncoder encoder(Gb18030Name);
        if (encoder.isValid())
            return encoder.encode(text);
    }
    return toLocaleBytes(text);
}
} // namespace

QString decodeText(QByteArrayView bytes, TextEncoding *encoding)
{
    if (encoding)
        *encoding = TextEncoding::Locale;
    // The byte-order mark is taken off here; a mark character after it is text and stays.
    const auto decode = [](QStringConverter::Encoding from, QByteArrayView text) {
        QStringDecoder decoder(from, QStringConverter::Flag::ConvertInitialBom);
        return QString(decoder.decode(text));
    };
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return decode(QStringConverter::Utf8, bytes.sliced(3));
    if (bytes.startsWith("\xFF\xFE"))
        return decode(QStringConverter::Utf16LE, bytes.sliced(2));
    if (bytes.startsWith("\xFE\xFF"))
        return decode(QStringConverter::Utf16BE, bytes.sliced(2));
    // Stateless, so that a sequence cut off at the end counts as an error too.
    QStringDecoder utf8(
        QStringConverter::Utf8, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    text.clear();
    // Files from Windows come in its Chinese code page without a mark; GB18030 reads that and all of GBK.
    QStringDecoder decoder(Gb18030Name, QStringConverter::Flag::ConvertInitialBom);
    if (!decoder.isValid())
        return decode(QStringConverter::Utf8, bytes);
    if (encoding)
        *encoding = TextEncoding::Gb18030;
    return decoder.decode(bytes);
}

QStringList splitTextLines(QStringView text)
{
    QStringList lines;
    const qsizetype n = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start).toString());
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.mid(start).toString());
    return lines;
}

ListText readListText(const QString &path)
{
    // Asked before opening: opening a pipe waits for a writer, and reading a device may never end.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        throw AppError(QStringLiteral("\"%1\" 不是普通文件,不能作为列表读取").arg(QDir::toNativeSeparators(path)));
    if (info.exists() && info.size() > MaxListFileBytes)
        throw AppError(QStringLiteral("文件 \"%1\" 超过 %2 MB,不能读取")
                           .arg(QDir::toNativeSeparators(path))
                           .arg(MaxListFileBytes / (1024 * 1024)));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(
            QStringLiteral("Cannot open file \"%1\". %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    // A file that grew since it was looked at is still read no further than the limit. The buffer starts at the
    // file's size: one of the limit's size would be set aside for every list read.
    const qint64 limit = MaxListFileBytes + 1;
    qint64 ask = std::clamp<qint64>(file.size() + 1, 1, limit);
    QByteArray bytes;
    for (;;) {
        const QByteArray part = file.read(ask);
        bytes += part;
        // A file reads short only at its end (or on an error, asked below).
        if (part.size() < ask || bytes.size() >= limit)
            break;
        ask = std::min<qint64>(limit - bytes.size(), 1024 * 1024);
    }
    if (file.error() != QFileDevice::NoError)
        throw AppError(
            QStringLiteral("Cannot read file \"%1\". %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    if (bytes.size() > MaxListFileBytes)
        throw AppError(QStringLiteral("文件 \"%1\" 超过 %2 MB,不能读取")
                           .arg(QDir::toNativeSeparators(path))
                           .arg(MaxListFileBytes / (1024 * 1024)));
    ListText text;
    text.lines = splitTextLines(decodeText(bytes, &text.encoding));
    return text;
}

QStringList readListFile(const QString &path)
{
    return readListText(path).lines;
}

QByteArray encodeListText(const QStringList &lines, TextEncoding encoding)
{
    qsizetype size = 0;
    for (const QString &line : lines)
        size += line.size() + 2;
    QString text;
    text.reserve(size);
    for (const QString &line : lines) {
        text += line;
        text += QLatin1String("\r\n");
    }
    return encodeText(text, encoding);
}

namespace {
// The temporary file and the rename would follow a link wherever it leads.
void checkWritable(const QString &path)
{
    const QFileInfo info(path);
    const QString reason = checkListPath(info.path(), info.fileName());
    if (!reason.isEmpty())
        throw AppError(QStringLiteral("不能写入文件 \"%1\":%2").arg(QDir::toNativeSeparators(path), reason));
}

AppError cannotCreate(const QString &path, const QSaveFile &file)
{
    return AppError(
        QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(path), file.errorString()));
}
} // namespace

void writeFileBytes(const QString &path, const QByteArray &bytes, FileAccess access)
{
    checkWritable(path);
    QSaveFile file(path);
    // The temporary file takes the mode of the file it replaces; a new one made private before a byte is written.
    const bool fresh = !QFileInfo::exists(path);
    bool opened = file.open(QIODevice::WriteOnly);
    if (opened && fresh && access == FileAccess::OwnerOnly)
        opened = file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!opened || file.write(bytes) != bytes.size() || !file.commit())
        throw cannotCreate(path, file);
}

ListFileWriter::ListFileWriter(const QString &path, TextEncoding encoding)
    : m_path(path)
    , m_file(path)
    , m_encoding(encoding)
{
    checkWritable(path);
    if (!m_file.open(QIODevice::WriteOnly))
        throw cannotCreate(path, m_file);
}

void ListFileWriter::add(QStringView line)
{
    m_pending += line;
    m_pending += QLatin1String("\r\n");
    ++m_lines;
    // Written in pieces of about a megabyte: few writes, and little held.
    if (m_pending.size() >= 512 * 1024)
        flush();
}

void ListFileWriter::flush()
{
    if (m_pending.isEmpty() || m_failed)
        return;
    const QByteArray bytes = encodeText(m_pending, m_encoding);
    m_pending.clear();
    m_failed = m_file.write(bytes) != bytes.size();
}

void ListFileWriter::commit()
{
    flush();
    if (m_failed || !m_file.commit())
        throw cannotCreate(m_path, m_file);
}

void writeListFile(const QString &path, const QStringList &lines, TextEncoding encoding, FileAccess access)
{
    writeFileBytes(path, encodeListText(lines, encoding), access);
}
