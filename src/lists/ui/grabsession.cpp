#include "grabsession.h"

#include "common/apperror.h"
#include "common/clock.h"
#include "common/listfile.h"
#include "common/programdir.h"
#include "common/timerintervals.h"
#include "lists/grablinks.h"
#include "lists/savedlistname.h"
#include "lists/ui/grabhost.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTimer>

#include <optional>

namespace {

// The links of a loaded document; nothing when there is no document, and the automation error of a document
// without a link collection.
std::optional<QStringList> linksOf(const DocumentLinks &document)
{
    switch (document.kind) {
    case DocumentLinks::Kind::None:
        return std::nullopt;
    case DocumentLinks::Kind::NotHtml:
        throw AppError(QStringLiteral("Method 'links' not supported by automation object"));
    case DocumentLinks::Kind::Html:
        break;
    }
    return document.links;
}
} // namespace

GrabSession::GrabSession(GrabHost *host, QObject *parent)
    : QObject(parent)
    , m_host(host)
{
}

GrabSession::~GrabSession() = default;

void GrabSession::windowClosed()
{
    m_closing = true;
    Q_EMIT closing();
}

PresenceIndex &GrabSession::presence()
{
    // GrabList is the window's; when something else changed it, the index is built again.
    if (m_presence.size() != m_host->grabList().size())
        m_presence = PresenceIndex(m_host->grabList());
    return m_presence;
}

void GrabSession::step()
{
    if (m_waiter == Waiter::GrabStep)
        return; // a click while a step waits for its page
    if (m_waiter == Waiter::Refresh) {
        // The auto mode has the browser: the walk goes on once its page is in.
        m_host->grabStepTimer()->start(Clock::scaled(TimerInterval::GrabStepMs));
        return;
    }
    if (m_host->grabStopChecked()) {
        m_host->inform(QStringLiteral("停止抓取！"), QStringLiteral("抓取提示:"));
        return;
    }
    const qsizetype entries = m_host->grabList().size();
    if (entries <= 1)
        pageStep(GrabPage::First);
    else if (entries <= GrabIndex)
        m_host->inform(QStringLiteral("抓取完成！"), QStringLiteral("提示"));
    else
        pageStep(GrabPage::Later);
}

// One step of the walk: the first page replaces the list with its links; each later page adds the links not yet
// listed and moves the walk on.
void GrabSession::pageStep(GrabPage which)
{
    const bool first = which == GrabPage::First;
    const QString address = first ? m_host->grabStartAddress() : m_host->grabList().at(GrabIndex);
    QStringList links;
    // After the first page only web pages are loaded; an entry of another kind (file:, javascript:) counts as a
    // page without links.
    if (first || isWebAddress(address)) {
        const Visit page = visit(address, Waiter::GrabStep);
        if (page.timedOut)
            return pageNotLoaded(address);
        const std::optional<QStringList> read = linksOf(page.document);
        if (!read)
            return;
        links = *read;
    }
    const QStringList kept = keptLinks(sameSiteLinks(links, m_host->grabStartAddress()), which);
    if (first) {
        m_host->grabList() = kept;
        m_presence = PresenceIndex(kept);
    } else {
        appendAbsent(m_host->grabList(), presence(), kept);
    }
    showStatus();
    if (!first)
        ++GrabIndex;
    m_host->grabStepTimer()->start(Clock::scaled(TimerInterval::GrabStepMs));
}

void GrabSession::showStatus()
{
    m_host->setGrabStatus(grabStatusText(m_host->grabList().size(), GrabIndex));
}

void GrabSession::pageNotLoaded(const QString &address)
{
    m_host->log(QStringLiteral(" 网页%1秒内未加载完成,已停止: ").arg(PageWaitMs / 1000) + address);
}

QString GrabSession::save()
{
    const QString dir = ProgramDir();
    // A link counts as taken even when it leads nowhere: the list is not written through it.
    const QString name = savedListName(
        [&dir](const QString &n) { return QFileInfo::exists(dir + n) || QFileInfo(dir + n).isSymLink(); });
    writeListFile(dir + name, m_host->grabList());
    return name;
}

bool GrabSession::mayStartRefresh()
{
    if (m_refreshRunning)
        return false;
    if (m_waiter == Waiter::GrabStep) {
        m_refreshQueued = true;
        return false;
    }
    return true;
}

GrabSession::Visit GrabSession::visit(const QString &address, Waiter who)
{
    m_waiter = who;
    const auto done = qScopeGuard([this]() {
        m_waiter = Waiter::None;
        if (m_refreshQueued) {
            m_refreshQueued = false;
            Q_EMIT queuedRefreshDue();
        }
    });

    Visit result;
    m_host->setPageComplete(0);
    m_host->browser()->navigate(address);
    const QDeadlineTimer deadline(Clock::scaled(PageWaitMs));
    bool ending = false;
    while (m_host->pageComplete() == 0 && !m_closing && !ending && !deadline.hasExpired()) {
        QEventLoop loop;
        connect(m_host->browser(), &WebControl::documentComplete, &loop, &QEventLoop::quit);
        connect(this, &GrabSession::closing, &loop, &QEventLoop::quit);
        QTimer::singleShot(std::max<qint64>(deadline.remainingTime(), 0), &loop, &QEventLoop::quit);
        ending = loop.exec() < 0; // the program is ending
    }
    if (m_host->pageComplete() == 0) {
        m_host->browser()->stop();
        result.timedOut = !m_closing && !ending;
        return result;
    }
    result.document = m_host->browser()->readLinks(Clock::scaled(PageWaitMs));
    return result;
}
