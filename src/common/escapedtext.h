#pragma once

#include <QString>

// A text a service sent, made safe for one log line or one line of a file: every control character (C0, DEL, C1,
// and the Unicode line and paragraph separators) becomes a visible escape ("\r", "\n", "\t", else "\uXXXX"), so a
// service cannot start a line of its own. Other characters stay as they are.
QString escapeControls(QStringView text);
