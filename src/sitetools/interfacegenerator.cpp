#include "interfacegenerator.h"

#include "common/apperror.h"
#include "common/listfile.h"
#include "common/splitfields.h"
#include "push/interfacetable.h"
#include "sitelist.h"
#include "sortunique.h"

#include <QFile>

namespace {
QStringList readIfPresent(const QString &path)
{
    return QFile::exists(path) ? readListFile(path) : QStringList();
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
    const QString apiUrl = QLatin1String("http://") + serviceHost + QLatin1String("/urls?site=") + domain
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
    const QStringList domains = readIfPresent(programDir + domainListFileName());
    QStringList interfaces = readListFile(programDir + interfaceFileName());
    QStringList grab = readIfPresent(programDir + grabInterfaceFileName());
    QStringList generation = readIfPresent(programDir + generationInterfaceFileName());

    for (const QString &domain : domains) {
        DomainInterfaceLines lines = interfaceLinesFor(domain, token, serviceHost);
        interfaces.append(std::move(lines.push));
        interfaces.append(std::move(lines.mip));
        grab.append(std::move(lines.grab));
        generation.append(std::move(lines.generation));
    }
    SortUnique(interfaces);
    SortUnique(grab);
    SortUnique(generation);

    writeListFile(programDir + interfaceFileName(), interfaces);
    writeListFile(programDir + generationInterfaceFileName(), generation);
    writeListFile(programDir + grabInterfaceFileName(), grab);
    return { int(interfaces.size()), int(generation.size()), int(grab.size()) };
}
