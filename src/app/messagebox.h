#pragma once

#include <QString>

#include <functional>

class QWidget;

// Every message box of the program goes through here, so a test can answer it in advance.
namespace MessageBox {
struct Shown {
    QString caption;
    QString text;
    bool error = false;
    bool question = false; // a Yes/No box
};

// The system's own box: OK only, no icon, the caption as given. Returns when the operator closes it.
void inform(QWidget *parent, const QString &text, const QString &caption);

// The standard error report: the error icon, the application title as caption, the message with its full stop.
void reportError(QWidget *parent, const QString &message);

// A question with Yes and No, No the default; true for Yes.
bool ask(QWidget *parent, const QString &text, const QString &caption);

// With an answerer set, no box is shown: the answerer gets it instead and its return closes the box. A question
// is then answered with what setNextAnswer gave (Yes once), else No.
using Answerer = std::function<void(const Shown &)>;
void setAnswerer(Answerer answerer);
void setNextAnswer(bool yes);

// While one lives, inform and reportError wait for nobody: the text goes to note (the run log) and the box opens
// once the event loop is back, unless one opened this way is still open (at most one at a time). For what runs while
// nobody watches, so that no box holds it. Questions still wait for their answer.
class Unattended {
public:
    explicit Unattended(std::function<void(const QString &text)> note);
    ~Unattended();
    Unattended(const Unattended &) = delete;
    Unattended &operator=(const Unattended &) = delete;
    void note(const QString &text) const;

private:
    std::function<void(const QString &)> m_note;
    Unattended *m_outer;
};
} // namespace MessageBox
