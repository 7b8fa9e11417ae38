#include "common/apperror.h"
#include "push/quotareply.h"

#include <QTest>

class TestQuotaReply : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void read_data();
    void read();
    void read_withoutBothMembers_throws_data();
    void read_withoutBothMembers_throws();
    void successTest_isCaseSensitiveSubstring();
};

void TestQuotaReply::read_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("remain");
    QTest::addColumn<QString>("success");

    QTest::newRow("plain") << QStringLiteral(R"({"remain":98,"success":2})") << QStringLiteral("98")
                           << QStringLiteral("2");
    QTest::newRow("success named first") << QStringLiteral(R"({"success":2,"remain":98})") << QStringLiteral("98")
                                         << QStringLiteral("2");
    QTest::newRow("later members ignored")
        << QStringLiteral(R"({"remain":4999998,"success":2,"not_same_site":[],"not_valid":["x"]})")
        << QStringLiteral("4999998") << QStringLiteral("2");
    QTest::newRow("batch keys") << QStringLiteral(R"({"remain_batch":7,"success_batch":3})") << QStringLiteral("7")
                                << QStringLiteral("3");
    QTest::newRow("mip keys with the service's spelling")
        << QStringLiteral(R"({"success_mip":1,"reamin_mip":9999})") << QStringLiteral("9999") << QStringLiteral("1");
    QTest::newRow("amp keys spelt remain")
        << QStringLiteral(R"({"remain_amp":5,"success_amp":5})") << QStringLiteral("5") << QStringLiteral("5");
    QTest::newRow("formatting does not matter") << QStringLiteral("{\r\n  \"remain\" : 0 ,\n  \"success\" : 10\n}")
                                                << QStringLiteral("0") << QStringLiteral("10");
    // The first member of each kind in the order the service wrote them, not in the order of their names.
    QTest::newRow("remain before reamin_mip")
        << QStringLiteral(R"({"remain":98,"success":2,"reamin_mip":0,"success_mip":0})") << QStringLiteral("98")
        << QStringLiteral("2");
    QTest::newRow("success_mip before success")
        << QStringLiteral(R"({"success_mip":4,"reamin_mip":6,"success":0,"remain":0})") << QStringLiteral("6")
        << QStringLiteral("4");
    QTest::newRow("repeated name, first one counts")
        << QStringLiteral(R"({"remain":5,"remain":0,"success":1,"success":9})") << QStringLiteral("5")
        << QStringLiteral("1");
    QTest::newRow("nested and escaped members skipped")
        << QStringLiteral(R"({"x":{"remain":0,"s":"}\"{,"},"r\u0065main":7,"list":[1,{"success":0}],"success":3})")
        << QStringLiteral("7") << QStringLiteral("3");
    QTest::newRow("byte-order mark") << QStringLiteral("\uFEFF{\"remain\":3,\"success\":1}") << QStringLiteral("3")
                                     << QStringLiteral("1");
    QTest::newRow("numbers as strings") << QStringLiteral(R"({"remain":"12","success":"3"})") << QStringLiteral("12")
                                        << QStringLiteral("3");
    QTest::newRow("fraction left for the conversion to refuse")
        << QStringLiteral(R"({"remain":1.5,"success":2})") << QStringLiteral("1.5") << QStringLiteral("2");
    QTest::newRow("null left for the conversion to refuse")
        << QStringLiteral(R"({"remain":null,"success":2})") << QStringLiteral("null") << QStringLiteral("2");
}

void TestQuotaReply::read()
{
    QFETCH(QString, reply);
    QVERIFY(isSuccessReply(reply));
    const QuotaReply quota = readQuotaReply(reply);
    QTEST(quota.remain, "remain");
    QTEST(quota.success, "success");
}

void TestQuotaReply::read_withoutBothMembers_throws_data()
{
    QTest::addColumn<QString>("reply");
    QTest::newRow("success alone") << QStringLiteral(R"({"success":1})");
    QTest::newRow("not JSON") << QStringLiteral("success: 1, remain: 2");
    QTest::newRow("an array") << QStringLiteral(R"([{"remain":1,"success":1}])");
    QTest::newRow("members only in a nested object") << QStringLiteral(R"({"data":{"remain":1,"success":1}})");
}

void TestQuotaReply::read_withoutBothMembers_throws()
{
    QFETCH(QString, reply);
    QVERIFY_THROWS_EXCEPTION(AppError, readQuotaReply(reply));
}

void TestQuotaReply::successTest_isCaseSensitiveSubstring()
{
    QVERIFY(isSuccessReply(QStringLiteral(R"({"error":"no success here"})")));
    QVERIFY(!isSuccessReply(QStringLiteral(R"({"Success":1,"remain":2})")));
    QVERIFY(!isSuccessReply(QString()));
}

QTEST_GUILESS_MAIN(TestQuotaReply)
#include "tst_quotareply.moc"
