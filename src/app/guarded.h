#pragma once

#include "app/messagebox.h"
#include "common/apperror.h"

#include <QString>

#include <exception>

class QWidget;

// The guard at every handler boundary: an error that escapes the handler ends it and is reported in the standard
// error box; the program goes on.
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
