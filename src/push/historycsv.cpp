#include "historycsv.h"

#include "push/historysite.h"

#include <QStringList>

namespace {
// A text cell that starts like a formula (=, +, -, @, a tab or a carriage return) would be run by a spreadsheet: a
// service's message or a URL is text, so such a cell gets a leading single quote, which spreadsheets show as text.
// The numbers and times the export writes itself are left as they are.
QString textCell(const QString &value)
{
    if (value.isEmpty())
        return value;
    switch (value.front().unicode()) {
    case u'=':
    case u'+':
    case u'-':
    case u'@':
    case u'\t':
    case u'\r':
        return QLatin1Char('\'') + value;
    default:
        return value;
    }
}

QString field(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n'))
        && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString timeText(const QDateTime &time)
{
    return time.isValid() ? time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

QByteArray csv(const QList<QStringList> &rows)
{
    QByteArray out("\xEF\xBB\xBF");
    for (const QStringList &row : rows) {
        QStringList fields;
        for (const QString &value : row)
            fields.append(field(value));
        out += fields.join(QLatin1Char(',')).toUtf8() + "\r\n";
    }
    return out;
}
} // namespace

QByteArray sitesCsv(const QList<SiteSummary> &sites)
{
    QList<QStringList> rows { { QStringLiteral("站点"), QStringLiteral("已推送网址"), QStringLiteral("最后推送"),
        QStringLiteral("剩余配额"), QStringLiteral("最后错误") } };
    for (const SiteSummary &site : sites) {
        rows.append({ textCell(historySiteLabel(site.site)), QString::number(site.accepted), timeText(site.lastPush),
            site.lastRemain ? QString::number(*site.lastRemain) : QString(), textCell(site.lastError) });
    }
    return csv(rows);
}

QByteArray acceptedUrlsCsv(const QList<AcceptedUrl> &urls)
{
    QList<QStringList> rows { { QStringLiteral("站点"), QStringLiteral("网址"), QStringLiteral("首次推送成功"),
        QStringLiteral("推送成功次数") } };
    for (const AcceptedUrl &url : urls)
        rows.append({ textCell(historySiteLabel(url.site)), textCell(url.url), timeText(url.firstAccepted),
            QString::number(url.times) });
    return csv(rows);
}
