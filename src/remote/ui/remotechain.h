#pragma once

#include "remote/remoteconfig.h"
#include "remote/remotesettings.h"

#include <QObject>

#include <functional>
#include <optional>

class RemoteHost;

// The remote configuration chain of the window: configuration, update check, news. Each step runs on a worker
// thread of its own; its effects on the window come back to the GUI thread and are dropped once the window is gone.
class RemoteChain final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RemoteChain)

public:
    // The host outlives the chain (the window is both host and parent).
    RemoteChain(RemoteHost *host, QObject *parent);
    ~RemoteChain() override;

    // FetchRemoteConfig, CheckForUpdate and LoadNews: each returns at once, its work goes on in the background.
    void fetchRemoteConfig();
    void checkForUpdate();
    void loadNews();

    const RemoteConfig &config() const { return m_config; }
    // A step is running or its effects are still on their way to the window.
    bool busy() const { return m_busy; }

    // Tests give the chain a local server's address and their own key; an empty optional restores the build's.
    // Takes effect for windows made afterwards.
    static void setSettingsForTesting(std::optional<RemoteSettings> settings);

private:
    using Effect = std::function<void(RemoteChain &chain, RemoteHost &host)>;
    using Post = std::function<void(Effect)>;

    // Runs work on a worker thread; work hands every window effect to post.
    void run(std::function<void(const Post &post)> work);
    void startSuccessor(const QString &programPath);

    RemoteHost *m_host;
    RemoteSettings m_settings;
    RemoteConfig m_config;
    bool m_busy = false;
    bool m_packageUpdatesLogged = false;
};
