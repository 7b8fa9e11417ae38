#include "pushrun.h"

#include "common/apperror.h"
#include "common/clock.h"
#include "common/httpclient.h"
#include "common/listfile.h"
#include "common/programdir.h"
#include "common/texttoint.h"
#include "push/historysite.h"
#include "push/indexnow.h"
#include "push/pushengine.h"
#include "push/pushrecorder.h"

#include <QSet>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <limits>

namespace {
QTimer *makeTimer(QObject *parent, const char *name, int ms, bool singleShot)
{
    auto *timer = new QTimer(parent);
    timer->setObjectName(QLatin1String(name));
    timer->setSingleShot(singleShot);
    timer->setInterval(ms);
    return timer;
}

// Timer rules the chain relies on: an unchanged interval keeps the wait going, a new one on an armed timer starts
// the wait afresh, and a timer with interval 0 never fires.
void setTimerInterval(QTimer *timer, int ms)
{
    if (timer->interval() == ms)
        return;
    if (ms <= 0) {
        timer->stop();
        timer->setInterval(0);
        return;
    }
    timer->setInterval(ms);
}

const QString StopMessage = QStringLiteral(" 您已经停止推送,想要恢复请取消停止推送!");
const QString FailedMessage = QStringLiteral(" 本次提交失败或错误!");
} // namespace

PushRun::PushRun(QObject *parent)
    : QObject(parent)
    , m_resumeDate(Clock::today())
{
    // click and deng are one-shot; quanjuguaji ticks for as long as the program runs once enabled.
    m_click = makeTimer(this, "click", Clock::scaled(PushTiming::SendWaitMs), true);
    m_deng = makeTimer(this, "deng", Clock::scaled(PushTiming::PauseMs), true);
    m_dayCheck = makeTimer(this, "quanjuguaji", Clock::scaled(PushTiming::DayCheckMs), false);
    connect(m_click, &QTimer::timeout, this, [this]() { reportFailure([this]() { onSendTimer(); }); });
    connect(m_deng, &QTimer::timeout, this, [this]() { reportFailure([this]() { onPauseTimer(); }); });
    connect(m_dayCheck, &QTimer::timeout, this, [this]() { reportFailure([this]() { onDayTimer(); }); });
    m_tooManyWait = makeTimer(this, "indexNowWait", 0, true);
    connect(m_tooManyWait, &QTimer::timeout, this, [this]() { reportFailure([this]() { start(); }); });
    // The least time between two requests to one endpoint, whatever the interval or the clock's scale says.
    m_floor = makeTimer(this, "requestFloor", 0, true);
    m_floor->setTimerType(Qt::PreciseTimer);
    connect(m_floor, &QTimer::timeout, this, [this]() { reportFailure([this]() { post(); }); });
}

PushRun::~PushRun() = default;

template<typename Step>
void PushRun::reportFailure(Step &&step) noexcept
{
    try {
        step();
    } catch (const AppError &e) {
        Q_EMIT failed(e.message());
        afterFailure();
    } catch (const std::exception &e) {
        Q_EMIT failed(QString::fromLocal8Bit(e.what()));
        afterFailure();
    }
}

// Unattended, nobody answers a failure: it counts against the batch like a failed request, and the walk goes on.
void PushRun::afterFailure() noexcept
{
    if (!m_unattended || m_stopping || m_click->isActive() || m_deng->isActive() || m_tooManyWait->isActive()
        || m_floor->isActive())
        return;
    try {
        retryLater(true);
    } catch (const std::exception &) {
        // Only the interval the operator typed can fail here: the pause keeps its last interval.
        arm(m_deng);
    }
}

void PushRun::loadInterfaceFile(const std::function<void(int)> &onPlaceholder, const std::function<void(int)> &onItem,
    const std::function<void(int, const QString &)> &onRefused)
{
    const QStringList lines = readListFile(ProgramDir() + interfaceFileName());
    m_interfaces.load(
        lines,
        [&onPlaceholder](int slot) {
            if (onPlaceholder)
                onPlaceholder(slot);
        },
        [&onItem](int slot) {
            if (onItem)
                onItem(slot);
        },
        [this, &onRefused](int slot, const QString &why) {
            if (onRefused)
                onRefused(slot, why);
            else
                Q_EMIT failed(why);
        });
}

