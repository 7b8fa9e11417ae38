#pragma once

#include <QByteArray>

// The check that a downloaded program comes from its maker: an Ed25519 signature over the program's bytes.
enum class SignatureCheck {
    Verified,
    Missing, // no signature was given
    Invalid, // the signature is malformed or does not match the bytes
    NoKey, // this build has no usable public key, so nothing can be verified
};

// signatureBase64: the signature in Base64; publicKeyBase64: the body of the public key's PEM form (the
// SubjectPublicKeyInfo in Base64).
SignatureCheck verifyUpdateSignature(
    const QByteArray &data, QByteArrayView signatureBase64, QByteArrayView publicKeyBase64);
