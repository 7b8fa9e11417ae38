#include "registryfile.h"

QString registryFileName()
{
    return QStringLiteral("注册表.reg");
}

QStringList registryFileLines(const QString &programName)
{
    const QString value = QLatin1Char('"') + programName + QStringLiteral("\"=dword:00002AF8");
    return {
        QStringLiteral("Windows Registry Editor Version 5.00"),
        QString(),
        QStringLiteral("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Internet "
                       "Explorer\\MAIN\\FeatureControl\\FEATURE_BROWSER_EMULATION]"),
        value,
        QString(),
        QStringLiteral("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Internet "
                       "Explorer\\MAIN\\FeatureControl\\FEATURE_BROWSER_EMULATION]"),
        value,
    };
}

QString registryFileMessage()
{
    return QStringLiteral("请确保本机ie已升级到ie11,如果不是IE11请升级IE11。\r\n"
                          "如果被杀软拦截，请暂时退出杀软再试！\r\n"
                          "设置IE11后，内置浏览器效率和性能会有明显提升!\r\n"
                          "\r\n"
                          "可能会弹出对话框，请一律点是！\r\n"
                          "每次程序升级后，都需要设置下IE11 !");
}
