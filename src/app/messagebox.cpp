#include "messagebox.h"

#include "apptitle.h"
#include "common/apperror.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>

#include <utility>

namespace {
MessageBox::Answerer &answerer()
{
    static MessageBox::Answerer a;
    return a;
}

bool &nextAnswer()
{
    static bool yes = false;
    return yes;
}

MessageBox::Unattended *&unattended()
{
    static MessageBox::Unattended *scope = nullptr;
    return scope;
}

bool &unattendedBoxOpen()
{
    static bool open = false;
    return open;
}

void showNow(QWidget *parent, const MessageBox::Shown &box)
{
    if (answerer()) {
        answerer()(box);
        return;
    }
    QMessageBox dialog(
        box.error ? QMessageBox::Critical : QMessageBox::NoIcon, box.caption, box.text, QMessageBox::Ok, parent);
    dialog.exec();
}
} // namespace

MessageBox::Unattended::Unattended(std::function<void(const QString &)> note)
    : m_note(std::move(note))
    , m_outer(std::exchange(unattended(), this))
{
}

MessageBox::Unattended::~Unattended()
{
    unattended() = m_outer;
}

namespace {
void show(QWidget *parent, const MessageBox::Shown &box, const QString &logged)
{
    MessageBox::Unattended *scope = unattended();
    if (!scope) {
        showNow(parent, box);
        return;
    }
    scope->note(logged);
    if (std::exchange(unattendedBoxOpen(), true))
        return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [parent = QPointer<QWidget>(parent), box]() {
            showNow(parent.data(), box);
            unattendedBoxOpen() = false;
        },
        Qt::QueuedConnection);
}
} // namespace

void MessageBox::Unattended::note(const QString &text) const
{
    if (m_note)
        m_note(text);
}

void MessageBox::inform(QWidget *parent, const QString &text, const QString &caption)
{
    show(parent, { caption, text, false }, text);
}

void MessageBox::reportError(QWidget *parent, const QString &message)
{
    show(parent, { applicationTitle(), withFullStop(message), true }, message);
}

bool MessageBox::ask(QWidget *parent, const QString &text, const QString &caption)
{
    const Shown box { caption, text, false, true };
    if (answerer()) {
        answerer()(box);
        return std::exchange(nextAnswer(), false);
    }
    QMessageBox dialog(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
    dialog.setDefaultButton(QMessageBox::No);
    return dialog.exec() == QMessageBox::Yes;
}

void MessageBox::setNextAnswer(bool yes)
{
    nextAnswer() = yes;
}

void MessageBox::setAnswerer(Answerer a)
{
    answerer() = std::move(a);
}
