#include "sitemapfetch.h"

#include "common/apperror.h"
#include "common/httpclient.h"
#include "common/listfile.h"
#include "sitemap.h"

#include <QFileInfo>

#include <optional>
#include <utility>

namespace {
// One sitemap file read as it arrives: its first bytes tell whether it is gzipped, and then each piece is inflated
// where it is and read on.
class FileReading final {
public:
    explicit FileReading(qint64 maxLocs)
        : m_reader(maxLocs)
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

    void feed(const QByteArray &bytes)
    {
        if (!m_inflater) {
            m_reader.addData(bytes);
            return;
        }
        m_inflater->addData(bytes, [this](QByteArrayView inflated) { m_reader.addData(inflated.toByteArray()); });
    }

    SitemapReader m_reader;
    std::optional<GzipInflater> m_inflater;
    QByteArray m_head;
    bool m_started = false;
};

struct Walk {
    SitemapList list;
    int files = 0;

    bool fail(const QString &address, const QString &reason)
    {
        list.failedAddress = address;
        list.reason = reason;
        return false;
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

    // Fetches one file at the given depth (0 for the first) and adds its pages or follows its sitemaps.
    bool visit(const QString &address, int depth)
    {
        if (++files > SitemapMaxFiles)
            return fail(address, QStringLiteral("网站地图超过%1个,已拒绝").arg(SitemapMaxFiles));
        if (!isPushableUrl(address))
            return fail(address, QStringLiteral("不是http或https地址"));
        HttpRequest request;
        request.url = address;
        request.timeoutMs = SitemapTimeoutMs;
        request.deadlineMs = SitemapDeadlineMs;
        request.maxBodyBytes = SitemapMaxBytes;
        // Read while the rest is still coming; what was read counts only once the whole file has come.
        FileReading file(SitemapMaxUrls - list.urls.size());
        request.receiveBody = [&file](const QByteArray &piece) { file.add(piece); };
        const HttpResult result = HttpClient::fetch(request);
        if (result.status < 200 || result.status >= 300 || !result.error.isEmpty())
            return fail(address, httpFailure(result));
        if (const std::optional<QString> error = file.inflateError())
            return fail(address, *error);
        SitemapDocument document = file.document();
        switch (document.kind) {
        case SitemapDocument::Kind::NotSitemap:
            list.notSitemap = depth == 0;
            return fail(address, document.error);
        case SitemapDocument::Kind::Broken:
            return fail(address, document.error);
        case SitemapDocument::Kind::UrlSet:
            list.urls.append(std::move(document.locs));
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
} // namespace

SitemapList fetchSitemapList(const QString &address)
{
    Walk walk;
    walk.list.ok = walk.visit(address, 0);
    if (!walk.list.ok)
        walk.list.urls.clear();
    return walk.list;
}

SitemapRefresh refreshListFromSitemap(
    const QString &address, const QString &listPath, const std::function<void(const QString &)> &log, bool probing)
{
    const SitemapList list = fetchSitemapList(address);
    if (probing && list.notSitemap)
        return SitemapRefresh::NotSitemap;
    if (!list.ok) {
        log(QStringLiteral(" 网站地图读取失败,列表未更新: ") + list.failedAddress + QLatin1Char(' ') + list.reason);
        return SitemapRefresh::Failed;
    }
    try {
        writeListFile(listPath, list.urls);
    } catch (const AppError &error) {
        log(QStringLiteral(" 网站地图列表写入失败: ") + error.message());
        return SitemapRefresh::Failed;
    }
    log(QStringLiteral(" 网站地图已生成列表%1条: ").arg(list.urls.size()) + QFileInfo(listPath).fileName());
    return SitemapRefresh::Written;
}
