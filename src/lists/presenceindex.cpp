#include "presenceindex.h"

#include <algorithm>

namespace {
constexpr std::uint64_t Base = 0x100000001b3ull;
constexpr std::uint64_t Mix1 = 0x9e3779b97f4a7c15ull;
constexpr std::uint64_t Mix2 = 0xc2b2ae3d27d4eb4full;
constexpr int MinBitsLog2 = 16;
constexpr int BitsPerGram = 16; // two bits set per stretch: about 1.4 % false "maybe" per stretch

std::uint64_t power(int exponent)
{
    std::uint64_t p = 1;
    for (int i = 0; i < exponent; ++i)
        p *= Base;
    return p;
}

// The hashes of every gram-long stretch of text that ends at or after index from, in order, while f says go on.
template<typename F>
void forEachGram(QStringView text, qsizetype from, int gram, F &&f)
{
    const qsizetype n = text.size();
    qsizetype start = std::max<qsizetype>(0, from - gram + 1);
    if (n - start < gram)
        return;
    static const std::uint64_t top = power(gram - 1);
    std::uint64_t h = 0;
    for (qsizetype i = start; i < start + gram; ++i)
        h = h * Base + text[i].unicode();
    if (!f(h))
        return;
    for (qsizetype i = start + gram; i < n; ++i) {
        h = (h - text[i - gram].unicode() * top) * Base + text[i].unicode();
        if (!f(h))
            return;
    }
}
} // namespace

PresenceIndex::PresenceIndex()
{
    resizeFilter(0);
}

PresenceIndex::PresenceIndex(const QStringList &entries)
{
    qsizetype size = 0;
    for (const QString &entry : entries)
        size += entry.size() + 2;
    m_joined.reserve(size);
    m_entries.reserve(entries.size());
    for (const QString &entry : entries) {
        if (m_count > 0)
            m_joined += QLatin1String("\r\n");
        m_joined += entry;
        m_entries.insert(entry);
        ++m_count;
    }
    resizeFilter(m_joined.size());
}

void PresenceIndex::clear()
{
    m_joined.clear();
    m_entries.clear();
    m_count = 0;
    resizeFilter(0);
}

void PresenceIndex::append(const QString &entry)
{
    const qsizetype from = m_joined.size();
    if (m_count > 0)
        m_joined += QLatin1String("\r\n");
    m_joined += entry;
    m_entries.insert(entry);
    ++m_count;
    if ((qsizetype(1) << m_bitsLog2) < m_joined.size() * BitsPerGram)
        resizeFilter(m_joined.size() * 2); // doubling keeps the rebuilds at a constant cost per character
    else
        addGrams(from);
}

bool PresenceIndex::contains(const QString &address) const
{
    if (address.size() < Gram)
        return m_joined.contains(address);
    if (m_entries.contains(address))
        return true;
    bool maybe = true;
    forEachGram(address, 0, Gram, [&](std::uint64_t h) { return maybe = hasGram(h); });
    return maybe && m_joined.contains(address);
}

void PresenceIndex::resizeFilter(qsizetype grams)
{
    int bitsLog2 = MinBitsLog2;
    while ((qsizetype(1) << bitsLog2) < grams * BitsPerGram)
        ++bitsLog2;
    m_bitsLog2 = bitsLog2;
    m_bits.assign(std::size_t(1) << (bitsLog2 - 6), 0);
    addGrams(0);
}

void PresenceIndex::addGrams(qsizetype from)
{
    forEachGram(m_joined, from, Gram, [this](std::uint64_t h) {
        setGram(h);
        return true;
    });
}

void PresenceIndex::setGram(std::uint64_t hash)
{
    const std::uint64_t a = (hash * Mix1) >> (64 - m_bitsLog2);
    const std::uint64_t b = (hash * Mix2) >> (64 - m_bitsLog2);
    m_bits[a >> 6] |= std::uint64_t(1) << (a & 63);
    m_bits[b >> 6] |= std::uint64_t(1) << (b & 63);
}

bool PresenceIndex::hasGram(std::uint64_t hash) const
{
    const std::uint64_t a = (hash * Mix1) >> (64 - m_bitsLog2);
    const std::uint64_t b = (hash * Mix2) >> (64 - m_bitsLog2);
    return (m_bits[a >> 6] >> (a & 63) & 1) && (m_bits[b >> 6] >> (b & 63) & 1);
}
