#include "sitetools.h"

#include "common/programdir.h"
#include "sitetools/sitelist.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

SiteTools::SiteTools(QObject *parent)
    : QObject(parent)
{
}

SiteTools::~SiteTools() = default;

void SiteTools::startFetch(const QString &cookie)
{
    // Everything the worker needs is taken here, on the GUI thread; it reads no control and no setting.
    HttpRequest request = siteListRequest(cookie);
    QString path = ProgramDir() + domainListFileName();

    // The watcher is a child of this object: once the window is gone, its outcome has nowhere to go.
    auto *watcher = new QFutureWatcher<SiteListOutcome>(this);
    connect(watcher, &QFutureWatcher<SiteListOutcome>::finished, this, [this, watcher]() {
        const SiteListOutcome outcome = watcher->result();
        watcher->deleteLater();
        Q_EMIT fetchFinished(outcome);
    });
    watcher->setFuture(QtConcurrent::run(
        [request = std::move(request), path = std::move(path)]() { return fetchSiteList(request, path); }));
}
