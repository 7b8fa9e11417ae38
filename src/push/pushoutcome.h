#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// What a service's reply to one batch means, classified once from its status and the service's message: for the
// log, the history and whatever reports on a run later.
enum class ReplyKind {
    Accepted, // the service took the batch
    QuotaSpent, // taken, or refused, with no quota left for today
    TokenRefused, // the token or key is not the site's
    SiteRefused, // the site is not verified or not the key's
    OverLimit, // more URLs than the service takes in one request
    TooManyRequests, // 429: the service asks for a pause
    Refused, // another refusal: the request itself is wrong
    Unreadable, // a reply of success whose counts cannot be read
    ServerError, // 5xx
    NoAnswer, // no status line: no connection, time-out, TLS failure, a reply that broke off
    Failed, // an answer that is neither a success nor a refusal
};

// The kind of step a reply leads to.
enum class FollowUp {
    NextBatch, // counted: the next batch, or the end of the list after its last one
    EndList, // the list can go no further: it ends after the pause
    Retry, // the same batch again after the pause
    WaitAndResend, // the same batch again after the wait the service asked for
    SkipBatch, // nothing counted, and the batch is not sent again (the service may have taken it)
};

// One reply, read once by the engine that sent the batch: the run moves its counters and timers from it and the
// recorder stores it. Every text that came from the service is already escaped (escapeControls).
struct PushOutcome {
    ReplyKind kind = ReplyKind::NoAnswer;
    FollowUp next = FollowUp::Retry;
    int status = -1; // the status the log reports; -1 for none

    // What went out, as the history files it
    QString apiUrl;
    QString site; // the history's site key; empty: not recorded
    QString endpointKind;
    QDateTime time;
    int urlsSent = 0;
    bool nothingSent = false; // no request went out: nothing to record

    // The counts. acceptedText and remainText are as the service wrote them (remainText empty for a service with no
    // quota); accepted and remain are their values where they are numbers.
    QString acceptedText;
    QString remainText;
    std::optional<qint64> accepted;
    std::optional<qint64> remain;
    QStringList acceptedUrls; // the URLs known to be taken
    QStringList refusedUrls; // the URLs the service named as foreign or invalid

    QString message; // the service's message, or what the history keeps as one
    QString error; // the history's error for this request; empty for none
    int waitMs = -1; // the pause the service asked for, unscaled; -1 for none
    bool countsPresent = false; // both counts were in the reply, numbers or not
    bool quotaReported = false; // the service counts a quota, and remainText holds what is left of it
    QString unreadable; // why a reply of success could not be read, with its text

    // Run-log lines: failureLines when the batch failed, endListLines only when it ended the current list,
    // successLine after the counts moved, notes after the run's own lines (with a history beside the run).
    QStringList failureLines;
    QStringList endListLines;
    QString successLine;
    QStringList notes;
};

// The name of a reply kind as the history and reports spell it.
QString replyKindName(ReplyKind kind);
