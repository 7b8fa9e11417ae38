#pragma once

#include "push/pushengine.h"

// An IndexNow endpoint: a batch goes out as one JSON POST of the URLs of its first URL's host, at most the
// protocol's 10,000; the engine answers with a status alone.
class IndexNowEngine final : public PushEngine {
public:
    int maxUrlsPerRequest() const override;
    EngineRequest prepare(const QString &apiUrl, const QStringList &list, const PushBatch &batch) const override;
    PushOutcome read(const EngineRequest &sent, const HttpResult &result, const QDateTime &now) const override;

protected:
    bool handles(const QString &apiUrl) const override;
};
