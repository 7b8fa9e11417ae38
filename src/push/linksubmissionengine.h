#pragma once

#include "push/pushengine.h"

// The link-submission service: a batch goes out as text, one URL a line; the reply names the URLs taken and the
// quota left, or the service's message with an error status.
class LinkSubmissionEngine final : public PushEngine {
public:
    int maxUrlsPerRequest() const override;
    EngineRequest prepare(const QString &apiUrl, const QStringList &list, const PushBatch &batch) const override;
    PushOutcome read(const EngineRequest &sent, const HttpResult &result, const QDateTime &now) const override;

protected:
    bool handles(const QString &apiUrl) const override;
};

// The class of a refusal from the service's message (its wording, in any case) and status.
ReplyKind linkSubmissionRefusalKind(const QString &message, int status);
