#pragma once

#include <QString>
#include <QStringList>

// What the link-submission service says in a reply beyond the two counts: its message on a failure, and the URLs
// of a push it would not take (not of the site, or not valid).
struct ServiceNotes {
    QString message;
    QStringList notSameSite;
    QStringList notValid;
};

// Reads the members "message", "not_same_site" and "not_valid"; anything missing or of another shape is left
// empty. Never throws.
ServiceNotes readServiceNotes(const QString &text);
