#include "updatesignature.h"

#include <QCryptographicHash>

#include <memory>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace {
constexpr qsizetype Ed25519SignatureSize = 64;

struct PkeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};

std::unique_ptr<EVP_PKEY, PkeyFree> publicKeyFrom(QByteArrayView base64)
{
    const auto decoded
        = QByteArray::fromBase64Encoding(base64.trimmed().toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return nullptr;
    const auto *der = reinterpret_cast<const unsigned char *>(decoded.decoded.constData());
    std::unique_ptr<EVP_PKEY, PkeyFree> key(d2i_PUBKEY(nullptr, &der, static_cast<long>(decoded.decoded.size())));
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        return nullptr;
    return key;
}
} // namespace

QByteArray updateStatement(int version, const QString &fileName, const QByteArray &program)
{
    return QByteArrayLiteral("morvello-update\n") + QByteArray::number(version) + '\n' + fileName.toUtf8() + '\n'
        + QByteArray::number(program.size()) + '\n'
        + QCryptographicHash::hash(program, QCryptographicHash::Sha256).toHex() + '\n';
}

SignatureCheck verifyUpdateSignature(
    const QByteArray &data, QByteArrayView signatureBase64, QByteArrayView publicKeyBase64)
{
    const auto key = publicKeyFrom(publicKeyBase64);
    if (!key)
        return SignatureCheck::NoKey;
    if (signatureBase64.trimmed().isEmpty())
        return SignatureCheck::Missing;
    const auto signature = QByteArray::fromBase64Encoding(
        signatureBase64.trimmed().toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    if (!signature || signature.decoded.size() != Ed25519SignatureSize)
        return SignatureCheck::Invalid;
    const std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // Ed25519 signs the message itself: one-shot verification, no digest of our own.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return SignatureCheck::Invalid;
    const int ok = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.decoded.constData()),
        static_cast<size_t>(signature.decoded.size()), reinterpret_cast<const unsigned char *>(data.constData()),
        static_cast<size_t>(data.size()));
    return ok == 1 ? SignatureCheck::Verified : SignatureCheck::Invalid;
}
