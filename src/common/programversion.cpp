// The version is the project's own, set once in CMake; it comes from the header CMake generates.
#include "programversion.h"

#include "programversion_generated.h"

QString programVersion()
{
    return QStringLiteral(MORVELLO_VERSION);
}

int programReleaseNumber()
{
    return QByteArrayLiteral(MORVELLO_RELEASE_NUMBER).toInt();
}
