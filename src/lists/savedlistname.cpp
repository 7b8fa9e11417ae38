#include "savedlistname.h"

#include "randomtext.h"

namespace {
constexpr int Draws = 16;
}

QString savedListName(const std::function<QString()> &draw, const std::function<bool(const QString &name)> &taken)
{
    QString name;
    for (int i = 0; i < Draws; ++i) {
        name = draw() + QStringLiteral(".txt");
        if (!taken(name))
            break;
    }
    return name;
}

QString savedListName(const std::function<bool(const QString &name)> &taken)
{
    return savedListName([] { return RandomText(3, true, true); }, taken);
}
