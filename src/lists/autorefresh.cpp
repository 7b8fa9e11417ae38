#include "autorefresh.h"

#include "common/textreplace.h"
#include "randomtext.h"

#include <array>

RefreshLine refreshLineKind(qsizetype fieldCount)
{
    if (fieldCount < 3)
        return RefreshLine::Skip;
    if (fieldCount == 3)
        return RefreshLine::Generate;
    if (fieldCount == 4)
        return RefreshLine::Grab;
    return RefreshLine::Empty;
}

QString expandRandomTags(QString text)
{
    static const std::array<QString, 9> tags = [] {
        std::array<QString, 9> t;
        for (int k = 1; k <= 9; ++k)
            t[k - 1] = QStringLiteral("{随机字符") + QString::number(k) + QLatin1Char('}');
        return t;
    }();
    for (int k = 1; k <= 9; ++k) {
        const QString &tag = tags[k - 1];
        if (text.contains(tag))
            text = replaceAll(text, tag, RandomText(k, true, true));
    }
    return text;
}

QStringList generateRuleList(const QString &rule, int count)
{
    QStringList list;
    if (count < 0)
        return list;
    list.reserve(qsizetype(count) + 1);
    for (qint64 j = 0; j <= count; ++j)
        list.append(expandRandomTags(rule));
    return list;
}
