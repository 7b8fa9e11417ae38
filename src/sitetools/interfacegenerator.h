#pragma once

#include <QString>
#include <QStringList>

// Interface files made from the domain list: "接口.txt" (the push's interface file), and for the operator
// "抓取接口.txt" and "生成接口.txt". Each file keeps its lines; the new ones are merged in, sorted and freed of
// duplicates.

QString grabInterfaceFileName();
QString generationInterfaceFileName();

// The name of a domain's push list file without ".txt": its first label, the host's text up to the first dot,
// space or control character, an "https://" in front left out. Throws AppError when the line has none.
QString firstLabel(const QString &domain);

struct DomainInterfaceLines {
    QString push; // "接口.txt": the default push endpoint
    QString mip; // "接口.txt": the MIP endpoint, written with a leading space
    QString grab; // "抓取接口.txt"
    QString generation; // "生成接口.txt"
};

DomainInterfaceLines interfaceLinesFor(const QString &domain, const QString &token, const QString &serviceHost);

struct GeneratedInterfaceFiles {
    int interfaces = 0; // lines of each file as written
    int generation = 0;
    int grab = 0;
};

// Reads the domain list (none when missing) and the three files of programDir, merges in the lines of every
// domain and writes "接口.txt", "生成接口.txt" and "抓取接口.txt" in that order. A missing or unreadable
// "接口.txt", a domain line without a first label or whose lines would name a list file outside programDir, and a
// file that cannot be written throw AppError; nothing is written before the lines of every domain are made. Each
// file is written back in the encoding it was read in (GB18030 stays GB18030).
GeneratedInterfaceFiles generateInterfaceFiles(
    const QString &programDir, const QString &token, const QString &serviceHost);
