#include "stringcipher.h"

#include "common/apperror.h"
#include "common/hexdigit.h"
#include "common/localecodec.h"

#include <QList>

#include <memory>
#include <openssl/evp.h>

namespace {
constexpr int BlockSize = 16;

int keyLength(KeySize size)
{
    switch (size) {
    case KeySize::Bits128:
        return 16;
    case KeySize::Bits192:
        return 24;
    case KeySize::Bits256:
        return 32;
    }
    return 16;
}

const EVP_CIPHER *cipherFor(qsizetype keyBytes)
{
    switch (keyBytes) {
    case 16:
        return EVP_aes_128_ecb();
    case 24:
        return EVP_aes_192_ecb();
    case 32:
        return EVP_aes_256_ecb();
    default:
        return nullptr;
    }
}

QByteArray aesEcb(const QByteArray &key, const QByteArray &blocks, bool encrypt)
{
    const EVP_CIPHER *cipher = cipherFor(key.size());
    if (!cipher)
        throw AppError(QStringLiteral("Invalid AES key size"));
    if (blocks.size() % BlockSize != 0)
        throw AppError(QStringLiteral("Invalid buffer size for decryption"));
    if (blocks.isEmpty())
        return {};
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(
        EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    const auto *keyData = reinterpret_cast<const unsigned char *>(key.constData());
    QByteArray out(blocks.size() + BlockSize, Qt::Uninitialized);
    auto *outData = reinterpret_cast<unsigned char *>(out.data());
    int written = 0;
    int last = 0;
    const bool ok = ctx && EVP_CipherInit_ex(ctx.get(), cipher, nullptr, keyData, nullptr, encrypt ? 1 : 0) == 1
        && EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1
        && EVP_CipherUpdate(ctx.get(), outData, &written, reinterpret_cast<const unsigned char *>(blocks.constData()),
               static_cast<int>(blocks.size()))
            == 1
        && EVP_CipherFinal_ex(ctx.get(), outData + written, &last) == 1;
    if (!ok)
        throw AppError(QStringLiteral("AES operation failed"));
    out.truncate(written + last);
    return out;
}
} // namespace

QString NormalizeLineBreaks(const QString &text, BreakMode mode)
{
    if (!text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    QString s = text;
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
    s.replace(u'\r', u'\n');
    switch (mode) {
    case BreakMode::CrLf:
        s.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
        break;
    case BreakMode::Cr:
        s.replace(u'\n', u'\r');
        break;
    case BreakMode::None:
        s.remove(u'\n');
        break;
    case BreakMode::Lf:
        break;
    }
    return s;
}

QByteArray HexToBytes(QStringView text)
{
    QByteArray bytes;
    bytes.reserve((text.size() + 1) / 2);
    for (qsizetype i = 0; i < text.size(); i += 2) {
        const int high = hexDigitValue(text[i]);
        const int low = i + 1 < text.size() ? hexDigitValue(text[i + 1]) : 0;
        if (high < 0 || low < 0) {
            bytes.clear();
            continue;
        }
        // A last single digit is a number of its own.
        const int value = i + 1 < text.size() ? high * 16 + low : high;
        bytes.append(static_cast<char>(value));
    }
    return bytes;
}

QByteArray cipherKeyBytes(const QString &key, KeySize size)
{
    QByteArray bytes(keyLength(size), '\0');
    qsizetype n = 0;
    for (const uint c : key.toUcs4()) {
        if (n == bytes.size())
            break;
        bytes[n++] = c < 0x80 ? static_cast<char>(c) : '?';
    }
    return bytes;
}

QByteArray aesEcbEncrypt(const QByteArray &key, const QByteArray &blocks)
{
    return aesEcb(key, blocks, true);
}

QByteArray aesEcbDecrypt(const QByteArray &key, const QByteArray &blocks)
{
    return aesEcb(key, blocks, false);
}

QString EncipherText(const QString &plain, const QString &key, KeySize size, BreakMode keyMode, bool normalizeKey,
    BreakMode plainMode, bool normalizePlain)
{
    const QByteArray keyBytes = cipherKeyBytes(normalizeKey ? NormalizeLineBreaks(key, keyMode) : key, size);
    QByteArray data = toLocaleBytes(normalizePlain ? NormalizeLineBreaks(plain, plainMode) : plain);
    if (const qsizetype rest = data.size() % BlockSize)
        data.append(BlockSize - rest, '\0');
    return QString::fromLatin1(aesEcbEncrypt(keyBytes, data).toHex().toUpper());
}

QString DecipherText(const QString &enciphered, const QString &key, KeySize size, BreakMode keyMode, bool normalizeKey,
    BreakMode resultMode, bool normalizeResult)
{
    const QByteArray keyBytes = cipherKeyBytes(normalizeKey ? NormalizeLineBreaks(key, keyMode) : key, size);
    const QByteArray data = HexToBytes(enciphered);
    if (data.isEmpty())
        return {};
    if (data.size() % BlockSize != 0)
        throw AppError(QStringLiteral("Invalid buffer size for decryption"));
    const QString result = fromLocaleBytes(aesEcbDecrypt(keyBytes, data));
    return normalizeResult ? NormalizeLineBreaks(result, resultMode) : result;
}
