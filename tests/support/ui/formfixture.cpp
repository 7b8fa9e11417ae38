#include "formfixture.h"

#include "app/form1.h"
#include "common/programdir.h"
#include "common/runlog.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>

FormFixture::FormFixture()
{
    setProgramDirForTesting(m_dir.path());
    MessageBox::setAnswerer([this](const MessageBox::Shown &box) { boxes.append(box); });
}

FormFixture::~FormFixture()
{
    m_form.reset();
    MessageBox::setAnswerer({});
    setProgramDirForTesting(QString());
}

void FormFixture::writeFile(const QString &name, const QByteArray &bytes) const
{
    QFile file(path(name));
    // Made as the program makes its own files, readable by their owner only: an interface file that others may read
    // would add its own line to the log.
    QVERIFY2(file.open(QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner),
        qPrintable(file.errorString()));
    file.write(bytes);
}

QByteArray FormFixture::readFile(const QString &name) const
{
    QFile file(path(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

TForm1 *FormFixture::create(bool show)
{
    m_form = std::make_unique<TForm1>();
    if (show)
        m_form->show();
    return m_form.get();
}

void FormFixture::closeForm()
{
    m_form.reset();
}

QStringList FormFixture::logLines() const
{
    const QString text = control<QPlainTextEdit>(m_form.get(), "Memo1")->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

QString FormFixture::lastLog() const
{
    const QStringList lines = logMessages();
    return lines.isEmpty() ? QString() : lines.last();
}

QStringList FormFixture::logMessages() const
{
    // Every message begins with a space after the timestamp; the timestamp itself has one space (date, time).
    QStringList messages;
    for (const QString &line : logLines()) {
        // The date may hold spaces itself; the time ends the timestamp.
        static const QRegularExpression timestamp(QStringLiteral("^.*?\\d{1,2}:\\d{2}:\\d{2}"));
        const QRegularExpressionMatch m = timestamp.match(line);
        messages.append(m.hasMatch() ? line.mid(m.capturedLength()) : line);
    }
    return messages;
}
