#pragma once

#include "remoteconfig.h"
#include "remotesettings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The work of the configuration, update and news steps, without the window. Each function blocks and is meant for
// a worker thread; none of them throws.

// What one fetch of the chain may take: the largest body accepted and the time for the whole request.
struct FetchLimits {
    qint64 maxBodyBytes;
    int deadlineMs; // before the timer scale
};
inline constexpr FetchLimits ConfigLimits { 64 * 1024, 120000 };
inline constexpr FetchLimits ProgramLimits { 256 * 1024 * 1024, 600000 };
inline constexpr FetchLimits PictureLimits { 8 * 1024 * 1024, 120000 };
inline constexpr FetchLimits ChangeLogLimits { 1024 * 1024, 120000 };

// One GET of the chain: over HTTPS only (TLS 1.2 or newer, certificate verified), redirects not followed, a reply
// over its limits dropped.
struct RemoteFetch {
    bool failed = true;
    int status = -1; // the reply's status code, -1 when none came or nothing was sent
    QByteArray body; // what arrived with a success status; empty otherwise
    bool tooLarge = false; // the reply went over its size limit
};
RemoteFetch fetchRemote(const QString &address, const FetchLimits &limits);

// The configuration address of the settings, deciphered and cut at its first NUL; throws AppError when the stored
// text is no whole number of blocks.
QString configAddress(const RemoteSettings &settings);

struct ConfigFetch {
    enum class Outcome {
        Retry, // nothing arrived: try again later
        Read, // the configuration was read
        WriteFailed, // "Config.ini" could not be written: the chain stops
    };
    Outcome outcome = Outcome::Retry;
    std::optional<int> statusLine; // the status code to log when the fetch failed
    RemoteConfig config;
};
// Fetches the configuration, passes it through "Config.ini" in programDir and reads it.
ConfigFetch fetchRemoteConfig(const RemoteSettings &settings, const QString &programDir);

struct UpdateInstall {
    enum class Outcome {
        NotDownloaded, // empty reply: the running program stays
        Refused, // file name or signature refused: message says why, the running program stays
        NotSaved, // the program or the cleanup record could not be written
        Installed, // programPath holds the verified new program, "垃圾.ini" names the running one
    };
    Outcome outcome = Outcome::NotDownloaded;
    QString message; // RunLog message of a refusal
    QString programPath;
};
// Downloads the new program named by the configuration, verifies its signature, puts it in place with execute
// permission and records the running executable in "垃圾.ini".
UpdateInstall installUpdate(const RemoteConfig &config, const QString &programDir, const QString &runningProgramPath,
    const QByteArray &publicKey);

// Whether the cleanup after an update may delete path: a file (not a link) right in programDir that is neither the
// running program nor the interface file, a list it names or a data file of the program.
bool mayRemoveReplacedProgram(const QString &path, const QString &programDir, const QString &runningProgramPath);

// After an update: deletes the executable that "垃圾.ini" names when mayRemoveReplacedProgram allows it, and the
// record itself; failures are ignored.
void removeReplacedProgram(const QString &programDir, const QString &runningProgramPath);

// The change log, passed through "logs.txt" in programDir; nothing when the reply was empty.
std::optional<QStringList> fetchChangeLog(const QString &address, const QString &programDir);

QString cleanupRecordName();
