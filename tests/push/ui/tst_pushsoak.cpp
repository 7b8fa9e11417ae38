// A soak of the push chain: unattended runs over several interfaces against a local link-submission service that
// answers at random (from a fixed seed) with successes and every kind of fault the push has to live through.
#include "app/form1.h"
#include "common/clock.h"
#include "push/pushrequest.h"
#include "push/pushrun.h"
#include "support/localserver.h"
#include "support/ui/formfixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTimer>

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {
// Timers and the request time-out run at a twentieth: jian 1 s waits 50 ms, the 10 s time-out 500 ms.
constexpr double Scale = 0.05;
constexpr int TimeoutMs = int(PushTimeoutMs * Scale);
// Whole walks over every interface that each run must finish.
constexpr int Rounds = 3;
// The bound within which a run has to reach its end; it takes a fraction of this even under the sanitizers.
constexpr int RunBoundMs = 100000;
// Most replies carry a remaining quota of their own, so a success line in the log shows which reply was read.
constexpr int RemainBase = 1000000;

struct Site {
    const char *name;
    const char *type;
    int urls;
    int perRequest; // what the endpoint's type sets Edit6 to
};
constexpr Site Sites[] = {
    { "a", "mip", 53, 10 }, // a final batch shorter than the others
    { "b", "amp", 21, 10 }, // one URL after the last full batch
    { "c", "realtime", 6, 1 }, // one URL per request
    { "d", "mip", 1, 10 }, // a single URL
    { "e", "mip", 20, 10 }, // whole batches only
};
constexpr int SiteCount = int(std::size(Sites));

QString siteUrl(int site, int index)
{
    return QStringLiteral("http://%1.example.com/u%2").arg(QLatin1String(Sites[site].name)).arg(index);
}

QStringList siteList(int site)
{
    QStringList urls;
    for (int i = 0; i < Sites[site].urls; ++i)
        urls.append(siteUrl(site, i));
    return urls;
}

enum class Fault {
    Success,
    Slow,
    LowQuota,
    Status500,
    Status403,
    NoAnswer,
    Truncated,
    NoSuccessWord,
    Status400,
    Status401
};
constexpr int FaultCount = int(Fault::Status401) + 1;

const char *faultName(Fault fault)
{
    static const char *const names[]
        = { "success", "slow", "low quota", "500", "403", "no answer", "truncated", "no success", "400", "401" };
    return names[int(fault)];
}

// One request as the service saw it and what it answered.
struct Served {
    int site = -1;
    int round = 0; // the walk over the interfaces the request belongs to
    QStringList urls;
    Fault fault = Fault::Success;
    int success = 0; // the success count of the reply
    int remain = 0; // the remaining quota of the reply
    bool readable = false; // a whole success reply, sent well within the time-out
};

QString describe(int id, const Served &s)
{
    return QStringLiteral("request %1 (round %2, site %3, %4 .. %5, %6)")
        .arg(id)
        .arg(s.round)
        .arg(QLatin1String(Sites[s.site].name))
        .arg(s.urls.first().section(QLatin1Char('/'), -1), s.urls.last().section(QLatin1Char('/'), -1),
            QLatin1String(faultName(s.fault)));
}

// The link-submission service with faults. A reply that the program gave up on (no answer in time, a broken-off
// body) was still handled here: those URLs reached the service, but the program cannot know it.
class FaultyService {
public:
    FaultyService(LocalServer &server, quint32 seed)
        : m_state(std::make_shared<State>())
    {
        m_state->rng.seed(seed);
        server.setHandler([state = m_state](const RecordedRequest &r) { return state->answer(r); });
    }

    std::vector<Served> served() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->served;
    }
    int round() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->round;
    }

