#include "servicenotes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
QStringList strings(const QJsonValue &value)
{
    QStringList out;
    const QJsonArray array = value.toArray();
    for (const QJsonValue &item : array) {
        if (item.isString() && !item.toString().isEmpty())
            out.append(item.toString());
    }
    return out;
}
} // namespace

ServiceNotes readServiceNotes(const QString &text)
{
    const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
    ServiceNotes notes;
    const QJsonValue message = object.value(QLatin1String("message"));
    if (message.isString())
        notes.message = message.toString();
    else if (message.isDouble())
        notes.message = QString::number(message.toDouble());
    notes.notSameSite = strings(object.value(QLatin1String("not_same_site")));
    notes.notValid = strings(object.value(QLatin1String("not_valid")));
    return notes;
}
