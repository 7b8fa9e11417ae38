// TextToInt accepts exactly what a reference parse of the same rules accepts, with the same value.
#include "common/texttoint.h"
#include "fuzzcheck.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace {
std::optional<std::int32_t> reference(const std::u16string &s)
{
    size_t i = 0;
    while (i < s.size() && s[i] == u' ')
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
        negative = s[i++] == u'-';
    bool hex = false;
    if (i < s.size() && (s[i] == u'$' || s[i] == u'x' || s[i] == u'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    const std::u16string digits = s.substr(i);
    if (digits.empty())
        return std::nullopt;
    const std::u16string allowed = hex ? u"0123456789abcdefABCDEF" : u"0123456789";
    if (digits.find_first_not_of(allowed) != std::u16string::npos)
        return std::nullopt;
    const size_t firstSignificant = digits.find_first_not_of(u'0');
    const std::u16string significant = firstSignificant == std::u16string::npos ? u"" : digits.substr(firstSignificant);
    if (hex) {
        if (significant.size() > 8)
            return std::nullopt;
        std::uint32_t v = 0;
        for (char16_t c : significant)
            v = v * 16 + std::uint32_t(c <= u'9' ? c - u'0' : (c | 0x20) - u'a' + 10);
        if (negative)
            v = 0u - v;
        return static_cast<std::int32_t>(v);
    }
    if (significant.size() > 10)
        return std::nullopt;
    std::int64_t v = 0;
    for (char16_t c : significant)
        v = v * 10 + (c - u'0');
    if (negative)
        v = -v;
    if (v < INT32_MIN || v > INT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(v);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<std::int32_t> got = tryTextToInt(text);
    const std::optional<std::int32_t> want = reference(text.toStdU16String());
    FUZZ_CHECK(got == want);
    return 0;
}
