#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

struct InterfaceEntry
{
    QString apiUrl;
    QString listFile;
};

// The interfaces of "接口.txt": 10,000 slots, one per non-empty line, with the last and the current index.
// A load writes only the slots of the lines it loads; the others keep what an earlier load put there.
class InterfaceTable
{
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

struct EndpointKind
{
    QString perRequest; // the new text of Edit6
    QString message;    // the run-log message
};

// Every endpoint kind whose test holds for the API URL, in the order they are tested; the last one decides.
QList<EndpointKind> recognizeEndpoint(const QString &apiUrl);
