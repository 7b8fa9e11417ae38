#include "statusaccess.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHostAddress>

#include <openssl/crypto.h>

std::optional<ListenAddress> parseListenAddress(const QString &text, QString *error)
{
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    QString host = colon < 0 ? QString() : text.left(colon);
    bool numeric = false;
    const int port = colon < 0 ? 0 : text.mid(colon + 1).toInt(&numeric);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    else if (host.contains(QLatin1Char(':')))
        host.clear(); // an IPv6 address goes in brackets
    if (host == QLatin1String("localhost"))
        host = QStringLiteral("127.0.0.1");
    if (host.isEmpty() || QHostAddress(host).isNull() || !numeric || port < 1 || port > 65535) {
        if (error)
            *error = QStringLiteral("监听地址“%1”不对：应为 IP地址:端口，如 127.0.0.1:8086 或 [::1]:8086").arg(text);
        return std::nullopt;
    }
    return ListenAddress { host, port };
}

bool isLoopbackAddress(const QString &host)
{
    return QHostAddress(host).isLoopback();
}

std::optional<QByteArray> readTokenFile(const QString &path, QString *error)
{
    QFile file(path);
    const auto fail = [&](const QString &reason) -> std::optional<QByteArray> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("口令文件“%1”无法读取：%2").arg(path, file.errorString()));
    // Qt reports the file's mode bits as these permissions on every Unix; elsewhere they do not guard the file.
    constexpr QFileDevice::Permissions othersMayUse = QFileDevice::ReadGroup | QFileDevice::WriteGroup
        | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
#ifndef Q_OS_WIN
    if (file.permissions() & othersMayUse)
        return fail(QStringLiteral("口令文件“%1”别人也能读取：只许其所有者读写（chmod 600）").arg(path));
#else
    Q_UNUSED(othersMayUse);
#endif
    const QByteArray secret = file.read(4096).trimmed();
    if (secret.size() < MinimumTokenLength)
        return fail(QStringLiteral("口令文件“%1”中的口令太短：至少 %2 个字符").arg(path).arg(MinimumTokenLength));
    if (secret.contains('\n') || secret.contains('\r'))
        return fail(QStringLiteral("口令文件“%1”只能有一行口令").arg(path));
    return secret;
}

bool authorizationCarries(const QByteArray &header, const QByteArray &secret)
{
    QByteArray presented;
    const qsizetype space = header.indexOf(' ');
    const QByteArray scheme = header.left(space).toLower();
    const QByteArray value = space < 0 ? QByteArray() : header.mid(space + 1).trimmed();
    if (scheme == "bearer") {
        presented = value;
    } else if (scheme == "basic") {
        const auto decoded = QByteArray::fromBase64Encoding(value, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return false;
        const qsizetype colon = decoded.decoded.indexOf(':');
        if (colon < 0)
            return false;
        presented = decoded.decoded.mid(colon + 1);
    } else {
        return false;
    }
    // Digests of equal length, compared in constant time: neither the secret's length nor where it differs shows.
    const QByteArray a = QCryptographicHash::hash(presented, QCryptographicHash::Sha256);
    const QByteArray b = QCryptographicHash::hash(secret, QCryptographicHash::Sha256);
    return CRYPTO_memcmp(a.constData(), b.constData(), static_cast<size_t>(a.size())) == 0;
}
