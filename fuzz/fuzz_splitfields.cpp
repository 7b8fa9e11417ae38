// SplitFields ends on any text; on a text without quotes or blanks it is the plain split at the delimiter.
#include "common/splitfields.h"
#include "fuzzcheck.h"

#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the delimiter, the rest is the line.
    const QChar delimiter = QChar(char16_t(data[0] == 0 ? '|' : data[0]));
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const QStringList fields = SplitFields(text, delimiter);
    FUZZ_CHECK(fields.size() <= text.size() + 1);

    bool plain = !text.isEmpty() && delimiter.unicode() > 0x20 && delimiter != u'"';
    for (QChar c : text)
        plain = plain && c.unicode() > 0x20 && c != u'"';
    if (plain)
        FUZZ_CHECK(fields == text.split(delimiter));
    for (const QString &field : fields) {
        if (!text.contains(u'"'))
            FUZZ_CHECK(!field.contains(delimiter));
    }
    return 0;
}