private:
    struct State {
        std::mutex mutex;
        std::mt19937 rng;
        std::vector<Served> served;
        int round = 0;
        int lastSite = -1;
        std::set<std::pair<int, int>> ended; // (round, site) of the lists a 400 or 401 has ended
        std::vector<Fault> deck;
        std::optional<Fault> pendingEnd;

        // The answers come from a shuffled deck, so that every stretch of twenty requests meets every kind of them.
        Fault draw()
        {
            static constexpr std::pair<Fault, int> mix[]
                = { { Fault::Success, 7 }, { Fault::Slow, 2 }, { Fault::LowQuota, 1 }, { Fault::Status500, 2 },
                      { Fault::Status403, 1 }, { Fault::NoAnswer, 2 }, { Fault::Truncated, 2 },
                      { Fault::NoSuccessWord, 1 }, { Fault::Status400, 1 }, { Fault::Status401, 1 } };
            if (deck.empty()) {
                for (const auto &[fault, copies] : mix)
                    deck.insert(deck.end(), size_t(copies), fault);
                for (size_t i = deck.size() - 1; i > 0; --i)
                    std::swap(deck[i], deck[rng() % (i + 1)]);
            }
            const Fault fault = deck.back();
            deck.pop_back();
            return fault;
        }

        Fault pick(bool midList, int site)
        {
            Fault fault = draw();
            // A 400 or 401 ends its list: at most one, in the middle of the list, so that every list gets somewhere.
            // One drawn where it may not go waits for the next success reply where it may.
            const bool mayEnd = midList && !ended.count({ round, site });
            if (fault == Fault::Status400 || fault == Fault::Status401) {
                if (!mayEnd) {
                    pendingEnd = fault;
                    fault = Fault::Success;
                }
            } else if (fault == Fault::Success && mayEnd && pendingEnd) {
                fault = *pendingEnd;
                pendingEnd.reset();
            }
            if (fault == Fault::Status400 || fault == Fault::Status401)
                ended.insert({ round, site });
            return fault;
        }

        ScriptedReply answer(const RecordedRequest &r)
        {
            std::lock_guard lock(mutex);
            Served s;
            const QString target = QString::fromStdString(r.target);
            const QString name = target.section(QStringLiteral("site="), 1).section(QLatin1Char('&'), 0, 0);
            for (int i = 0; i < SiteCount; ++i) {
                if (name == QLatin1String(Sites[i].name))
                    s.site = i;
            }
            if (s.site < 0)
                return ScriptedReply::json(R"({"error":404,"message":"site not found"})", 404);
            // The walk goes through the interfaces in order; going back to an earlier one starts the next walk.
            if (s.site < lastSite)
                ++round;
            lastSite = s.site;
            s.round = round;
            s.urls = QString::fromStdString(r.body).split(QStringLiteral("\r\n"));
            s.success = int(rng() % unsigned(s.urls.size() + 1));
            s.fault = pick(s.urls.first() != siteUrl(s.site, 0), s.site);
            s.readable = s.fault == Fault::Success || s.fault == Fault::Slow || s.fault == Fault::LowQuota;
            // A low quota cuts the later batches of the list down to it, and a quota of 0 ends the list.
            s.remain = s.fault == Fault::LowQuota ? int(rng() % unsigned(Sites[s.site].perRequest))
                                                  : RemainBase + int(served.size());
            // Success named first keeps "success" in the half of a broken-off body.
            const bool successFirst = s.fault == Fault::Truncated || rng() % 2 == 0;
            const QString quota = successFirst ? QStringLiteral(R"({"success":%2,"remain":%1})")
                                               : QStringLiteral(R"({"remain":%1,"success":%2})");
            ScriptedReply reply = ScriptedReply::json(quota.arg(s.remain).arg(s.success).toStdString());
            switch (s.fault) {
            case Fault::Success:
            case Fault::LowQuota:
                break;
            case Fault::Slow:
                reply.delayMs = TimeoutMs * 3 / 10;
                break;
            case Fault::Status500:
                reply.status = 500; // the body of an error status is not read, even when it looks like a success
                break;
            case Fault::Status403:
                reply = ScriptedReply::json(R"({"error":403,"message":"site init fail"})", 403);
                break;
            case Fault::NoAnswer:
                reply.delayMs = TimeoutMs * 3 / 2;
                break;
            case Fault::Truncated:
                reply.truncated = true;
                break;
            case Fault::NoSuccessWord:
                reply = ScriptedReply::json(R"({"error":500,"message":"internal error"})");
                break;
            case Fault::Status400:
                reply = ScriptedReply::json(R"({"error":400,"message":"over quota"})", 400);
                break;
            case Fault::Status401:
                reply = ScriptedReply::json(R"({"error":401,"message":"token is not valid"})", 401);
                break;
            }
            served.push_back(s);
            return reply;
        }
    };
    std::shared_ptr<State> m_state;
};

