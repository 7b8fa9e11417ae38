#pragma once

#include "common/programversion.h"

#include <QString>

// The application title: the window caption, the tray tooltip and the error boxes' caption.
inline QString applicationTitle()
{
    return QStringLiteral("Morvello v") + programVersion();
}
