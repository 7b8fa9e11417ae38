// "通知.ini": reading several webhooks with Chinese keys, refusing what cannot be used with a clear line, and the
// sample that is written only where no file is.
#include "common/apperror.h"
#include "notify/notifyconfig.h"
#include "notify/webhookformat.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

class TestNotifyConfig final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void read_severalWebhooks()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(notifyFileName());
        writeFile(path,
            "; 注释\n"
            "[钉钉群]\n地址=https://oapi.dingtalk.com/robot/send?access_token=abc&x=1\n格式=钉钉\n密钥=SECxyz\n"
            "事件=令牌被拒，站点被拒、配额用完, 每日汇总\n汇总时间=8:30\n"
            "[飞书群]\n地址=https://open.feishu.cn/open-apis/bot/v2/hook/abc\n格式=Feishu\n密钥=k\n事件=IndexNow "
            "密钥被拒\n"
            "[监控]\n地址=http://127.0.0.1:9/hook\n");
        const NotifyConfig config = readNotifyFile(path);
        QVERIFY2(config.errors.isEmpty(), qPrintable(config.errors.join('\n')));
        QCOMPARE(config.webhooks.size(), 3);
        QHash<QString, Webhook> byName;
        for (const Webhook &hook : config.webhooks)
            byName.insert(hook.name, hook);
        const Webhook ding = byName.value("钉钉群");
        QCOMPARE(ding.url, "https://oapi.dingtalk.com/robot/send?access_token=abc&x=1");
        QCOMPARE(ding.format, WebhookFormat::DingTalk);
        QCOMPARE(ding.secret, "SECxyz");
        QCOMPARE(ding.events,
            (QSet<NotifyEvent> { NotifyEvent::TokenRefused, NotifyEvent::SiteRefused, NotifyEvent::QuotaSpent,
                NotifyEvent::DailySummary }));
        QCOMPARE(ding.summaryTime, QTime(8, 30));
        const Webhook feishu = byName.value("飞书群");
        QCOMPARE(feishu.format, WebhookFormat::Feishu);
        QCOMPARE(feishu.events, QSet<NotifyEvent> { NotifyEvent::IndexNowKeyRefused });
        QVERIFY(!feishu.summaryTime.isValid());
        // Without format and events: plain JSON, every event, the summary at nine.
        const Webhook plain = byName.value("监控");
        QCOMPARE(plain.format, WebhookFormat::Json);
        QCOMPARE(plain.events.size(), NotifyEvents::all().size());
        QCOMPARE(plain.summaryTime, QTime(9, 0));
    }

    void read_faultySection_refusedWithReason_data()
    {
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QString>("reason");
        QTest::newRow("unknown format") << QByteArray("地址=https://a/b\n格式=slack\n")
                                        << "[坏的]: 格式“slack”不认识, 可用的格式: json、钉钉、企业微信、飞书";
        QTest::newRow("unknown event") << QByteArray("地址=https://a/b\n事件=令牌被拒,下雨\n")
                                       << "[坏的]: 事件“下雨”不认识";
        QTest::newRow("no address") << QByteArray("格式=钉钉\n") << "[坏的]: 缺少地址";
        QTest::newRow("not a web address")
            << QByteArray("地址=file:///etc/passwd\n") << "[坏的]: 地址必须以 https:// 或 http:// 开头";
        QTest::newRow("bad summary time")
            << QByteArray("地址=https://a/b\n汇总时间=25:00\n") << "[坏的]: 汇总时间“25:00”应写成 时:分";
        QTest::newRow("secret for a robot that does not sign")
            << QByteArray("地址=https://a/b\n格式=企业微信\n密钥=x\n") << "[坏的]: 只有钉钉和飞书的机器人使用密钥";
    }

    void read_faultySection_refusedWithReason()
    {
        QFETCH(QByteArray, section);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath(notifyFileName());
        writeFile(path, "[好的]\n地址=https://good/hook\n[坏的]\n" + section);
        const NotifyConfig config = readNotifyFile(path);
        QCOMPARE(config.webhooks.size(), 1);
        QCOMPARE(config.webhooks.first().name, "好的");
        QCOMPARE(config.errors.size(), 1);
        QVERIFY2(config.errors.first().startsWith("通知.ini " + reason), qPrintable(config.errors.first()));
        QVERIFY(config.errors.first().endsWith("此接收方不会收到通知"));
    }

    void read_missingFile_alertsOff()
    {
        QTemporaryDir dir;
        const NotifyConfig config = readNotifyFile(dir.filePath(notifyFileName()));
        QVERIFY(config.webhooks.isEmpty());
        QVERIFY(config.errors.isEmpty());
    }

    void read_othersMayRead_warned()
    {
#ifdef Q_OS_WIN
        QSKIP("owner-only modes are a POSIX matter");
#endif
        QTemporaryDir dir;
        const QString path = dir.filePath(notifyFileName());
        writeFile(path, "[a]\n地址=https://a/b\n");
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        QVERIFY(readNotifyFile(path).privacyWarning.contains("chmod 600 通知.ini"));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(readNotifyFile(path).privacyWarning.isEmpty());
    }

    void sample_ownerOnly_inertUntilUncommented()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(notifyFileName());
        QVERIFY(writeSampleNotifyFile(path));
#ifndef Q_OS_WIN
        QCOMPARE(
            QFile::permissions(path) & ~(QFile::ReadUser | QFile::WriteUser), QFile::ReadOwner | QFile::WriteOwner);
#endif
        const NotifyConfig sample = readNotifyFile(path);
        QVERIFY(sample.webhooks.isEmpty());
        QVERIFY(sample.errors.isEmpty());
        // The commented sections are valid settings once their semicolons go.
        QByteArray uncommented;
        for (const QByteArray &line : readFile(path).split('\n')) {
            if (line.startsWith(";[") || (line.startsWith(';') && line.contains('=')))
                uncommented += line.mid(1) + '\n';
        }
        writeFile(path, uncommented);
        const NotifyConfig enabled = readNotifyFile(path);
        QVERIFY2(enabled.errors.isEmpty(), qPrintable(enabled.errors.join('\n')));
        QCOMPARE(enabled.webhooks.size(), 4);
    }

    void sample_neverOverwrites_data()
    {
        QTest::addColumn<bool>("link");
        QTest::newRow("a file") << false;
        QTest::newRow("a link to another file") << true;
    }

    void sample_neverOverwrites()
    {
        QFETCH(bool, link);
        QTemporaryDir dir;
        const QString path = dir.filePath(notifyFileName());
        const QString target = link ? dir.filePath("other.txt") : path;
        writeFile(target, "[mine]\n地址=https://mine/hook\n");
        if (link)
            QVERIFY(QFile::link(target, path));
        QVERIFY(!writeSampleNotifyFile(path));
        QCOMPARE(readFile(target), QByteArray("[mine]\n地址=https://mine/hook\n"));
    }

    void sample_unwritableFolder_throws()
    {
        QTemporaryDir dir;
        QVERIFY_THROWS_EXCEPTION(AppError, writeSampleNotifyFile(dir.filePath("missing/" + notifyFileName())));
    }
};

QTEST_GUILESS_MAIN(TestNotifyConfig)
#include "tst_notifyconfig.moc"
