// Files holding push tokens, secrets or the history: created readable by their owner only, an existing file keeps
// its mode, and a token file others may read is named in the log.
#include "common/listfile.h"
#include "common/privatefile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace {
// Sets the process's file creation mask and returns the one before (nothing on Windows).
int setUmask(int mask)
{
#ifdef Q_OS_WIN
    Q_UNUSED(mask);
    return 0;
#else
    return int(umask(mode_t(mask)));
#endif
}

const QFileDevice::Permissions Others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
    | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
const QFileDevice::Permissions OwnerReadWrite = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
} // namespace

class TestPrivateFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void writeOwnerOnly_newFilePrivate_existingKeepsItsMode();
    void writeShared_newFileFollowsUmask();
    void createPrivateFile_newOnly();
    void tokenFileNotice_onlyForFilesOthersMayRead();
};

void TestPrivateFile::init()
{
#ifdef Q_OS_WIN
    QSKIP("file modes are POSIX's");
#endif
}

void TestPrivateFile::writeOwnerOnly_newFilePrivate_existingKeepsItsMode()
{
    QTemporaryDir dir;
    const QString fresh = dir.filePath(QStringLiteral("接口.txt"));
    writeListFile(
        fresh, { QStringLiteral("https://a/urls?site=a&token=T|a.txt") }, TextEncoding::Locale, FileAccess::OwnerOnly);
    QCOMPARE(QFile::permissions(fresh) & Others, QFileDevice::Permissions());
    QCOMPARE(readListFile(fresh).size(), 1);

    // The operator chose a mode for this one: a rewrite keeps it.
    const QString kept = dir.filePath(QStringLiteral("kept.txt"));
    writeListFile(kept, { QStringLiteral("x") });
    QVERIFY(QFile::setPermissions(kept, OwnerReadWrite | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    writeListFile(kept, { QStringLiteral("y") }, TextEncoding::Locale, FileAccess::OwnerOnly);
    QCOMPARE(QFile::permissions(kept) & Others, QFileDevice::ReadGroup | QFileDevice::ReadOther);
    QCOMPARE(readListFile(kept), QStringList { QStringLiteral("y") });
}

void TestPrivateFile::writeShared_newFileFollowsUmask()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.txt"));
    const int old = setUmask(022);
    writeListFile(path, { QStringLiteral("x") });
    setUmask(old);
    QCOMPARE(QFile::permissions(path) & Others, QFileDevice::ReadGroup | QFileDevice::ReadOther);
}

void TestPrivateFile::createPrivateFile_newOnly()
{
    QTemporaryDir dir;
    const int old = setUmask(022);
    const QString path = dir.filePath(QStringLiteral("推送记录设置.ini"));
    QVERIFY(createPrivateFile(path));
    QCOMPARE(QFile::permissions(path) & Others, QFileDevice::Permissions());
    QCOMPARE(QFileInfo(path).size(), 0);

    const QString existing = dir.filePath(QStringLiteral("existing.ini"));
    {
        QFile file(existing);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[a]\nb=1\n");
    }
    QVERIFY(QFile::setPermissions(existing, OwnerReadWrite | QFileDevice::ReadOther));
    QVERIFY(createPrivateFile(existing));
    setUmask(old);
    QCOMPARE(QFile::permissions(existing) & Others, QFileDevice::ReadOther);
    QCOMPARE(QFileInfo(existing).size(), 8);
}

void TestPrivateFile::tokenFileNotice_onlyForFilesOthersMayRead()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("接口.txt"));
    QVERIFY(tokenFileExposedNotice(path).isEmpty()); // no file
    writeListFile(path, { QStringLiteral("x") }, TextEncoding::Locale, FileAccess::OwnerOnly);
    QVERIFY(tokenFileExposedNotice(path).isEmpty());
    QVERIFY(QFile::setPermissions(path, OwnerReadWrite | QFileDevice::ReadGroup));
    const QString notice = tokenFileExposedNotice(path);
    QVERIFY2(notice.contains(QStringLiteral("接口.txt")) && notice.contains(QStringLiteral("chmod 600"))
            && notice.contains(QStringLiteral("其他用户")),
        qPrintable(notice));
}

QTEST_GUILESS_MAIN(TestPrivateFile)
#include "tst_privatefile.moc"
