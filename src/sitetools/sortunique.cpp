#include "sortunique.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>

void SortUnique(QStringList &lines)
{
    QCollator collator { QLocale::system() };
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Stable, so that the line kept of an equal group is the one that came first.
    std::stable_sort(lines.begin(), lines.end(),
        [&collator](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    const auto end = std::unique(lines.begin(), lines.end(),
        [&collator](const QString &a, const QString &b) { return collator.compare(a, b) == 0; });
    lines.erase(end, lines.end());
}
