#include "messagebox.h"

#include "apptitle.h"
#include "common/apperror.h"

#include <QMessageBox>

namespace
{
MessageBox::Answerer &answerer()
{
    static MessageBox::Answerer a;
    return a;
}

void show(QWidget *parent, const MessageBox::Shown &box)
{
    if (answerer()) {
        answerer()(box);
        return;
    }
    QMessageBox dialog(box.error ? QMessageBox::Critical : QMessageBox::NoIcon, box.caption, box.text,
                       QMessageBox::Ok, parent);
    dialog.exec();
}
} // namespace

void MessageBox::inform(QWidget *parent, const QString &text, const QString &caption)
{
    show(parent, {caption, text, false});
}

void MessageBox::reportError(QWidget *parent, const QString &message)
{
    show(parent, {applicationTitle(), withFullStop(message), true});
}

void MessageBox::setAnswerer(Answerer a)
{
    answerer() = std::move(a);
}
