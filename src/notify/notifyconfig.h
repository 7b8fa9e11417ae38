#pragma once

#include "webhook.h"

#include <QList>
#include <QString>
#include <QStringList>

// The alert settings file in the program folder. It holds the robots' addresses and secrets, so it is created
// readable by its owner only.
QString notifyFileName();

struct NotifyConfig {
    QList<Webhook> webhooks; // the sections that were read without fault
    QStringList errors; // one line per fault, naming the section; such a section is left out
    QString privacyWarning; // set when others than the owner may read the file
};

// A missing file gives no webhooks and no errors: alerts are off.
NotifyConfig readNotifyFile(const QString &path);

// Writes the commented sample (whose webhooks are all commented out), readable by its owner only. A file that is
// already there is left as it is and the answer is false. Throws AppError when the file cannot be written.
bool writeSampleNotifyFile(const QString &path);
