/*
 * Tests generateList. Given a rule, a length text and a count text, it returns the list as lines
 * that each end in CR LF. It returns no value when a field is rejected, the text would be too
 * large, or the run is abandoned. The sequence tags become the line index from 0 to the count. The
 * random tags become "length" lowercase letters or digits, with one value per tag per line.
 * linesOf and generateLines turn each result into a line list, with marker lines for a missing
 * final CR LF or a missing value, so one comparison covers every case.
 */
#include "lists/listgenerator.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {
QStringList linesOf(const QString &text)
{
    // Every line is ended by CR LF, the last one too.
    if (text.isEmpty())
        return {};
    // A text without a final CR LF becomes a marker line, so the comparison fails and shows why.
    if (!text.endsWith(QLatin1String("\r\n")))
        return { QStringLiteral("<no final CR LF>") };
    QStringList lines = text.split(QLatin1String("\r\n"));
    // Splitting text that ends in CR LF leaves an empty last piece, which is dropped.
    lines.removeLast();
    return lines;
}

QStringList generateLines(const QString &rule, const QString &length, const QString &count)
{
    const std::optional<QString> text = generateList({ rule, length, count });
    // A missing value becomes a marker line instead of an empty list, so it cannot pass for empty
    // text.
    return text ? linesOf(*text) : QStringList { QStringLiteral("<nothing>") };
}
} // namespace

class TestListGenerator : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fixedValues_expandInTagOrder_data();
    void fixedValues_expandInTagOrder();
    void rejectedField_givesNothing_data();
    void rejectedField_givesNothing();
    void countBelowZero_givesEmptyText_withoutReadingLength();
    void repeatedRandomTag_sameValueWithinLine();
    void threeRandomTags_independentValues_newPerLine();
    void randomLength_exactLengthFromLettersAndDigits_data();
    void randomLength_exactLengthFromLettersAndDigits();
    void defaultRule_indexRunsFromZeroToCount();
    void textTooLargeToHold_givesNothing();
    void abandoned_givesNothing();
};

void TestListGenerator::fixedValues_expandInTagOrder_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("length");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QStringList>("lines");

    // Count N gives N + 1 lines, with indexes 0 to N.
    QTest::newRow("count 0: one URL, index 0") << QStringLiteral("a{泛顺序}b") << QStringLiteral("5")
                                               << QStringLiteral("0") << QStringList { QStringLiteral("a0b") };
    QTest::newRow("count 2: three URLs") << QStringLiteral("a{泛顺序}b") << QStringLiteral("5") << QStringLiteral("2")
                                         << QStringList { QStringLiteral("a0b"), QStringLiteral("a1b"),
                                                QStringLiteral("a2b") };
    // "$B" is read as 11, giving 12 lines. All three sequence tags carry the same index, and the
    // length matters only to random tags.
    QTest::newRow("sequence tags carry the same index")
        << QStringLiteral("{目录顺序}/{文件顺序}/{泛顺序}{泛顺序}") << QStringLiteral("1") << QStringLiteral("$B")
        << QStringList { QStringLiteral("0/0/00"), QStringLiteral("1/1/11"), QStringLiteral("2/2/22"),
               QStringLiteral("3/3/33"), QStringLiteral("4/4/44"), QStringLiteral("5/5/55"), QStringLiteral("6/6/66"),
               QStringLiteral("7/7/77"), QStringLiteral("8/8/88"), QStringLiteral("9/9/99"),
               QStringLiteral("10/10/1010"), QStringLiteral("11/11/1111") };
    QTest::newRow("rule without tags: identical lines")
        << QStringLiteral("http://example.com/") << QStringLiteral("5") << QStringLiteral("2")
        << QStringList(3, QStringLiteral("http://example.com/"));
    // An empty rule still gives count + 1 lines, each just CR LF.
    QTest::newRow("empty rule: empty lines")
        << QString() << QStringLiteral("5") << QStringLiteral("1") << QStringList(2, QString());
    // A length of 0 or below removes the random tags instead of being rejected.
    QTest::newRow("length 0 removes the random tags")
        << QStringLiteral("x{泛随机}y{目录随机}z{文件随机}{泛随机}") << QStringLiteral("0") << QStringLiteral("0")
        << QStringList { QStringLiteral("xyz") };
    QTest::newRow("negative length removes the random tags")
        << QStringLiteral("{文件随机}.html") << QStringLiteral("-4") << QStringLiteral("0")
        << QStringList { QStringLiteral(".html") };
    // With empty values a removed tag can join its neighbours into a tag replaced later, never into one
    // replaced earlier.
    QTest::newRow("removed random tag joins into a sequence tag")
        << QStringLiteral("{泛{目录随机}顺序}") << QStringLiteral("0") << QStringLiteral("1")
        << QStringList { QStringLiteral("0"), QStringLiteral("1") };
    // Removing {泛随机} forms {目录随机}, which is then removed too, leaving only "!".
    QTest::newRow("removed random tag joins into a later random tag")
        << QStringLiteral("{目录{泛随机}随机}!") << QStringLiteral("0") << QStringLiteral("0")
        << QStringList { QStringLiteral("!") };
    // Removing {目录随机} forms {泛随机} after that tag's step has run, so it stays in the line.
    QTest::newRow("removed random tag joins into an earlier random tag")
        << QStringLiteral("{泛{目录随机}随机}") << QStringLiteral("0") << QStringLiteral("0")
        << QStringList { QStringLiteral("{泛随机}") };
    // Index "0" turns the outer text into "{目录0顺序}", which is not a tag.
    QTest::newRow("inserted index is not scanned again")
        << QStringLiteral("{目录{泛顺序}顺序}") << QStringLiteral("3") << QStringLiteral("0")
        << QStringList { QStringLiteral("{目录0顺序}") };
    // {随机字符1} belongs to the auto-refresh rules and stays. The inner sequence tag is replaced
    // while the broken outer braces stay, and "+1" is accepted as a count, giving two lines.
    QTest::newRow("other tag sets and broken tags stay")
        << QStringLiteral("{随机字符1}{泛顺序{泛顺序}}") << QStringLiteral("0") << QStringLiteral("+1")
        << QStringList { QStringLiteral("{随机字符1}{泛顺序0}"), QStringLiteral("{随机字符1}{泛顺序1}") };
}

