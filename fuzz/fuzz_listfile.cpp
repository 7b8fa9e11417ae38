// Any bytes decode and split into lines; lines written as a list file read back as the same lines, also when
// written in the encoding they were read in.
#include "common/listfile.h"
#include "fuzzcheck.h"

#include <QString>
#include <QStringDecoder>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    TextEncoding encoding = TextEncoding::Locale;
    const QString text = decodeText(bytes, &encoding);
    const QStringList lines = splitTextLines(text);
    for (const QString &line : lines)
        FUZZ_CHECK(!line.contains(u'\r') && !line.contains(u'\n'));

    // A UTF-16 file may hold lone surrogates, which no byte encoding can write: such text is replaced on
    // writing, as any character the locale's code page lacks. Well-formed text survives the trip whole, except
    // that a mark character at the very start of a file reads back as the byte-order mark it is written as.
    for (const QString &line : lines) {
        if (!QStringView(line).isValidUtf16())
            return 0;
    }
    QStringList expected = lines;
    if (!expected.isEmpty() && expected.first().startsWith(QChar(0xFEFF)))
        expected.first().remove(0, 1);
    FUZZ_CHECK(splitTextLines(decodeText(encodeListText(lines))) == expected);

    // Text read as GB18030 goes back in GB18030 and reads the same in it: the encoding holds every character.
    if (encoding == TextEncoding::Gb18030) {
        QStringDecoder gb18030("GB18030", QStringConverter::Flag::ConvertInitialBom);
        const QByteArray written = encodeListText(lines, encoding);
        const QString back = gb18030.decode(written);
        FUZZ_CHECK(splitTextLines(back) == lines);
    }
    return 0;
}
