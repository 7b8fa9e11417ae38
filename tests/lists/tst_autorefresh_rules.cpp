// The auto mode's line kinds and its random tags, and the registry file's lines.
#include "lists/autorefresh.h"
#include "lists/registryfile.h"

#include <QRegularExpression>
#include <QTest>

class TestAutoRefreshRules final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void refreshLineKind_byFieldCount()
    {
        // The kind is chosen by the field count alone: fewer than 3 fields skip the line, 3
        // generate, 4 grab, and 5 or more, checked at 5 and 40, give Empty.
        QCOMPARE(refreshLineKind(0), RefreshLine::Skip);
        QCOMPARE(refreshLineKind(2), RefreshLine::Skip);
        QCOMPARE(refreshLineKind(3), RefreshLine::Generate);
        QCOMPARE(refreshLineKind(4), RefreshLine::Grab);
        QCOMPARE(refreshLineKind(5), RefreshLine::Empty);
        QCOMPARE(refreshLineKind(40), RefreshLine::Empty);
    }

    void expandRandomTags_eachTagItsLength_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("pattern");
        // The character class one random tag expands to: lowercase letters and digits.
        const QString any = QStringLiteral("[a-z0-9]");
        QTest::newRow("no tags") << QStringLiteral("abc") << QStringLiteral("abc");
        // A tag whose digit is 1 to 9 becomes exactly that many characters.
        QTest::newRow("one to nine") << QStringLiteral("{随机字符1}{随机字符2}{随机字符9}")
                                     << any + QStringLiteral("{1}") + any + QStringLiteral("{2}") + any
                + QStringLiteral("{9}");
        // Only a single digit from 1 to 9 forms a tag, so the 10 and 0 forms stay literal. The
        // braces are escaped in the pattern because they are quantifier syntax there.
        QTest::newRow("ten is no tag") << QStringLiteral("{随机字符10}{随机字符0}")
                                       << QStringLiteral("\\{随机字符10\\}\\{随机字符0\\}");
        // The list generator's own tags pass through untouched.
        QTest::newRow("other page's tags stay") << QStringLiteral("{泛随机}") << QStringLiteral("\\{泛随机\\}");
    }

    void expandRandomTags_eachTagItsLength()
    {
        QFETCH(QString, rule);
        QFETCH(QString, pattern);
        const QString got = expandRandomTags(rule);
        // The anchors make the whole result match the pattern, with nothing before or after.
        QVERIFY2(QRegularExpression(QStringLiteral("^") + pattern + QStringLiteral("$")).match(got).hasMatch(),
            qPrintable(got));
    }

    void expandRandomTags_sameTagSameText()
    {
        // Static, so the expression is compiled once.
        static const QRegularExpression shape(QStringLiteral("^([a-z0-9]{5})/([a-z0-9]{5})/([a-z0-9]{4})$"));
        const QRegularExpressionMatch m
            = shape.match(expandRandomTags(QStringLiteral("{随机字符5}/{随机字符5}/{随机字符4}")));
        QVERIFY(m.hasMatch());
        // Both {随机字符5} tags get the same text, so each tag is drawn once and used everywhere it
        // appears. The third tag has a different length and is not compared.
        QCOMPARE(m.captured(1), m.captured(2));
    }

    // Tag 1 put in as a digit completes the tag around it, which its own step then replaces.
    void expandRandomTags_tagCompletedByAnEarlierStep_isReplacedLater()
    {
        // The inner tag 1 draws one character. If that character is a letter, 0 or 1, the outer
        // text stays literal and is kept.
        static const QRegularExpression kept(QStringLiteral("^<\\{随机字符[a-z01]\\}>$"));
        // If the draw is 2 to 9, the outer text becomes a real tag and is replaced by that many
        // characters.
        static const QRegularExpression replaced(QStringLiteral("^<([a-z0-9]{2,9})>$"));
        int completed = 0;
        // 400 tries make a run with no completion very unlikely: the chance is (28/36)^400, about
        // e^-100.
        for (int i = 0; i < 400; ++i) {
            const QString got = expandRandomTags(QStringLiteral("<{随机字符{随机字符1}}>"));
            if (kept.match(got).hasMatch())
                continue;
            QVERIFY2(replaced.match(got).hasMatch(), qPrintable(got));
            ++completed;
        }
        QVERIFY(completed > 0); // 8 in 36 draws complete a tag
    }

    void generateRuleList_countPlusOne()
    {
        // Count N gives N + 1 copies, so 0 gives one copy and -1 gives none.
        QCOMPARE(generateRuleList(QStringLiteral("abc"), 2), QStringList(3, QStringLiteral("abc")));
        QCOMPARE(generateRuleList(QStringLiteral("abc"), 0), QStringList({ QStringLiteral("abc") }));
        QCOMPARE(generateRuleList(QStringLiteral("abc"), -1), QStringList());
        // A rule with tags still gives count + 1 entries.
        QCOMPARE(generateRuleList(QStringLiteral("x{随机字符2}"), 99).size(), 100);
    }

    void registryFileLines_sevenLinesWithProgramName()
    {
        // The file has seven lines: a header, blank lines at 1 and 4, and the same value line
        // naming the program at 3 and 6.
        const QStringList lines = registryFileLines(QStringLiteral("tool.exe"));
        QCOMPARE(lines.size(), 7);
        QCOMPARE(lines.at(0), QStringLiteral("Windows Registry Editor Version 5.00"));
        QCOMPARE(lines.at(3), QStringLiteral("\"tool.exe\"=dword:00002AF8"));
        QCOMPARE(lines.at(6), lines.at(3));
        QVERIFY(lines.at(1).isEmpty() && lines.at(4).isEmpty());
        QCOMPARE(registryFileName(), QStringLiteral("注册表.reg"));
    }
};

QTEST_GUILESS_MAIN(TestAutoRefreshRules)
#include "tst_autorefresh_rules.moc"
