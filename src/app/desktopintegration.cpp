#include "desktopintegration.h"

#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

namespace {
std::optional<bool> &trayForTesting()
{
    static std::optional<bool> available;
    return available;
}
} // namespace

DesktopIntegration::DesktopIntegration(QWidget *window, QSystemTrayIcon *tray, QMenu *menu, QWidget *tabs)
    : QObject(window)
    , m_window(window)
    , m_tray(tray)
{
    tabs->setContextMenuPolicy(Qt::ActionsContextMenu);
    tabs->addActions(menu->actions());
}

bool DesktopIntegration::trayAvailable()
{
    if (trayForTesting())
        return *trayForTesting();
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void DesktopIntegration::setTrayAvailableForTesting(std::optional<bool> available)
{
    trayForTesting() = available;
}

void DesktopIntegration::hideToTray()
{
    if (!trayAvailable())
        return;
    showBalloon();
    m_window->hide();
}

void DesktopIntegration::windowMinimised()
{
    if (!trayAvailable())
        return;
    QMetaObject::invokeMethod(
        m_window,
        [this]() {
            m_window->hide();
            m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
            showBalloon();
        },
        Qt::QueuedConnection);
}

void DesktopIntegration::hideWindow()
{
    if (trayAvailable())
        m_window->hide();
    else
        m_window->showMinimized();
}

void DesktopIntegration::showBalloon()
{
    m_tray->show();
    m_tray->showMessage(QString(), QStringLiteral("程序启动隐藏,右键可显示窗体!"), QSystemTrayIcon::Information);
}
