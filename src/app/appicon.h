#pragma once

#include <QIcon>
#include <QImage>

// The program's icon, drawn once.
QIcon appIcon();

// The icon drawn at size x size pixels; needs no display (the package's theme icons are rendered with it).
QImage appIconImage(int size);
