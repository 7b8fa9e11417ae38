#include "sitemapfetch.h"

#include "common/abort.h"
#include "common/apperror.h"
#include "common/httpclient.h"
#include "common/listfile.h"
#include "sitemap.h"

#include <QFileInfo>

#include <memory>
#include <optional>
#include <utility>

namespace {
// One sitemap file read as it arrives: its first bytes tell whether it is gzipped, and then each piece is inflated
// where it is and read on. Every byte read (after inflating) is first spent from the budget; once that says no,
// nothing more is read.
class FileReading final {
public:
    FileReading(qint64 maxLocs, std::function<bool(qint64 bytes)> spend)
        : m_reader(maxLocs)
        , m_spend(std::move(spend))
    {
    }
    Q_DISABLE_COPY_MOVE(FileReading)

    void add(const QByteArray &piece)
    {
        if (m_started) {
            feed(piece);
            return;
        }
        m_head += piece;
        if (m_head.size() >= 2)
            start();
    }

    // Once the whole body has come: why it could not be inflated, then the document.
    std::optional<QString> inflateError()
    {
        if (!m_started)
            start();
        if (m_inflater && !m_inflater->finish())
            return m_inflater->error();
        return std::nullopt;
    }
    SitemapDocument document() { return m_reader.finish(); }

private:
    void start()
    {
        m_started = true;
        if (isGzipData(m_head))
            m_inflater.emplace(SitemapMaxBytes);
        feed(std::exchange(m_head, QByteArray()));
    }

    void read(const QByteArray &bytes)
    {
        if (m_refused || bytes.isEmpty())
            return;
        m_refused = !m_spend(bytes.size());
        if (!m_refused)
            m_reader.addData(bytes);
    }

    void feed(const QByteArray &bytes)
    {
        if (!m_inflater) {
            read(bytes);
            return;
        }
        m_inflater->addData(bytes, [this](QByteArrayView inflated) { read(inflated.toByteArray()); });
    }

    SitemapReader m_reader;
    std::function<bool(qint64)> m_spend;
    std::optional<GzipInflater> m_inflater;
    QByteArray m_head;
    bool m_started = false;
    bool m_refused = false;
};

QString sizeText(qint64 bytes)
{
    constexpr qint64 MB = 1024 * 1024;
    return bytes % MB == 0 ? QStringLiteral("%1MB").arg(bytes / MB) : QStringLiteral("%1字节").arg(bytes);
}

QString durationText(qint64 ms)
{
    return ms % 60000 == 0 ? QStringLiteral("%1分钟").arg(ms / 60000) : QStringLiteral("%1秒").arg(ms / 1000.0);
}
} // namespace

// One source: the sitemap files one address leads to, and the list they make.
struct SitemapSource {
    SitemapSource(SitemapRefresher &of, const QString &path)
        : refresher(of)
        , listPath(path)
    {
        clock.start();
    }

    SitemapRefresher &refresher;
    QString listPath;
    QElapsedTimer clock;
    std::unique_ptr<ListFileWriter> writer; // opened with the first list of pages
    int files = 0;
    qint64 bytes = 0; // read, after inflating
    bool notSitemap = false; // the first address answered with something that is no sitemap
    QString failedAddress; // the file that failed
    QString reason; // why, for the run log
    std::optional<QString> writeError; // the list file could not be written

    const SitemapBudget &budget() const { return refresher.m_budget; }
    qint64 written() const { return writer ? writer->lineCount() : 0; }
    bool aborted() const { return refresher.m_abort && refresher.m_abort->isRequested(); }

    bool fail(const QString &address, const QString &why)
    {
        failedAddress = address;
        reason = why;
        return false;
    }

    // The list file, opened the first time it is needed; false when it cannot be written.
    bool openList()
    {
        if (writer)
            return true;
        try {
            writer = std::make_unique<ListFileWriter>(listPath);
        } catch (const AppError &error) {
            writeError = error.message();
            return false;
        }
        return true;
    }

    QString httpFailure(const HttpResult &result) const
    {
        if (result.certificateRefused)
            return QStringLiteral("服务器证书未通过验证: ") + result.certificateError;
        if (result.tooLarge)
            return QStringLiteral("文件超过%1MB,已拒绝").arg(SitemapMaxBytes / (1024 * 1024));
        if (result.status >= 300 || (result.status > 0 && result.error.isEmpty()))
            return QStringLiteral("服务器返回状态码%1").arg(result.status);
        return QStringLiteral("没有得到回应: ") + result.error;
    }

    qint64 sourceTimeLeft() const { return budget().sourceMs - clock.elapsed(); }
    // A fetch given up at the refresh's deadline has spent its time, even where its timer came a little early.
    qint64 refreshTimeLeft() const
    {
        return refresher.m_timeSpent ? 0 : budget().refreshMs - refresher.m_clock.elapsed();
    }

    // Why the source may read no further: the bound of the source's time, or of the refresh's.
    QString timeUp(bool source) const
    {
        return source ? QStringLiteral("网站地图读取超过%1,已停止").arg(durationText(budget().sourceMs))
                      : QStringLiteral("本次更新超过%1,已停止").arg(durationText(budget().refreshMs));
    }

    std::optional<QString> overBytes() const
    {
        if (bytes > budget().sourceBytes)
            return QStringLiteral("网站地图解压后共超过%1,已拒绝").arg(sizeText(budget().sourceBytes));
        if (refresher.m_bytes + bytes > budget().refreshBytes)
            return QStringLiteral("本次更新读取的网站地图共超过%1,已停止").arg(sizeText(budget().refreshBytes));
        return std::nullopt;
    }

