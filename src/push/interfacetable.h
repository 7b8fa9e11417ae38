#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

struct InterfaceEntry {
    QString apiUrl;
    QString listFile;
    int line = 0; // the line of the interface file it came from, from 1
};

// The interfaces of "接口.txt": 10,000 slots, one per non-empty line, with the last and the current index.
// A load writes only the slots of the lines it loads; the others keep what an earlier load put there.
class InterfaceTable {
public:
    static constexpr int SlotCount = 10000;

    InterfaceTable();

    // Loads the lines of an interface file. onPlaceholder(k) runs for each line that holds "#"; onItem(k) for each
    // line taken into slot k, in file order. A line with fewer than two fields throws AppError after the lines
    // before it were loaded; a file of more than 10,000 lines throws before anything is loaded. An IndexNow line
    // whose key breaks the protocol's rules is not loaded, like a placeholder: onRefused(k, why) runs for it.
    void load(QStringList lines, const std::function<void(int slot)> &onPlaceholder,
        const std::function<void(int slot)> &onItem,
        const std::function<void(int slot, const QString &why)> &onRefused = {});

    const InterfaceEntry &entry(int slot) const;
    int lastIndex() const { return m_lastIndex; }
    int currentIndex() const { return m_currentIndex; }
    void setCurrentIndex(int index) { m_currentIndex = index; }

private:
    std::vector<InterfaceEntry> m_slots;
    int m_lastIndex = 0;
    int m_currentIndex = 0;
};

// The file name of the interface file in the program folder.
QString interfaceFileName();

// How a message names line lineNumber (from 1) of the interface file.
QString interfaceLineName(int lineNumber);

// The path of the entry's push list file in programDir; throws AppError naming the entry's line and the reason
// when the name leads outside the program folder.
QString pushListPath(const QString &programDir, const InterfaceEntry &entry);

struct EndpointKind {
    QString perRequest; // the new text of Edit6
    QString message; // the run-log message
};

// Every endpoint kind whose test holds for the API URL, in the order they are tested; the last one decides.
QList<EndpointKind> recognizeEndpoint(const QString &apiUrl);
