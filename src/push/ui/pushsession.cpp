#include "pushsession.h"

#include "app/form1.h"
#include "app/guarded.h"
#include "app/messagebox.h"
#include "common/apperror.h"
#include "common/clock.h"
#include "common/httpclient.h"
#include "common/texttoint.h"
#include "push/pushrecorder.h"
#include "push/pushrequest.h"
#include "push/quotareply.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <limits>

PushSession::PushSession(TForm1 *form)
    : QObject(form)
    , m_form(form)
{
    // click and deng are one-shot; quanjuguaji ticks for as long as the program runs once enabled.
    form->click->setSingleShot(true);
    form->deng->setSingleShot(true);
    form->quanjuguaji->setSingleShot(false);
    setInterval(form->click, Clock::scaled(5000));
    setInterval(form->deng, Clock::scaled(3000));
    setInterval(form->quanjuguaji, Clock::scaled(60000));
}

PushSession::~PushSession() = default;

int PushSession::intervalOf(const QString &jianText)
{
    const qint64 seconds = TextToInt(jianText);
    if (seconds < 0)
        throw AppError(QStringLiteral("间隔时间不能为负数: ") + jianText);
    const qint64 ms = seconds * 1000;
    if (ms > std::numeric_limits<int>::max())
        throw AppError(QStringLiteral("间隔时间太长: ") + jianText);
    return Clock::scaled(int(ms));
}

void PushSession::arm(QTimer *timer)
{
    if (!timer->isActive() && timer->interval() > 0)
        timer->start();
}

void PushSession::setInterval(QTimer *timer, int ms)
{
    if (timer->interval() == ms)
        return;
    if (ms <= 0) {
        // Armed with no interval, a timer never fires.
        timer->stop();
        timer->setInterval(0);
        return;
    }
    timer->setInterval(ms); // restarts the wait of an armed timer
}

void PushSession::listSwitched()
{
    ++m_list;
    m_listDone = false;
}

void PushSession::markListDone()
{
    m_form->jin->setText(m_form->zong->text());
    m_listDone = true;
}

void PushSession::post()
{
    // One request at a time: one asked for during the wait goes out once the reply has been handled.
    if (m_inFlight) {
        m_deferred = true;
        return;
    }
    TForm1 &f = *m_form;
    const int last = TextToInt(f.zong->text());
    const int progress = TextToInt(f.jin->text());
    if (pushListExhausted(last, progress, m_listDone, f.PushList.size())) {
        endOfList();
        return;
    }
    const PushBatch batch = choosePushBatch(progress, last, TextToInt(f.Edit6->text()));
    const Sent sent { batch, m_list, f.PushEndpoint, f.PushList.mid(batch.first, batch.count) };
    m_inFlight = true;
    HttpClient::send(makePushRequest(f.PushEndpoint, pushBatchText(f.PushList, batch)), this,
        [this, sent](const HttpResult &result) { finish(sent, result); });
}

void PushSession::finish(const Sent &sent, const HttpResult &result)
{
    guarded(m_form, [&]() { handleReply(sent, result); });
    if (m_form->m_recorder) {
        for (const QString &line : m_form->m_recorder->replyHandled(sent.endpoint, sent.urls, result))
            m_form->log(line);
    }
    m_inFlight = false;
    if (m_deferred) {
        m_deferred = false;
        guarded(m_form, [this]() { m_form->post_tijiao(); });
    }
}

void PushSession::handleReply(const Sent &sent, const HttpResult &result)
{
    TForm1 &f = *m_form;
    // A reply to a list the operator has since switched away from counts, but moves nothing of the new list.
    const bool sameList = sent.list == m_list;
    QString text;
    if (isPushRequestError(result)) {
        const int status = pushReplyStatus(result);
        f.log(QStringLiteral(" 百度返回错误代码:") + QString::number(status));
        if (result.certificateRefused)
            f.log(QStringLiteral(" 服务器证书未通过验证,已拒绝连接:") + result.certificateError);
        if (result.tooLarge)
            f.log(QStringLiteral(" 百度返回内容过大,已停止接收!"));
        if (status == 400 || status == 401) {
            f.log(QStringLiteral(" 配额不足,切换下一个列表!"));
            if (sameList)
                markListDone();
        }
    } else {
        text = pushReplyText(result);
    }
    if (!isSuccessReply(text)) {
        arm(f.deng);
        f.log(QStringLiteral(" 本次提交失败或错误!"));
        return;
    }

    const QuotaReply reply = readQuotaReply(text);
    const qint64 accepted = qint64(TextToInt(f.cheng->text())) + TextToInt(reply.success);
    f.cheng->setText(QString::number(accepted));
    f.log(QStringLiteral(" 本次提交成功") + reply.success + QStringLiteral("条 剩余配额为") + reply.remain
        + QStringLiteral("次"));
    const int remain = TextToInt(reply.remain);
    if (!sameList) {
        f.Button1->click();
        return;
    }
    if (remain < TextToInt(f.Edit6->text()))
        f.Edit6->setText(QString::number(remain));
    const bool quotaSpent = reply.remain == QLatin1String("0");
    if (quotaSpent)
        markListDone();
    if (sent.batch.reachesLast) {
        markListDone();
        arm(f.deng);
        return;
    }
    // The next batch starts after the URLs that went out, whatever Edit6 says now.
    if (!quotaSpent)
        f.jin->setText(QString::number(qint64(sent.batch.first) + sent.batch.count));
    f.Button1->click();
}

void PushSession::endOfList()
{
    TForm1 &f = *m_form;
    if (!f.guaji->isChecked()) {
        f.log(QStringLiteral(" 本次推送完成!"));
        return;
    }
    const int current = f.Interfaces.currentIndex();
    if (current < f.Interfaces.lastIndex()) {
        f.SelectInterface(current + 1);
        arm(f.deng);
        return;
    }
    f.SelectInterface(0);
    if (f.xunhuan->isChecked()) {
        arm(f.deng);
        return;
    }
    f.ResumeDate = f.ResumeDate.addDays(1);
    arm(f.quanjuguaji);
}
