#include "localecodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

QByteArray toLocaleBytes(QStringView text)
{
    QStringEncoder encoder(QStringConverter::System);
    return encoder.encode(text);
}

QString fromLocaleBytes(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringConverter::System);
    return decoder.decode(bytes);
}