void PushRun::switchTo(int slot)
{
    const InterfaceEntry entry = m_interfaces.entry(slot);
    QStringList list = readListFile(pushListPath(ProgramDir(), entry));
    // The list's site for an IndexNow engine: the history and the key-file check both go by its first URL.
    const auto first = std::find_if(list.cbegin(), list.cend(), [](const QString &url) { return !url.isEmpty(); });
    const QString firstUrl = first != list.cend() ? *first : QString();
    const quint64 serial = m_listSerial;
    const std::optional<int> skipped
        = m_recorder ? m_recorder->leaveOutAccepted(historySiteOf(entry.apiUrl, firstUrl), list) : std::nullopt;
    // Events ran while the history answered: a switch made meanwhile is the one that stands.
    if (m_listSerial != serial)
        return;
    m_list = std::move(list);
    setLastIndex(int(m_list.size()) - 1);
    setProgressText(QStringLiteral("0"));
    ++m_listSerial;
    m_listDone = false;
    m_failures = 0;
    for (const EndpointKind &kind : recognizeEndpoint(entry.apiUrl)) {
        setPerRequestText(kind.perRequest);
        Q_EMIT logged(kind.message);
    }
    m_endpoint = entry.apiUrl;
    if (skipped)
        Q_EMIT logged(skippedMessage(*skipped));
    if (isIndexNowEndpoint(m_endpoint)) {
        // The most common reason an engine refuses a site's submissions: a key file that is missing or different.
        checkIndexNowKeyFile(parseIndexNowEndpoint(m_endpoint), firstUrl, this,
            [this](const QString &message) { Q_EMIT logged(message); });
    }
}

void PushRun::setInterfaceSelector(std::function<void(int)> select)
{
    m_selector = std::move(select);
}

void PushRun::setList(const QStringList &list, const QString &endpoint)
{
    m_list = list;
    m_endpoint = endpoint;
    setLastIndex(int(m_list.size()) - 1);
    setProgressText(QStringLiteral("0"));
    ++m_listSerial;
    m_listDone = false;
    m_failures = 0;
}

void PushRun::selectInterface(int slot)
{
    if (m_selector) {
        m_selector(slot);
        return;
    }
    m_interfaces.setCurrentIndex(slot);
    reportFailure([this, slot]() {
        QSet<int> placeholders;
        loadInterfaceFile([&placeholders](int k) { placeholders.insert(k); }, {},
            [this, &placeholders](int k, const QString &why) {
                placeholders.insert(k);
                Q_EMIT failed(why);
            });
        // A placeholder line is no interface: the switch does not run, as with a drop-down that has no such item.
        if (placeholders.contains(slot) || slot > m_interfaces.lastIndex())
            return;
        Q_EMIT logged(QStringLiteral(" 当前选择的接口序号为:") + QString::number(slot));
        switchTo(slot);
    });
}

void PushRun::setLastIndex(int last)
{
    const QString text = QString::number(last);
    if (text == m_lastText)
        return;
    m_lastText = text;
    Q_EMIT lastIndexChanged(text);
}

void PushRun::setProgressText(const QString &text)
{
    if (text == m_progressText)
        return;
    m_progressText = text;
    Q_EMIT progressChanged(text);
}

void PushRun::setAcceptedText(const QString &text)
{
    if (text == m_acceptedText)
        return;
    m_acceptedText = text;
    Q_EMIT acceptedChanged(text);
}

void PushRun::setPerRequestText(const QString &text)
{
    if (text == m_perRequestText)
        return;
    m_perRequestText = text;
    Q_EMIT perRequestChanged(text);
}

void PushRun::setIntervalText(const QString &text)
{
    m_intervalText = text;
}

void PushRun::stopBoxClicked()
{
    m_resumeDate = Clock::today();
}

int PushRun::intervalOf(const QString &intervalText)
{
    const qint64 seconds = TextToInt(intervalText);
    if (seconds < 0)
        throw AppError(QStringLiteral("间隔时间不能为负数: ") + intervalText);
    const qint64 ms = seconds * 1000;
    if (ms > std::numeric_limits<int>::max())
        throw AppError(QStringLiteral("间隔时间太长: ") + intervalText);
    return Clock::scaled(int(ms));
}

bool PushRun::arm(QTimer *timer)
{
    if (m_stopping)
        return false;
    if (!timer->isActive() && (timer->interval() > 0 || (m_zeroIntervalFires && timer != m_dayCheck)))
        timer->start();
    return true;
}

bool PushRun::idle() const
{
    return !m_inFlight && !m_click->isActive() && !m_deng->isActive() && !m_tooManyWait->isActive()
        && !m_floor->isActive();
}

PushStep PushRun::start()
{
    if (m_stopping || m_resumeDate != Clock::today())
        return PushStep::None;
    if (m_stopBox) {
        Q_EMIT logged(StopMessage);
        return PushStep::None;
    }
    setTimerInterval(m_click, intervalOf(m_intervalText));
    arm(m_click);
    return PushStep::SendNext;
}

