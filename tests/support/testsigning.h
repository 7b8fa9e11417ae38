#pragma once

#include <QByteArray>
#include <QString>

// Signs as the maker signs a new program: Ed25519 over the bytes, Base64, with a key from tests/data/update.
QByteArray signWithTestKey(const QByteArray &data, const QString &keyFile = QStringLiteral("update/test_ed25519.key"));

// The body of the test public key's PEM form, the shape of the build setting MORVELLO_UPDATE_PUBLIC_KEY.
QByteArray testPublicKeyBody();
