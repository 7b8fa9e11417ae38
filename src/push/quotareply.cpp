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

// The top-level members of a JSON object text, names decoded, values as their JSON text, in document order (which
// QJsonObject does not keep: it sorts its keys). The text must already be known to be a valid JSON object.
class MemberScanner {
public:
    explicit MemberScanner(const QByteArray &json)
        : m_json(json)
    {
        if (m_json.startsWith("\xEF\xBB\xBF"))
            m_pos = 3;
        skipSpace();
        if (m_pos < m_json.size() && m_json.at(m_pos) == '{')
            ++m_pos;
    }

    // The next member; false after the last one.
    bool next(QString &name, QByteArray &value)
    {
        skipSpace();
        if (m_pos >= m_json.size() || m_json.at(m_pos) == '}')
            return false;
        if (m_json.at(m_pos) == ',') {
            ++m_pos;
            skipSpace();
        }
        if (m_pos >= m_json.size() || m_json.at(m_pos) != '"')
            return false;
        const qsizetype nameStart = m_pos;
        skipString();
        name = QJsonDocument::fromJson('[' + m_json.mid(nameStart, m_pos - nameStart) + ']').array().at(0).toString();
        skipSpace();
        ++m_pos; // the colon
        skipSpace();
        const qsizetype valueStart = m_pos;
        skipValue();
        value = m_json.mid(valueStart, m_pos - valueStart);
        return true;
    }

private:
    void skipSpace()
    {
        while (m_pos < m_json.size()
            && (m_json.at(m_pos) == ' ' || m_json.at(m_pos) == '\t' || m_json.at(m_pos) == '\r'
                || m_json.at(m_pos) == '\n'))
            ++m_pos;
    }
    // From the opening quote to just past the closing one.
    void skipString()
    {
        ++m_pos;
        while (m_pos < m_json.size() && m_json.at(m_pos) != '"')
            m_pos += m_json.at(m_pos) == '\\' ? 2 : 1;
        ++m_pos;
    }
    // One value, nested objects and arrays included, up to the comma or brace after it.
    void skipValue()
    {
        int depth = 0;
        while (m_pos < m_json.size()) {
            const char c = m_json.at(m_pos);
            if (c == '"') {
                skipString();
                continue;
            }
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (depth == 0)
                    break;
                --depth;
            } else if (c == ',' && depth == 0) {
                break;
            }
            ++m_pos;
        }
        // Trailing white space belongs to no value.
        while (m_pos > 0
            && (m_json.at(m_pos - 1) == ' ' || m_json.at(m_pos - 1) == '\t' || m_json.at(m_pos - 1) == '\r'
                || m_json.at(m_pos - 1) == '\n'))
            --m_pos;
    }

    const QByteArray &m_json;
    qsizetype m_pos = 0;
};

// The first member in document order whose name starts with one of the prefixes.
std::optional<QString> member(const QByteArray &json, std::initializer_list<QLatin1String> prefixes)
{
    MemberScanner scanner(json);
    QString name;
    QByteArray value;
    while (scanner.next(name, value)) {
        for (const QLatin1String prefix : prefixes) {
            if (name.startsWith(prefix))
                return valueText(QJsonDocument::fromJson('[' + value + ']').array().at(0));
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
    // Anything but a JSON object has neither member. The object's members are then read in the order the service
    // wrote them.
    const QByteArray json = text.toUtf8();
    const bool isObject = QJsonDocument::fromJson(json).isObject();
    const std::optional<QString> remain
        = isObject ? member(json, { QLatin1String("remain"), QLatin1String("reamin") }) : std::nullopt;
    const std::optional<QString> success = isObject ? member(json, { QLatin1String("success") }) : std::nullopt;
    if (!remain || !success)
        throw AppError(QStringLiteral("推送返回的内容里没有剩余配额和成功条数: ") + text.left(200));
    return QuotaReply { *remain, *success };
}
