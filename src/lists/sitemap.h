#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// A sitemap file may hold at most 50 MB of XML, compressed or not.
inline constexpr qint64 SitemapMaxBytes = 50 * 1024 * 1024;
// Elements of a sitemap nest three deep (urlset, url, loc) and extensions a little deeper; far deeper is no sitemap.
inline constexpr int SitemapMaxElementDepth = 32;

// One sitemap document as read: a list of pages (urlset) or a list of sitemaps (sitemapindex), with the http(s)
// addresses of its entries' loc elements in document order.
struct SitemapDocument {
    enum class Kind {
        UrlSet,
        Index,
        NotSitemap, // no XML, or XML with another root
        Broken, // a sitemap root, then a fault: the document is refused
    };
    Kind kind = Kind::NotSitemap;
    QStringList locs;
    QString error; // why it is no usable sitemap, for the run log
};

// Reads a sitemap with a streaming reader. A document type declaration is refused (so no entity is ever expanded),
// as are elements nested deeper than SitemapMaxElementDepth and more than maxLocs addresses. A loc that is not an
// http or https URL is skipped.
SitemapDocument readSitemap(const QByteArray &xml, qint64 maxLocs);

// Whether the bytes begin like a gzip stream.
bool isGzipData(QByteArrayView data);

// Inflates a gzip stream; no value, and why in error, when it is broken or would inflate past maxBytes.
std::optional<QByteArray> gunzip(QByteArrayView data, qint64 maxBytes, QString *error);

// Whether an address names a sitemap by its path: ending in ".xml" or ".xml.gz", in any case.
bool isSitemapAddress(const QString &address);

// Whether a loc is an address worth pushing: an http or https URL with a host.
bool isPushableUrl(const QString &url);
