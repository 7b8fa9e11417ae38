#pragma once

#include <QObject>

#include <optional>

class QMenu;
class QSystemTrayIcon;
class QWidget;

// The window's place on the desktop: it hides into the system tray where the desktop has one. Where it has none
// (a desktop without a tray area, a bare X server), nothing could bring a hidden window back, so the window stays
// a window of its own: it is not hidden, minimising leaves it minimised, and the tray menu's items are also on the
// page tabs' context menu.
class DesktopIntegration final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopIntegration)

public:
    DesktopIntegration(QWidget *window, QSystemTrayIcon *tray, QMenu *menu, QWidget *tabs);

    static bool trayAvailable();
    // Tests say whether there is a tray; no value asks the desktop again.
    static void setTrayAvailableForTesting(std::optional<bool> available);

    // Hides the window into the tray and shows the balloon.
    void hideToTray();
    // The window was minimised: into the tray, with the balloon.
    void windowMinimised();
    // The menu's hide item.
    void hideWindow();

private:
    void showBalloon();

    QWidget *m_window;
    QSystemTrayIcon *m_tray;
};
