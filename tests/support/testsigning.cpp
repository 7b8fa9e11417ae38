#include "testsigning.h"

#include "localserver.h"
#include "remote/updatesignature.h"

#include <QFile>

#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace {
QByteArray readData(const QString &relative)
{
    QFile file(testDataPath(relative));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read test data %s", qPrintable(relative));
    return file.readAll();
}
} // namespace

QByteArray signWithTestKey(const QByteArray &data, const QString &keyFile)
{
    const QByteArray pem = readData(keyFile);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())), &BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    QByteArray signature(64, '\0');
    size_t size = static_cast<size_t>(signature.size());
    if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1
        || EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(signature.data()), &size,
               reinterpret_cast<const unsigned char *>(data.constData()), static_cast<size_t>(data.size()))
            != 1)
        qFatal("cannot sign with %s", qPrintable(keyFile));
    signature.truncate(static_cast<qsizetype>(size));
    return signature.toBase64();
}

QByteArray signRelease(int version, const QString &fileName, const QByteArray &program, const QString &keyFile)
{
    return signWithTestKey(updateStatement(version, fileName, program), keyFile);
}

QByteArray testPublicKeyBody()
{
    QByteArray body;
    for (const QByteArray &line : readData(QStringLiteral("update/test_ed25519.pub")).split('\n')) {
        if (!line.startsWith("-----"))
            body += line.trimmed();
    }
    return body;
}
