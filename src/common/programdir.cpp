#include "programdir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {
struct Folder {
    QString dir;
    bool chosen = false; // given on the command line rather than standing in for the executable's folder
};

Folder &folder()
{
    static Folder f;
    return f;
}

QString withSeparator(QString dir)
{
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}
} // namespace

QString ProgramDir()
{
    return withSeparator(folder().dir.isEmpty() ? QCoreApplication::applicationDirPath() : folder().dir);
}

QString ProgramPath()
{
    return QCoreApplication::applicationFilePath();
}

void setProgramDir(const QString &dir)
{
    folder()
        = Folder { dir.isEmpty() ? QString() : QDir::cleanPath(QDir::current().absoluteFilePath(dir)), !dir.isEmpty() };
}

bool selfUpdateAllowed()
{
    const Folder &f = folder();
    if (f.chosen) {
        const QString own = QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath();
        if (own.isEmpty() || QFileInfo(f.dir).canonicalFilePath() != own)
            return false;
    }
    return QFileInfo(ProgramDir()).isWritable();
}

void setProgramDirForTesting(const QString &dir)
{
    folder() = Folder { dir, false };
}

QString useProgramDir(const QString &dir)
{
    const QString path = QDir::current().absoluteFilePath(dir);
    if (!QFileInfo(path).isDir() && !QDir().mkpath(path))
        return QStringLiteral("无法创建程序目录: ") + QDir::toNativeSeparators(path);
    setProgramDir(path);
    return QString();
}
