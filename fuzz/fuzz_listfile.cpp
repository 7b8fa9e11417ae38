// Any bytes decode and split into lines; lines written as a list file read back as the same lines.
#include "fuzzcheck.h"
#include "common/listfile.h"

#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = decodeText(bytes);
    const QStringList lines = splitTextLines(text);
    for (const QString &line : lines)
        FUZZ_CHECK(!line.contains(u'\r') && !line.contains(u'\n'));

    // A byte-order mark at the very start of a file is read as the mark, not as text: leave it out here.
    QStringList written = lines;
    if (!written.isEmpty() && written.first().startsWith(QChar(0xFEFF)))
        written.first().remove(0, 1);
    // Lines come from valid UTF-16, as the locale codec here is UTF-8 every line survives the trip.
    const QStringList back = splitTextLines(decodeText(encodeListText(written)));
    FUZZ_CHECK(back == written);
    return 0;
}
