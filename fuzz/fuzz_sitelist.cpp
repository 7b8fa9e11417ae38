// The site list reply reduces without harm whatever the platform sends; each entry is one line, and a reply
// built from well-formed records yields their hosts.
#include "common/apperror.h"
#include "fuzzcheck.h"
#include "sitetools/sitelist.h"

#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString records = CollectSiteRecords(text);
    FUZZ_CHECK(records.isEmpty() || records.endsWith(QLatin1String("\r\n")));
    try {
        for (const QString &entry : reduceSiteList(text))
            FUZZ_CHECK(!entry.contains(u'\r') && !entry.contains(u'\n'));
    } catch (const AppError &) {
    }

    // Records whose host is a run of the input's letters and digits come back as that host.
    QString host;
    for (QChar c : text) {
        if (c.isLetterOrNumber() && c.unicode() < 128)
            host += c.toLower();
    }
    if (host.isEmpty())
        return 0;
    const QString reply = QStringLiteral(R"({"list":[{"id":"7","url":"http:\/\/%1\/","root_domain":"x"},)"
                                         R"({"id":"8","url":"https:\/\/m.%1\/","root_domain":"x"}]})")
                              .arg(host);
    const QStringList entries = reduceSiteList(reply);
    FUZZ_CHECK(entries == (QStringList { host, QStringLiteral("https://m.") + host }));
    return 0;
}
