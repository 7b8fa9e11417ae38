#pragma once

#include <QString>
#include <QStringList>

class PresenceIndex;

// The host of an address as the grabber and the auto mode take it: the third field when the address is split at
// "/" (scheme, empty field, host, path...). An address without that field throws AppError, as reading a missing
// list item does.
QString hostOf(const QString &address);

// The links of a page that belong to the site of startAddress: those that contain its host anywhere. The host is
// taken only when the page has links, so a start address without a host fails only on a page that has some.
QStringList sameSiteLinks(const QStringList &links, const QString &startAddress);

// The links a page contributes, duplicates and anchor links dropped. From the second page on, links to text,
// CSV and Flash files are dropped too; the start page keeps them, so they are visited later.
enum class GrabPage { First, Later };
QStringList keptLinks(const QStringList &sameSite, GrabPage page);

// Appends each kept address that is not yet present in the list (as a substring of its joined text).
// index mirrors list and is kept up to date with it.
void appendAbsent(QStringList &list, PresenceIndex &index, const QStringList &kept);

// The grab page's status label: entries collected, a line feed and carriage return, the task index.
QString grabStatusText(qsizetype entries, int index);

// A page the walk may load: the walk only follows web addresses found on pages.
bool isWebAddress(const QString &address);
