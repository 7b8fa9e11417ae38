#pragma once

#include <QString>

// The remote configuration: the values of section "配置" of the configuration file.
struct RemoteConfig {
    QString programFileName; // 程序文件名
    QString version; // 更新版本号
    QString programAddress; // 程序更新地址
    QString pictureAddress; // 图片地址0
    QString changeLogAddress; // 更新日志
    QString programSignature; // 程序签名: Ed25519 signature of the new program, Base64
};

QString configSection();

// Reads the configuration's keys from a profile file.
RemoteConfig readRemoteConfig(const QString &iniPath);

// What the configuration's version says about this program: no number, a newer program, or up to date.
enum class VersionVerdict { NotANumber, Newer, UpToDate };
VersionVerdict compareVersion(const QString &version);

// The server names the new program's file: only a plain file name in the program folder is accepted, never a
// path, "..", an empty name or the name of the running executable, also not in another case or with trailing spaces.
bool isPlainProgramFileName(const QString &name, const QString &runningProgramPath);

// Whether saving the new program as name in programDir would replace a file of the operator: the interface file, a
// list it names, a data file of the program, or any other file there that is not a program. Names are compared as a
// file system that ignores case and trailing spaces would.
bool namesOperatorFile(const QString &name, const QString &programDir);
// The same without the last part: the interface file, a list it names or a data file of the program.
bool namesDataFile(const QString &name, const QString &programDir);
