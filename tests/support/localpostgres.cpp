#include "localpostgres.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QUrl>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {
const QString Bin = QStringLiteral("/usr/lib/postgresql/15/bin/");

// A value for postgresql.conf, quoted.
QString setting(const QString &value)
{
    QString escaped = value;
    escaped.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}
} // namespace

LocalPostgres::~LocalPostgres()
{
    stop();
}

bool LocalPostgres::available()
{
    return QFileInfo::exists(Bin + QStringLiteral("initdb")) && QFileInfo::exists(Bin + QStringLiteral("pg_ctl"));
}

QString LocalPostgres::copyForServer(const QString &source, const QString &name)
{
    const QString target = m_dir.filePath(name);
    if (!QFile::copy(source, target)
        || !QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return {};
    if (m_runAs) {
        const passwd *nobody = getpwnam("nobody");
        if (!nobody || chown(QFile::encodeName(target).constData(), nobody->pw_uid, nobody->pw_gid) != 0)
            return {};
    }
    return target;
}

bool LocalPostgres::start(const LocalPostgresSettings &settings)
{
    if (!m_dir.isValid())
        return false;
    m_password = settings.password;
    m_data = m_dir.filePath(QStringLiteral("data"));
    const QString pwfile = m_dir.filePath(QStringLiteral("pw"));
    {
        QFile file(pwfile);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(m_password.toUtf8() + '\n');
    }
    if (geteuid() == 0) {
        const passwd *nobody = getpwnam("nobody");
        if (!nobody)
            return false;
        for (const QString &path : { m_dir.path(), pwfile }) {
            if (chown(QFile::encodeName(path).constData(), nobody->pw_uid, nobody->pw_gid) != 0)
                return false;
        }
        m_runAs = true;
    }
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return false;
    m_port = probe.serverPort();
    probe.close();
    if (!run(Bin + QStringLiteral("initdb"),
            { QStringLiteral("-D"), m_data, QStringLiteral("-U"), QStringLiteral("morvello"),
                QStringLiteral("--pwfile=") + pwfile, QStringLiteral("--auth=scram-sha-256"), QStringLiteral("-E"),
                QStringLiteral("UTF8"), QStringLiteral("--no-locale") }))
        return false;

    QStringList options { QStringLiteral("-c listen_addresses=")
            + setting(settings.listenAddresses.join(QLatin1Char(','))),
        QStringLiteral("-c unix_socket_directories=''"), QStringLiteral("-p %1").arg(m_port) };
    if (!settings.certificate.isEmpty()) {
        const QString certificate = copyForServer(settings.certificate, QStringLiteral("server.pem"));
        const QString key = copyForServer(settings.key, QStringLiteral("server.key"));
        if (certificate.isEmpty() || key.isEmpty())
            return false;
        options << QStringLiteral("-c ssl=on") << QStringLiteral("-c ssl_cert_file=") + setting(certificate)
                << QStringLiteral("-c ssl_key_file=") + setting(key);
        if (!settings.authority.isEmpty()) {
            const QString authority = copyForServer(settings.authority, QStringLiteral("authority.pem"));
            if (authority.isEmpty())
                return false;
            options << QStringLiteral("-c ssl_ca_file=") + setting(authority);
        }
    }
    if (!settings.hbaLines.isEmpty()) {
        QFile hba(m_data + QStringLiteral("/pg_hba.conf"));
        if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        hba.write(settings.hbaLines.join(QLatin1Char('\n')).toUtf8() + '\n');
    }
    if (!run(Bin + QStringLiteral("pg_ctl"),
            { QStringLiteral("-D"), m_data, QStringLiteral("-w"), QStringLiteral("-l"),
                m_dir.filePath(QStringLiteral("log")), QStringLiteral("-o"), options.join(QLatin1Char(' ')),
                QStringLiteral("start") })) {
        QFile log(m_dir.filePath(QStringLiteral("log")));
        if (log.open(QIODevice::ReadOnly))
            m_output += QString::fromLocal8Bit(log.readAll());
        return false;
    }
    m_running = true;
    return true;
}

void LocalPostgres::stop()
{
    if (m_running)
        run(Bin + QStringLiteral("pg_ctl"),
            { QStringLiteral("-D"), m_data, QStringLiteral("-w"), QStringLiteral("-m"), QStringLiteral("immediate"),
                QStringLiteral("stop") });
    m_running = false;
}

QString LocalPostgres::url() const
{
    // One pass: a "%2F" of the password is no place marker.
    return QStringLiteral("postgresql://morvello:%1@127.0.0.1:%2/postgres")
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(m_password)), QString::number(m_port));
}

bool LocalPostgres::run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(m_dir.path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (m_runAs)
        process.start(QStringLiteral("runuser"),
            QStringList { QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--"), program } + arguments);
    else
        process.start(program, arguments);
    const bool ok
        = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    m_output += QString::fromLocal8Bit(process.readAll());
    return ok;
}
