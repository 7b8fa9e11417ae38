#pragma once

#include "push/historydatabase.h"

#include <QByteArray>
#include <QList>

// The history as CSV for a spreadsheet: UTF-8 with a byte-order mark, a header row, CR LF line ends, fields
// quoted where they hold a comma, a quote or a line end. A text cell (site, URL, message) that a spreadsheet would
// take for a formula (it starts with "=", "+", "-", "@", a tab or a carriage return) gets a single quote before it.
QByteArray sitesCsv(const QList<SiteSummary> &sites);
QByteArray acceptedUrlsCsv(const QList<AcceptedUrl> &urls);
