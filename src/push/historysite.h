#pragma once

#include <QString>

// The sites the push history keeps its records under. A Baidu interface files under its API URL's "site" value.
// The IndexNow engines share what any of them is sent, so all IndexNow endpoints file under one key per host; that
// key never equals a Baidu site value (a host or an http(s) address), so neither service's accepted URLs are taken
// for the other's.

// The key of the IndexNow submissions for host.
QString indexNowHistorySite(const QString &host);
// The key a switch to the interface with this API URL looks its list up under: the "site" value, or for an IndexNow
// endpoint the host of the list's first URL (empty when that has none).
QString historySiteOf(const QString &apiUrl, const QString &firstUrl);
// The site as the history page shows it: an IndexNow key as its host marked "(IndexNow)".
QString historySiteLabel(const QString &site);
