#pragma once

#include <QString>
#include <QStringList>

// One request's share of the push list: the URLs at indices first .. first + count - 1.
struct PushBatch {
    int first = 0;
    int count = 0;
    bool reachesLast = false; // the batch runs through the list's last index
};

// Nothing is left to send when the progress lies beyond the last index or beyond the list, or sits on the last
// index whose URL has already gone out.
bool pushListExhausted(int last, int progress, bool lastSent, qsizetype listSize);

// The batch from progress on: the final one, through last, when progress + perRequest passes last; otherwise
// perRequest URLs (none for a perRequest of 0 or less).
PushBatch choosePushBatch(int progress, int last, int perRequest);

// The batch's entries in index order joined with CR LF. Empty entries before the first non-empty one leave no trace;
// a later empty entry is an empty line. Indices outside the list are skipped.
QString pushBatchText(const QStringList &list, const PushBatch &batch);