void PushRun::onSendTimer()
{
    m_click->stop();
    setTimerInterval(m_click, intervalOf(m_intervalText));
    post();
}

void PushRun::onPauseTimer()
{
    m_deng->stop();
    setTimerInterval(m_deng, intervalOf(m_intervalText));
    start();
}

void PushRun::onDayTimer()
{
    if (m_resumeDate == Clock::today())
        arm(m_deng);
}

PushStep PushRun::post()
{
    if (m_stopping)
        return PushStep::None;
    // One request at a time: one asked for meanwhile merges with the step the reply arms.
    if (m_inFlight) {
        m_deferred = true;
        return PushStep::None;
    }
    const int last = TextToInt(m_lastText);
    const int progress = TextToInt(m_progressText);
    if (pushListExhausted(last, progress, m_listDone, m_list.size()))
        return endOfList();
    const PushEngine &engine = PushEngine::forEndpoint(m_endpoint);
    const PushBatch batch
        = choosePushBatch(progress, last, std::min(TextToInt(m_perRequestText), engine.maxUrlsPerRequest()));
    // No endpoint hears from the run more than once a second, whatever the interval, the clock's scale or a reply.
    const auto lastSent = m_lastSent.constFind(m_endpoint);
    if (lastSent != m_lastSent.cend()) {
        const qint64 wait = *lastSent + TimerInterval::PushRequestFloorMs - Clock::ticks();
        if (wait > 0) {
            m_floor->start(int(wait));
            return PushStep::SendNext;
        }
    }
    EngineRequest request = engine.prepare(m_endpoint, m_list, batch);
    for (const QString &line : std::as_const(request.lines))
        Q_EMIT logged(line);
    const quint64 list = m_listSerial;
    m_inFlight = true;
    const PushEngine *reader = &engine;
    if (request.nothingToSend) {
        QTimer::singleShot(0, this, [this, batch, list, reader, request = std::move(request)]() {
            HttpResult nothingSent;
            nothingSent.status = 200;
            replyArrived(batch, list, *reader, request, nothingSent);
        });
        return PushStep::RequestSent;
    }
    m_lastSent.insert(m_endpoint, Clock::ticks());
    const HttpRequest http = std::exchange(request.request, HttpRequest());
    HttpClient::send(http, this, [this, batch, list, reader, request = std::move(request)](const HttpResult &result) {
        replyArrived(batch, list, *reader, request, result);
    });
    return PushStep::RequestSent;
}

void PushRun::replyArrived(const PushBatch &sent, quint64 sentList, const PushEngine &engine,
    const EngineRequest &request, const HttpResult &result)
{
    const PushOutcome outcome = engine.read(request, result, Clock::now());
    reportFailure([&]() { applyOutcome(sent, sentList, outcome); });
    if (m_recorder) {
        for (const QString &line : m_recorder->record(outcome))
            Q_EMIT logged(line);
    }
    m_inFlight = false;
    if (m_deferred) {
        m_deferred = false;
        // The request asked for during the wait is the one the chain sends next; it starts a chain of its own only
        // when the reply armed nothing.
        if (!m_click->isActive() && !m_deng->isActive() && !m_tooManyWait->isActive() && !m_floor->isActive())
            reportFailure([this]() { start(); });
    }
    if (m_stopping)
        Q_EMIT stoppedAfterRequest();
}

void PushRun::markListDone()
{
    setProgressText(m_lastText);
    m_listDone = true;
}

PushStep PushRun::handleReply(const PushBatch &sent, quint64 sentList, const HttpResult &result)
{
    const PushEngine &engine = PushEngine::forEndpoint(m_endpoint);
    return applyOutcome(sent, sentList, engine.read(engine.prepare(m_endpoint, m_list, sent), result, Clock::now()));
}

