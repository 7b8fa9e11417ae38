// Only the build settings live in this file: a build of the program with other settings (the self-update test's)
// brings its own definition of remoteBuildSettings() and this object is then never linked.
#include "remotesettings.h"

RemoteSettings remoteBuildSettings()
{
    return { QStringLiteral(MORVELLO_CONFIG_ADDRESS), QStringLiteral(MORVELLO_CONFIG_KEY),
        QByteArrayLiteral(MORVELLO_UPDATE_PUBLIC_KEY) };
}
