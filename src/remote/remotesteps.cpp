#include "remotesteps.h"

#include "common/apperror.h"
#include "common/clock.h"
#include "common/httpclient.h"
#include "common/listfile.h"
#include "common/texttoint.h"
#include "inifile.h"
#include "stringcipher.h"
#include "updatesignature.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QUrl>

Q_LOGGING_CATEGORY(lcRemote, "morvello.remote", QtWarningMsg)

namespace {
const QString &replacedProgramKey()
{
    static const QString key = QStringLiteral("垃圾路径");
    return key;
}

bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}
} // namespace

QString cleanupRecordName()
{
    return QStringLiteral("垃圾.ini");
}

RemoteFetch fetchRemote(const QString &address, const FetchLimits &limits)
{
    RemoteFetch fetch;
    // Everything the chain fetches is trusted only as far as its server is authenticated.
    if (QUrl(address, QUrl::TolerantMode).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
        qCDebug(lcRemote) << "not fetched, not an https address:" << address;
        return fetch;
    }
    HttpRequest request;
    request.url = address;
    request.followRedirects = false;
    request.maxBodyBytes = limits.maxBodyBytes;
    request.deadlineMs = Clock::scaled(limits.deadlineMs);
    // Bodies as sent, not compressed: the program is checked byte for byte, and a compressed body of a few
    // megabytes comes out of the client cut short.
    request.headers.append({ QByteArrayLiteral("Accept-Encoding"), QByteArrayLiteral("identity") });
    const HttpResult result = HttpClient::fetch(request);
    fetch.status = result.status;
    fetch.failed = !result.error.isEmpty() || !isSuccess(result.status);
    fetch.tooLarge = result.tooLarge;
    // An error page is no reply to the request: only a success status brings a body.
    if (isSuccess(result.status))
        fetch.body = result.body;
    if (fetch.failed)
        qCDebug(lcRemote) << "fetch failed:" << result.status << result.error << result.certificateError;
    return fetch;
}

QString configAddress(const RemoteSettings &settings)
{
    QString address = DecipherText(settings.encipheredAddress, settings.addressKey, KeySize::Bits128);
    const qsizetype nul = address.indexOf(QChar(u'\0'));
    if (nul >= 0)
        address.truncate(nul);
    return address;
}

ConfigFetch fetchRemoteConfig(const RemoteSettings &settings, const QString &programDir)
{
    ConfigFetch result;
    RemoteFetch fetch;
    try {
        fetch = fetchRemote(configAddress(settings), ConfigLimits);
    } catch (const AppError &e) {
        qCDebug(lcRemote) << "configuration address:" << e.message();
    }
    if (fetch.failed)
        result.statusLine = fetch.status;
    if (fetch.body.isEmpty())
        return result;
    const QString transfer = programDir + QStringLiteral("Config.ini");
    try {
        writeFileBytes(transfer, fetch.body);
    } catch (const AppError &e) {
        qCDebug(lcRemote) << e.message();
        result.outcome = ConfigFetch::Outcome::WriteFailed;
        return result;
    }
    result.config = readRemoteConfig(transfer);
    QFile::remove(transfer);
    result.outcome = ConfigFetch::Outcome::Read;
    return result;
}

UpdateInstall installUpdate(const RemoteConfig &config, const QString &programDir, const QString &runningProgramPath,
    const QByteArray &publicKey)
{
    UpdateInstall result;
    if (!isPlainProgramFileName(config.programFileName, runningProgramPath)
        || namesOperatorFile(config.programFileName, programDir)) {
        result.outcome = UpdateInstall::Outcome::Refused;
        result.message = QStringLiteral(" 新版本的程序文件名无效,已停止更新!");
        return result;
    }
    const RemoteFetch fetch = fetchRemote(config.programAddress, ProgramLimits);
    if (fetch.tooLarge) {
        result.outcome = UpdateInstall::Outcome::Refused;
        result.message = QStringLiteral(" 新版本程序超过大小上限,已停止更新!");
        return result;
    }
    if (fetch.body.isEmpty())
        return result;
    // The signature vouches for these bytes under this version and this name only.
    const QByteArray statement
        = updateStatement(tryTextToInt(config.version).value_or(0), config.programFileName, fetch.body);
    switch (verifyUpdateSignature(statement, config.programSignature.toLatin1(), publicKey)) {
    case SignatureCheck::Verified:
        break;
    case SignatureCheck::Missing:
        result.outcome = UpdateInstall::Outcome::Refused;
        result.message = QStringLiteral(" 新版本程序没有签名,已停止更新!");
        return result;
    case SignatureCheck::Invalid:
        result.outcome = UpdateInstall::Outcome::Refused;
        result.message = QStringLiteral(" 新版本程序签名校验失败,已停止更新!");
        return result;
    case SignatureCheck::NoKey:
        result.outcome = UpdateInstall::Outcome::Refused;
        result.message = QStringLiteral(" 本程序没有更新公钥,无法校验新版本程序,已停止更新!");
        return result;
    }
    const QString target = programDir + config.programFileName;
    try {
        // Written beside the target and renamed over it, so only verified bytes ever carry the program's name.
        writeFileBytes(target, fetch.body);
        QFile::setPermissions(target,
            QFile::permissions(target) | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther | QFile::ReadOwner);
        IniFile::writeString(
            programDir + cleanupRecordName(), configSection(), replacedProgramKey(), runningProgramPath);
    } catch (const AppError &e) {
        qCDebug(lcRemote) << e.message();
        result.outcome = UpdateInstall::Outcome::NotSaved;
        return result;
    }
    result.outcome = UpdateInstall::Outcome::Installed;
    result.programPath = target;
    return result;
}

bool mayRemoveReplacedProgram(const QString &path, const QString &programDir, const QString &runningProgramPath)
{
    const QFileInfo file(path);
    if (path.isEmpty() || !file.isAbsolute() || file.isSymLink() || !file.isFile())
        return false;
    const QString folder = QFileInfo(programDir).canonicalFilePath();
    if (folder.isEmpty() || QFileInfo(file.absolutePath()).canonicalFilePath() != folder)
        return false;
    if (file.canonicalFilePath() == QFileInfo(runningProgramPath).canonicalFilePath())
        return false;
    return isPlainProgramFileName(file.fileName(), runningProgramPath) && !namesDataFile(file.fileName(), programDir);
}

void removeReplacedProgram(const QString &programDir, const QString &runningProgramPath)
{
    const QString record = programDir + cleanupRecordName();
    const QString replaced = IniFile::readString(record, configSection(), replacedProgramKey());
    if (mayRemoveReplacedProgram(replaced, programDir, runningProgramPath))
        QFile::remove(replaced);
    else if (!replaced.isEmpty())
        qCDebug(lcRemote) << "cleanup record names no replaced program of this folder, not deleted:" << replaced;
    QFile::remove(record);
}

std::optional<QStringList> fetchChangeLog(const QString &address, const QString &programDir)
{
    const RemoteFetch fetch = fetchRemote(address, ChangeLogLimits);
    if (fetch.body.isEmpty())
        return std::nullopt;
    const QString transfer = programDir + QStringLiteral("logs.txt");
    try {
        writeFileBytes(transfer, fetch.body);
        QStringList lines = readListFile(transfer);
        QFile::remove(transfer);
        return lines;
    } catch (const AppError &e) {
        qCDebug(lcRemote) << e.message();
        QFile::remove(transfer);
        return std::nullopt;
    }
}
