#pragma once

#include "common/httpclient.h"

#include <QString>

// How long the whole fetch may take, and the largest site list reply taken.
inline constexpr int SiteListDeadlineMs = 120000;
inline constexpr qint64 SiteListMaxBytes = 16 * 1024 * 1024;

// The one request that asks the webmaster platform for the operator's site list (the first 1500 sites).
// The cookie is the operator's login: it goes into the request header only, never into a log or a message.
HttpRequest siteListRequest(const QString &cookie);

struct SiteListOutcome {
    bool written = false; // the domain list file was replaced
    int count = 0; // its number of lines
    QString failure; // why nothing was written, for the operator
};

// Sends the request, reduces the reply and replaces the domain list file at domainListPath. Runs on a worker
// thread and never throws: every failure comes back in the outcome.
SiteListOutcome fetchSiteList(const HttpRequest &request, const QString &domainListPath) noexcept;
