#include "newspicture.h"

#include <QBuffer>
#include <QImageReader>

std::optional<QImage> decodeNewsPicture(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return QImage();
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer, "jpeg");
    // Another kind of picture is refused, not read by what its content looks like.
    reader.setAutoDetectImageFormat(false);
    QImage image;
    if (!reader.read(&image))
        return std::nullopt;
    return image;
}
