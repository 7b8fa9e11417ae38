#pragma once

#include <QByteArray>
#include <QString>

// The cipher of stored values such as the configuration address: AES in ECB mode over text, the last block
// filled with zero bytes, the enciphered form written as two uppercase hexadecimal digits per byte.
enum class KeySize { Bits128, Bits192, Bits256 };
enum class BreakMode { CrLf, Lf, Cr, None };

// Every line break (CR LF, LF CR, CR, LF) becomes the mode's break; a text without CR or LF is returned as is.
QString NormalizeLineBreaks(const QString &text, BreakMode mode);

// Reads two hexadecimal digits per byte (a last single digit is one more byte); a pair that is no hexadecimal
// number drops the bytes read before it.
QByteArray HexToBytes(QStringView text);

QString EncipherText(const QString &plain, const QString &key, KeySize size, BreakMode keyMode = BreakMode::CrLf,
    bool normalizeKey = false, BreakMode plainMode = BreakMode::CrLf, bool normalizePlain = false);
// Throws AppError("Invalid buffer size for decryption") when the bytes are no whole number of blocks. The zero
// bytes that filled the last block stay at the end of the result as NUL characters.
QString DecipherText(const QString &enciphered, const QString &key, KeySize size, BreakMode keyMode = BreakMode::CrLf,
    bool normalizeKey = false, BreakMode resultMode = BreakMode::CrLf, bool normalizeResult = false);

// The key text in US-ASCII ("?" for any other character), cut or zero-filled to the key size.
QByteArray cipherKeyBytes(const QString &key, KeySize size);
// AES-ECB over whole 16-byte blocks with a 16-, 24- or 32-byte key; throws AppError when OpenSSL fails.
QByteArray aesEcbEncrypt(const QByteArray &key, const QByteArray &blocks);
QByteArray aesEcbDecrypt(const QByteArray &key, const QByteArray &blocks);
