// A profile file of any content reads without harm and never gives more than the value limit; a value written
// reads back as written.
#include "fuzzcheck.h"
#include "remote/inifile.h"

#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = IniFile::decode(bytes);
    for (const QString &key : { QStringLiteral("程序版本"), QStringLiteral("a"), QStringLiteral("") })
        FUZZ_CHECK(IniFile::readValue(text, QStringLiteral("配置"), key).size() <= IniFile::MaxValueLength);

    // A plain value, as the configuration holds: one line, no spaces at its ends, no quotes around it.
    QString value
        = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)).left(IniFile::MaxValueLength);
    value.remove(QChar(u'\r'));
    value.remove(QChar(u'\n'));
    value.remove(QChar(0));
    // Spaces and quotes at the ends, taken off until neither is left.
    for (QString before; before != value;) {
        before = value;
        value = value.trimmed();
        while (value.startsWith(u'"') || value.startsWith(u'\''))
            value.remove(0, 1);
        while (value.endsWith(u'"') || value.endsWith(u'\''))
            value.chop(1);
    }
    const QString written = IniFile::writeValue(text, QStringLiteral("配置"), QStringLiteral("程序地址"), value);
    FUZZ_CHECK(IniFile::readValue(written, QStringLiteral("配置"), QStringLiteral("程序地址")) == value);
    return 0;
}
