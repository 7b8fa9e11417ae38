#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include <functional>
#include <optional>
#include <zlib.h>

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
    bool sitemapDoctype = false; // refused for a document type that names a sitemap root: a sitemap, not a page
    bool tooManyLocs = false; // refused for holding more than maxLocs addresses
};

// Whether bytes that come piece by piece are UTF-8 as a whole: a sequence cut at the end of a piece is checked once
// the next piece completes it.
class Utf8Check final {
public:
    void add(QByteArrayView bytes);
    bool valid() const { return m_valid && m_open.isEmpty(); }

private:
    QByteArray m_open; // the start of a sequence the next piece completes
    bool m_valid = true;
};

// Reads a sitemap with a streaming reader, piece by piece as it arrives, so that reading goes along with the
// transfer. A document type declaration is refused (so no entity is ever expanded), as are elements nested deeper
// than SitemapMaxElementDepth and more than maxLocs addresses. A loc that is not an http or https URL is skipped.
class SitemapReader final {
public:
    explicit SitemapReader(qint64 maxLocs);
    Q_DISABLE_COPY_MOVE(SitemapReader)

    // Reads on as far as the bytes so far allow; once the document is refused, later bytes change nothing.
    void addData(const QByteArray &bytes);
    // The document, once every byte has been added.
    SitemapDocument finish();

private:
    void read(const QByteArray &bytes);
    void readAvailable();
    SitemapDocument outcome();
    void refuse(SitemapDocument::Kind kind, const QString &error);

    QXmlStreamReader m_reader;
    // Every byte as it came, for a document that has to be read again whole: kept in its pieces, which take no more
    // room than the bytes, where one growing array may take twice as much.
    QByteArrayList m_pieces;
    Utf8Check m_utf8;
    SitemapDocument m_document;
    qint64 m_maxLocs;
    bool m_settled = false; // refused: the outcome stands
    bool m_rooted = false;
    QString m_rootNamespace;
    QLatin1String m_entryName;
    bool m_inEntry = false;
    bool m_inLoc = false;
    QString m_loc;
    int m_depth = 0;
};

// The whole document at once.
SitemapDocument readSitemap(const QByteArray &xml, qint64 maxLocs);

// Whether the bytes begin like a gzip stream.
bool isGzipData(QByteArrayView data);

// Inflates a gzip stream piece by piece as it arrives, handing on what it inflates, never more than maxBytes in all.
class GzipInflater final {
public:
    explicit GzipInflater(qint64 maxBytes);
    ~GzipInflater();
    Q_DISABLE_COPY_MOVE(GzipInflater)

    // Inflates the next piece of the stream into out. False, and why in error(), once the stream is broken or
    // inflates past maxBytes; bytes after the end of the stream are ignored.
    bool addData(QByteArrayView data, const std::function<void(QByteArrayView inflated)> &out);
    // Whether the stream ended whole; false, and why in error(), when it is broken, cut off or too large.
    bool finish();
    QString error() const { return m_error; }

private:
    bool fail(const QString &error);
    bool failTooLarge();

    z_stream m_stream {};
    QByteArray m_buffer;
    qint64 m_maxBytes;
    qint64 m_total = 0;
    bool m_ready = false;
    bool m_ended = false;
    QString m_error;
};

// Inflates a whole gzip stream; no value, and why in error, when it is broken or would inflate past maxBytes.
std::optional<QByteArray> gunzip(QByteArrayView data, qint64 maxBytes, QString *error);

// Whether an address names a sitemap by its path: ending in ".xml" or ".xml.gz", in any case.
bool isSitemapAddress(const QString &address);

// Whether a loc is an address worth pushing: an http or https URL with a host.
bool isPushableUrl(const QString &url);
