#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// A sitemap index is followed at most this many links deep: an index may name indexes, whose sitemaps are the end.
inline constexpr int SitemapMaxIndexDepth = 2;
// At most this many sitemap files and this many addresses in one list.
inline constexpr int SitemapMaxFiles = 1000;
inline constexpr qint64 SitemapMaxUrls = 5000000;
// Each file may wait this long for the connection and each read, and take this long in all.
inline constexpr int SitemapTimeoutMs = 30000;
inline constexpr int SitemapDeadlineMs = 120000;

struct SitemapList {
    bool ok = false;
    bool notSitemap = false; // the first address answered with something that is no sitemap
    QStringList urls; // the pages, in document order, indexes followed in order
    QString failedAddress; // the file that failed
    QString reason; // why, for the run log
};

// Fetches a sitemap (plain or gzipped, a list of pages or an index) with the program's HTTP client, waiting for it
// while the thread's events are handled. Any failure anywhere fails the whole list.
SitemapList fetchSitemapList(const QString &address);

enum class SitemapRefresh {
    Written,
    Failed, // the list file is as it was
    NotSitemap, // only when probing: the address answered with something else, and nothing was logged
};

// The auto mode's refresh of one list from a sitemap: writes the pages to listPath and logs the count, or leaves
// the file as it is and logs which address failed and why. Probing an address that may name a sitemap, an answer
// that is no sitemap at all is left to the caller.
SitemapRefresh refreshListFromSitemap(const QString &address, const QString &listPath,
    const std::function<void(const QString &message)> &log, bool probing = false);
