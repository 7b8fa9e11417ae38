// A grab step's own work (links filtered, tested and appended; the page load left out) with 50,000 entries in
// GrabList and 200 links on the page, against the same step rebuilding the joined list text for every test.
// Target: under 5 ms a step, and at least 20 times faster than the rebuilding step.
#include "lists/grablinks.h"
#include "lists/presenceindex.h"

#include <QStringList>

#include <benchmark/benchmark.h>

namespace {
constexpr int Entries = 50000;
constexpr int LinksPerPage = 200;
const QString Start = QStringLiteral("http://www.example.com/");

QString entry(int i)
{
    return QStringLiteral("http://www.example.com/c%1/article-%2.html").arg(i % 97).arg(i);
}

QStringList grabList()
{
    QStringList list;
    list.reserve(Entries);
    for (int i = 0; i < Entries; ++i)
        list.append(entry(i));
    return list;
}

// The links of one page: most of them already listed (menus, neighbours), some new, some anchors, files and
// other sites, in a realistic mix; page p's new links are its own.
QStringList pageLinks(int p)
{
    QStringList links;
    for (int i = 0; i < LinksPerPage; ++i) {
        const int kind = i % 10;
        if (kind < 6)
            links.append(entry((p * 7919 + i * 104729) % Entries)); // listed already
        else if (kind == 6)
            links.append(entry(Entries + p * LinksPerPage + i)); // a new article
        else if (kind == 7)
            links.append(entry((p * 31 + i) % Entries) + QStringLiteral("#comments"));
        else if (kind == 8)
            links.append(QStringLiteral("http://cdn.other.net/img/%1.png").arg(i));
        else
            links.append(QStringLiteral("http://www.example.com/files/list-%1-%2.txt").arg(p).arg(i));
    }
    return links;
}

// The rebuilding presence test: join the list, then search.
void appendAbsentRejoining(QStringList &list, const QStringList &kept)
{
    for (const QString &link : kept) {
        if (list.join(QStringLiteral("\r\n")).contains(link))
            continue;
        list.append(link);
    }
}

void BM_GrabStep_KeptIndex(benchmark::State &state)
{
    QStringList list = grabList();
    PresenceIndex index(list);
    std::vector<QStringList> pages;
    for (int p = 0; p < 64; ++p)
        pages.push_back(pageLinks(p));
    size_t p = 0;
    for (auto _ : state) {
        const QStringList kept = keptLinks(sameSiteLinks(pages[p++ % pages.size()], Start), GrabPage::Later);
        appendAbsent(list, index, kept);
        benchmark::DoNotOptimize(list.size());
    }
    state.counters["entries"] = double(list.size());
}

void BM_GrabStep_RebuildJoinedText(benchmark::State &state)
{
    QStringList list = grabList();
    std::vector<QStringList> pages;
    for (int p = 0; p < 8; ++p)
        pages.push_back(pageLinks(p));
    size_t p = 0;
    for (auto _ : state) {
        const QStringList kept = keptLinks(sameSiteLinks(pages[p++ % pages.size()], Start), GrabPage::Later);
        appendAbsentRejoining(list, kept);
        benchmark::DoNotOptimize(list.size());
    }
    state.counters["entries"] = double(list.size());
}
} // namespace

BENCHMARK(BM_GrabStep_KeptIndex)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(64)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_GrabStep_RebuildJoinedText)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
