#include "lists/randomtext.h"

#include <QSet>
#include <QTest>

#include <cstdint>
#include <limits>

namespace {
const QString Letters = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
const QString Digits = QStringLiteral("0123456789");
} // namespace

class TestRandomText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void knownSeed_givesPlatformSequence_data();
    void knownSeed_givesPlatformSequence();
    void firstCharacter_followsStepAndHighBits_data();
    void firstCharacter_followsStepAndHighBits();
    void emptyAlphabetOrLength_givesEmptyText_data();
    void emptyAlphabetOrLength_givesEmptyText();
    void alphabet_everyCharacterReachable_andNoOther_data();
    void alphabet_everyCharacterReachable_andNoOther();
};

void TestRandomText::knownSeed_givesPlatformSequence_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<bool>("letters");
    QTest::addColumn<bool>("digits");
    QTest::addColumn<QString>("expected");
    // Worked out by hand from state := state * 134775813 + 1 and index := (state * n) >> 32.
    QTest::newRow("seed 0, both") << 0u << true << true << QStringLiteral("ab4hjylf");
    QTest::newRow("seed 1, both") << 1u << true << true << QStringLiteral("b4hjylfn");
    QTest::newRow("seed max, both") << 0xFFFFFFFFu << true << true << QStringLiteral("8hse5ar8");
    QTest::newRow("seed 2026, both") << 2026u << true << true << QStringLiteral("u73zduqs");
    QTest::newRow("seed 0, letters") << 0u << true << false << QStringLiteral("aawfhrie");
    QTest::newRow("seed 7, digits") << 7u << false << true << QStringLiteral("28260226");
}

void TestRandomText::knownSeed_givesPlatformSequence()
{
    QFETCH(quint32, seed);
    QFETCH(bool, letters);
    QFETCH(bool, digits);
    QFETCH(QString, expected);
    RandomGenerator generator(seed);
    QCOMPARE(RandomText(generator, int(expected.size()), letters, digits), expected);

    // The sequence carries on in the same generator: a text drawn in two parts is the same text.
    RandomGenerator split(seed);
    const QString head = RandomText(split, 3, letters, digits);
    QCOMPARE(QString(head + RandomText(split, int(expected.size()) - 3, letters, digits)), expected);
}

void TestRandomText::firstCharacter_followsStepAndHighBits_data()
{
    QTest::addColumn<quint32>("seed");
    for (quint32 seed : { 0u, 1u, 31u, 0x7FFFFFFFu, 0x80000000u, 0xDEADBEEFu, 0xFFFFFFFEu, 0xFFFFFFFFu })
        QTest::addRow("%08x", seed) << seed;
}

void TestRandomText::firstCharacter_followsStepAndHighBits()
{
    QFETCH(quint32, seed);
    const std::uint32_t state = seed * 134775813u + 1u;
    const auto index = qsizetype((std::uint64_t(state) * 36u) >> 32);

    RandomGenerator generator(seed);
    const QString text = RandomText(generator, 1, true, true);
    QCOMPARE(text, QString(Letters + Digits).mid(index, 1));
    QCOMPARE(generator.state(), state);
}

void TestRandomText::emptyAlphabetOrLength_givesEmptyText_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("letters");
    QTest::addColumn<bool>("digits");
    QTest::newRow("no alphabet") << 5 << false << false;
    QTest::newRow("length 0") << 0 << true << true;
    QTest::newRow("length -3") << -3 << true << true;
    QTest::newRow("most negative length") << std::numeric_limits<int>::min() << false << true;
}

void TestRandomText::emptyAlphabetOrLength_givesEmptyText()
{
    QFETCH(int, length);
    QFETCH(bool, letters);
    QFETCH(bool, digits);
    QVERIFY(RandomText(length, letters, digits).isEmpty());

    // The generator is not stepped for an empty text.
    RandomGenerator generator(1234);
    QVERIFY(RandomText(generator, length, letters, digits).isEmpty());
    QCOMPARE(generator.state(), 1234u);
    QChar untouched = QLatin1Char('#');
    QVERIFY(!fillRandomText(generator, &untouched, length, letters, digits));
    QCOMPARE(untouched, QLatin1Char('#'));
    QCOMPARE(generator.state(), 1234u);
}

void TestRandomText::alphabet_everyCharacterReachable_andNoOther_data()
{
    QTest::addColumn<bool>("letters");
    QTest::addColumn<bool>("digits");
    QTest::addColumn<QString>("alphabet");
    QTest::newRow("letters") << true << false << Letters;
    QTest::newRow("digits") << false << true << Digits;
    QTest::newRow("both") << true << true << QString(Letters + Digits);
}

void TestRandomText::alphabet_everyCharacterReachable_andNoOther()
{
    QFETCH(bool, letters);
    QFETCH(bool, digits);
    QFETCH(QString, alphabet);

    // Exact lengths, only characters of the alphabet.
    for (int length : { 1, 2, 7, 100 }) {
        const QString text = RandomText(length, letters, digits);
        QCOMPARE(text.size(), length);
        for (QChar c : text)
            QVERIFY2(alphabet.contains(c), qPrintable(text));
    }

    // Every character, the last of the alphabet included, comes out of a long enough text (missing one in
    // 3000 draws from 36 has a chance below 1e-30).
    const QString text = RandomText(3000, letters, digits);
    QSet<QChar> seen(text.cbegin(), text.cend());
    QCOMPARE(seen, QSet<QChar>(alphabet.cbegin(), alphabet.cend()));

    // Every index below the alphabet's size is reached from some seed: aim the first step at the lowest state
    // that yields index k and run the step backwards (the multiplier is odd, so it has an inverse mod 2^32).
    std::uint32_t inverse = 134775813u;
    for (int i = 0; i < 5; ++i)
        inverse *= 2u - 134775813u * inverse;
    QCOMPARE(std::uint32_t(134775813u * inverse), 1u);
    const auto size = std::uint64_t(alphabet.size());
    for (std::uint64_t k = 0; k < size; ++k) {
        const auto target = std::uint32_t(((k << 32) + size - 1) / size);
        RandomGenerator generator((target - 1u) * inverse);
        QCOMPARE(RandomText(generator, 1, letters, digits), alphabet.mid(qsizetype(k), 1));
    }
}

QTEST_GUILESS_MAIN(TestRandomText)
#include "tst_randomtext.moc"
