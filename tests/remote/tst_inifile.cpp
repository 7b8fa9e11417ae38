#include "remote/inifile.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

class tst_IniFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readValue_profileRules_data();
    void readValue_profileRules();
    void readString_encodings_data();
    void readString_encodings();
    void readString_missingFile_isEmpty();
    void writeString_newFile_oneSectionOneKey();
    void writeString_existingFile_replacesOrAdds();
    void writeString_utf16File_staysUtf16();

private:
    QTemporaryDir m_dir;
};

void tst_IniFile::readValue_profileRules_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    const QString head = QStringLiteral("[配置]\r\n");
    QTest::newRow("plain") << head + QStringLiteral("更新版本号=27\r\n") << QStringLiteral("更新版本号")
                           << QStringLiteral("27");
    QTest::newRow("missing key") << head + QStringLiteral("a=1\r\n") << QStringLiteral("b") << QString();
    QTest::newRow("spaces dropped") << head + QStringLiteral("  a  =  x y \t\r\n") << QStringLiteral("a")
                                    << QStringLiteral("x y");
    QTest::newRow("double quotes dropped")
        << head + QStringLiteral("a=\" x \"") << QStringLiteral("a") << QStringLiteral(" x ");
    QTest::newRow("single quotes dropped")
        << head + QStringLiteral("a='x'") << QStringLiteral("a") << QStringLiteral("x");
    QTest::newRow("unmatched quotes kept")
        << head + QStringLiteral("a=\"x'") << QStringLiteral("a") << QStringLiteral("\"x'");
    QTest::newRow("lone quote kept") << head + QStringLiteral("a=\"") << QStringLiteral("a") << QStringLiteral("\"");
    QTest::newRow("second = belongs to value")
        << head + QStringLiteral("a=b=c") << QStringLiteral("a") << QStringLiteral("b=c");
    QTest::newRow("key case ignored") << QStringLiteral("[Sec]\nKey=1\n") << QStringLiteral("kEY")
                                      << QStringLiteral("1");
    QTest::newRow("other section") << QStringLiteral("[其他]\na=1\n[配置]\nb=2\n") << QStringLiteral("a") << QString();
    QTest::newRow("first of two keys") << head + QStringLiteral("a=1\na=2\n") << QStringLiteral("a")
                                       << QStringLiteral("1");
    QTest::newRow("only the first section")
        << head + QStringLiteral("a=1\n[配置]\nb=2\n") << QStringLiteral("b") << QString();
    QTest::newRow("cr line ends") << head + QStringLiteral("a=1\rb=2\r") << QStringLiteral("b") << QStringLiteral("2");
    QTest::newRow("indented section") << QStringLiteral("  [ 配置 ]\na=1") << QStringLiteral("a")
                                      << QStringLiteral("1");
    QTest::newRow("cut at 2047") << head + QStringLiteral("a=") + QString(3000, u'v') << QStringLiteral("a")
                                 << QString(2047, u'v');
}

void tst_IniFile::readValue_profileRules()
{
    QFETCH(QString, text);
    QFETCH(QString, key);
    QFETCH(QString, value);
    const QString section = text.startsWith(QLatin1String("[Sec]")) ? QStringLiteral("sec") : QStringLiteral("配置");
    QCOMPARE(IniFile::readValue(text, section, key), value);
}

void tst_IniFile::readString_encodings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QString text = QStringLiteral("[配置]\r\n程序文件名=新程序\r\n");
    QStringEncoder le(QStringConverter::Utf16LE);
    QStringEncoder be(QStringConverter::Utf16BE);
    QTest::newRow("locale") << text.toLocal8Bit();
    QTest::newRow("utf-16le with mark") << QByteArray("\xFF\xFE") + QByteArray(le.encode(text));
    QTest::newRow("utf-16be with mark") << QByteArray("\xFE\xFF") + QByteArray(be.encode(text));
}

void tst_IniFile::readString_encodings()
{
    QFETCH(QByteArray, bytes);
    const QString path = m_dir.filePath(QStringLiteral("enc.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    QCOMPARE(IniFile::readString(path, QStringLiteral("配置"), QStringLiteral("程序文件名")), QStringLiteral("新程序"));
}

void tst_IniFile::readString_missingFile_isEmpty()
{
    QCOMPARE(IniFile::readString(
                 m_dir.filePath(QStringLiteral("none.ini")), QStringLiteral("配置"), QStringLiteral("垃圾路径")),
        QString());
}

void tst_IniFile::writeString_newFile_oneSectionOneKey()
{
    const QString path = m_dir.filePath(QStringLiteral("new.ini"));
    IniFile::writeString(path, QStringLiteral("配置"), QStringLiteral("垃圾路径"), QStringLiteral("/opt/旧/morvello"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QStringLiteral("[配置]\r\n垃圾路径=/opt/旧/morvello\r\n").toLocal8Bit());
    QCOMPARE(IniFile::readString(path, QStringLiteral("配置"), QStringLiteral("垃圾路径")),
        QStringLiteral("/opt/旧/morvello"));
}

void tst_IniFile::writeString_existingFile_replacesOrAdds()
{
    const QString text = QStringLiteral("; note\r\n[配置]\r\n垃圾路径=/old\r\nother=1\r\n\r\n[更多]\r\nx=2\r\n");
    QCOMPARE(IniFile::writeValue(text, QStringLiteral("配置"), QStringLiteral("垃圾路径"), QStringLiteral("/new")),
        QStringLiteral("; note\r\n[配置]\r\n垃圾路径=/new\r\nother=1\r\n\r\n[更多]\r\nx=2\r\n"));
    QCOMPARE(IniFile::writeValue(text, QStringLiteral("配置"), QStringLiteral("k"), QStringLiteral("v")),
        QStringLiteral("; note\r\n[配置]\r\n垃圾路径=/old\r\nother=1\r\nk=v\r\n\r\n[更多]\r\nx=2\r\n"));
    QCOMPARE(IniFile::writeValue(text, QStringLiteral("新"), QStringLiteral("k"), QStringLiteral("v")),
        text + QStringLiteral("[新]\r\nk=v\r\n"));
}

void tst_IniFile::writeString_utf16File_staysUtf16()
{
    const QString path = m_dir.filePath(QStringLiteral("utf16.ini"));
    QStringEncoder le(QStringConverter::Utf16LE);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("\xFF\xFE") + QByteArray(le.encode(QStringLiteral("[配置]\r\na=1\r\n"))));
    file.close();
    IniFile::writeString(path, QStringLiteral("配置"), QStringLiteral("a"), QStringLiteral("二"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("\xFF\xFE") + QByteArray(le.encode(QStringLiteral("[配置]\r\na=二\r\n"))));
}

QTEST_GUILESS_MAIN(tst_IniFile)
#include "tst_inifile.moc"
