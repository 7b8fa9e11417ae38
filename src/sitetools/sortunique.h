#pragma once

#include <QStringList>

// Sorts the lines ascending by a case-insensitive comparison in the user's locale collation and keeps one line of
// each group that compares equal: the first of the group in the list's order. A line that begins with a space
// sorts before one that begins with a letter.
void SortUnique(QStringList &lines);
