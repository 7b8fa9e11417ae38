#pragma once

#include <QElapsedTimer>
#include <QString>

#include <functional>

class Abort;

// A sitemap index is followed at most this many links deep: an index may name indexes, whose sitemaps are the end.
inline constexpr int SitemapMaxIndexDepth = 2;
// At most this many sitemap files and this many addresses in one list.
inline constexpr int SitemapMaxFiles = 1000;
inline constexpr qint64 SitemapMaxUrls = 5000000;
// Each file may wait this long for the connection and each read, and take this long in all.
inline constexpr int SitemapTimeoutMs = 30000;
inline constexpr int SitemapDeadlineMs = 120000;

// The bounds of reading lists from sitemaps. A source is one sitemap address with every file it leads to; a refresh
// is every source the auto mode reads in one go. Bytes count as read, after inflating; a source over any bound
// fails and keeps its old list, and once the refresh is spent every source after fails likewise.
struct SitemapBudget {
    qint64 sourceBytes = 1024LL * 1024 * 1024;
    qint64 sourceUrls = SitemapMaxUrls;
    qint64 sourceMs = 30LL * 60 * 1000;
    qint64 refreshBytes = 4LL * 1024 * 1024 * 1024;
    qint64 refreshUrls = 4 * SitemapMaxUrls;
    qint64 refreshMs = 2LL * 60 * 60 * 1000;
};

enum class SitemapRefresh {
    Written,
    Failed, // the list file is as it was
    NotSitemap, // only when probing: the address answered with something else, and nothing was logged
};

// One refresh of lists from sitemaps. Each source is fetched with the program's HTTP client (plain or gzipped, a
// list of pages or an index), waiting for it while the thread's events are handled, and its pages go to the list
// file as each sitemap file has come, so that a long list is never held whole. Any failure anywhere in a source
// fails the whole list, which then stays as it was.
class SitemapRefresher final {
public:
    // abort, when given, gives up the source being read (its list stays as it was) and every later one.
    explicit SitemapRefresher(const SitemapBudget &budget = SitemapBudget(), const Abort *abort = nullptr);

    // Writes the pages to listPath and logs the count, or leaves the file as it is and logs which address failed and
    // why. Probing an address that may name a sitemap, an answer that is no sitemap at all is left to the caller.
    SitemapRefresh refresh(const QString &address, const QString &listPath,
        const std::function<void(const QString &message)> &log, bool probing = false);

private:
    friend struct SitemapSource;

    SitemapBudget m_budget;
    const Abort *m_abort;
    QElapsedTimer m_clock;
    qint64 m_bytes = 0; // read in all sources so far
    qint64 m_urls = 0; // written in all sources so far
    bool m_timeSpent = false; // a fetch was given up at the refresh's deadline
};

// The auto mode's refresh of one list from a sitemap, a refresh of its own.
SitemapRefresh refreshListFromSitemap(const QString &address, const QString &listPath,
    const std::function<void(const QString &message)> &log, bool probing = false);
