#include "textreplace.h"

QString replaceAll(QStringView text, QStringView tag, QStringView with)
{
    if (tag.isEmpty())
        return text.toString();
    QString result;
    qsizetype from = 0;
    qsizetype at = text.indexOf(tag, from);
    if (at < 0)
        return text.toString();
    result.reserve(text.size() + with.size());
    while (at >= 0) {
        result += text.mid(from, at - from);
        result += with;
        from = at + tag.size();
        at = text.indexOf(tag, from);
    }
    result += text.mid(from);
    return result;
}
