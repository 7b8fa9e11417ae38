#include "siteplatform.h"

#include "platformhost.h"

#include <QMutex>
#include <QUrl>

namespace {
QMutex g_mutex;
QString g_testBaseUrl;
QString g_testPushHost;
} // namespace

QString SitePlatform::host()
{
    return QStringLiteral(MORVELLO_PLATFORM_HOST);
}

QString SitePlatform::baseUrl()
{
    QMutexLocker lock(&g_mutex);
    return g_testBaseUrl.isEmpty() ? QStringLiteral("https://") + host() : g_testBaseUrl;
}

QString SitePlatform::hostHeader()
{
    return QUrl(baseUrl()).authority();
}

QString SitePlatform::pushServiceHost()
{
    QMutexLocker lock(&g_mutex);
    return g_testPushHost.isEmpty() ? QStringLiteral("data.zz.baidu.com") : g_testPushHost;
}

void SitePlatform::setBaseUrlForTesting(const QString &baseUrl)
{
    QMutexLocker lock(&g_mutex);
    g_testBaseUrl = baseUrl;
}

void SitePlatform::setPushServiceHostForTesting(const QString &host)
{
    QMutexLocker lock(&g_mutex);
    g_testPushHost = host;
}
