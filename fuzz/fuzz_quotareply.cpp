// The quota reply reader takes any text without harm, and reads the two counts of a well-formed reply by their
// names whatever else the reply holds and in whatever order.
#include "common/apperror.h"
#include "fuzzcheck.h"
#include "push/quotareply.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const QuotaReply reply = readQuotaReply(text);
        FUZZ_CHECK(QJsonDocument::fromJson(text.toUtf8()).isObject());
        Q_UNUSED(reply);
    } catch (const AppError &) {
    }

    // A reply built from the input: two counts and the input's text as a further member.
    if (size < 8)
        return 0;
    std::int32_t remain = 0, success = 0;
    std::memcpy(&remain, data, 4);
    std::memcpy(&success, data + 4, 4);
    QJsonObject object;
    const QString extra = QString::fromUtf8(reinterpret_cast<const char *>(data + 8), qsizetype(size - 8));
    if (!extra.startsWith(QLatin1String("remain")) && !extra.startsWith(QLatin1String("reamin"))
        && !extra.startsWith(QLatin1String("success")))
        object.insert(extra, extra);
    object.insert(QStringLiteral("success"), success);
    object.insert(QStringLiteral("remain"), remain);
    const QuotaReply reply = readQuotaReply(QString::fromUtf8(QJsonDocument(object).toJson()));
    FUZZ_CHECK(reply.remain == QString::number(remain));
    FUZZ_CHECK(reply.success == QString::number(success));
    return 0;
}
