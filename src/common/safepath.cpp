#include "safepath.h"

#include "apperror.h"

#include <QFileInfo>

namespace {
constexpr int MaxLinkHops = 40;

bool isSeparator(QChar c)
{
    return c == u'/' || c == u'\\';
}

// A segment of dots and spaces with two dots or more: ".." itself, and what Windows trims to it.
bool isParentSegment(QStringView segment)
{
    qsizetype dots = 0;
    for (const QChar c : segment) {
        if (c == u'.')
            ++dots;
        else if (c != u' ')
            return false;
    }
    return dots >= 2;
}

QString lexicalReason(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("文件名为空");
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return QStringLiteral("文件名含有控制字符");
    }
    if (isSeparator(name.front()))
        return QStringLiteral("不能是绝对路径");
    if (name.size() >= 2 && name[1] == u':' && name[0].isLetter() && name[0].unicode() < 0x80)
        return QStringLiteral("不能含有盘符");
    qsizetype start = 0;
    for (qsizetype i = 0; i <= name.size(); ++i) {
        if (i < name.size() && !isSeparator(name[i]))
            continue;
        if (isParentSegment(QStringView(name).sliced(start, i - start)))
            return QStringLiteral("不能含有上级目录\"..\"");
        start = i + 1;
    }
    return {};
}

bool isInside(const QString &canonicalFolder, const QString &canonicalPath)
{
    return canonicalPath == canonicalFolder
        || canonicalPath.startsWith(canonicalFolder.endsWith(u'/') ? canonicalFolder : canonicalFolder + u'/');
}

// Whether path, followed through every symbolic link on it, ends inside canonicalFolder. A part of the path that
// does not exist yet is judged by the folder it would be made in.
bool staysInside(const QString &canonicalFolder, QString path)
{
    for (int hop = 0; QFileInfo(path).isSymLink(); ++hop) {
        if (hop == MaxLinkHops)
            return false;
        path = QFileInfo(path).symLinkTarget();
    }
    QString existing = path;
    QString rest;
    while (!QFileInfo::exists(existing)) {
        const QFileInfo info(existing);
        // A dangling link on the way, or a step up from a folder that is not there: where it leads is not known.
        if (info.isSymLink() || info.fileName() == QLatin1String("..") || info.fileName() == QLatin1String("."))
            return false;
        const QString parent = info.path();
        if (parent == existing)
            return false;
        rest.prepend(u'/' + info.fileName());
        existing = parent;
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    return !canonical.isEmpty() && isInside(canonicalFolder, canonical + rest);
}
} // namespace

QString checkListPath(const QString &folder, const QString &name)
{
    QString reason = lexicalReason(name);
    if (!reason.isEmpty())
        return reason;
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    // Without the folder nothing can be read or written in it; the file operation reports that as before.
    if (canonicalFolder.isEmpty())
        return {};
    QString path = folder;
    if (!path.endsWith(u'/'))
        path += u'/';
    path += name;
    if (!staysInside(canonicalFolder, path))
        return QStringLiteral("经符号链接指向程序文件夹之外");
    return {};
}

QString listFilePath(const QString &folder, const QString &name, const QString &where)
{
    const QString reason = checkListPath(folder, name);
    if (!reason.isEmpty())
        throw AppError(QStringLiteral("%1的文件名\"%2\"无效:%3,不读写此文件").arg(where, name, reason));
    QString path = folder;
    if (!path.endsWith(u'/'))
        path += u'/';
    return path + name;
}
