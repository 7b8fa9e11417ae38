#include "sitemap.h"

#include <QCoreApplication>
#include <QUrl>

#include <algorithm>

namespace {
bool isAsciiLetterOrDigit(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

bool isHexDigit(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Whether the address is surely a pushable http(s) URL without asking QUrl, which costs a good part of reading a
// large sitemap. Only the plainest form passes: "http" or "https", "://", a host of letter-digit-hyphen labels whose
// last one holds a letter (no address, no port, no user, no punycode), then only characters a URL may carry as they
// stand and well-formed percent escapes. Anything else is left to QUrl, so the answer is always QUrl's.
bool isPlainWebUrl(QStringView url)
{
    const qsizetype n = url.size();
    const auto lower = [url](qsizetype i) { return char16_t(url[i].unicode() | 0x20); };
    if (n < 8 || lower(0) != u'h' || lower(1) != u't' || lower(2) != u't' || lower(3) != u'p')
        return false;
    qsizetype i = lower(4) == u's' ? 5 : 4;
    if (i + 3 > n || url[i] != u':' || url[i + 1] != u'/' || url[i + 2] != u'/')
        return false;
    i += 3;
    const qsizetype hostStart = i;
    qsizetype labelStart = i;
    bool labelHasLetter = false;
    for (;; ++i) {
        const char16_t c = i < n ? url[i].unicode() : u'/';
        if (c == u'.' || c == u'/' || c == u'?') {
            const qsizetype length = i - labelStart;
            if (length < 1 || length > 63 || url[labelStart] == u'-' || url[i - 1] == u'-')
                return false;
            if (length >= 4 && url[labelStart + 2] == u'-' && url[labelStart + 3] == u'-')
                return false;
            if (c != u'.')
                break;
            labelStart = i + 1;
            labelHasLetter = false;
            continue;
        }
        if (!isAsciiLetterOrDigit(c) && c != u'-')
            return false;
        labelHasLetter = labelHasLetter || c > u'9';
    }
    if (!labelHasLetter || i - hostStart > 253)
        return false;
    for (; i < n; ++i) {
        const char16_t c = url[i].unicode();
        if (isAsciiLetterOrDigit(c))
            continue;
        switch (c) {
        case u'-':
        case u'.':
        case u'_':
        case u'~':
        case u'!':
        case u'$':
        case u'&':
        case u'\'':
        case u'(':
        case u')':
        case u'*':
        case u'+':
        case u',':
        case u';':
        case u'=':
        case u':':
        case u'@':
        case u'/':
        case u'?':
            continue;
        case u'%':
            if (i + 2 >= n || !isHexDigit(url[i + 1].unicode()) || !isHexDigit(url[i + 2].unicode()))
                return false;
            i += 2;
            continue;
        default:
            return false;
        }
    }
    return true;
}
} // namespace

bool isPushableUrl(const QString &url)
{
    if (isPlainWebUrl(url))
        return true;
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

SitemapReader::SitemapReader(qint64 maxLocs)
    : m_maxLocs(maxLocs)
{
    m_reader.setNamespaceProcessing(true);
}

void SitemapReader::refuse(SitemapDocument::Kind kind, const QString &error)
{
    m_document = SitemapDocument();
    m_document.kind = kind;
    m_document.error = error;
    m_settled = true;
}

void Utf8Check::add(QByteArrayView bytes)
{
    if (!m_valid || bytes.isEmpty())
        return;
    const auto sequenceLength = [](char lead) {
        const auto c = quint8(lead);
        return c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    };
    if (!m_open.isEmpty()) {
        const qsizetype missing = std::min(sequenceLength(m_open.front()) - m_open.size(), bytes.size());
        m_open += bytes.first(missing);
        bytes = bytes.sliced(missing);
        if (m_open.size() < sequenceLength(m_open.front()) && bytes.isEmpty())
            return;
        m_valid = QByteArrayView(m_open).isValidUtf8();
        m_open.clear();
        if (!m_valid)
            return;
    }
    // The last sequence may go on in the next piece: from its lead byte, up to three bytes back.
    qsizetype open = 0;
    for (qsizetype back = 1; back <= std::min<qsizetype>(3, bytes.size()); ++back) {
        const char c = bytes[bytes.size() - back];
        if ((quint8(c) & 0xC0) == 0x80)
            continue;
        open = sequenceLength(c) > back ? back : 0;
        break;
    }
    m_valid = bytes.chopped(open).isValidUtf8();
    m_open = bytes.last(open).toByteArray();
}

void SitemapReader::addData(const QByteArray &bytes)
{
    m_pieces.append(bytes);
    m_utf8.add(bytes);
    if (m_settled)
        return;
    // The stream reader turns what it is given into text all at once before reading it: in slices, that text
    // stays in the processor's cache and its memory is used again, which reads a large file markedly faster.
    constexpr qsizetype Slice = 32 * 1024;
    if (bytes.size() <= Slice) {
        read(bytes);
        return;
    }
    for (qsizetype at = 0; at < bytes.size() && !m_settled; at += Slice)
        read(bytes.sliced(at, std::min(Slice, bytes.size() - at)));
}

void SitemapReader::read(const QByteArray &bytes)
{
    m_reader.addData(bytes);
    readAvailable();
}

void SitemapReader::readAvailable()
{
    using Kind = SitemapDocument::Kind;
    while (!m_settled && !m_reader.atEnd()) {
        switch (m_reader.readNext()) {
        case QXmlStreamReader::DTD:
            // A sitemap has no use for a document type; refusing it keeps entity expansion out entirely.
            refuse(m_rooted ? Kind::Broken : Kind::NotSitemap, QStringLiteral("含有DTD声明,已拒绝"));
            m_document.sitemapDoctype
                = m_reader.dtdName() == QLatin1String("urlset") || m_reader.dtdName() == QLatin1String("sitemapindex");
            break;
        case QXmlStreamReader::EntityReference:
            if (!m_inLoc) {
                refuse(Kind::Broken, QStringLiteral("含有未定义的实体,已拒绝"));
                break;
            }
            Q_FALLTHROUGH();
        case QXmlStreamReader::Characters:
            if (m_inLoc)
                m_loc += m_reader.text();
            break;
        case QXmlStreamReader::StartElement:
            if (m_inLoc) {
                // A loc holds text only; an element inside it breaks the document, as reading its text whole does.
                m_reader.raiseError(QCoreApplication::translate("QXmlStream", "Expected character data."));
                break;
            }
            if (++m_depth > SitemapMaxElementDepth) {
                refuse(Kind::Broken, QStringLiteral("XML嵌套过深,已拒绝"));
                break;
            }
            if (m_depth == 1) {
                m_rooted = true;
                m_rootNamespace = m_reader.namespaceUri().toString();
                if (m_reader.name() == QLatin1String("urlset")) {
                    m_document.kind = Kind::UrlSet;
                    m_entryName = QLatin1String("url");
                } else if (m_reader.name() == QLatin1String("sitemapindex")) {
                    m_document.kind = Kind::Index;
                    m_entryName = QLatin1String("sitemap");
                } else {
                    refuse(Kind::NotSitemap, QStringLiteral("不是网站地图(根元素为%1)").arg(m_reader.name()));
                }
            } else if (m_depth == 2) {
                m_inEntry = m_reader.name() == m_entryName && m_reader.namespaceUri() == m_rootNamespace;
            } else if (m_depth == 3 && m_inEntry && m_reader.name() == QLatin1String("loc")
                && m_reader.namespaceUri() == m_rootNamespace) {
                m_inLoc = true;
                m_loc.clear();
            }
            break;
        case QXmlStreamReader::EndElement:
            --m_depth;
            if (m_inLoc) {
                m_inLoc = false;
                const QString loc = m_loc.trimmed();
                if (!isPushableUrl(loc))
                    break;
                if (m_document.locs.size() >= m_maxLocs) {
                    refuse(Kind::Broken, QStringLiteral("网址超过%1条,已拒绝").arg(m_maxLocs));
                    m_document.tooManyLocs = true;
                    break;
                }
                m_document.locs.append(loc);
            }
            break;
        default:
            break;
        }
    }
}

SitemapDocument SitemapReader::finish()
{
    // Given part of a document, the stream reader decodes only that part: bytes that do not decode, or a declared
    // encoding that differs from the one it guessed, come out otherwise than with the whole document at hand. Such a
    // document, rare in practice, is read again whole, so that it reads as it always has.
    const QStringView declared = m_reader.documentEncoding();
    const bool plainUtf8
        = m_utf8.valid() && (declared.isEmpty() || declared.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0);
    if (plainUtf8) {
        m_pieces.clear();
        return outcome();
    }
    SitemapReader whole(m_maxLocs);
    whole.read(m_pieces.join());
    m_pieces.clear();
    return whole.outcome();
}

SitemapDocument SitemapReader::outcome()
{
    using Kind = SitemapDocument::Kind;
    readAvailable(); // a reader given no bytes at all has not looked yet
    if (!m_settled && m_reader.hasError()) {
        const QString why = QStringLiteral("XML格式错误(第%1行): ").arg(m_reader.lineNumber()) + m_reader.errorString();
        refuse(m_rooted ? Kind::Broken : Kind::NotSitemap, why);
    } else if (!m_settled && !m_rooted) {
        refuse(Kind::NotSitemap, QStringLiteral("不是XML文件"));
    }
    m_settled = true;
    return std::move(m_document);
}

SitemapDocument readSitemap(const QByteArray &xml, qint64 maxLocs)
{
    SitemapReader reader(maxLocs);
    reader.addData(xml);
    return reader.finish();
}

bool isGzipData(QByteArrayView data)
{
    return data.size() >= 2 && quint8(data[0]) == 0x1f && quint8(data[1]) == 0x8b;
}

GzipInflater::GzipInflater(qint64 maxBytes)
    : m_maxBytes(maxBytes)
{
    // 15 + 16: a gzip header and trailer around the deflate data, with the largest window.
    m_ready = inflateInit2(&m_stream, 15 + 16) == Z_OK;
    if (!m_ready)
        m_error = QStringLiteral("gzip解压失败");
}

GzipInflater::~GzipInflater()
{
    if (m_ready)
        inflateEnd(&m_stream);
}

bool GzipInflater::fail(const QString &error)
{
    m_error = error;
    return false;
}

bool GzipInflater::failTooLarge()
{
    return fail(QStringLiteral("解压后超过%1MB,已拒绝").arg(m_maxBytes / (1024 * 1024)));
}

bool GzipInflater::addData(QByteArrayView data, const std::function<void(QByteArrayView)> &out)
{
    if (!m_error.isEmpty())
        return false;
    if (m_ended)
        return true;
    constexpr qsizetype Chunk = 256 * 1024;
    if (m_buffer.isEmpty())
        m_buffer.resize(Chunk);
    m_stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    m_stream.avail_in = uInt(data.size());
    while (true) {
        // One byte past the bound is inflated to tell a stream of exactly maxBytes from a larger one.
        if (m_total >= m_maxBytes + 1)
            return failTooLarge();
        const qsizetype room = std::min<qint64>(Chunk, m_maxBytes + 1 - m_total);
        m_stream.next_out = reinterpret_cast<Bytef *>(m_buffer.data());
        m_stream.avail_out = uInt(room);
        const int status = inflate(&m_stream, Z_NO_FLUSH);
        const qsizetype inflated = room - qsizetype(m_stream.avail_out);
        m_total += inflated;
        if (inflated > 0)
            out(QByteArrayView(m_buffer.constData(), inflated));
        if (status == Z_STREAM_END) {
            m_ended = true;
            return m_total > m_maxBytes ? failTooLarge() : true;
        }
        // All of this piece taken and nothing more to give out: the stream goes on in the next piece.
        if ((status == Z_OK || status == Z_BUF_ERROR) && m_stream.avail_in == 0 && m_stream.avail_out != 0)
            return true;
        if (status != Z_OK)
            return fail(QStringLiteral("gzip数据损坏或不完整"));
    }
}

bool GzipInflater::finish()
{
    if (!m_error.isEmpty())
        return false;
    return m_ended || fail(QStringLiteral("gzip数据损坏或不完整"));
}

std::optional<QByteArray> gunzip(QByteArrayView data, qint64 maxBytes, QString *error)
{
    GzipInflater inflater(maxBytes);
    QByteArray out;
    if (!inflater.addData(data, [&out](QByteArrayView piece) { out.append(piece); }) || !inflater.finish()) {
        *error = inflater.error();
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
