#pragma once

#include <QString>
#include <QStringList>

// The platform's site list reply reduced to the entries of the domain list: the host name of an "http" site,
// "https://" + host name of an "https" site. The reply is read by its textual shape, not parsed as JSON: each
// site shows as "id":"…","url":"…\/","root_domain with every slash of the address escaped.

// The name of the domain list file in the program folder.
QString domainListFileName();

// Every whole match of the site record pattern, in order, each followed by CR LF; the empty text when none.
QString CollectSiteRecords(const QString &text);

// Every CR LF, lone CR or lone LF becomes CR LF and a non-empty text ends with CR LF; nothing else changes.
QString terminateLinesWithCrLf(QStringView text);

// The entries of the reply, one per site record. Throws AppError when a record line has no second comma field.
QStringList reduceSiteList(const QString &reply);
