#include "headlessrunner.h"

#include "common/abort.h"
#include "common/apperror.h"
#include "common/clock.h"
#include "common/listfile.h"
#include "common/privatefile.h"
#include "common/programdir.h"
#include "common/runlog.h"
#include "common/safepath.h"
#include "common/splitfields.h"
#include "lists/autorefresh.h"
#include "lists/sitemap.h"
#include "lists/sitemapfetch.h"
#include "push/historylocation.h"
#include "push/interfacetable.h"
#include "push/pushhistory.h"
#include "push/pushrecorder.h"
#include "push/pushrun.h"

#include <QFileInfo>

void applyTestTimerScale()
{
    bool ok = false;
    const double scale = qEnvironmentVariable(TestTimerScaleVariable).toDouble(&ok);
    if (ok && scale > 0 && scale <= 1)
        Clock::setTimerScale(scale);
}

namespace {
// How many URLs (plus one) the refresh generates for a rule line: the window's default count.
constexpr int RefreshCount = 100000;
} // namespace

HeadlessRunner::HeadlessRunner(const HeadlessOptions &options, Log output, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_log(std::move(output))
    , m_run(new PushRun(this))
    , m_abort(new Abort(this))
{
    m_run->setUnattended(true);
    m_run->setLoop(options.loop);
    m_run->setIntervalSeconds(options.intervalSeconds);
    m_run->setZeroIntervalFires(true);
    m_run->setBackOff(true);
    m_run->setInterfaceSelector([this](int slot) { select(slot); });
    connect(m_run, &PushRun::logged, this, &HeadlessRunner::log);
    connect(m_run, &PushRun::failed, this, [this](const QString &message) { log(QLatin1Char(' ') + message); });
    connect(m_run, &PushRun::walkCompleted, this, [this]() {
        if (m_options.once && !m_ending) {
            m_ending = true;
            m_walkDone = true;
            m_run->stopAfterRequest();
        }
    });
    // The history: what each reply got accepted, and with --skip-pushed what a switch leaves out.
    m_history = new PushHistory(historyLocation(options.history, ProgramDir()), this);
    connect(m_history, &PushHistory::notice, this, &HeadlessRunner::log);
    connect(m_history, &PushHistory::alert, this,
        [this](const QString &message) { Q_EMIT alert(formatLogLine(Clock::now(), message)); });
    m_recorder = std::make_unique<PushRecorder>(m_history, ProgramDir());
    m_recorder->setSkipAccepted(options.skipPushed);
    m_run->setRecorder(m_recorder.get());
    connect(m_run, &PushRun::stoppedAfterRequest, this, [this]() {
        // The store's last words come before the runner's: what could not be written, a file moved aside.
        m_history->finish();
        log(m_walkDone ? QStringLiteral(" 所有接口已推送一遍,程序退出!") : QStringLiteral(" 推送已停止,程序退出!"));
        Q_EMIT finished();
    });
}

HeadlessRunner::~HeadlessRunner() = default;

bool HeadlessRunner::givenUp() const
{
    return m_walkDone && m_run->givenUpCount() > 0;
}

void HeadlessRunner::log(const QString &message)
{
    m_log(formatLogLine(Clock::now(), message));
}

void HeadlessRunner::prepare()
{
    if (m_options.refresh)
        refreshLists();
    if (m_ending)
        return;
    loadInterfaceFile();
    if (const QString exposed = tokenFileExposedNotice(ProgramDir() + interfaceFileName()); !exposed.isEmpty())
        log(exposed);
    // The window's notice for the sample line, once: a line with "#" is no interface.
    if (!m_placeholders.isEmpty())
        log(QStringLiteral(" 请删除接口.txt,默认数据并添加您自己的数据!"));
    select(0);
}

void HeadlessRunner::start()
{
    m_started = true;
    m_run->start();
}

void HeadlessRunner::stop()
{
    if (m_ending)
        return;
    m_ending = true;
    m_abort->request();
    // Before the walk has started there is no run to stop: prepare() returns and the program ends.
    if (!m_started)
        return;
    if (m_run->requestInFlight())
        log(QStringLiteral(" 收到停止信号,等待本次提交完成..."));
    m_run->stopAfterRequest();
}

void HeadlessRunner::endBeforeStart()
{
    log(QStringLiteral(" 推送已停止,程序退出!"));
}

// The window's switch through its drop-down: the interface file is read again, a placeholder line is no
// interface, and a list that cannot be read is reported while the run goes on with what it has.
void HeadlessRunner::select(int slot)
{
    PushRun &run = *m_run;
    run.interfaces().setCurrentIndex(slot);
    try {
        // Back at the first interface, a new walk begins: its lists are rebuilt first.
        if (slot == 0 && m_options.refresh && !m_options.once && run.listSerial() > 0)
            refreshLists();
        loadInterfaceFile();
        if (m_placeholders.contains(slot) || slot > run.interfaces().lastIndex())
            return;
        log(QStringLiteral(" 当前选择的接口序号为:") + QString::number(slot));
        run.switchTo(slot);
        if (m_options.perRequest)
            run.setPerRequest(*m_options.perRequest);
    } catch (const AppError &e) {
        log(QLatin1Char(' ') + e.message());
    }
}

// Like the window, every switch sees the interface file as it now is; unchanged, it need not be read again.
void HeadlessRunner::loadInterfaceFile()
{
    const QFileInfo info(ProgramDir() + interfaceFileName());
    const FileStamp stamp { info.size(), info.lastModified() };
    if (m_interfaceStamp && *m_interfaceStamp == stamp)
        return;
    m_interfaceStamp.reset();
    QSet<int> placeholders;
    m_run->loadInterfaceFile([&placeholders](int k) { placeholders.insert(k); });
    m_placeholders = std::move(placeholders);
    m_interfaceStamp = stamp;
}

// Auto mode's refresh as far as it needs no browser: every rule line's list is generated afresh and every sitemap
// line's list read from the sitemap; a line with a page to grab needs the browser and is left as it is. A line whose
// list may not be written is logged and left out, as the window refuses it; so is one that cannot be written, and the
// refresh goes on with the next line. A stop gives the refresh up where it is.
void HeadlessRunner::refreshLists()
{
    const QStringList lines = readListFile(ProgramDir() + interfaceFileName());
    const auto logLine = [this](const QString &message) { log(message); };
    SitemapRefresher sitemaps(SitemapBudget(), m_abort);
    int generated = 0;
    for (qsizetype n = 0; n < lines.size() && !m_abort->isRequested(); ++n) {
        const QStringList fields = SplitFields(lines.at(n), QLatin1Char('|'));
        const RefreshLine kind = refreshLineKind(fields.size());
        if (kind == RefreshLine::Skip || kind == RefreshLine::Empty)
            continue;
        QString listPath;
        try {
            listPath = listFilePath(ProgramDir(), fields.at(1), interfaceLineName(int(n) + 1));
        } catch (const AppError &e) {
            log(u' ' + e.message());
            continue;
        }
        if (kind == RefreshLine::Generate) {
            try {
                writeListFile(listPath, generateRuleList(fields.at(2), RefreshCount));
                ++generated;
            } catch (const AppError &e) {
                log(QStringLiteral(" 推送文本写入失败,已跳过: ") + e.message());
            }
        } else if (!isSitemapAddress(fields.at(3))
            || sitemaps.refresh(fields.at(3), listPath, logLine, true) == SitemapRefresh::NotSitemap) {
            log(QStringLiteral(" 抓取地址需要浏览器,无界面模式不抓取,跳过: ") + fields.at(3));
        }
    }
    if (m_abort->isRequested())
        return;
    log(QStringLiteral(" 已按生成规则重新生成%1个推送文本!").arg(generated));
}
