#pragma once

#include <QByteArray>
#include <QString>

// The check that a downloaded program comes from its maker: an Ed25519 signature over a statement that binds the
// program's bytes to the version and the file name it is offered under, so that no signature of an earlier release
// or of another name vouches for it.
enum class SignatureCheck {
    Verified,
    Missing, // no signature was given
    Invalid, // the signature is malformed or does not match the bytes
    NoKey, // this build has no usable public key, so nothing can be verified
};

// The statement a release's signature covers, UTF-8 text of five lines, each ended by LF:
// "morvello-update", the version in decimal, the file name, the program's size in bytes in decimal and the SHA-256
// of the program in lowercase hexadecimal.
QByteArray updateStatement(int version, const QString &fileName, const QByteArray &program);

// data: the signed text; signatureBase64: the signature in Base64; publicKeyBase64: the body of the public key's PEM
// form (the SubjectPublicKeyInfo in Base64).
SignatureCheck verifyUpdateSignature(
    const QByteArray &data, QByteArrayView signatureBase64, QByteArrayView publicKeyBase64);