QString expectedStatus(Fault fault)
{
    switch (fault) {
    case Fault::Status500:
        return QStringLiteral("500");
    case Fault::Status403:
        return QStringLiteral("403");
    case Fault::Status400:
        return QStringLiteral("400");
    case Fault::Status401:
        return QStringLiteral("401");
    case Fault::NoAnswer:
    case Fault::Truncated:
        return QStringLiteral("-1");
    default:
        return QString();
    }
}

// How the program took one reply, as its log tells.
struct Outcome {
    QString status; // the status it reported, if any
    bool quotaMessage = false;
    bool read = false; // read as a success
    int success = 0;
    int remain = 0;

    QString text() const
    {
        if (read)
            return QStringLiteral("success %1, remain %2").arg(success).arg(remain);
        return QStringLiteral("failure, status '%1'%2")
            .arg(status, quotaMessage ? QStringLiteral(", quota") : QString());
    }
};

QByteArray listFile(int site)
{
    QByteArray bytes;
    for (const QString &url : siteList(site))
        bytes += url.toUtf8() + "\r\n";
    return bytes;
}

const QString Failed = QStringLiteral(" 本次提交失败或错误!");
const QString QuotaLow = QStringLiteral(" 配额不足,切换下一个列表!");
const QString Stopped = QStringLiteral(" 您已经停止推送,想要恢复请取消停止推送!");

std::vector<Outcome> outcomesOf(const QStringList &log)
{
    static const QRegularExpression successLine(QStringLiteral("^ 本次提交成功(\\d+)条 剩余配额为(\\d+)次$"));
    static const QRegularExpression statusLine(QStringLiteral("^ 百度返回错误代码:(-?\\d+)$"));
    std::vector<Outcome> outcomes;
    Outcome next;
    for (const QString &message : log) {
        const QRegularExpressionMatch status = statusLine.match(message);
        const QRegularExpressionMatch success = successLine.match(message);
        if (status.hasMatch()) {
            next.status = status.captured(1);
        } else if (message == QuotaLow) {
            next.quotaMessage = true;
        } else if (success.hasMatch() || message == Failed) {
            next.read = success.hasMatch();
            next.success = success.captured(1).toInt();
            next.remain = success.captured(2).toInt();
            outcomes.push_back(next);
            next = Outcome();
        }
    }
    return outcomes;
}
} // namespace

class TestPushSoak : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup();

    void unattendedRun_faultyService_sendsEveryUrlAndCountsWhatWasRead_data();
    void unattendedRun_faultyService_sendsEveryUrlAndCountsWhatWasRead();
};

void TestPushSoak::cleanup()
{
    Clock::setTimerScale(1.0);
    Clock::setNow({});
}

void TestPushSoak::unattendedRun_faultyService_sendsEveryUrlAndCountsWhatWasRead_data()
{
    QTest::addColumn<bool>("loop");
    QTest::addColumn<bool>("https");
    QTest::addColumn<quint32>("seed");
    QTest::newRow("waits for the next day") << false << false << quint32(20260301);
    QTest::newRow("loops at once, HTTPS") << true << true << quint32(20261213);
}

