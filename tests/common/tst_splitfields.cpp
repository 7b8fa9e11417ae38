/*
 * Table test for SplitFields, which cuts a text into fields at a given delimiter character and
 * also at spaces and control characters. The rows fix several rules: how runs of blanks merge with
 * each other and with the delimiter, when empty fields appear, how double quotes group text, and
 * that a NUL ends the input. The delimiter is a parameter, as the rows splitting web addresses at
 * '=' show.
 */
#include "common/splitfields.h"

#include <QTest>

class TestSplitFields final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void split_data();
    void split();
};

void TestSplitFields::split_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QChar>("delimiter");
    QTest::addColumn<QStringList>("fields");
    const QChar bar = QLatin1Char('|');
    // Empty or blank-only text gives no fields at all, not one empty field.
    QTest::newRow("empty") << "" << bar << QStringList();
    QTest::newRow("blanks only") << "  \t " << bar << QStringList();
    QTest::newRow("two fields") << "a|b" << bar << QStringList { "a", "b" };
    QTest::newRow("four fields") << "a|b|c|d" << bar << QStringList { "a", "b", "c", "d" };
    // A space separates fields just as the delimiter does.
    QTest::newRow("space splits") << "a b|c" << bar << QStringList { "a", "b", "c" };
    // Blanks on either side of a delimiter merge with it into a single break.
    QTest::newRow("spaces around delimiter") << "a  |  b" << bar << QStringList { "a", "b" };
    QTest::newRow("leading blanks skipped") << "  a|b" << bar << QStringList { "a", "b" };
    // Two delimiters in a row give an empty field between them.
    QTest::newRow("adjacent delimiters") << "a||b" << bar << QStringList { "a", "", "b" };
    QTest::newRow("trailing delimiter") << "a|" << bar << QStringList { "a", "" };
    // A trailing delimiter alone gives an empty last field, but a blank after it removes that
    // field: "a| " gives only "a".
    QTest::newRow("trailing delimiter then space") << "a| " << bar << QStringList { "a" };
    QTest::newRow("leading delimiter") << "|a" << bar << QStringList { "", "a" };
    // Quotes keep a space inside one field and are themselves removed.
    QTest::newRow("quoted with space") << "\"a b\"|c" << bar << QStringList { "a b", "c" };
    // Inside quotes, a doubled quote stands for one quote character.
    QTest::newRow("doubled quote") << "\"say \"\"hi\"\"\"|x" << bar << QStringList { "say \"hi\"", "x" };
    // An unclosed quote runs to the end of the text and takes the delimiter into the field.
    QTest::newRow("unclosed quote") << "\"abc|def" << bar << QStringList { "abc|def" };
    // A closing quote ends the field, so the text right after it starts a new field even without a
    // delimiter.
    QTest::newRow("quote then text") << "\"ab\"cd|e" << bar << QStringList { "ab", "cd", "e" };
    QTest::newRow("empty quotes") << "\"\"|a" << bar << QStringList { "", "a" };
    // The ideographic space U+3000 does not split, so it stays inside the third field, while the
    // run of ASCII spaces before it does split.
    QTest::newRow("sample line") << QStringLiteral("接口1|list.txt   这是接口的格式\u3000#配置后请删除此行!") << bar
                                 << QStringList { QStringLiteral("接口1"), QStringLiteral("list.txt"),
                                        QStringLiteral("这是接口的格式\u3000#配置后请删除此行!") };
    // With '=' as the delimiter, '?', '&', ':' and '/' are ordinary characters.
    QTest::newRow("equals, three") << "http://h/urls?site=s&token=t" << QChar(u'=')
                                   << QStringList { "http://h/urls?site", "s&token", "t" };
    QTest::newRow("equals, four") << "http://h/urls?site=s&token=t&type=mip" << QChar(u'=')
                                  << QStringList { "http://h/urls?site", "s&token", "t&type", "mip" };
    // A control character splits like a blank.
    QTest::newRow("control char splits") << QStringLiteral("a\u0001b") << bar << QStringList { "a", "b" };
    // fromUtf16 with an explicit length of 8 keeps the NUL inside the QString. Everything from the
    // NUL on is ignored, so "c|d" yields nothing.
    QTest::newRow("nul ends the text") << QString::fromUtf16(u"a|b\u0000c|d", 8) << bar << QStringList { "a", "b" };
}

void TestSplitFields::split()
{
    QFETCH(QString, text);
    QFETCH(QChar, delimiter);
    QFETCH(QStringList, fields);
    QCOMPARE(SplitFields(text, delimiter), fields);
}

QTEST_GUILESS_MAIN(TestSplitFields)
#include "tst_splitfields.moc"
