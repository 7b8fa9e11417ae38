// Enciphers the remote configuration's address for a build:
//   morvello_encipher KEY ADDRESS          prints the enciphered form for -DMORVELLO_CONFIG_ADDRESS
//   morvello_encipher --decipher KEY HEX   prints the address back, to check a stored value
// The key is the build's MORVELLO_CONFIG_KEY; the program deciphers with it at 128 bits.
#include "common/apperror.h"
#include "remote/stringcipher.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    const bool decipher = !args.isEmpty() && args.first() == QLatin1String("--decipher");
    if (decipher)
        args.removeFirst();
    if (args.size() != 2) {
        std::fputs("usage: morvello_encipher [--decipher] KEY TEXT\n", stderr);
        return 2;
    }
    try {
        QString result;
        if (decipher) {
            result = DecipherText(args[1], args[0], KeySize::Bits128);
            result.truncate(result.indexOf(QChar(u'\0')) < 0 ? result.size() : result.indexOf(QChar(u'\0')));
        } else {
            result = EncipherText(args[1], args[0], KeySize::Bits128);
        }
        std::puts(result.toLocal8Bit().constData());
    } catch (const AppError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
