#include "privatefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

bool createPrivateFile(const QString &path)
{
    if (QFileInfo(path).isSymLink() || QFileInfo::exists(path))
        return true;
    QFile file(path);
#ifdef Q_OS_WIN
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || QFileInfo::exists(path);
#else
    // Created with its mode in one step (O_EXCL), so no other user can open it in between. Another program that
    // created it first is no failure.
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || QFileInfo::exists(path);
#endif
}

bool othersMayRead(const QString &path)
{
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    return false;
#else
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    return (info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther)) != 0;
#endif
}

QString tokenFileExposedNotice(const QString &path)
{
    if (!othersMayRead(path))
        return {};
    const QString name = QFileInfo(path).fileName();
    return QStringLiteral(" \"%1\"含有推送令牌,但本机其他用户也能读取!请执行 chmod 600 \"%2\" 只让本用户读写")
        .arg(name, QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
}