void TestListGenerator::fixedValues_expandInTagOrder()
{
    QFETCH(QString, rule);
    QFETCH(QString, length);
    QFETCH(QString, count);
    QFETCH(QStringList, lines);
    QCOMPARE(generateLines(rule, length, count), lines);
}

void TestListGenerator::rejectedField_givesNothing_data()
{
    QTest::addColumn<QString>("length");
    QTest::addColumn<QString>("count");
    QTest::newRow("count letters") << QStringLiteral("5") << QStringLiteral("abc");
    QTest::newRow("count empty") << QStringLiteral("5") << QString();
    QTest::newRow("count with trailing space") << QStringLiteral("5") << QStringLiteral("3 ");
    QTest::newRow("count too large") << QStringLiteral("5") << QStringLiteral("2147483648");
    // The length is read and rejected even when the count alone would give one line.
    QTest::newRow("length letters, count 0") << QStringLiteral("five") << QStringLiteral("0");
    QTest::newRow("length empty, count 3") << QString() << QStringLiteral("3");
}

void TestListGenerator::rejectedField_givesNothing()
{
    QFETCH(QString, length);
    QFETCH(QString, count);
    // The rule has both kinds of tag, so both fields are read.
    QVERIFY(!generateList({ QStringLiteral("a{泛随机}{泛顺序}"), length, count }).has_value());
}

void TestListGenerator::countBelowZero_givesEmptyText_withoutReadingLength()
{
    // A count below zero gives an empty text, not no value, and the length is never read: "no
    // number" is not rejected here.
    for (const QString &length : { QStringLiteral("5"), QStringLiteral("no number") }) {
        for (const QString &count : { QStringLiteral("-1"), QStringLiteral("-2147483648") }) {
            const std::optional<QString> text = generateList({ QStringLiteral("a{泛顺序}"), length, count });
            QVERIFY(text.has_value());
            QVERIFY(text->isEmpty());
        }
    }
}

void TestListGenerator::repeatedRandomTag_sameValueWithinLine()
{
    // The back-references require each repeated tag to have one value within a line. Count 199
    // gives 200 lines.
    static const QRegularExpression shape(QStringLiteral("^([a-z0-9]{5})-\\1/([a-z0-9]{5})\\2\\.([a-z0-9]{5})\\3$"));
    const QStringList lines
        = generateLines(QStringLiteral("{泛随机}-{泛随机}/{目录随机}{目录随机}.{文件随机}{文件随机}"),
            QStringLiteral("5"), QStringLiteral("199"));
    QCOMPARE(lines.size(), 200);
    for (const QString &line : lines)
        QVERIFY2(shape.match(line).hasMatch(), qPrintable(line));
}

