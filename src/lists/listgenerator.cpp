#include "listgenerator.h"

#include "common/textreplace.h"
#include "common/texttoint.h"
#include "lists/randomtext.h"

#include <QList>
#include <QtNumeric>

#include <array>
#include <cstring>
#include <limits>

namespace {
const std::array<QString, 3> RandomTags
    = { QStringLiteral("{泛随机}"), QStringLiteral("{目录随机}"), QStringLiteral("{文件随机}") };
const std::array<QString, 3> IndexTags
    = { QStringLiteral("{目录顺序}"), QStringLiteral("{文件顺序}"), QStringLiteral("{泛顺序}") };

// How often a long generation looks whether it has been abandoned.
constexpr qsizetype AbandonCheckEvery = 1024;

// A piece of the compiled rule: literal text, one of the three random values, or the index.
struct Piece {
    enum Kind : int { Random1 = 0, Random2 = 1, Random3 = 2, Index, Literal } kind;
    QString text;
};

// Replaces every occurrence of tag in the literal pieces by a placeholder piece, scanning each literal once from
// left to right. Matches cannot reach across a placeholder: every value that fills one is non-empty and made of
// letters and digits only, while every tag holds neither, so this gives what replacing in the text itself gives.
void cutAt(QList<Piece> &pieces, const QString &tag, Piece::Kind kind)
{
    QList<Piece> cut;
    cut.reserve(pieces.size());
    for (const Piece &piece : std::as_const(pieces)) {
        if (piece.kind != Piece::Literal) {
            cut.append(piece);
            continue;
        }
        qsizetype from = 0;
        for (qsizetype at = piece.text.indexOf(tag); at >= 0; at = piece.text.indexOf(tag, from)) {
            if (at > from)
                cut.append({ Piece::Literal, piece.text.mid(from, at - from) });
            cut.append({ kind, QString() });
            from = at + tag.size();
        }
        if (from < piece.text.size())
            cut.append({ Piece::Literal, piece.text.mid(from) });
    }
    pieces = std::move(cut);
}

// The rule as pieces, for one random length. A random value of length 0 or less is the empty text, so those tags
// are removed from the rule text itself, where the removal can join text into a later tag just as it would
// for every URL.
QList<Piece> compile(const QString &rule, int randomLength)
{
    QList<Piece> pieces;
    if (randomLength < 1) {
        QString text = rule;
        for (const QString &tag : RandomTags)
            text = replaceAll(text, tag, QStringView());
        pieces.append({ Piece::Literal, text });
    } else {
        pieces.append({ Piece::Literal, rule });
        for (int k = 0; k < 3; ++k)
            cutAt(pieces, RandomTags[k], Piece::Kind(k));
    }
    for (const QString &tag : IndexTags)
        cutAt(pieces, tag, Piece::Index);
    return pieces;
}

int decimalDigits(qint64 value)
{
    int digits = 1;
    for (; value >= 10; value /= 10)
        ++digits;
    return digits;
}

// The digits of all indices 0 ... last together.
qint64 digitsUpTo(qint64 last)
{
    qint64 total = 0;
    qint64 low = 0;
    for (qint64 high = 9; low <= last; low = high + 1, high = high * 10 + 9)
        total += (qMin(high, last) - low + 1) * decimalDigits(low);
    return total;
}

// The length of the whole text, or -1 when it does not fit in one string.
qsizetype textLength(const QList<Piece> &pieces, int randomLength, qint64 last)
{
    qint64 perLine = 2; // CR LF
    qint64 indexCount = 0;
    for (const Piece &piece : pieces) {
        qint64 size = 0;
        if (piece.kind == Piece::Literal)
            size = piece.text.size();
        else if (piece.kind == Piece::Index)
            ++indexCount;
        else
            size = randomLength;
        if (qAddOverflow(perLine, size, &perLine))
            return -1;
    }
    qint64 fixed = 0, indices = 0, total = 0;
    if (qMulOverflow(perLine, last + 1, &fixed) || qMulOverflow(indexCount, digitsUpTo(last), &indices)
        || qAddOverflow(fixed, indices, &total))
        return -1;
    // Leave room for the string's header and terminator in a byte count that must not overflow either.
    constexpr qint64 MaxLength = std::numeric_limits<qsizetype>::max() / qint64(sizeof(QChar)) - 64;
    return total > MaxLength ? -1 : qsizetype(total);
}

QChar *put(QChar *out, const QChar *from, qsizetype size)
{
    std::memcpy(static_cast<void *>(out), from, size_t(size) * sizeof(QChar));
    return out + size;
}
} // namespace

std::optional<QString> generateList(const GeneratorRequest &request, const std::atomic<bool> *abandon)
{
    const std::optional<std::int32_t> count = tryTextToInt(request.countText);
    if (!count)
        return std::nullopt;
    if (*count < 0)
        return QString();
    const std::optional<std::int32_t> length = tryTextToInt(request.lengthText);
    if (!length)
        return std::nullopt;
    const int randomLength = *length;

    const QList<Piece> pieces = compile(request.rule, randomLength);
    const qsizetype total = textLength(pieces, randomLength, *count);
    if (total < 0)
        return std::nullopt;

    // Only tags that occur need a value: every value is drawn from a freshly seeded generator, so leaving out an
    // unused draw changes no other value.
    std::array<QString, 3> values;
    for (const Piece &piece : pieces) {
        if (piece.kind <= Piece::Random3 && values[piece.kind].isNull())
            values[piece.kind] = QString(randomLength, Qt::Uninitialized);
    }

    QString text(total, Qt::Uninitialized);
    QChar *out = text.data();
    QChar digits[10];
    const QChar crlf[2] = { QLatin1Char('\r'), QLatin1Char('\n') };
    for (qint64 index = 0; index <= *count; ++index) {
        if (abandon && index % AbandonCheckEvery == 0 && abandon->load(std::memory_order_relaxed))
            return std::nullopt;
        for (QString &value : values) {
            if (!value.isNull()) {
                RandomGenerator generator = RandomGenerator::fromClock();
                fillRandomText(generator, value.data(), randomLength, true, true);
            }
        }
        qsizetype digitCount = 0;
        for (qint64 rest = index; digitCount == 0 || rest > 0; rest /= 10)
            digits[9 - digitCount++] = QLatin1Char(char('0' + rest % 10));

        for (const Piece &piece : pieces) {
            switch (piece.kind) {
            case Piece::Literal:
                out = put(out, piece.text.constData(), piece.text.size());
                break;
            case Piece::Index:
                out = put(out, digits + 10 - digitCount, digitCount);
                break;
            default:
                out = put(out, values[piece.kind].constData(), randomLength);
                break;
            }
        }
        out = put(out, crlf, 2);
    }
    Q_ASSERT(out == text.constData() + total);
    return text;
}
