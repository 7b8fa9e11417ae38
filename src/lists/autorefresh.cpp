#include "autorefresh.h"

#include "common/textreplace.h"
#include "randomtext.h"

#include <algorithm>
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

namespace {
const QString TagStart = QStringLiteral("{随机字符");
constexpr qsizetype TagLength = 7;

// The digit k when "{随机字符k}" (k = 1 ... 9) begins at index at, else 0.
int tagAt(QStringView text, qsizetype at)
{
    if (at + TagLength > text.size())
        return 0;
    const QChar digit = text[at + TagLength - 2];
    if (digit < u'1' || digit > u'9' || text[at + TagLength - 1] != u'}'
        || text.sliced(at, TagStart.size()) != TagStart)
        return 0;
    return digit.unicode() - u'0';
}

// Bit k is set when the tag with digit k occurs in text.
unsigned tagsIn(QStringView text)
{
    unsigned tags = 0;
    for (qsizetype at = text.indexOf(u'{'); at >= 0; at = text.indexOf(u'{', at + 1))
        tags |= (1u << tagAt(text, at)) & ~1u;
    return tags;
}

const std::array<QString, 10> &tagTexts()
{
    static const std::array<QString, 10> tags = [] {
        std::array<QString, 10> t;
        for (int k = 1; k <= 9; ++k)
            t[k] = TagStart + QString::number(k) + QLatin1Char('}');
        return t;
    }();
    return tags;
}

// Tag by tag, 1 to 9, each replacement working on the result of the one before.
QString expandStepByStep(QString text, unsigned tags)
{
    for (int k = 1; k <= 9 && tags; ++k) {
        if (!(tags & (1u << k)))
            continue;
        text = replaceAll(text, tagTexts()[k], RandomText(k, true, true));
        tags = tagsIn(text);
    }
    return text;
}
} // namespace

RandomTagRule::RandomTagRule(const QString &rule)
    : m_rule(rule)
{
    qsizetype from = 0;
    for (qsizetype at = rule.indexOf(u'{'); at >= 0;) {
        if (const int k = tagAt(rule, at)) {
            m_parts.push_back({ from, at - from, k });
            m_tags |= 1u << k;
            m_literalLength += at - from;
            from = at + TagLength;
            at = rule.indexOf(u'{', from);
        } else {
            at = rule.indexOf(u'{', at + 1);
        }
    }
    m_parts.push_back({ from, rule.size() - from, 0 });
    m_literalLength += rule.size() - from;
}

QString RandomTagRule::expand() const
{
    if (!m_tags)
        return m_rule;
    std::array<QString, 10> values;
    for (int k = 1; k <= 9; ++k) {
        if (m_tags & (1u << k))
            values[k] = RandomText(k, true, true);
    }
    // A digit put in for tag 1 can complete a tag around it ("{随机字符{随机字符1}}") that a later step replaces;
    // such a text goes step by step.
    if (!values[1].isEmpty() && values[1][0] >= u'2' && values[1][0] <= u'9')
        return expandStepByStep(m_rule, m_tags);

    // Tags do not overlap and the values hold no tag, so one pass replaces them all as the steps would.
    qsizetype length = m_literalLength;
    for (const Part &part : m_parts)
        length += part.tag ? values[part.tag].size() : 0;
    QString out(length, Qt::Uninitialized);
    QChar *to = out.data();
    const QChar *rule = m_rule.constData();
    for (const Part &part : m_parts) {
        to = std::copy_n(rule + part.from, part.length, to);
        if (part.tag)
            to = std::copy_n(values[part.tag].constData(), values[part.tag].size(), to);
    }
    return out;
}

QString expandRandomTags(const QString &text)
{
    return RandomTagRule(text).expand();
}

QStringList generateRuleList(const QString &rule, int count)
{
    QStringList list;
    if (count < 0)
        return list;
    const RandomTagRule expander(rule);
    list.reserve(qsizetype(count) + 1);
    for (qint64 j = 0; j <= count; ++j)
        list.append(expander.expand());
    return list;
}
