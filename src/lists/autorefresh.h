#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// What the auto mode makes of one line of the interface file, by its number of fields.
enum class RefreshLine {
    Skip, // fewer than 3 fields: the line's list file is left alone
    Generate, // 3 fields: list file, rule
    Grab, // 4 fields: list file, (unused), grab address
    Empty, // 5 or more: the list file is emptied
};
RefreshLine refreshLineKind(qsizetype fieldCount);

// Replaces the tags "{随机字符1}" ... "{随机字符9}" in this order, each by one random text of as many letters and
// digits as its digit says (the same text for every place of that tag); a tag that does not occur costs no draw.
QString expandRandomTags(const QString &text);

// The same for one rule expanded many times: the rule is read once.
class RandomTagRule {
public:
    explicit RandomTagRule(const QString &rule);
    QString expand() const;

private:
    struct Part {
        qsizetype from;
        qsizetype length; // literal text from the rule
        int tag; // then the tag with this digit, or 0 for none
    };
    QString m_rule;
    std::vector<Part> m_parts;
    unsigned m_tags = 0;
    qsizetype m_literalLength = 0;
};

// count + 1 expansions of rule (none when count < 0).
QStringList generateRuleList(const QString &rule, int count);
