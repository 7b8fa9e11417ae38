#pragma once

#include <QString>

#include <exception>

// An operation's failure, carrying the text that the error box shows. Thrown by core code and caught at the
// handler boundary of the window.
class AppError : public std::exception {
public:
    explicit AppError(QString message);

    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override;

private:
    QString m_message;
    QByteArray m_utf8;
};

// The error report's text: the message with a full stop added when its last character sorts after the full stop.
QString withFullStop(const QString &message);
