#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// The grabber's presence test over a growing list: an address is present when it is a substring of the list's
// entries joined with CR LF. The joined text is kept up to date as entries are appended, and two shortcuts spare
// most searches of it: an entry equal to the address answers yes at once, and an address with an 8-character
// stretch that occurs nowhere in the joined text answers no at once. Only what is left is searched for.
class PresenceIndex {
public:
    PresenceIndex();
    explicit PresenceIndex(const QStringList &entries);

    void append(const QString &entry);
    void clear();

    bool contains(const QString &address) const;

    qsizetype size() const { return m_count; }
    const QString &joined() const { return m_joined; }

private:
    static constexpr int Gram = 8;

    void addGrams(qsizetype from);
    void resizeFilter(qsizetype grams);
    void setGram(std::uint64_t hash);
    bool hasGram(std::uint64_t hash) const;

    QString m_joined;
    qsizetype m_count = 0;
    QSet<QString> m_entries;
    std::vector<std::uint64_t> m_bits; // a Bloom filter of the hashes of every 8-character stretch of m_joined
    int m_bitsLog2 = 0;
};
