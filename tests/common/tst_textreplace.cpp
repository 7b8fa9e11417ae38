/*
 * Table test for the free function replaceAll, which replaces each occurrence of a tag in a text.
 * The rows fix its rules: matches are found left to right and do not overlap, case counts,
 * inserted text is not searched again, an empty tag changes nothing, and a null replacement
 * deletes the tag.
 */
#include "common/textreplace.h"

#include <QTest>

class TestTextReplace final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void replaceAll_data();
    void replaceAll();
};

void TestTextReplace::replaceAll_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("with");
    QTest::addColumn<QString>("expected");
    QTest::newRow("every occurrence") << QStringLiteral("a{n}b{n}c{n}") << QStringLiteral("{n}") << QStringLiteral("12")
                                      << QStringLiteral("a12b12c12");
    QTest::newRow("none") << QStringLiteral("abc") << QStringLiteral("{n}") << QStringLiteral("x")
                          << QStringLiteral("abc");
    // An empty tag matches nowhere, instead of matching between every pair of characters.
    QTest::newRow("empty tag changes nothing")
        << QStringLiteral("abc") << QString() << QStringLiteral("x") << QStringLiteral("abc");
    // A null replacement removes each occurrence.
    QTest::newRow("removed") << QStringLiteral("{n}a{n}") << QStringLiteral("{n}") << QString() << QStringLiteral("a");
    // In "aaa" the match at 0 replaces the first two characters, and the search resumes at index
    // 2, where only one "a" is left: the result is "ba".
    QTest::newRow("overlaps taken left to right")
        << QStringLiteral("aaa") << QStringLiteral("aa") << QStringLiteral("b") << QStringLiteral("ba");
    // The replacement contains the tag, but the result is "x{n}{n}y", so one pass is made and the
    // text cannot keep growing.
    QTest::newRow("inserted text not scanned again")
        << QStringLiteral("x{n}y") << QStringLiteral("{n}") << QStringLiteral("{n}{n}") << QStringLiteral("x{n}{n}y");
    QTest::newRow("case matters") << QStringLiteral("{N}{n}") << QStringLiteral("{n}") << QStringLiteral("1")
                                  << QStringLiteral("{N}1");
    QTest::newRow("Chinese tag") << QStringLiteral("网址【随机】页") << QStringLiteral("【随机】")
                                 << QStringLiteral("abc") << QStringLiteral("网址abc页");
}

void TestTextReplace::replaceAll()
{
    QFETCH(QString, text);
    QFETCH(QString, tag);
    QFETCH(QString, with);
    QFETCH(QString, expected);
    // The global qualifier is needed because the slot of the same name would otherwise hide the
    // function under test.
    QCOMPARE(::replaceAll(text, tag, with), expected);
}

QTEST_GUILESS_MAIN(TestTextReplace)
#include "tst_textreplace.moc"
