#include "notifyevent.h"

QList<NotifyEvent> NotifyEvents::all()
{
    return { NotifyEvent::TokenRefused, NotifyEvent::SiteRefused, NotifyEvent::QuotaSpent,
        NotifyEvent::IndexNowKeyRefused, NotifyEvent::BatchGivenUp, NotifyEvent::StoreUnreachable,
        NotifyEvent::RunnerEnded, NotifyEvent::DailySummary };
}

QString NotifyEvents::key(NotifyEvent event)
{
    switch (event) {
    case NotifyEvent::TokenRefused:
        return QStringLiteral("tokenRefused");
    case NotifyEvent::SiteRefused:
        return QStringLiteral("siteRefused");
    case NotifyEvent::QuotaSpent:
        return QStringLiteral("quotaSpent");
    case NotifyEvent::IndexNowKeyRefused:
        return QStringLiteral("indexNowKeyRefused");
    case NotifyEvent::BatchGivenUp:
        return QStringLiteral("batchGivenUp");
    case NotifyEvent::StoreUnreachable:
        return QStringLiteral("storeUnreachable");
    case NotifyEvent::RunnerEnded:
        return QStringLiteral("runnerEnded");
    case NotifyEvent::DailySummary:
        return QStringLiteral("dailySummary");
    case NotifyEvent::Test:
        return QStringLiteral("test");
    }
    return {};
}

QString NotifyEvents::name(NotifyEvent event)
{
    switch (event) {
    case NotifyEvent::TokenRefused:
        return QStringLiteral("令牌被拒");
    case NotifyEvent::SiteRefused:
        return QStringLiteral("站点被拒");
    case NotifyEvent::QuotaSpent:
        return QStringLiteral("配额用完");
    case NotifyEvent::IndexNowKeyRefused:
        return QStringLiteral("IndexNow密钥被拒");
    case NotifyEvent::BatchGivenUp:
        return QStringLiteral("批次放弃");
    case NotifyEvent::StoreUnreachable:
        return QStringLiteral("推送记录无法连接");
    case NotifyEvent::RunnerEnded:
        return QStringLiteral("运行结束");
    case NotifyEvent::DailySummary:
        return QStringLiteral("每日汇总");
    case NotifyEvent::Test:
        return QStringLiteral("通知测试");
    }
    return {};
}

std::optional<NotifyEvent> NotifyEvents::fromName(QStringView name)
{
    QString wanted = name.toString();
    wanted.remove(QLatin1Char(' '));
    for (NotifyEvent event : all()) {
        if (wanted.compare(NotifyEvents::name(event), Qt::CaseInsensitive) == 0)
            return event;
    }
    return std::nullopt;
}
