#include "splitfields.h"

namespace {
bool isBlank(QChar c)
{
    return c.unicode() >= 1 && c.unicode() <= 0x20;
}
} // namespace

QStringList SplitFields(QStringView text, QChar delimiter)
{
    constexpr char16_t quote = u'"';
    QStringList fields;
    // The text ends at its first NUL, as a C string would; this also keeps the scan from standing still on it.
    const qsizetype nul = text.indexOf(QChar(0));
    const qsizetype n = nul < 0 ? text.size() : nul;
    qsizetype p = 0;
    while (p < n && isBlank(text[p]))
        ++p;
    while (p < n) {
        if (text[p] == quote) {
            QString field;
            ++p;
            while (p < n) {
                if (text[p] == quote) {
                    if (p + 1 < n && text[p + 1] == quote) {
                        field += QChar(quote);
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                field += text[p++];
            }
            fields.append(field);
        } else {
            const qsizetype start = p;
            while (p < n && text[p].unicode() > 0x20 && text[p] != delimiter)
                ++p;
            fields.append(text.mid(start, p - start).toString());
        }
        while (p < n && isBlank(text[p]))
            ++p;
        if (p < n && text[p] == delimiter) {
            if (p + 1 == n)
                fields.append(QString());
            ++p;
            while (p < n && isBlank(text[p]))
                ++p;
        }
    }
    return fields;
}