PushStep PushRun::applyOutcome(const PushBatch &sent, quint64 sentList, const PushOutcome &outcome)
{
    // A reply to a list the operator has since switched away from counts, but moves nothing of the new list.
    const bool sameList = sentList == m_listSerial;
    switch (outcome.next) {
    case FollowUp::WaitAndResend:
        for (const QString &line : outcome.failureLines)
            Q_EMIT logged(line);
        if (m_stopping)
            return PushStep::None;
        if (sameList && m_unattended && ++m_failures >= PushGiveUpTries)
            return giveUp();
        m_tooManyWait->start(Clock::scaled(outcome.waitMs));
        return PushStep::WaitAndResend;
    case FollowUp::EndList:
    case FollowUp::Retry:
        for (const QString &line : outcome.failureLines)
            Q_EMIT logged(line);
        if (outcome.next == FollowUp::EndList && sameList) {
            for (const QString &line : outcome.endListLines)
                Q_EMIT logged(line);
            markListDone();
        }
        Q_EMIT logged(FailedMessage);
        if (outcome.next == FollowUp::EndList) {
            arm(m_deng);
            return sameList ? PushStep::ListDone : PushStep::PauseAndRetry;
        }
        return retryLater(sameList);
    case FollowUp::SkipBatch:
        // Unattended, a reply that cannot be read costs its batch, not the walk; attended, the operator sees it.
        if (m_unattended) {
            Q_EMIT logged(QLatin1Char(' ') + outcome.unreadable);
            Q_EMIT logged(QStringLiteral(" 无法读取返回内容,本批网址不再重复提交,继续下一批!"));
            return nextBatch(sent, sameList, false);
        }
        if (!outcome.countsPresent)
            throw AppError(outcome.unreadable);
        break;
    case FollowUp::NextBatch:
        break;
    }

    const qint64 accepted = qint64(TextToInt(m_acceptedText)) + TextToInt(outcome.acceptedText);
    setAcceptedText(QString::number(accepted));
    Q_EMIT logged(outcome.successLine);
    bool quotaSpent = false;
    if (outcome.quotaReported) {
        const int remain = TextToInt(outcome.remainText);
        if (!sameList)
            return start();
        if (remain < TextToInt(m_perRequestText))
            setPerRequestText(QString::number(remain));
        quotaSpent = outcome.remainText == QLatin1String("0");
        if (quotaSpent)
            markListDone();
    }
    return nextBatch(sent, sameList, quotaSpent);
}

PushStep PushRun::nextBatch(const PushBatch &sent, bool sameList, bool quotaSpent)
{
    if (!sameList)
        return start();
    m_failures = 0;
    if (sent.reachesLast) {
        markListDone();
        arm(m_deng);
        return PushStep::ListDone;
    }
    // The next batch starts after the URLs that went out, whatever the batch size says now.
    if (!quotaSpent)
        setProgressText(QString::number(qint64(sent.first) + sent.count));
    return start();
}

PushStep PushRun::retryLater(bool sameList)
{
    if (sameList && m_unattended && ++m_failures >= PushGiveUpTries)
        return giveUp();
    if (m_backOff && sameList && m_failures > 0 && !m_stopping && !m_deng->isActive()) {
        // Each failure in a row doubles the wait, from the pause (a second at least) up to ten minutes.
        const qint64 pause = std::max<qint64>(qint64(TextToInt(m_intervalText)) * 1000, 1000);
        const qint64 wait = std::min<qint64>(pause << std::min(m_failures - 1, 20), TimerInterval::PushBackOffMaxMs);
        m_deng->start(Clock::scaled(int(wait)));
    } else {
        arm(m_deng);
    }
    return m_listDone && sameList ? PushStep::ListDone : PushStep::PauseAndRetry;
}

PushStep PushRun::giveUp()
{
    Q_EMIT logged(QStringLiteral(" 本批网址连续%1次提交失败,放弃此接口,切换下一个接口!").arg(PushGiveUpTries));
    m_failures = 0;
    ++m_givenUp;
    markListDone();
    arm(m_deng);
    Q_EMIT interfaceGivenUp();
    return PushStep::GivenUp;
}

PushStep PushRun::endOfList()
{
    if (!m_unattended) {
        Q_EMIT logged(QStringLiteral(" 本次推送完成!"));
        Q_EMIT finished();
        return PushStep::Finished;
    }
    const int current = m_interfaces.currentIndex();
    if (current < m_interfaces.lastIndex()) {
        selectInterface(current + 1);
        arm(m_deng);
        return PushStep::NextInterface;
    }
    selectInterface(0);
    Q_EMIT walkCompleted();
    if (m_loop) {
        arm(m_deng);
        return PushStep::StartOver;
    }
    m_resumeDate = m_resumeDate.addDays(1);
    arm(m_dayCheck);
    return PushStep::WaitForNextDay;
}

void PushRun::stopAfterRequest()
{
    m_stopping = true;
    m_tooManyWait->stop();
    m_floor->stop();
    m_click->stop();
    m_deng->stop();
    m_dayCheck->stop();
    m_deferred = false;
    if (!m_inFlight)
        QMetaObject::invokeMethod(this, &PushRun::stoppedAfterRequest, Qt::QueuedConnection);
}
