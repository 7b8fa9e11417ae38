// The sitemap reader takes whatever a site sends, plain or gzipped, without harm: what it keeps are pushable
// addresses, a refused document keeps none, and inflating never passes its bound. Read piece by piece, as it comes
// from the network, it reads exactly as the whole; and a pushable address is what the URL parser says it is.
#include "fuzzcheck.h"
#include "lists/sitemap.h"

#include <QByteArray>
#include <QUrl>

#include <algorithm>

namespace {
// The URL parser's answer, which the reader's quicker check must always give.
bool urlParserSaysPushable(const QString &url)
{
    for (const QChar c : url) {
        if (c.unicode() < 0x20 || c == u'\x7f')
            return false;
    }
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && !parsed.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

qsizetype pieceSize(const QByteArray &bytes)
{
    return bytes.isEmpty() ? 1 : 1 + quint8(bytes.back()) % 61;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes.left(512));
    FUZZ_CHECK(isPushableUrl(text) == urlParserSaysPushable(text));
    if (isGzipData(bytes)) {
        constexpr qint64 Bound = 1024 * 1024;
        QString error;
        const std::optional<QByteArray> inflated = gunzip(bytes, Bound, &error);
        FUZZ_CHECK(inflated ? inflated->size() <= Bound : !error.isEmpty());
        GzipInflater inflater(Bound);
        QByteArray inPieces;
        bool whole = true;
        for (qsizetype at = 0; whole && at < bytes.size(); at += pieceSize(bytes))
            whole = inflater.addData(QByteArrayView(bytes).sliced(at, std::min(pieceSize(bytes), bytes.size() - at)),
                [&inPieces](QByteArrayView piece) { inPieces.append(piece); });
        whole = whole && inflater.finish();
        FUZZ_CHECK(whole == inflated.has_value());
        FUZZ_CHECK(whole ? inPieces == *inflated : inflater.error() == error);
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
        FUZZ_CHECK(urlParserSaysPushable(loc));
        FUZZ_CHECK(!loc.contains(u'\r') && !loc.contains(u'\n'));
        FUZZ_CHECK(loc == loc.trimmed());
    }
    SitemapReader reader(MaxLocs);
    for (qsizetype at = 0; at < bytes.size(); at += pieceSize(bytes))
        reader.addData(bytes.mid(at, pieceSize(bytes)));
    const SitemapDocument inPieces = reader.finish();
    FUZZ_CHECK(inPieces.kind == document.kind);
    FUZZ_CHECK(inPieces.locs == document.locs);
    FUZZ_CHECK(inPieces.error == document.error);
    return 0;
}
