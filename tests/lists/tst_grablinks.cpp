// The grabber's pure rules: host, same-site test, filters, the presence test and the status text.
#include "common/apperror.h"
#include "lists/grablinks.h"
#include "lists/presenceindex.h"
#include "lists/savedlistname.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

class TestGrabLinks final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void hostOf_takesThirdSlashField_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("host");
        QTest::newRow("plain") << QStringLiteral("http://www.a.com/x/y") << QStringLiteral("www.a.com");
        QTest::newRow("port") << QStringLiteral("http://127.0.0.1:8080/") << QStringLiteral("127.0.0.1:8080");
        QTest::newRow("no path") << QStringLiteral("https://a.com") << QStringLiteral("a.com");
        // The field rule: spaces separate fields too, and a doubled slash gives an empty field.
        QTest::newRow("space splits") << QStringLiteral("http:// a.com/") << QStringLiteral("a.com");
        // Without a scheme, the third slash field is whatever lies there: "a.com/x/y" gives "y".
        QTest::newRow("no scheme") << QStringLiteral("a.com/x/y") << QStringLiteral("y");
    }

    void hostOf_takesThirdSlashField()
    {
        QFETCH(QString, address);
        QFETCH(QString, host);
        QCOMPARE(hostOf(address), host);
    }

    void sameSiteLinks_hostAnywhere_caseSensitive_hostReadOnlyWhenLinks()
    {
        const QStringList links = { QStringLiteral("http://a.com/1"), QStringLiteral("http://b.com/?u=a.com"),
            QStringLiteral("http://A.COM/2"), QStringLiteral("http://b.com/3"), QStringLiteral("http://a.com/1") };
        // A link is kept when its text contains the host anywhere, with case counting. "?u=a.com"
        // is kept, "A.COM" is dropped, and duplicates stay.
        QCOMPARE(sameSiteLinks(links, QStringLiteral("http://a.com/")), QStringList({ links[0], links[1], links[4] }));
        // With no links, the host of the page address is never read, so an address without one
        // does not throw.
        QCOMPARE(sameSiteLinks({}, QStringLiteral("nohost")), QStringList());
        try {
            sameSiteLinks(links, QStringLiteral("nohost"));
            QFAIL("an address without a host was taken");
        } catch (const AppError &e) {
            // "nohost" splits into a single field, so fetching the third field, index 2, throws
            // AppError with this message.
            QCOMPARE(e.message(), QStringLiteral("List index out of bounds (2)"));
        }
    }

    void keptLinks_firstAndLaterPages_data()
    {
        QTest::addColumn<QStringList>("found");
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<QStringList>("later");
        const QString p1 = QStringLiteral("http://h/p1"), p2 = QStringLiteral("http://h/p2");
        // On every page, "#" anchors and repeated addresses are dropped.
        QTest::newRow("anchors and repeats") << QStringList({ p1, p2, p1 + QStringLiteral("#top"), p1 })
                                             << QStringList({ p1, p2 }) << QStringList({ p1, p2 });
        // The file-type filter acts on later pages only. It drops .txt, .csv and .swf even with a
        // query after the type, and it counts case, so ".TXT" is kept.
        QTest::newRow("file types later only")
            << QStringList({ QStringLiteral("http://h/a.txt"), QStringLiteral("http://h/b.csv?x"),
                   QStringLiteral("http://h/c.swf"), QStringLiteral("http://h/d.TXT") })
            << QStringList({ QStringLiteral("http://h/a.txt"), QStringLiteral("http://h/b.csv?x"),
                   QStringLiteral("http://h/c.swf"), QStringLiteral("http://h/d.TXT") })
            << QStringList({ QStringLiteral("http://h/d.TXT") });
        // An address contained in one already kept is dropped: "list" after "list2". In the
        // opposite order both stay, as the next row shows.
        QTest::newRow("part of a kept address")
            << QStringList({ QStringLiteral("http://h/list2"), QStringLiteral("http://h/list") })
            << QStringList({ QStringLiteral("http://h/list2") }) << QStringList({ QStringLiteral("http://h/list2") });
        QTest::newRow("longer one kept after shorter")
            << QStringList({ QStringLiteral("http://h/list"), QStringLiteral("http://h/list2") })
            << QStringList({ QStringLiteral("http://h/list"), QStringLiteral("http://h/list2") })
            << QStringList({ QStringLiteral("http://h/list"), QStringLiteral("http://h/list2") });
    }

    void keptLinks_firstAndLaterPages()
    {
        QFETCH(QStringList, found);
        QFETCH(QStringList, first);
        QFETCH(QStringList, later);
        QCOMPARE(keptLinks(found, GrabPage::First), first);
        QCOMPARE(keptLinks(found, GrabPage::Later), later);
    }

    void appendAbsent_substringOfJoinedListCountsAsPresent()
    {
        QStringList list = { QStringLiteral("http://h/list2"), QStringLiteral("http://h/b") };
        PresenceIndex index(list);
        appendAbsent(list, index,
            { QStringLiteral("http://h/list"), QStringLiteral("http://h/c"), QStringLiteral("http://h/b"),
                QStringLiteral("http://h/c"), QStringLiteral("h/li") });
        QCOMPARE(list,
            QStringList(
                { QStringLiteral("http://h/list2"), QStringLiteral("http://h/b"), QStringLiteral("http://h/c") }));
        QCOMPARE(index.joined(), list.join(QStringLiteral("\r\n")));
    }

    // The index answers exactly as a search of the joined text does, also across entry boundaries and while the
    // list grows past the filter's resizes.
    void presenceIndex_agreesWithJoinedTextSearch()
    {
        // A fixed seed makes any failure repeat on the next run.
        QRandomGenerator random(12345);
        const auto word = [&random](int maxLength) {
            // The alphabet includes CR and LF, so probes can imitate the CR LF joining text or
            // cross it.
            static const QString alphabet = QStringLiteral("ab/.:\r\nh");
            QString w;
            // The word length runs from 0 to maxLength, because the bound is exclusive.
            const int n = int(random.bounded(maxLength + 1));
            for (int i = 0; i < n; ++i)
                w += alphabet.at(int(random.bounded(alphabet.size())));
            return w;
        };
        QStringList list;
        PresenceIndex index;
        for (int round = 0; round < 3000; ++round) {
            const QString entry = QStringLiteral("http://h/") + word(12);
            list.append(entry);
            index.append(entry);
            const QString joined = list.join(QStringLiteral("\r\n"));
            QCOMPARE(index.joined(), joined);
            // Probes include random words, the new entry, the entry with its last character cut
            // and with an extra one added, and a random address; some are present and some absent.
            QStringList probes = { word(6), word(14), entry, entry.left(entry.size() - 1), entry + QStringLiteral("x"),
                QStringLiteral("http://h/") + word(10) };
            // A stretch of the joined text that may span entries.
            const qsizetype at = random.bounded(joined.size());
            // A piece of 4 to 23 characters starting at a random point. It may cross a joining CR
            // LF, and mid cuts it short at the end of the text.
            probes.append(joined.mid(at, 4 + random.bounded(20)));
            for (const QString &probe : probes)
                QVERIFY2(index.contains(probe) == joined.contains(probe), qPrintable(probe));
        }
        // After clear, nothing is present and the size is zero.
        index.clear();
        QVERIFY(!index.contains(QStringLiteral("http://h/")));
        QCOMPARE(index.size(), 0);
    }

    void grabStatusText_lineFeedThenCarriageReturn()
    {
        // The two parts are joined by LF then CR, not the usual CR LF.
        QCOMPARE(grabStatusText(2, 0), QStringLiteral("采集数据:2条\n\r任务序号:0条"));
        // Comparing UTF-8 bytes fixes the exact characters and separators of the larger numbers
        // too.
        QCOMPARE(grabStatusText(50000, 12345).toUtf8(),
            QByteArray("\xe9\x87\x87\xe9\x9b\x86\xe6\x95\xb0\xe6\x8d\xae:50000\xe6\x9d\xa1\n\r"
                       "\xe4\xbb\xbb\xe5\x8a\xa1\xe5\xba\x8f\xe5\x8f\xb7:12345\xe6\x9d\xa1"));
    }

    void isWebAddress_onlyHttpAndHttps_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("web");
        // Only http and https count as web addresses; file, javascript and mailto do not.
        QTest::newRow("http") << QStringLiteral("http://h/x") << true;
        QTest::newRow("https") << QStringLiteral("https://h/x") << true;
        QTest::newRow("file") << QStringLiteral("file:///etc/h") << false;
        QTest::newRow("javascript") << QStringLiteral("javascript:alert('h')") << false;
        QTest::newRow("mailto") << QStringLiteral("mailto:a@h") << false;
    }

    void isWebAddress_onlyHttpAndHttps()
    {
        QFETCH(QString, address);
        QFETCH(bool, web);
        QCOMPARE(isWebAddress(address), web);
    }

    void savedListName_drawsAgainWhileTaken()
    {
        // A draw is a bare name; ".txt" is added to it before the taken test. Names are drawn
        // until one is free, and all three draws are used here.
        QStringList draws = { QStringLiteral("abc"), QStringLiteral("a1b"), QStringLiteral("zz9") };
        const QStringList taken = { QStringLiteral("abc.txt"), QStringLiteral("a1b.txt") };
        const QString name = savedListName(
            [&draws]() { return draws.takeFirst(); }, [&taken](const QString &n) { return taken.contains(n); });
        QCOMPARE(name, QStringLiteral("zz9.txt"));
        QCOMPARE(draws.size(), 0);

        // When every draw is taken, the last one is replaced rather than saving nothing.
        int count = 0;
        const QString last
            = savedListName([&count]() { return QString::number(++count); }, [](const QString &) { return true; });
        // When every name is taken, the draws stop after 16, and the 16th draw is used.
        QCOMPARE(last, QStringLiteral("16.txt"));

        static const QRegularExpression shape(QStringLiteral("^[a-z0-9]{3}\\.txt$"));
        // Given only the taken test, the function draws its own names: three lowercase letters or
        // digits.
        QVERIFY(shape.match(savedListName([](const QString &) { return false; })).hasMatch());
    }
};

QTEST_GUILESS_MAIN(TestGrabLinks)
#include "tst_grablinks.moc"