void TestListGenerator::threeRandomTags_independentValues_newPerLine()
{
    static const QRegularExpression shape(QStringLiteral("^([a-z0-9]{6})-([a-z0-9]{6})-([a-z0-9]{6})$"));
    // The three tags and the lines draw separately. There are 36^6, about 2.2 billion, possible
    // values, so the small tolerances below only allow for rare coincidences.
    const QStringList lines
        = generateLines(QStringLiteral("{泛随机}-{目录随机}-{文件随机}"), QStringLiteral("6"), QStringLiteral("999"));
    QCOMPARE(lines.size(), 1000);
    int sameInLine = 0;
    QSet<QString> firstValues;
    for (const QString &line : lines) {
        const QRegularExpressionMatch m = shape.match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        if (m.captured(1) == m.captured(2) || m.captured(2) == m.captured(3) || m.captured(1) == m.captured(3))
            ++sameInLine;
        firstValues.insert(m.captured(1));
    }
    // Each tag has a value of its own in (nearly) every line, and the values change from line to line.
    QVERIFY2(sameInLine <= 10, qPrintable(QString::number(sameInLine)));
    QVERIFY2(firstValues.size() >= 990, qPrintable(QString::number(firstValues.size())));
}

void TestListGenerator::randomLength_exactLengthFromLettersAndDigits_data()
{
    QTest::addColumn<QString>("length");
    QTest::addColumn<int>("size");
    QTest::newRow("1") << QStringLiteral("1") << 1;
    QTest::newRow("3") << QStringLiteral("3") << 3;
    QTest::newRow("hexadecimal 20") << QStringLiteral("0x14") << 20;
}

void TestListGenerator::randomLength_exactLengthFromLettersAndDigits()
{
    QFETCH(QString, length);
    QFETCH(int, size);
    // The expected size fills %1, so the pattern demands exactly that many characters.
    const QRegularExpression shape(QStringLiteral("^<([a-z0-9]{%1})>$").arg(size));
    const QStringList lines = generateLines(QStringLiteral("<{文件随机}>"), length, QStringLiteral("499"));
    QCOMPARE(lines.size(), 500);
    QSet<QChar> seen;
    for (const QString &line : lines) {
        QVERIFY2(shape.match(line).hasMatch(), qPrintable(line));
        // Collects the characters between "<" and ">" from every line.
        seen.unite(QSet<QChar>(line.cbegin() + 1, line.cend() - 1));
    }
    // Both letters and digits occur.
    QVERIFY(std::any_of(seen.cbegin(), seen.cend(), [](QChar c) { return c.isDigit(); }));
    QVERIFY(std::any_of(seen.cbegin(), seen.cend(), [](QChar c) { return c.isLower(); }));
}

void TestListGenerator::defaultRule_indexRunsFromZeroToCount()
{
    const QString rule = QStringLiteral("http://{泛随机}{泛顺序}.example.com/{目录顺序}{目录随机}/{文件随机}.html");
    // Count 100000 gives 100001 lines. The checked indexes sit where the index gains a digit,
    // including the last line.
    const QStringList lines = generateLines(rule, QStringLiteral("5"), QStringLiteral("100000"));
    QCOMPARE(lines.size(), 100001);
    for (int i : { 0, 9, 10, 99999, 100000 }) {
        const QRegularExpression shape(
            QStringLiteral("^http://[a-z0-9]{5}%1\\.example\\.com/%1[a-z0-9]{5}/[a-z0-9]{5}\\.html$").arg(i));
        QVERIFY2(shape.match(lines.at(i)).hasMatch(), qPrintable(lines.at(i)));
    }
}

void TestListGenerator::textTooLargeToHold_givesNothing()
{
    // About 2^31 lines of three 2^31-character values: the length alone overflows, nothing is allocated.
    const std::optional<QString> text = generateList(
        { QStringLiteral("{泛随机}{目录随机}{文件随机}"), QStringLiteral("2147483647"), QStringLiteral("2147483647") });
    QVERIFY(!text.has_value());
}

void TestListGenerator::abandoned_givesNothing()
{
    // A flag that is already set means no value is returned.
    const std::atomic<bool> abandon = true;
    QVERIFY(!generateList({ QStringLiteral("a{泛顺序}"), QStringLiteral("5"), QStringLiteral("10") }, &abandon));
    // A clear flag lets the run finish: count 1 gives two lines, "a0" and "a1".
    const std::atomic<bool> goOn = false;
    QCOMPARE(generateList({ QStringLiteral("a{泛顺序}"), QStringLiteral("5"), QStringLiteral("1") }, &goOn),
        QStringLiteral("a0\r\na1\r\n"));
}

QTEST_GUILESS_MAIN(TestListGenerator)
#include "tst_listgenerator.moc"
