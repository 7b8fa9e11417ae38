#pragma once

#include "app/messagebox.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class TForm1;

// A control of the window, found by its objectName as the window names it; the test fails on a missing one.
template<typename T>
T *control(const QObject *form, const char *name)
{
    T *found = form->findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}

// A window in a folder of its own: the program folder is a fresh temporary folder, every message box is answered
// at once and recorded, and the window is made after the test has laid its files.
class FormFixture {
public:
    FormFixture();
    ~FormFixture();

    QString dir() const { return m_dir.path() + QLatin1Char('/'); }
    QString path(const QString &name) const { return dir() + name; }
    void writeFile(const QString &name, const QByteArray &bytes) const;
    QByteArray readFile(const QString &name) const;

    // Makes the window (running its start-up), shown or not.
    TForm1 *create(bool show = false);
    TForm1 *form() const { return m_form.get(); }
    // Closes the window (the program ends); a later create() starts it again in the same folder.
    void closeForm();

    QList<MessageBox::Shown> boxes;
    QStringList logLines() const;
    QString lastLog() const;
    // The log messages with the timestamps cut off.
    QStringList logMessages() const;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<TForm1> m_form;
};
