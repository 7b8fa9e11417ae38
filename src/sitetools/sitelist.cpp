#include "sitelist.h"

#include "common/apperror.h"
#include "common/listfile.h"
#include "common/splitfields.h"

#include <QRegularExpression>

QString domainListFileName()
{
    return QStringLiteral("域名列表.txt");
}

QString CollectSiteRecords(const QString &text)
{
    // Lazy up to the first escaped slash that closes an address, across line breaks.
    static const QRegularExpression record(
        QStringLiteral(R"re("id":"(.*?)\/","root_domain)re"), QRegularExpression::DotMatchesEverythingOption);
    QString collected;
    QRegularExpressionMatchIterator matches = record.globalMatch(text);
    while (matches.hasNext()) {
        collected += matches.next().capturedView(0);
        collected += QLatin1String("\r\n");
    }
    return collected;
}

QString terminateLinesWithCrLf(QStringView text)
{
    QString normalized;
    normalized.reserve(text.size() + 2);
    for (const QString &line : splitTextLines(text)) {
        normalized += line;
        normalized += QLatin1String("\r\n");
    }
    return normalized;
}

QStringList reduceSiteList(const QString &reply)
{
    QString text = CollectSiteRecords(terminateLinesWithCrLf(reply));
    // The order matters: the address member's name goes before the quotes, "http:\/\/" before the lone "\/",
    // which leaves an https address as "https:" + host.
    static const QLatin1String removals[] = {
        QLatin1String(R"("url":")"),
        QLatin1String(R"(","root_domain)"),
        QLatin1String(R"("id":")"),
        QLatin1String(R"(")"),
        QLatin1String(R"(http:\/\/)"),
        QLatin1String(R"(\/)"),
    };
    for (const QLatin1String &removal : removals)
        text = terminateLinesWithCrLf(text.remove(removal, Qt::CaseSensitive));

    QStringList entries = splitTextLines(text);
    for (QString &entry : entries) {
        const QStringList fields = SplitFields(entry, QLatin1Char(','));
        if (fields.size() < 2)
            throw AppError(QStringLiteral("回复中没有可读的站点列表"));
        entry = fields.at(1);
        entry.replace(QLatin1String("https:"), QLatin1String("https://"));
    }
    return entries;
}
