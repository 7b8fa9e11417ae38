#include "sitetools.h"

#include "app/form1.h"
#include "app/guarded.h"
#include "app/messagebox.h"
#include "common/programdir.h"
#include "sitetools/sitelist.h"
#include "sitetools/sitelistfetch.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

SiteTools::SiteTools(TForm1 *form)
    : QObject(form)
    , m_form(form)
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
        fetchFinished(outcome);
    });
    watcher->setFuture(QtConcurrent::run(
        [request = std::move(request), path = std::move(path)]() { return fetchSiteList(request, path); }));
}

void SiteTools::fetchFinished(const SiteListOutcome &outcome)
{
    TForm1 *form = m_form.data();
    if (!form)
        return;
    guarded(form, [&]() {
        if (!outcome.written) {
            form->batchLog(QStringLiteral("  获取子域失败：") + outcome.failure);
            return;
        }
        form->batchLog(QStringLiteral("  已获取") + QString::number(outcome.count) + QStringLiteral(" 条"));
        MessageBox::inform(form, QStringLiteral("子域名获取成功，域名列表.txt 已存在程序目录！请手动整理域名列表!"),
            QStringLiteral("获取子域名提示:"));
    });
}
