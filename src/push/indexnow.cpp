#include "indexnow.h"

#include "push/pushengine.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

bool isIndexNowEndpoint(const QString &apiUrl)
{
    return QUrl(apiUrl).path().endsWith(QLatin1String("/indexnow"), Qt::CaseInsensitive);
}

bool isValidIndexNowKey(const QString &key)
{
    if (key.size() < 8 || key.size() > 128)
        return false;
    return std::all_of(key.begin(), key.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-';
    });
}

IndexNowEndpoint parseIndexNowEndpoint(const QString &apiUrl)
{
    const QUrl url(apiUrl);
    const QUrlQuery query(url);
    IndexNowEndpoint endpoint;
    endpoint.postUrl = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
    endpoint.key = query.queryItemValue(QStringLiteral("key"), QUrl::FullyDecoded);
    endpoint.keyLocation = query.queryItemValue(QStringLiteral("keyLocation"), QUrl::FullyDecoded);
    return endpoint;
}

QString indexNowLineProblem(const QString &apiUrl)
{
    if (!isIndexNowEndpoint(apiUrl))
        return {};
    const IndexNowEndpoint endpoint = parseIndexNowEndpoint(apiUrl);
    if (!isValidIndexNowKey(endpoint.key)) {
        return QStringLiteral("IndexNow接口的密钥(key)必须是8到128位的字母、数字或\"-\",该接口未加载:\n") + apiUrl;
    }
    if (!endpoint.keyLocation.isEmpty()) {
        const QUrl location(endpoint.keyLocation);
        const QString scheme = location.scheme().toLower();
        if (!location.isValid() || location.host().isEmpty()
            || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
            return QStringLiteral("IndexNow接口的密钥文件地址(keyLocation)不是http或https网址,该接口未加载:\n")
                + apiUrl;
        }
    }
    return {};
}

IndexNowBatch buildIndexNowBatch(const IndexNowEndpoint &endpoint, const QStringList &urls)
{
    IndexNowBatch batch;
    QJsonArray list;
    for (const QString &url : urls) {
        if (url.isEmpty())
            continue;
        const QString host = QUrl(url).host();
        if (batch.host.isEmpty() && list.isEmpty())
            batch.host = host;
        if (host.isEmpty() || host.compare(batch.host, Qt::CaseInsensitive) != 0) {
            ++batch.otherHost;
            continue;
        }
        list.append(url);
        batch.urls.append(url);
    }
    batch.sent = int(list.size());
    QJsonObject body { { QStringLiteral("host"), batch.host }, { QStringLiteral("key"), endpoint.key } };
    if (!endpoint.keyLocation.isEmpty())
        body.insert(QStringLiteral("keyLocation"), endpoint.keyLocation);
    body.insert(QStringLiteral("urlList"), list);
    batch.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return batch;
}

HttpRequest makeIndexNowRequest(const IndexNowEndpoint &endpoint, const QByteArray &body)
{
    HttpRequest request;
    request.method = "POST";
    request.url = endpoint.postUrl;
    request.headers = { { "Content-Type", "application/json; charset=utf-8" } };
    request.body = body;
    request.timeoutMs = 10000;
    request.deadlineMs = 60000;
    request.maxBodyBytes = 1024 * 1024;
    request.sendOnce = true; // a batch goes again only as the run decides, never unseen
    return request;
}

IndexNowReply readIndexNowReply(const HttpResult &result, const QDateTime &now)
{
    IndexNowReply reply;
    const bool whole = result.error.isEmpty() || result.status >= 400;
    reply.status = whole ? result.status : -1;
    switch (reply.status) {
    case 200:
    case 202:
        reply.kind = IndexNowReply::Kind::Accepted;
        reply.keyPending = reply.status == 202;
        break;
    case 400:
        reply.kind = IndexNowReply::Kind::Refused;
        reply.meaning = QStringLiteral(" 请求格式错误,搜索引擎无法识别本次提交,停止推送此列表!");
        break;
    case 403:
        reply.kind = IndexNowReply::Kind::Refused;
        reply.meaning = QStringLiteral(" 密钥无效:密钥文件不存在或内容与密钥不符,停止推送此列表!");
        break;
    case 422:
        reply.kind = IndexNowReply::Kind::Refused;
        reply.meaning = QStringLiteral(" 网址不属于该站点,或密钥不符合协议要求,停止推送此列表!");
        break;
    case 429: {
        reply.kind = IndexNowReply::Kind::TooMany;
        reply.retryMs = tooManyRequestsWaitMs(result.retryAfter, now);
        break;
    }
    default:
        reply.kind = IndexNowReply::Kind::Failed;
        break;
    }
    return reply;
}

QString indexNowKeyFileUrl(const IndexNowEndpoint &endpoint, const QString &firstUrl)
{
    if (!endpoint.keyLocation.isEmpty())
        return endpoint.keyLocation;
    const QString host = QUrl(firstUrl).host();
    if (host.isEmpty())
        return {};
    return QStringLiteral("https://") + host + QLatin1Char('/') + endpoint.key + QStringLiteral(".txt");
}

void checkIndexNowKeyFile(const IndexNowEndpoint &endpoint, const QString &firstUrl, QObject *context,
    std::function<void(const QString &)> log)
{
    const QString address = indexNowKeyFileUrl(endpoint, firstUrl);
    if (address.isEmpty()) {
        log(QStringLiteral(" 推送列表为空,无法检查IndexNow密钥文件!"));
        return;
    }
    HttpRequest request;
    request.url = address;
    request.timeoutMs = 10000;
    request.deadlineMs = 30000;
    request.maxBodyBytes = 64 * 1024;
    const QString key = endpoint.key;
    HttpClient::send(request, context, [address, key, log = std::move(log)](const HttpResult &result) {
        if (result.status != 200 || !result.error.isEmpty()) {
            const QString why = result.status > 0 ? QStringLiteral("状态码%1").arg(result.status) : result.error;
            log(QStringLiteral(" IndexNow密钥文件无法获取(") + why + QStringLiteral("),提交可能被拒绝: ") + address);
            return;
        }
        // The file holds the key and nothing else; a line end after it does no harm.
        if (QString::fromUtf8(result.body).trimmed() == key)
            log(QStringLiteral(" IndexNow密钥文件验证通过: ") + address);
        else
            log(QStringLiteral(" IndexNow密钥文件不包含当前密钥,提交将被拒绝: ") + address);
    });
}
