#pragma once

#include <QString>

// The program's version as people read it ("1.26"): the window's title, --version, the package.
QString programVersion();

// The release as the update configuration numbers it ("更新版本号", a whole number: 26 for 1.26).
int programReleaseNumber();
