#pragma once

#include <QString>

#include <functional>

class QWidget;

// Every message box of the program goes through here, so a test can answer it in advance.
namespace MessageBox
{
struct Shown
{
    QString caption;
    QString text;
    bool error = false;
};

// The system's own box: OK only, no icon, the caption as given. Returns when the operator closes it.
void inform(QWidget *parent, const QString &text, const QString &caption);

// The standard error report: the error icon, the application title as caption, the message with its full stop.
void reportError(QWidget *parent, const QString &message);

// With an answerer set, no box is shown: the answerer gets it instead and its return closes the box.
using Answerer = std::function<void(const Shown &)>;
void setAnswerer(Answerer answerer);
} // namespace MessageBox
