#include "push/pushbatch.h"

#include <QTest>

class TestPushBatch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void choose_data();
    void choose();
    void exhausted_data();
    void exhausted();
    void text_data();
    void text();
};

void TestPushBatch::choose_data()
{
    QTest::addColumn<int>("progress");
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("perRequest");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("reachesLast");

    QTest::newRow("full batch") << 0 << 24 << 10 << 0 << 10 << false;
    QTest::newRow("final batch runs through the last index") << 20 << 24 << 10 << 20 << 5 << true;
    QTest::newRow("full batch ending one before the last index") << 10 << 20 << 10 << 10 << 10 << false;
    QTest::newRow("the last index alone") << 20 << 20 << 10 << 20 << 1 << true;
    QTest::newRow("list of one URL") << 0 << 0 << 2000 << 0 << 1 << true;
    QTest::newRow("batch ending exactly on the last index") << 10 << 19 << 10 << 10 << 10 << true;
    QTest::newRow("per request 0 selects nothing") << 3 << 24 << 0 << 3 << 0 << false;
    QTest::newRow("negative per request selects nothing") << 3 << 24 << -5 << 3 << 0 << false;
    QTest::newRow("huge per request does not overflow") << 5 << 24 << 2147483647 << 5 << 20 << true;
}

void TestPushBatch::choose()
{
    QFETCH(int, progress);
    QFETCH(int, last);
    QFETCH(int, perRequest);
    const PushBatch batch = choosePushBatch(progress, last, perRequest);
    QTEST(batch.first, "first");
    QTEST(batch.count, "count");
    QTEST(batch.reachesLast, "reachesLast");
}

void TestPushBatch::exhausted_data()
{
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("progress");
    QTest::addColumn<bool>("lastSent");
    QTest::addColumn<int>("listSize");
    QTest::addColumn<bool>("exhausted");

    QTest::newRow("empty list") << -1 << 0 << false << 0 << true;
    QTest::newRow("progress before the last index") << 24 << 10 << false << 25 << false;
    QTest::newRow("last index still to send") << 24 << 24 << false << 25 << false;
    QTest::newRow("last index sent") << 24 << 24 << true << 25 << true;
    QTest::newRow("single URL not yet sent") << 0 << 0 << false << 1 << false;
    QTest::newRow("no list loaded yet") << 0 << 0 << false << 0 << true;
    QTest::newRow("progress beyond the last index") << 5 << 7 << false << 6 << true;
}

void TestPushBatch::exhausted()
{
    QFETCH(int, last);
    QFETCH(int, progress);
    QFETCH(bool, lastSent);
    QFETCH(int, listSize);
    QTEST(pushListExhausted(last, progress, lastSent, listSize), "exhausted");
}

void TestPushBatch::text_data()
{
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");

    const QStringList abc { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") };
    QTest::newRow("joined with CR LF, none after the last") << abc << 0 << 3 << QStringLiteral("a\r\nb\r\nc");
    QTest::newRow("a slice") << abc << 1 << 1 << QStringLiteral("b");
    QTest::newRow("leading empty entries leave no trace") << QStringList { QString(), QString(), QStringLiteral("a"),
        QStringLiteral("b") } << 0 << 4 << QStringLiteral("a\r\nb");
    QTest::newRow("later empty entries are empty lines") << QStringList { QStringLiteral("a"), QString(),
        QStringLiteral("b"), QString() } << 0 << 4 << QStringLiteral("a\r\n\r\nb\r\n");
    QTest::newRow("no entries, no text") << abc << 1 << 0 << QString();
    QTest::newRow("indices beyond the list are skipped") << abc << 2 << 5 << QStringLiteral("c");
}

void TestPushBatch::text()
{
    QFETCH(QStringList, list);
    QFETCH(int, first);
    QFETCH(int, count);
    PushBatch batch;
    batch.first = first;
    batch.count = count;
    QTEST(pushBatchText(list, batch), "text");
}

QTEST_GUILESS_MAIN(TestPushBatch)
#include "tst_pushbatch.moc"
