#include "notifyconfig.h"

#include "common/apperror.h"
#include "webhookformat.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

namespace {
const QString UrlKey = QStringLiteral("地址");
const QString FormatKey = QStringLiteral("格式");
const QString SecretKey = QStringLiteral("密钥");
const QString EventsKey = QStringLiteral("事件");
const QString SummaryTimeKey = QStringLiteral("汇总时间");
const QString AllEvents = QStringLiteral("全部");
const QTime DefaultSummaryTime(9, 0);

// A list value: QSettings splits at commas itself; Chinese commas and enumeration marks split too. Spaces do not,
// as a name may hold one ("IndexNow 密钥被拒").
QStringList listValue(const QVariant &value)
{
    static const QRegularExpression separators(QStringLiteral("[,，、;；]"));
    QStringList items;
    for (const QString &item : value.toStringList().join(QLatin1Char(',')).split(separators)) {
        if (!item.trimmed().isEmpty())
            items.append(item.trimmed());
    }
    return items;
}

QString eventNames()
{
    QStringList names;
    for (NotifyEvent event : NotifyEvents::all())
        names.append(NotifyEvents::name(event));
    names.append(AllEvents);
    return names.join(QStringLiteral("、"));
}

// The webhook of the settings' current group, or the reasons it cannot be used.
Webhook readWebhook(const QSettings &settings, const QString &name, QStringList &faults)
{
    Webhook hook;
    hook.name = name;
    hook.url = settings.value(UrlKey).toStringList().join(QLatin1Char(',')).trimmed();
    if (hook.url.isEmpty())
        faults.append(QStringLiteral("缺少%1").arg(UrlKey));
    else if (!hook.url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)
        && !hook.url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        faults.append(QStringLiteral("%1必须以 https:// 或 http:// 开头").arg(UrlKey)); // the address itself is secret

    const QString format = settings.value(FormatKey, QStringLiteral("json")).toString().trimmed();
    if (const auto known = WebhookFormats::fromName(format))
        hook.format = *known;
    else
        faults.append(QStringLiteral("%1“%2”不认识, 可用的格式: %3")
                          .arg(FormatKey, format, WebhookFormats::names().join(QStringLiteral("、"))));

    hook.secret = settings.value(SecretKey).toString().trimmed();
    if (!hook.secret.isEmpty() && hook.format != WebhookFormat::DingTalk && hook.format != WebhookFormat::Feishu)
        faults.append(QStringLiteral("只有钉钉和飞书的机器人使用%1").arg(SecretKey));

    const QStringList events
        = settings.contains(EventsKey) ? listValue(settings.value(EventsKey)) : QStringList { AllEvents };
    for (const QString &event : events) {
        if (event.compare(AllEvents, Qt::CaseInsensitive) == 0) {
            const QList<NotifyEvent> all = NotifyEvents::all();
            hook.events.unite(QSet<NotifyEvent>(all.begin(), all.end()));
        } else if (const auto known = NotifyEvents::fromName(event)) {
            hook.events.insert(*known);
        } else {
            faults.append(QStringLiteral("%1“%2”不认识, 可用的事件: %3").arg(EventsKey, event, eventNames()));
        }
    }

    if (hook.wants(NotifyEvent::DailySummary)) {
        const QString time = settings.value(SummaryTimeKey).toString().trimmed();
        hook.summaryTime = time.isEmpty() ? DefaultSummaryTime : QTime::fromString(time, QStringLiteral("H:mm"));
        if (!hook.summaryTime.isValid())
            faults.append(QStringLiteral("%1“%2”应写成 时:分, 如 09:00").arg(SummaryTimeKey, time));
    }
    return hook;
}

const char sampleText[] = R"(; 通知设置: 推送中出现问题时发到群机器人或其他网址(webhook)。
; 本文件含机器人地址和密钥, 只应由本用户读取(chmod 600 通知.ini), 不要发给他人或上传。
;
; 每个 [小节] 是一个接收方, 小节名出现在日志里(日志里不出现地址和密钥)。可用的设置:
;   地址     机器人的 webhook 地址
;   格式     json、钉钉、企业微信、飞书 之一, 不写为 json
;   密钥     钉钉或飞书机器人"加签"/"签名校验"的密钥, 没有开启时不写
;   事件     要通知的事件, 用逗号分开, 不写为 全部:
;            令牌被拒、站点被拒、配额用完、IndexNow密钥被拒、批次放弃、推送记录无法连接、运行结束、每日汇总
;   汇总时间 每日汇总的发送时间(时:分), 不写为 09:00
;
; 同一站点的同一事件一小时内只通知一次; 每个接收方每分钟最多 20 条, 超出的合并成一条发送;
; 发送失败的稍后重试, 不影响推送。每条消息以"【Morvello】"开头, 可作为机器人的自定义关键词。
; 去掉下面某个小节每行开头的分号即可启用。

;[钉钉群]
;地址=https://oapi.dingtalk.com/robot/send?access_token=在此填写
;格式=钉钉
;密钥=SEC在此填写
;事件=令牌被拒,站点被拒,配额用完,每日汇总
;汇总时间=09:00

;[企业微信群]
;地址=https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=在此填写
;格式=企业微信
;事件=全部

;[飞书群]
;地址=https://open.feishu.cn/open-apis/bot/v2/hook/在此填写
;格式=飞书
;密钥=在此填写
;事件=令牌被拒,站点被拒,运行结束

;[监控系统]
;地址=https://monitor.example.com/hooks/morvello
;格式=json
;事件=全部
)";
} // namespace

QString notifyFileName()
{
    return QStringLiteral("通知.ini");
}

NotifyConfig readNotifyFile(const QString &path)
{
    NotifyConfig config;
    const QFileInfo info(path);
    if (!info.exists())
        return config;
    const QString fileName = info.fileName();
    if (!info.isFile() || !info.isReadable()) {
        config.errors.append(QStringLiteral("%1 无法读取").arg(fileName));
        return config;
    }
#ifndef Q_OS_WIN
    if (info.permissions() & (QFile::ReadGroup | QFile::ReadOther))
        config.privacyWarning
            = QStringLiteral("%1 其他用户也能读取, 其中的机器人地址和密钥可能泄露, 请执行: chmod 600 %1").arg(fileName);
#endif
    QSettings settings(path, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) {
        config.errors.append(QStringLiteral("%1 格式有误, 无法读取").arg(fileName));
        return config;
    }
    for (const QString &name : settings.childGroups()) {
        settings.beginGroup(name);
        QStringList faults;
        const Webhook hook = readWebhook(settings, name, faults);
        settings.endGroup();
        if (faults.isEmpty()) {
            config.webhooks.append(hook);
            continue;
        }
        for (const QString &fault : faults)
            config.errors.append(QStringLiteral("%1 [%2]: %3, 此接收方不会收到通知").arg(fileName, name, fault));
    }
    return config;
}

bool writeSampleNotifyFile(const QString &path)
{
    QFile file(path);
    // NewOnly fails on anything already there, a link included, so nothing is ever overwritten or written through.
    if (QFileInfo(path).exists() || QFileInfo(path).isSymLink())
        return false;
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner)) {
        if (QFileInfo(path).exists() || QFileInfo(path).isSymLink())
            return false;
        throw AppError(QStringLiteral("无法写入 %1: %2").arg(QFileInfo(path).fileName(), file.errorString()));
    }
    const QByteArray text(sampleText);
    if (file.write(text) != text.size() || !file.flush())
        throw AppError(QStringLiteral("无法写入 %1: %2").arg(QFileInfo(path).fileName(), file.errorString()));
    return true;
}
