#pragma once

#include <QString>
#include <QStringList>

// The name of the registry file that switches the embedded browser to its newest engine.
QString registryFileName();

// Its seven lines: the browser-emulation value 11000 for programName under the 32-bit and the native key.
QStringList registryFileLines(const QString &programName);

// The message shown after the file was written, six lines separated by CR LF.
QString registryFileMessage();