    // Fetches one file at the given depth (0 for the first) and writes its pages or follows its sitemaps.
    bool visit(const QString &address, int depth)
    {
        if (aborted())
            return fail(address, QStringLiteral("已中止"));
        if (++files > SitemapMaxFiles)
            return fail(address, QStringLiteral("网站地图超过%1个,已拒绝").arg(SitemapMaxFiles));
        if (!isPushableUrl(address))
            return fail(address, QStringLiteral("不是http或https地址"));
        // The time left is the source's or the refresh's, whichever is less.
        const bool sourceTimeBinds = sourceTimeLeft() <= refreshTimeLeft();
        const qint64 timeLeft = std::min(sourceTimeLeft(), refreshTimeLeft());
        if (timeLeft <= 0)
            return fail(address, timeUp(sourceTimeBinds));
        const qint64 sourceUrlsLeft = budget().sourceUrls - written();
        const qint64 refreshUrlsLeft = budget().refreshUrls - refresher.m_urls - written();

        HttpRequest request;
        request.url = address;
        request.timeoutMs = SitemapTimeoutMs;
        request.deadlineMs = int(std::min<qint64>(SitemapDeadlineMs, timeLeft));
        request.maxBodyBytes = SitemapMaxBytes;
        // Given up when the refresh is asked to stop, and when the file goes over the budget.
        Abort giveUp;
        request.abort = &giveUp;
        if (refresher.m_abort)
            QObject::connect(refresher.m_abort, &Abort::requested, &giveUp, &Abort::request);
        bool spent = false;
        // Read while the rest is still coming; what was read counts only once the whole file has come.
        FileReading file(std::max<qint64>(0, std::min(sourceUrlsLeft, refreshUrlsLeft)), [&](qint64 more) {
            bytes += more;
            spent = overBytes().has_value();
            if (spent)
                giveUp.request();
            return !spent;
        });
        request.receiveBody = [&file](const QByteArray &piece) { file.add(piece); };
        const HttpResult result = HttpClient::fetch(request);
        if (aborted())
            return fail(address, QStringLiteral("已中止"));
        if (spent)
            return fail(address, *overBytes());
        if (result.deadlinePassed && timeLeft < SitemapDeadlineMs) {
            refresher.m_timeSpent = refresher.m_timeSpent || !sourceTimeBinds;
            return fail(address, timeUp(sourceTimeBinds));
        }
        if (result.status < 200 || result.status >= 300 || !result.error.isEmpty())
            return fail(address, httpFailure(result));
        if (const std::optional<QString> error = file.inflateError())
            return fail(address, *error);
        SitemapDocument document = file.document();
        if (document.tooManyLocs) {
            return fail(address,
                sourceUrlsLeft <= refreshUrlsLeft
                    ? QStringLiteral("网址超过%1条,已拒绝").arg(budget().sourceUrls)
                    : QStringLiteral("本次更新的网址共超过%1条,已拒绝").arg(budget().refreshUrls));
        }
        switch (document.kind) {
        case SitemapDocument::Kind::NotSitemap:
            // A sitemap refused for its document type is a sitemap still, not a page for the browser.
            notSitemap = depth == 0 && !document.sitemapDoctype;
            return fail(address, document.error);
        case SitemapDocument::Kind::Broken:
            return fail(address, document.error);
        case SitemapDocument::Kind::UrlSet:
            if (!openList())
                return false;
            for (const QString &url : std::as_const(document.locs))
                writer->add(url);
            return true;
        case SitemapDocument::Kind::Index:
            if (depth >= SitemapMaxIndexDepth)
                return fail(address, QStringLiteral("网站地图索引嵌套超过%1层,已拒绝").arg(SitemapMaxIndexDepth));
            for (const QString &child : std::as_const(document.locs)) {
                if (!visit(child, depth + 1))
                    return false;
            }
            return true;
        }
        return false;
    }
};

SitemapRefresher::SitemapRefresher(const SitemapBudget &budget, const Abort *abort)
    : m_budget(budget)
    , m_abort(abort)
{
    m_clock.start();
}

SitemapRefresh SitemapRefresher::refresh(
    const QString &address, const QString &listPath, const std::function<void(const QString &)> &log, bool probing)
{
    SitemapSource source(*this, listPath);
    // A source without a single page still writes its (empty) list.
    const bool ok = source.visit(address, 0) && source.openList();
    m_bytes += source.bytes;
    if (probing && source.notSitemap)
        return SitemapRefresh::NotSitemap;
    if (source.writeError) {
        log(QStringLiteral(" 网站地图列表写入失败: ") + *source.writeError);
        return SitemapRefresh::Failed;
    }
    if (!ok) {
        log(QStringLiteral(" 网站地图读取失败,列表未更新: ") + source.failedAddress + QLatin1Char(' ') + source.reason);
        return SitemapRefresh::Failed;
    }
    try {
        source.writer->commit();
    } catch (const AppError &error) {
        log(QStringLiteral(" 网站地图列表写入失败: ") + error.message());
        return SitemapRefresh::Failed;
    }
    m_urls += source.written();
    log(QStringLiteral(" 网站地图已生成列表%1条: ").arg(source.written()) + QFileInfo(listPath).fileName());
    return SitemapRefresh::Written;
}

SitemapRefresh refreshListFromSitemap(
    const QString &address, const QString &listPath, const std::function<void(const QString &)> &log, bool probing)
{
    SitemapRefresher refresher;
    return refresher.refresh(address, listPath, log, probing);
}
