// The downloaded instruction picture decodes or is refused without harm, and a decoded picture has a size.
#include "fuzzcheck.h"
#include "remote/ui/newspicture.h"

#include <QGuiApplication>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QImage> picture = decodeNewsPicture(bytes);
    if (picture && !bytes.isEmpty())
        FUZZ_CHECK(!picture->isNull() && picture->width() > 0 && picture->height() > 0);
    return 0;
}