void TestPushSoak::unattendedRun_faultyService_sendsEveryUrlAndCountsWhatWasRead()
{
    QFETCH(bool, loop);
    QFETCH(bool, https);
    QFETCH(quint32, seed);
    // Another seed in MORVELLO_SOAK_SEED soaks the chain with other faults, for longer soaks by hand.
    seed ^= qEnvironmentVariable("MORVELLO_SOAK_SEED").toUInt();
    if (https)
        LocalServer::trustTestAuthority();
    QDateTime now(QDate(2026, 3, 1), QTime(12, 0, 0));
    const QDate firstDay = now.date();
    Clock::setNow([&now]() { return now; });

    LocalServer server(https ? LocalServer::Tls::TrustedByTests : LocalServer::Tls::Off);
    FaultyService service(server, seed);
    FormFixture fixture;
    QByteArray interfaces;
    for (int i = 0; i < SiteCount; ++i) {
        const QString name = QLatin1String(Sites[i].name);
        interfaces
            += (server.url(QStringLiteral("/urls?site=%1&token=Tk9x&type=%2").arg(name, QLatin1String(Sites[i].type)))
                + QLatin1Char('|') + name + QStringLiteral(".txt\r\n"))
                   .toUtf8();
        fixture.writeFile(name + QStringLiteral(".txt"), listFile(i));
    }
    fixture.writeFile(QStringLiteral("接口.txt"), interfaces);
    Clock::setTimerScale(0.005); // quanjuguaji, whose interval is set when the window is made, ticks every 300 ms
    TForm1 *form = fixture.create();
    Clock::setTimerScale(Scale);
    control<QLineEdit>(form, "jian")->setText(QStringLiteral("1"));
    control<QComboBox>(form, "jiekou")->setCurrentIndex(0);
    Q_EMIT control<QComboBox>(form, "jiekou")->activated(0);
    control<QCheckBox>(form, "guaji")->setChecked(true);
    control<QCheckBox>(form, "xunhuan")->setChecked(loop);
    const auto idle = [form]() {
        return !form->pushRun()->sendTimer()->isActive() && !form->pushRun()->pauseTimer()->isActive()
            && !form->pushRun()->requestInFlight();
    };
    const auto progress = [&]() {
        return QStringLiteral("%1 requests, round %2, ResumeDate %3, log: %4")
            .arg(service.served().size())
            .arg(service.round())
            .arg(form->pushRun()->resumeDate().toString(Qt::ISODate),
                fixture.logMessages().mid(-20).join(QLatin1Char('|')));
    };

    QElapsedTimer elapsed;
    elapsed.start();
    const QDeadlineTimer bound(RunBoundMs);
    control<QPushButton>(form, "Button1")->click();

    if (loop) {
        // Once the walk has started over for the third time, the stop box ends the run.
        QVERIFY2(QTest::qWaitFor([&]() { return service.round() >= Rounds; }, int(bound.remainingTime())),
            qPrintable(progress()));
        control<QCheckBox>(form, "tingzhi")->click();
    } else {
        // After each walk the run waits for the next day; quanjuguaji picks it up there, in the middle of whatever
        // else the chain has armed.
        for (int day = 1; day <= Rounds; ++day) {
            QVERIFY2(QTest::qWaitFor([&]() { return form->pushRun()->resumeDate() == firstDay.addDays(day) && idle(); },
                         int(bound.remainingTime())),
                qPrintable(progress()));
            QVERIFY(form->pushRun()->dayTimer()->isActive());
            if (day < Rounds)
                now = now.addDays(1);
        }
    }
    QVERIFY2(QTest::qWaitFor(idle, int(bound.remainingTime())), qPrintable(progress()));
    const qint64 runMs = elapsed.elapsed();

    const std::vector<Served> served = service.served();
    const QStringList log = fixture.logMessages();
    QVERIFY2(fixture.boxes.isEmpty(), qPrintable(fixture.boxes.value(0).text));
    if (loop)
        QCOMPARE(log.last(), Stopped);

    // The log tells how the program took each reply, in the order of the requests: a status it reports, the quota
    // message of a 400 or 401, then one success line (with that reply's counts) or one failure line.
    const std::vector<Outcome> outcomes = outcomesOf(log);
    QCOMPARE(outcomes.size(), served.size());
    std::array<int, FaultCount> faults {};
    std::vector<bool> read(served.size());
    qint64 readSuccessCount = 0;
    int lostInTime = 0;
    for (size_t id = 0; id < served.size(); ++id) {
        const Served &s = served[id];
        const Outcome &o = outcomes[id];
        const QString what = describe(int(id), s) + QStringLiteral(", logged ") + o.text();
        ++faults[int(s.fault)];
        read[id] = o.read;
        if (o.read) {
            // Only a reply that came whole and in time is read, and with the counts it carries.
            QVERIFY2(s.readable && o.success == s.success && o.remain == s.remain, qPrintable(what));
            readSuccessCount += s.success;
            continue;
        }
        if (s.readable) {
            // A success reply is read unless it was held up past the time-out (on a busy machine): then it is lost.
            QVERIFY2(o.status == QLatin1String("-1") && !o.quotaMessage, qPrintable(what));
            ++lostInTime;
            continue;
        }
        QVERIFY2(o.status == expectedStatus(s.fault), qPrintable(what));
        QVERIFY2(o.quotaMessage == (s.fault == Fault::Status400 || s.fault == Fault::Status401), qPrintable(what));
    }
    // cheng is the sum of the success counts of the replies the program read, and of no other.
    QCOMPARE(control<QLineEdit>(form, "cheng")->text(), QString::number(readSuccessCount));

    // Batch by batch, per list of each walk: a batch goes again only when its reply was lost or refused, the next
    // one starts right after a batch whose success reply was read, a low quota read cuts the later batches down to it,
    // and nothing goes after a 400, a 401 or a spent quota ended the list.
    struct ListState {
        int perRequest = 0;
        int position = 0;
        bool ended = false;
        QSet<QString> read;
    };
    std::map<std::pair<int, int>, ListState> lists;
    for (size_t id = 0; id < served.size(); ++id) {
        const Served &s = served[id];
        ListState &list = lists.try_emplace({ s.round, s.site }, ListState { Sites[s.site].perRequest, 0, false, {} })
                              .first->second;
        const QString what = describe(int(id), s);
        QVERIFY2(!list.ended, qPrintable(what + QStringLiteral(": sent after its list had ended")));
        for (const QString &url : s.urls)
            QVERIFY2(!list.read.contains(url),
                qPrintable(what + QStringLiteral(": sends again ") + url + QStringLiteral(", whose success was read")));
        const int size = Sites[s.site].urls;
        const QStringList expected
            = siteList(s.site).mid(list.position, std::min(list.perRequest, size - list.position));
        QVERIFY2(
            s.urls == expected, qPrintable(what + QStringLiteral(": expected the batch from u%1").arg(list.position)));
        if (read[id]) {
            list.position += int(s.urls.size());
            for (const QString &url : s.urls)
                list.read.insert(url);
            list.perRequest = std::min(list.perRequest, s.remain);
            list.ended = s.remain == 0;
        }
        if (s.fault == Fault::Status400 || s.fault == Fault::Status401)
            list.ended = true;
    }
    // Every URL of every list of a finished walk reached the service in a reply the program read, but for the rest
    // of a list that a 400, a 401 or a spent quota ended.
    for (int round = 0; round < Rounds; ++round) {
        for (int site = 0; site < SiteCount; ++site) {
            const auto it = lists.find({ round, site });
            QVERIFY2(
                it != lists.end(), qPrintable(QStringLiteral("round %1 never reached site %2").arg(round).arg(site)));
            QVERIFY2(it->second.ended || it->second.position == Sites[site].urls,
                qPrintable(QStringLiteral("round %1, site %2: only %3 of %4 URLs read as accepted")
                               .arg(round)
                               .arg(site)
                               .arg(it->second.position)
                               .arg(Sites[site].urls)));
        }
    }
    // The soak is only as good as the faults it met.
    for (int f = 0; f < FaultCount; ++f)
        QVERIFY2(faults[f] > 0, faultName(Fault(f)));

    QStringList mix;
    for (int f = 0; f < FaultCount; ++f)
        mix.append(QStringLiteral("%1 %2").arg(QLatin1String(faultName(Fault(f)))).arg(faults[f]));
    qInfo().noquote() << QStringLiteral("seed %1: %2 requests in %3 ms, %5 success replies lost to the time-out: %4")
                             .arg(seed)
                             .arg(served.size())
                             .arg(runMs)
                             .arg(mix.join(QStringLiteral(", ")))
                             .arg(lostInTime);
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    QTEST_SET_MAIN_SOURCE_PATH
    TestPushSoak test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_pushsoak.moc"
