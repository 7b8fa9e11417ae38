#pragma once

#include "common/apperror.h"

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

// The guard at every handler boundary: an error that escapes the handler ends it and is reported; the program
// goes on.
template<typename Handler>
void guarded(QWidget *parent, Handler &&handler) noexcept
{
    try {
        handler();
    } catch (const AppError &e) {
        MessageBox::reportError(parent, e.message());
    } catch (const std::exception &e) {
        MessageBox::reportError(parent, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        MessageBox::reportError(parent, QStringLiteral("Unknown error"));
    }
}
