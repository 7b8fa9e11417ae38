#include "randomtext.h"

#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace {
constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz";
constexpr char Digits[] = "0123456789";
constexpr char Both[] = "abcdefghijklmnopqrstuvwxyz0123456789";

// The working alphabet of one call and its size; null when neither letters nor digits are asked for.
const char *workingAlphabet(bool letters, bool digits, std::uint32_t &size)
{
    if (letters && digits) {
        size = 36;
        return Both;
    }
    if (letters) {
        size = 26;
        return Letters;
    }
    if (digits) {
        size = 10;
        return Digits;
    }
    size = 0;
    return nullptr;
}
} // namespace

RandomGenerator RandomGenerator::fromClock()
{
    // The processor's time-stamp counter is the high-resolution counter behind the steady clock on x86, and
    // reading it directly costs half as much: the list generator reseeds three times for every URL.
#if defined(__x86_64__) || defined(__i386__)
    return RandomGenerator(static_cast<std::uint32_t>(__rdtsc()));
#else
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    return RandomGenerator(static_cast<std::uint32_t>(ticks));
#endif
}

bool fillRandomText(RandomGenerator &generator, QChar *out, int length, bool letters, bool digits)
{
    std::uint32_t size = 0;
    const char *alphabet = workingAlphabet(letters, digits, size);
    if (!alphabet || length < 1)
        return false;
    for (int i = 0; i < length; ++i)
        out[i] = QLatin1Char(alphabet[generator.draw(size)]);
    return true;
}

QString RandomText(RandomGenerator &generator, int length, bool letters, bool digits)
{
    if ((!letters && !digits) || length < 1)
        return QString();
    QString text(length, Qt::Uninitialized);
    fillRandomText(generator, text.data(), length, letters, digits);
    return text;
}

QString RandomText(int length, bool letters, bool digits)
{
    // The clock is read only for a call that produces text.
    if ((!letters && !digits) || length < 1)
        return QString();
    RandomGenerator generator = RandomGenerator::fromClock();
    return RandomText(generator, length, letters, digits);
}
