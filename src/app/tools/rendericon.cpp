// morvello_rendericon DIR SIZE...: writes the program's icon as DIR/SIZExSIZE/apps/morvello.png for each size, the
// layout of an icon theme. Runs at build time without a display.
#include "app/appicon.h"

#include <QDir>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fputs("usage: morvello_rendericon DIR SIZE...\n", stderr);
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    for (int i = 2; i < argc; ++i) {
        bool ok = false;
        const int size = QByteArray(argv[i]).toInt(&ok);
        if (!ok || size < 16 || size > 1024) {
            std::fprintf(stderr, "morvello_rendericon: not a size: %s\n", argv[i]);
            return 2;
        }
        const QString folder = QStringLiteral("%1x%1/apps").arg(size);
        const QString file = root.filePath(folder + QStringLiteral("/morvello.png"));
        if (!root.mkpath(folder) || !appIconImage(size).save(file, "PNG")) {
            std::fprintf(stderr, "morvello_rendericon: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
