#include "messagebox.h"

#include "apptitle.h"
#include "common/apperror.h"

#include <QMessageBox>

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

void show(QWidget *parent, const MessageBox::Shown &box)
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

void MessageBox::inform(QWidget *parent, const QString &text, const QString &caption)
{
    show(parent, { caption, text, false });
}

void MessageBox::reportError(QWidget *parent, const QString &message)
{
    show(parent, { applicationTitle(), withFullStop(message), true });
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
