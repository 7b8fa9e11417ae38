#pragma once

#include <QString>

#include <cstdint>

// Random text of lower-case letters and/or digits, letters before digits in the working alphabet.
// Every call that produces text seeds a generator of its own from the steady clock, so calls from several
// threads never share state.
QString RandomText(int length, bool letters, bool digits);

// The generator behind RandomText: state := state * 134775813 + 1, a draw below n takes the high 32 bits of
// state * n. Exposed so the sequence can be checked from a known seed.
class RandomGenerator {
public:
    explicit RandomGenerator(std::uint32_t seed)
        : m_state(seed)
    {
    }
    // Seeded from the low 32 bits of the high-resolution counter (the time-stamp counter on x86).
    static RandomGenerator fromClock();

    std::uint32_t draw(std::uint32_t n)
    {
        m_state = m_state * 134775813u + 1u;
        return std::uint32_t((std::uint64_t(m_state) * n) >> 32);
    }
    std::uint32_t state() const { return m_state; }

private:
    std::uint32_t m_state;
};

// RandomText with a given generator (the clock-free part, for tests and for callers that draw many texts).
QString RandomText(RandomGenerator &generator, int length, bool letters, bool digits);

// Writes `length` random characters to out, for callers that place the text into a larger buffer themselves.
// Returns false, writing nothing and leaving the generator untouched, when the text would be empty.
bool fillRandomText(RandomGenerator &generator, QChar *out, int length, bool letters, bool digits);
