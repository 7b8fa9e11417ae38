#include "programdir.h"

#include <QCoreApplication>
#include <QDir>

namespace
{
QString &overrideDir()
{
    static QString dir;
    return dir;
}
} // namespace

QString ProgramDir()
{
    QString dir = overrideDir().isEmpty() ? QCoreApplication::applicationDirPath() : overrideDir();
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

QString ProgramPath()
{
    return QCoreApplication::applicationFilePath();
}

void setProgramDirForTesting(const QString &dir)
{
    overrideDir() = dir;
}
