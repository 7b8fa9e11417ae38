#pragma once

#include <QString>

// The link-submission service's answer to one push: the remaining quota and the number of URLs it took.
struct QuotaReply {
    QString remain; // the remaining quota, as the service wrote it
    QString success; // the accepted count, as the service wrote it
};

// A reply counts as a success only when its text holds "success" somewhere.
bool isSuccessReply(QStringView text);

// Reads the two counts by member name: the remaining quota from the first member whose name starts with "remain"
// (or the service's "reamin" spelling), the accepted count from the first whose name starts with "success".
// A number is given as its decimal text, anything else as the text it is written with, for the caller to convert.
// A reply that is no JSON object or lacks either member throws AppError.
QuotaReply readQuotaReply(const QString &text);
