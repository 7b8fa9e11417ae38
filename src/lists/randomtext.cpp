#include "randomtext.h"

#include <chrono>

namespace
{
constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz";
constexpr char Digits[] = "0123456789";
constexpr char Both[] = "abcdefghijklmnopqrstuvwxyz0123456789";
} // namespace

RandomGenerator RandomGenerator::fromClock()
{
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    return RandomGenerator(static_cast<std::uint32_t>(ticks));
}

QString RandomText(RandomGenerator &generator, int length, bool letters, bool digits)
{
    const char *alphabet = letters ? (digits ? Both : Letters) : (digits ? Digits : nullptr);
    if (!alphabet || length < 1)
        return QString();
    const std::uint32_t size = letters ? (digits ? 36 : 26) : 10;
    QString text(length, Qt::Uninitialized);
    QChar *out = text.data();
    for (int i = 0; i < length; ++i)
        out[i] = QLatin1Char(alphabet[generator.draw(size)]);
    return text;
}

QString RandomText(int length, bool letters, bool digits)
{
    if ((!letters && !digits) || length < 1)
        return QString();
    RandomGenerator generator = RandomGenerator::fromClock();
    return RandomText(generator, length, letters, digits);
}
