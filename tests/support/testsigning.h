#pragma once

#include <QByteArray>
#include <QString>

// Ed25519 over the bytes, Base64, with a key from tests/data/update.
QByteArray signWithTestKey(const QByteArray &data, const QString &keyFile = QStringLiteral("update/test_ed25519.key"));

// Signs a release as the maker does: the statement of its version, file name and bytes, with the test key.
QByteArray signRelease(int version, const QString &fileName, const QByteArray &program,
    const QString &keyFile = QStringLiteral("update/test_ed25519.key"));

// The body of the test public key's PEM form, the shape of the build setting MORVELLO_UPDATE_PUBLIC_KEY.
QByteArray testPublicKeyBody();
