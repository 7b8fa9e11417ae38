#include "pushrun.h"

#include "common/apperror.h"
#include "common/clock.h"
#include "common/httpclient.h"
#include "common/listfile.h"
#include "common/programdir.h"
#include "common/texttoint.h"
#include "push/historysite.h"
#include "push/indexnow.h"
#include "push/pushrecorder.h"
#include "push/pushrequest.h"
#include "push/quotareply.h"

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
}

PushRun::~PushRun() = default;

template<typename Step>
void PushRun::reportFailure(Step &&step) noexcept
{
    try {
        step();
    } catch (const AppError &e) {
        Q_EMIT failed(e.message());
    } catch (const std::exception &e) {
        Q_EMIT failed(QString::fromLocal8Bit(e.what()));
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
    return !m_inFlight && !m_click->isActive() && !m_deng->isActive() && !m_tooManyWait->isActive();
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
    const PushBatch batch = choosePushBatch(progress, last, TextToInt(m_perRequestText));
    const quint64 list = m_listSerial;
    if (isIndexNowEndpoint(m_endpoint))
        return postIndexNow(batch, list);
    const QStringList urls = m_recorder ? m_list.mid(batch.first, batch.count) : QStringList();
    const QString endpoint = m_endpoint;
    m_inFlight = true;
    HttpClient::send(makePushRequest(m_endpoint, pushBatchText(m_list, batch)), this,
        [this, batch, list, urls, endpoint](const HttpResult &result) {
            replyArrived(batch, list, -1, { endpoint, urls, QString() }, result);
        });
    return PushStep::RequestSent;
}

void PushRun::replyArrived(
    const PushBatch &sent, quint64 sentList, int indexNowUrls, const SentUrls &urls, const HttpResult &result)
{
    reportFailure([&]() {
        if (indexNowUrls >= 0)
            handleIndexNowReply(sent, sentList, indexNowUrls, result);
        else
            handleReply(sent, sentList, result);
    });
    if (m_recorder && indexNowUrls < 0) {
        for (const QString &line : m_recorder->replyHandled(urls.endpoint, urls.urls, result))
            Q_EMIT logged(line);
    } else if (m_recorder && indexNowUrls > 0) {
        m_recorder->indexNowReplyHandled(urls.endpoint, urls.host, urls.urls, result);
    }
    m_inFlight = false;
    if (m_deferred) {
        m_deferred = false;
        // The request asked for during the wait is the one the chain sends next; it starts a chain of its own only
        // when the reply armed nothing.
        if (!m_click->isActive() && !m_deng->isActive() && !m_tooManyWait->isActive())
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
    // A reply to a list the operator has since switched away from counts, but moves nothing of the new list.
    const bool sameList = sentList == m_listSerial;
    QString text;
    if (isPushRequestError(result)) {
        logRequestFailure(result, pushReplyStatus(result));
        const int status = pushReplyStatus(result);
        if ((status == 400 || status == 401) && sameList) {
            Q_EMIT logged(QStringLiteral(" 配额不足,切换下一个列表!"));
            markListDone();
        }
    } else {
        text = pushReplyText(result);
    }
    if (!isSuccessReply(text)) {
        arm(m_deng);
        Q_EMIT logged(QStringLiteral(" 本次提交失败或错误!"));
        return m_listDone && sameList ? PushStep::ListDone : PushStep::PauseAndRetry;
    }

    const QuotaReply reply = readQuotaReply(text);
    const qint64 accepted = qint64(TextToInt(m_acceptedText)) + TextToInt(reply.success);
    setAcceptedText(QString::number(accepted));
    Q_EMIT logged(QStringLiteral(" 本次提交成功") + reply.success + QStringLiteral("条 剩余配额为") + reply.remain
        + QStringLiteral("次"));
    const int remain = TextToInt(reply.remain);
    if (!sameList)
        return start();
    if (remain < TextToInt(m_perRequestText))
        setPerRequestText(QString::number(remain));
    const bool quotaSpent = reply.remain == QLatin1String("0");
    if (quotaSpent)
        markListDone();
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

void PushRun::logRequestFailure(const HttpResult &result, int status)
{
    Q_EMIT logged(QStringLiteral(" 百度返回错误代码:") + QString::number(status));
    if (result.certificateRefused)
        Q_EMIT logged(QStringLiteral(" 服务器证书未通过验证,已拒绝连接:") + result.certificateError);
    if (result.tooLarge)
        Q_EMIT logged(QStringLiteral(" 百度返回内容过大,已停止接收!"));
}

PushStep PushRun::postIndexNow(const PushBatch &batch, quint64 list)
{
    const IndexNowEndpoint endpoint = parseIndexNowEndpoint(m_endpoint);
    const qsizetype first = std::clamp<qsizetype>(batch.first, 0, m_list.size());
    const IndexNowBatch body = buildIndexNowBatch(endpoint, m_list.mid(first, batch.count));
    if (body.otherHost > 0)
        Q_EMIT logged(QStringLiteral(" 非本站网址%1条").arg(body.otherHost));
    m_inFlight = true;
    const int urls = body.sent;
    if (urls == 0) {
        // Nothing of this site in the batch: it counts as done without asking the engine.
        HttpResult nothingSent;
        nothingSent.status = 200;
        QTimer::singleShot(
            0, this, [this, batch, list, nothingSent]() { replyArrived(batch, list, 0, {}, nothingSent); });
        return PushStep::RequestSent;
    }
    SentUrls sent { m_endpoint, m_recorder ? body.urls : QStringList(), body.host };
    HttpClient::send(makeIndexNowRequest(endpoint, body.body), this,
        [this, batch, list, urls, sent = std::move(sent)](
            const HttpResult &result) { replyArrived(batch, list, urls, sent, result); });
    return PushStep::RequestSent;
}

PushStep PushRun::handleIndexNowReply(const PushBatch &sent, quint64 sentList, int urls, const HttpResult &result)
{
    const bool sameList = sentList == m_listSerial;
    const IndexNowReply reply = readIndexNowReply(result, Clock::now());
    switch (reply.kind) {
    case IndexNowReply::Kind::Accepted:
        break;
    case IndexNowReply::Kind::TooMany:
        logRequestFailure(result, reply.status);
        Q_EMIT logged(QStringLiteral(" 请求过于频繁,%1秒后重新提交本批网址!").arg((reply.retryMs + 999) / 1000));
        if (m_stopping)
            return PushStep::None;
        m_tooManyWait->start(Clock::scaled(reply.retryMs));
        return PushStep::WaitAndResend;
    case IndexNowReply::Kind::Refused:
        logRequestFailure(result, reply.status);
        Q_EMIT logged(reply.meaning);
        if (sameList)
            markListDone();
        arm(m_deng);
        Q_EMIT logged(QStringLiteral(" 本次提交失败或错误!"));
        return sameList ? PushStep::ListDone : PushStep::PauseAndRetry;
    case IndexNowReply::Kind::Failed:
        logRequestFailure(result, reply.status);
        arm(m_deng);
        Q_EMIT logged(QStringLiteral(" 本次提交失败或错误!"));
        return PushStep::PauseAndRetry;
    }

    setAcceptedText(QString::number(qint64(TextToInt(m_acceptedText)) + urls));
    Q_EMIT logged(QStringLiteral(" 本次提交成功") + QString::number(urls) + QStringLiteral("条")
        + (reply.keyPending ? QStringLiteral(" 密钥验证中") : QString()));
    if (!sameList)
        return start();
    if (sent.reachesLast) {
        markListDone();
        arm(m_deng);
        return PushStep::ListDone;
    }
    setProgressText(QString::number(qint64(sent.first) + sent.count));
    return start();
}

void PushRun::stopAfterRequest()
{
    m_stopping = true;
    m_tooManyWait->stop();
    m_click->stop();
    m_deng->stop();
    m_dayCheck->stop();
    m_deferred = false;
    if (!m_inFlight)
        QMetaObject::invokeMethod(this, &PushRun::stoppedAfterRequest, Qt::QueuedConnection);
}
