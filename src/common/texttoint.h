#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// The strict integer conversion used for every number typed into an edit and for the numbers of a push reply.
// Leading spaces, one sign, then decimal or "$"/"x"/"0x" hexadecimal; nothing may follow the last digit.
std::optional<std::int32_t> tryTextToInt(QStringView text);

// As tryTextToInt, but a text that is no integer throws AppError("'<text>' is not a valid integer value").
std::int32_t TextToInt(const QString &text);
