#include "sitemap.h"

#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>
#include <zlib.h>

namespace {
SitemapDocument refused(SitemapDocument::Kind kind, const QString &error)
{
    SitemapDocument document;
    document.kind = kind;
    document.error = error;
    return document;
}
} // namespace

bool isPushableUrl(const QString &url)
{
    for (const QChar c : url) {
        if (c.unicode() < 0x20 || c == u'\x7f')
            return false;
    }
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return false;
    const QString scheme = parsed.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

SitemapDocument readSitemap(const QByteArray &xml, qint64 maxLocs)
{
    using Kind = SitemapDocument::Kind;
    SitemapDocument document;
    QXmlStreamReader reader(xml);
    reader.setNamespaceProcessing(true);
    bool rooted = false;
    QString rootNamespace;
    QLatin1String entryName;
    bool inEntry = false;
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            // A sitemap has no use for a document type; refusing it keeps entity expansion out entirely.
            return refused(rooted ? Kind::Broken : Kind::NotSitemap, QStringLiteral("含有DTD声明,已拒绝"));
        case QXmlStreamReader::EntityReference:
            return refused(Kind::Broken, QStringLiteral("含有未定义的实体,已拒绝"));
        case QXmlStreamReader::StartElement:
            if (++depth > SitemapMaxElementDepth)
                return refused(Kind::Broken, QStringLiteral("XML嵌套过深,已拒绝"));
            if (depth == 1) {
                rooted = true;
                rootNamespace = reader.namespaceUri().toString();
                if (reader.name() == QLatin1String("urlset")) {
                    document.kind = Kind::UrlSet;
                    entryName = QLatin1String("url");
                } else if (reader.name() == QLatin1String("sitemapindex")) {
                    document.kind = Kind::Index;
                    entryName = QLatin1String("sitemap");
                } else {
                    return refused(Kind::NotSitemap, QStringLiteral("不是网站地图(根元素为%1)").arg(reader.name()));
                }
            } else if (depth == 2) {
                inEntry = reader.name() == entryName && reader.namespaceUri() == rootNamespace;
            } else if (depth == 3 && inEntry && reader.name() == QLatin1String("loc")
                && reader.namespaceUri() == rootNamespace) {
                const QString loc = reader.readElementText().trimmed();
                --depth; // readElementText has read the end element
                if (reader.hasError())
                    break;
                if (!isPushableUrl(loc))
                    continue;
                if (document.locs.size() >= maxLocs)
                    return refused(Kind::Broken, QStringLiteral("网址超过%1条,已拒绝").arg(maxLocs));
                document.locs.append(loc);
            }
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    if (reader.hasError()) {
        const QString why = QStringLiteral("XML格式错误(第%1行): ").arg(reader.lineNumber()) + reader.errorString();
        return refused(rooted ? Kind::Broken : Kind::NotSitemap, why);
    }
    if (!rooted)
        return refused(Kind::NotSitemap, QStringLiteral("不是XML文件"));
    return document;
}

bool isGzipData(QByteArrayView data)
{
    return data.size() >= 2 && quint8(data[0]) == 0x1f && quint8(data[1]) == 0x8b;
}

std::optional<QByteArray> gunzip(QByteArrayView data, qint64 maxBytes, QString *error)
{
    z_stream stream {};
    // 15 + 16: a gzip header and trailer around the deflate data, with the largest window.
    if (inflateInit2(&stream, 15 + 16) != Z_OK) {
        *error = QStringLiteral("gzip解压失败");
        return std::nullopt;
    }
    QByteArray out;
    constexpr qsizetype Chunk = 256 * 1024;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    stream.avail_in = uInt(data.size());
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        if (out.size() >= maxBytes + 1) {
            inflateEnd(&stream);
            *error = QStringLiteral("解压后超过%1MB,已拒绝").arg(maxBytes / (1024 * 1024));
            return std::nullopt;
        }
        const qsizetype before = out.size();
        const qsizetype room = std::min<qsizetype>(Chunk, maxBytes + 1 - before);
        out.resize(before + room);
        stream.next_out = reinterpret_cast<Bytef *>(out.data() + before);
        stream.avail_out = uInt(room);
        status = inflate(&stream, Z_NO_FLUSH);
        out.resize(before + room - qsizetype(stream.avail_out));
        if (status == Z_STREAM_END)
            break;
        if (status != Z_OK || (stream.avail_in == 0 && stream.avail_out != 0)) {
            inflateEnd(&stream);
            *error = QStringLiteral("gzip数据损坏或不完整");
            return std::nullopt;
        }
    }
    inflateEnd(&stream);
    if (out.size() > maxBytes) {
        *error = QStringLiteral("解压后超过%1MB,已拒绝").arg(maxBytes / (1024 * 1024));
        return std::nullopt;
    }
    return out;
}

bool isSitemapAddress(const QString &address)
{
    const QString path = QUrl(address).path();
    return path.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive)
        || path.endsWith(QLatin1String(".xml.gz"), Qt::CaseInsensitive);
}
