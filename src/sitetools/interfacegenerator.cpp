#include "interfacegenerator.h"

#include "common/apperror.h"
#include "common/listfile.h"
#include "common/safepath.h"
#include "common/splitfields.h"
#include "push/interfacetable.h"
#include "sitelist.h"
#include "sortunique.h"

#include <QFile>

namespace {
ListText readIfPresent(const QString &path)
{
    return QFile::exists(path) ? readListText(path) : ListText();
}

// A domain line can make a line whose list file leads outside the program folder (a quoted domain holds "/" or
// "|" as it likes): such a domain gives no lines.
void checkListFiles(const QString &programDir, const QString &domain, const DomainInterfaceLines &lines)
{
    for (const QString *line : { &lines.push, &lines.mip, &lines.grab, &lines.generation }) {
        const QStringList fields = SplitFields(*line, QLatin1Char('|'));
        if (fields.size() < 2)
            continue;
        const QString reason = checkListPath(programDir, fields.at(1));
        if (!reason.isEmpty())
            throw AppError(QStringLiteral("%1 中的\"%2\"生成的列表文件名\"%3\"无效:%4,未生成接口")
                               .arg(domainListFileName(), domain, fields.at(1), reason));
    }
}
} // namespace

QString grabInterfaceFileName()
{
    return QStringLiteral("抓取接口.txt");
}

QString generationInterfaceFileName()
{
    return QStringLiteral("生成接口.txt");
}

QString firstLabel(const QString &domain)
{
    const QStringList fields = SplitFields(domain, QLatin1Char('.'));
    QString label = fields.isEmpty() ? QString() : fields.first();
    // The scheme's slashes would make the list file's name a path that no list can be stored under.
    static const QLatin1String https("https://");
    if (label.startsWith(https, Qt::CaseInsensitive))
        label.remove(0, https.size());
    if (label.isEmpty())
        throw AppError(QStringLiteral("List index out of bounds (0)"));
    return label;
}

DomainInterfaceLines interfaceLinesFor(const QString &domain, const QString &token, const QString &serviceHost)
{
    const QString listFile = firstLabel(domain) + QLatin1String(".txt");
    // The API URL carries the operator's token: it goes to the service over TLS.
    const QString apiUrl = QLatin1String("https://") + serviceHost + QLatin1String("/urls?site=") + domain
        + QLatin1String("&token=") + token;
    return {
        apiUrl + QLatin1Char('|') + listFile,
        QLatin1Char(' ') + apiUrl + QLatin1String("&type=mip|") + listFile,
        QLatin1String("http://") + domain + QLatin1Char('|') + listFile,
        domain + QLatin1Char('|') + listFile,
    };
}

GeneratedInterfaceFiles generateInterfaceFiles(
    const QString &programDir, const QString &token, const QString &serviceHost)
{
    const QStringList domains = readIfPresent(programDir + domainListFileName()).lines;
    // Each file goes back in the encoding it came in.
    ListText interfaces = readListText(programDir + interfaceFileName());
    ListText grab = readIfPresent(programDir + grabInterfaceFileName());
    ListText generation = readIfPresent(programDir + generationInterfaceFileName());

    for (const QString &domain : domains) {
        DomainInterfaceLines lines = interfaceLinesFor(domain, token, serviceHost);
        checkListFiles(programDir, domain, lines);
        interfaces.lines.append(std::move(lines.push));
        interfaces.lines.append(std::move(lines.mip));
        grab.lines.append(std::move(lines.grab));
        generation.lines.append(std::move(lines.generation));
    }
    SortUnique(interfaces.lines);
    SortUnique(grab.lines);
    SortUnique(generation.lines);

    // The interface lines carry the push token: a new interface file is its owner's only.
    writeListFile(programDir + interfaceFileName(), interfaces.lines, interfaces.encoding, FileAccess::OwnerOnly);
    writeListFile(programDir + generationInterfaceFileName(), generation.lines, generation.encoding);
    writeListFile(programDir + grabInterfaceFileName(), grab.lines, grab.encoding);
    return { int(interfaces.lines.size()), int(generation.lines.size()), int(grab.lines.size()) };
}
