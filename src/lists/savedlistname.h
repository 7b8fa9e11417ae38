#pragma once

#include <QString>

#include <functional>

// The file name under which the grab list is saved: three random letters or digits and ".txt". A name already
// taken in the program folder is drawn again (a few times), so an earlier saved list is not overwritten by chance.
QString savedListName(const std::function<bool(const QString &name)> &taken);
// The same with the draw given, for tests.
QString savedListName(const std::function<QString()> &draw, const std::function<bool(const QString &name)> &taken);
