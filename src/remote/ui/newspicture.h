#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

// The instruction picture as downloaded: an empty reply is an empty picture; anything but a JPEG image is none.
std::optional<QImage> decodeNewsPicture(const QByteArray &bytes);
