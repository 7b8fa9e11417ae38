#include "grablinks.h"

#include "common/apperror.h"
#include "common/splitfields.h"
#include "presenceindex.h"

#include <QUrl>

#include <algorithm>
#include <iterator>

QString hostOf(const QString &address)
{
    const QStringList fields = SplitFields(address, QLatin1Char('/'));
    if (fields.size() < 3)
        throw AppError(QStringLiteral("List index out of bounds (2)"));
    return fields.at(2);
}

QStringList sameSiteLinks(const QStringList &links, const QString &startAddress)
{
    QStringList found;
    if (links.isEmpty())
        return found;
    const QString host = hostOf(startAddress);
    for (const QString &link : links) {
        if (link.contains(host))
            found.append(link);
    }
    return found;
}

QStringList keptLinks(const QStringList &sameSite, GrabPage page)
{
    static const QLatin1String laterDropped[] = { QLatin1String(".txt"), QLatin1String(".csv"), QLatin1String(".swf") };
    QStringList kept;
    PresenceIndex keptIndex;
    for (const QString &link : sameSite) {
        if (keptIndex.contains(link) || link.contains(QLatin1Char('#')))
            continue;
        if (page == GrabPage::Later
            && std::any_of(std::begin(laterDropped), std::end(laterDropped),
                [&link](QLatin1String type) { return link.contains(type); }))
            continue;
        kept.append(link);
        keptIndex.append(link);
    }
    return kept;
}

void appendAbsent(QStringList &list, PresenceIndex &index, const QStringList &kept)
{
    for (const QString &link : kept) {
        if (index.contains(link))
            continue;
        list.append(link);
        index.append(link);
    }
}

QString grabStatusText(qsizetype entries, int index)
{
    return QStringLiteral("采集数据:") + QString::number(entries) + QStringLiteral("条\n\r任务序号:")
        + QString::number(index) + QStringLiteral("条");
}

bool isWebAddress(const QString &address)
{
    const QString scheme = QUrl(address).scheme();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}
