#pragma once

#include <QByteArray>
#include <QString>

// The system locale's text encoding: what list files, INI files and request bodies are written in.
QByteArray toLocaleBytes(QStringView text);
QString fromLocaleBytes(QByteArrayView bytes);
