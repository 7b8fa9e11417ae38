#include "programdiroption.h"

#include "programdir.h"

#include <QDir>
#include <QFileInfo>

ProgramDirOption programDirOption(const QStringList &arguments)
{
    ProgramDirOption option;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--dir")) {
            if (i + 1 >= arguments.size()) {
                option.error = QStringLiteral("选项 --dir 缺少参数");
                return option;
            }
            option.dir = arguments.at(++i);
        } else if (argument.startsWith(QLatin1String("--dir="))) {
            option.dir = argument.mid(6);
        } else {
            continue;
        }
        if (option.dir.isEmpty()) {
            option.error = QStringLiteral("选项 --dir 的目录不能为空");
            return option;
        }
    }
    return option;
}

QString useProgramDir(const QString &dir)
{
    const QString path = QDir::current().absoluteFilePath(dir);
    if (!QFileInfo(path).isDir() && !QDir().mkpath(path))
        return QStringLiteral("无法创建程序目录: ") + QDir::toNativeSeparators(path);
    setProgramDir(path);
    return QString();
}
