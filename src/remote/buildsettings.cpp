// Only the build settings live in this file; they come from the header CMake generates into the build folder.
#include "remotebuildsettings.h"
#include "remotesettings.h"

RemoteSettings remoteBuildSettings()
{
    return { QStringLiteral(MORVELLO_CONFIG_ADDRESS), QStringLiteral(MORVELLO_CONFIG_KEY),
        QByteArrayLiteral(MORVELLO_UPDATE_PUBLIC_KEY) };
}
