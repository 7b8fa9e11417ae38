#include "applicationsetup.h"

#include <QApplication>

void setUpApplication()
{
    QApplication::setApplicationName(QStringLiteral("Morvello"));
    // No display name: the X11 and Wayland platforms append it to every window caption, and the message boxes'
    // captions are to read exactly as given. The window's own caption is the application title already.
    QApplication::setQuitOnLastWindowClosed(false);
}
