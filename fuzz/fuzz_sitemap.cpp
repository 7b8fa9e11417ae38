// The sitemap reader takes whatever a site sends, plain or gzipped, without harm: what it keeps are pushable
// addresses, a refused document keeps none, and inflating never passes its bound.
#include "fuzzcheck.h"
#include "lists/sitemap.h"

#include <QByteArray>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (isGzipData(bytes)) {
        constexpr qint64 Bound = 1024 * 1024;
        QString error;
        const std::optional<QByteArray> inflated = gunzip(bytes, Bound, &error);
        FUZZ_CHECK(inflated ? inflated->size() <= Bound : !error.isEmpty());
        if (!inflated)
            return 0;
        bytes = *inflated;
    }
    constexpr qint64 MaxLocs = 1000;
    const SitemapDocument document = readSitemap(bytes, MaxLocs);
    const bool usable = document.kind == SitemapDocument::Kind::UrlSet || document.kind == SitemapDocument::Kind::Index;
    FUZZ_CHECK(usable == document.error.isEmpty());
    FUZZ_CHECK(usable || document.locs.isEmpty());
    FUZZ_CHECK(document.locs.size() <= MaxLocs);
    for (const QString &loc : document.locs) {
        FUZZ_CHECK(isPushableUrl(loc));
        FUZZ_CHECK(!loc.contains(u'\r') && !loc.contains(u'\n'));
        FUZZ_CHECK(loc == loc.trimmed());
    }
    return 0;
}
