#pragma once

#include <QString>

// The application title: the window caption, the tray tooltip and the error boxes' caption.
inline QString applicationTitle()
{
    return QStringLiteral("Morvello v1.26");
}
