// Hexadecimal text of any shape reads without harm; enciphered text deciphers to the plain text; deciphering
// any text either gives text or the buffer-size error.
#include "common/apperror.h"
#include "fuzzcheck.h"
#include "remote/stringcipher.h"

#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QByteArray bytes = HexToBytes(text);
    FUZZ_CHECK(bytes.size() <= (text.size() + 1) / 2);

    // Well-formed hexadecimal reads back byte for byte.
    const QByteArray raw(reinterpret_cast<const char *>(data), qsizetype(size));
    FUZZ_CHECK(HexToBytes(QString::fromLatin1(raw.toHex().toUpper())) == raw);

    if (size == 0)
        return 0;
    static const KeySize sizes[] = { KeySize::Bits128, KeySize::Bits192, KeySize::Bits256 };
    const KeySize keySize = sizes[data[0] % 3];
    const QString key = text.left(40);
    try {
        (void)DecipherText(text, key, keySize);
    } catch (const AppError &e) {
        FUZZ_CHECK(e.message() == QLatin1String("Invalid buffer size for decryption"));
    }

    // Text without NUL characters, as the configuration address is: the trip gives it back, zero fill removed.
    QString plain = text;
    plain.remove(QChar(0));
    if (!QStringView(plain).isValidUtf16())
        return 0;
    QString back = DecipherText(EncipherText(plain, key, keySize), key, keySize);
    while (back.endsWith(QChar(0)))
        back.chop(1);
    FUZZ_CHECK(back == plain);
    return 0;
}
