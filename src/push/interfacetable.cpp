#include "interfacetable.h"

#include "common/apperror.h"
#include "common/safepath.h"
#include "common/splitfields.h"
#include "indexnow.h"

InterfaceTable::InterfaceTable()
    : m_slots(SlotCount)
{
}

void InterfaceTable::load(QStringList lines, const std::function<void(int)> &onPlaceholder,
    const std::function<void(int)> &onItem, const std::function<void(int, const QString &)> &onRefused)
{
    // The line numbers in the file, empty lines counted, name a line to the operator.
    std::vector<int> lineNumbers;
    lineNumbers.reserve(size_t(lines.size()));
    for (int n = 0; n < lines.size(); ++n) {
        if (!lines.at(n).isEmpty())
            lineNumbers.push_back(n + 1);
    }
    lines.removeAll(QString());
    if (lines.size() > SlotCount)
        throw AppError(QStringLiteral("接口.txt 有 %1 个接口，最多只能有 %2 个").arg(lines.size()).arg(SlotCount));
    m_lastIndex = int(lines.size()) - 1;
    for (int k = 0; k < lines.size(); ++k) {
        const QString &line = lines.at(k);
        const QStringList fields = SplitFields(line, QLatin1Char('|'));
        if (line.contains(QLatin1Char('#'))) {
            onPlaceholder(k);
            continue;
        }
        if (fields.size() < 2)
            throw AppError(QStringLiteral("List index out of bounds (%1)").arg(fields.size()));
        if (const QString problem = indexNowLineProblem(fields.at(0)); !problem.isEmpty()) {
            if (onRefused)
                onRefused(k, problem);
            continue;
        }
        m_slots[size_t(k)] = InterfaceEntry { fields.at(0), fields.at(1), lineNumbers[size_t(k)] };
        onItem(k);
    }
}

const InterfaceEntry &InterfaceTable::entry(int slot) const
{
    static const InterfaceEntry empty;
    if (slot < 0 || slot >= SlotCount)
        return empty;
    return m_slots[size_t(slot)];
}

QString interfaceFileName()
{
    return QStringLiteral("接口.txt");
}

QString interfaceLineName(int lineNumber)
{
    return QStringLiteral("接口.txt 第 %1 行").arg(lineNumber);
}

QString pushListPath(const QString &programDir, const InterfaceEntry &entry)
{
    return listFilePath(programDir, entry.listFile, interfaceLineName(entry.line));
}

QList<EndpointKind> recognizeEndpoint(const QString &apiUrl)
{
    struct Rule {
        const char16_t *needle;
        const char16_t *perRequest;
        const char16_t *message;
    };
    static const Rule withType[] = {
        { u"&type=mip", u"10", u" 系统检测到当前接口为MIP接口!" },
        { u"&type=amp", u"10", u" 系统检测到当前接口为AMP接口!" },
        { u"&type=batch", u"2000", u" 系统检测到当前接口为狗熊号周级接口!" },
        { u"&type=realtime", u"1", u" 系统检测到当前接口为狗熊号天级接口!" },
    };
    static const Rule plain[] = {
        { u"urls?", u"2000", u" 系统检测到当前接口为默认推送接口!" },
        { u"update?", u"1000", u" 系统检测到当前接口为默认更新接口!" },
        { u"del?", u"1000", u" 系统检测到当前接口为默认删除接口!" },
    };
    QList<EndpointKind> kinds;
    const auto test = [&](const auto &rules) {
        for (const Rule &rule : rules) {
            if (apiUrl.contains(QStringView(rule.needle)))
                kinds.append({ QString::fromUtf16(rule.perRequest), QString::fromUtf16(rule.message) });
        }
    };
    if (SplitFields(apiUrl, QLatin1Char('=')).size() == 4)
        test(withType);
    else
        test(plain);
    if (isIndexNowEndpoint(apiUrl)) {
        kinds.append({ QString::number(IndexNowMaxUrls), QStringLiteral(" 系统检测到当前接口为IndexNow接口!") });
    }
    return kinds;
}
