#include "quotareply.h"

#include "common/apperror.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <optional>

namespace {
QString valueText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // Whole numbers keep their decimal form; the conversion that follows rejects anything else.
        if (std::trunc(d) == d && std::abs(d) < 1e15)
            return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'g', 17);
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Array:
    case QJsonValue::Object: {
        const QJsonDocument doc = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
        return QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
    }
    case QJsonValue::Undefined:
        break;
    }
    return QString();
}

std::optional<QString> member(const QJsonObject &object, std::initializer_list<QLatin1String> prefixes)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        for (const QLatin1String prefix : prefixes) {
            if (it.key().startsWith(prefix))
                return valueText(it.value());
        }
    }
    return std::nullopt;
}
} // namespace

bool isSuccessReply(QStringView text)
{
    return text.contains(QLatin1String("success"));
}

QuotaReply readQuotaReply(const QString &text)
{
    // Anything but a JSON object has neither member.
    const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
    const std::optional<QString> remain = member(object, { QLatin1String("remain"), QLatin1String("reamin") });
    const std::optional<QString> success = member(object, { QLatin1String("success") });
    if (!remain || !success)
        throw AppError(QStringLiteral("推送返回的内容里没有剩余配额和成功条数: ") + text.left(200));
    return QuotaReply { *remain, *success };
}
