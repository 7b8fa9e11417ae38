// An interface file of any content loads or stops with an error; every loaded slot holds its line's fields, and a
// list file name that passes the path check names a file inside the program folder.
#include "common/apperror.h"
#include "common/listfile.h"
#include "common/safepath.h"
#include "common/splitfields.h"
#include "fuzzcheck.h"
#include "push/interfacetable.h"

#include <QDir>
#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QStringList lines = splitTextLines(decodeText(bytes));
    static InterfaceTable table;
    QList<int> loaded;
    int placeholders = 0;
    bool failed = false;
    try {
        table.load(
            lines, [&](int) { ++placeholders; }, [&](int k) { loaded.append(k); });
    } catch (const AppError &) {
        failed = true;
    }
    lines.removeAll(QString());
    if (lines.size() > InterfaceTable::SlotCount) {
        FUZZ_CHECK(failed && loaded.isEmpty());
        return 0;
    }
    FUZZ_CHECK(table.lastIndex() == lines.size() - 1);
    FUZZ_CHECK(loaded.size() + placeholders <= lines.size());
    if (!failed)
        FUZZ_CHECK(loaded.size() + placeholders == lines.size());
    for (int k : loaded) {
        const QStringList fields = SplitFields(lines.at(k), QLatin1Char('|'));
        FUZZ_CHECK(!lines.at(k).contains(u'#'));
        FUZZ_CHECK(table.entry(k).apiUrl == fields.at(0) && table.entry(k).listFile == fields.at(1));
        // A list file name that is let through stays in the folder: the path the program opens (the folder, a
        // separator, the name), cleaned, lies inside it, or is the folder itself, also with "\\" read as a
        // separator, as Windows reads it. (The folder does not exist, so only the name itself is judged.)
        if (checkListPath(QString(), fields.at(1)).isEmpty()) {
            const QString folder = QStringLiteral("/program");
            const QString opened = listFilePath(folder, fields.at(1), QString());
            for (QString path : { opened, QString(opened).replace(u'\\', u'/') }) {
                const QString clean = QDir::cleanPath(path);
                FUZZ_CHECK(clean == folder || clean.startsWith(folder + u'/'));
            }
        }
    }
    return 0;
}
