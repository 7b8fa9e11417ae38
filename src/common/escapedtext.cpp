#include "escapedtext.h"

QString escapeControls(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x20 && u != 0x7F && (u < 0x80 || u > 0x9F) && u != 0x2028 && u != 0x2029) {
            out.append(c);
            continue;
        }
        switch (u) {
        case u'\r':
            out.append(QLatin1String("\\r"));
            break;
        case u'\n':
            out.append(QLatin1String("\\n"));
            break;
        case u'\t':
            out.append(QLatin1String("\\t"));
            break;
        default:
            out.append(QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0')));
            break;
        }
    }
    return out;
}
