#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Who may look at the status page: anyone on the machine when it listens on a loopback address; elsewhere only who
// presents the secret of a token file.

struct ListenAddress {
    QString host; // an IP address, IPv6 without brackets
    int port = 0;
};

// "ADDRESS:PORT" ("[::1]:8086" for IPv6); error gets the reason when it is not one.
std::optional<ListenAddress> parseListenAddress(const QString &text, QString *error);
bool isLoopbackAddress(const QString &host);

inline constexpr int MinimumTokenLength = 32;

// The secret in the token file: its text without the line end around it. The file must be readable by its owner
// only and the secret at least MinimumTokenLength characters; otherwise error gets the reason.
std::optional<QByteArray> readTokenFile(const QString &path, QString *error);

// Whether an Authorization header value carries the secret: "Bearer SECRET", or "Basic" with any user name and the
// secret as password. The comparison takes the same time wherever the values differ.
bool authorizationCarries(const QByteArray &header, const QByteArray &secret);
