#include "inifile.h"

#include "common/listfile.h"
#include "common/localecodec.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <optional>

namespace {
enum class Encoding { Locale, Utf16LE, Utf16BE };

Encoding encodingOf(QByteArrayView bytes)
{
    if (bytes.startsWith("\xFF\xFE"))
        return Encoding::Utf16LE;
    if (bytes.startsWith("\xFE\xFF"))
        return Encoding::Utf16BE;
    return Encoding::Locale;
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

QStringView trimmed(QStringView s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isBlank(s[begin]))
        ++begin;
    while (end > begin && isBlank(s[end - 1]))
        --end;
    return s.sliced(begin, end - begin);
}

// The name of a "[name]" line, or nothing when the line is no section line.
std::optional<QStringView> sectionName(QStringView line)
{
    const QStringView t = trimmed(line);
    if (!t.startsWith(u'['))
        return std::nullopt;
    const qsizetype close = t.indexOf(u']');
    return trimmed(close < 0 ? t.sliced(1) : t.sliced(1, close - 1));
}

// The key of a "key=value" line, or nothing when the line has no "=".
std::optional<QStringView> keyName(QStringView line)
{
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return std::nullopt;
    return trimmed(line.first(eq));
}

bool sameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}
} // namespace

QString IniFile::decode(QByteArrayView bytes)
{
    switch (encodingOf(bytes)) {
    case Encoding::Utf16LE: {
        QStringDecoder decoder(QStringConverter::Utf16LE);
        return decoder.decode(bytes.sliced(2));
    }
    case Encoding::Utf16BE: {
        QStringDecoder decoder(QStringConverter::Utf16BE);
        return decoder.decode(bytes.sliced(2));
    }
    case Encoding::Locale:
        break;
    }
    return fromLocaleBytes(bytes);
}

QString IniFile::readValue(QStringView text, QStringView section, QStringView key)
{
    bool inSection = false;
    bool seenSection = false;
    for (const QString &line : splitTextLines(text)) {
        if (const auto name = sectionName(line)) {
            // Only the first section of a name counts.
            if (inSection)
                return {};
            inSection = !seenSection && sameName(*name, section);
            seenSection = seenSection || inSection;
            continue;
        }
        if (!inSection)
            continue;
        const auto name = keyName(line);
        if (!name || !sameName(*name, key))
            continue;
        QStringView value = trimmed(QStringView(line).sliced(line.indexOf(u'=') + 1));
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
            value = value.sliced(1, value.size() - 2);
        return value.first(std::min(value.size(), MaxValueLength)).toString();
    }
    return {};
}

QString IniFile::readString(const QString &path, const QString &section, const QString &key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return readValue(decode(file.readAll()), section, key);
}

QString IniFile::writeValue(const QString &text, const QString &section, const QString &key, const QString &value)
{
    QStringList lines = splitTextLines(text);
    const QString entry = key + u'=' + value;
    qsizetype sectionLine = -1;
    qsizetype lastInSection = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (const auto name = sectionName(lines[i])) {
            if (sectionLine >= 0)
                break;
            if (sameName(*name, section)) {
                sectionLine = i;
                lastInSection = i;
            }
            continue;
        }
        if (sectionLine < 0)
            continue;
        if (const auto name = keyName(lines[i]); name && sameName(*name, key)) {
            lines[i] = entry;
            return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
        }
        if (!trimmed(lines[i]).isEmpty())
            lastInSection = i;
    }
    if (sectionLine >= 0) {
        lines.insert(lastInSection + 1, entry);
    } else {
        lines.append(u'[' + section + u']');
        lines.append(entry);
    }
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

void IniFile::writeString(const QString &path, const QString &section, const QString &key, const QString &value)
{
    QByteArray old;
    if (QFile file(path); file.open(QIODevice::ReadOnly))
        old = file.readAll();
    const Encoding encoding = encodingOf(old);
    const QString text = writeValue(decode(old), section, key, value);
    QByteArray bytes;
    switch (encoding) {
    case Encoding::Utf16LE: {
        QStringEncoder encoder(QStringConverter::Utf16LE);
        bytes = QByteArray("\xFF\xFE") + QByteArray(encoder.encode(text));
        break;
    }
    case Encoding::Utf16BE: {
        QStringEncoder encoder(QStringConverter::Utf16BE);
        bytes = QByteArray("\xFE\xFF") + QByteArray(encoder.encode(text));
        break;
    }
    case Encoding::Locale:
        bytes = toLocaleBytes(text);
        break;
    }
    writeFileBytes(path, bytes);
}
