#include "historysite.h"

#include "push/indexnow.h"
#include "push/pushrecorder.h"

#include <QUrl>

namespace {
const QString IndexNowPrefix = QStringLiteral("indexnow:");
} // namespace

QString indexNowHistorySite(const QString &host)
{
    if (host.isEmpty())
        return {};
    return IndexNowPrefix + host.toLower();
}

QString historySiteOf(const QString &apiUrl, const QString &firstUrl)
{
    if (isIndexNowEndpoint(apiUrl))
        return indexNowHistorySite(QUrl(firstUrl).host());
    return siteOfEndpoint(apiUrl);
}

QString historySiteLabel(const QString &site)
{
    if (!site.startsWith(IndexNowPrefix))
        return site;
    return site.mid(IndexNowPrefix.size()) + QStringLiteral(" (IndexNow)");
}
