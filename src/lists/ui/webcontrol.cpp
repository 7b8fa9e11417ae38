#include "webcontrol.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <memory>

namespace {
// Runs in a world of its own, so the page's scripts cannot change what it sees of the document.
const QString LinksScript = QStringLiteral(R"JS(
(function () {
    var d = window.document;
    if (!d || !d.documentElement)
        return null;
    if (!(d instanceof HTMLDocument))
        return { html: false };
    var links = d.links, out = [];
    for (var i = 0; i < links.length; ++i)
        out.push(String(links[i].href));
    return { html: true, links: out };
})()
)JS");
} // namespace

// The page inside the control: it asks the control before it opens a new window.
class WebPage final : public QWebEnginePage {
public:
    WebPage(WebControl *control, QObject *parent)
        : QWebEnginePage(parent)
        , m_control(control)
    {
    }

protected:
    QWebEnginePage *createWindow(WebWindowType) override
    {
        if (!m_control->offerNewWindow())
            return nullptr;
        // Allowed: the new window's address opens in the control itself.
        auto *hop = new QWebEnginePage(profile(), this);
        QPointer<WebControl> control = m_control;
        connect(hop, &QWebEnginePage::urlChanged, this, [hop, control](const QUrl &url) {
            if (control)
                control->view()->load(url);
            hop->deleteLater();
        });
        return hop;
    }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) override { }

    // A page's own boxes are answered at once and never shown: a modal box would hold the walk and an unattended
    // refresh until someone closed it. A question gets "cancel"; the question whether to leave the page gets
    // "leave", as leaving is what the program asked for and staying would hold the next load.
    void javaScriptAlert(const QUrl &, const QString &) override { }
    bool javaScriptConfirm(const QUrl &, const QString &message) override { return message == leavePageQuestion(); }
    bool javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *) override { return false; }

private:
    // The engine asks a leave-page question through javaScriptConfirm, with this text of its own.
    static QString leavePageQuestion()
    {
        return QCoreApplication::translate(
            "QWebEnginePage", "Are you sure you want to leave this page? Changes that you made may not be saved.");
    }

    WebControl *m_control;
};

WebControl::WebControl(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
}

WebControl::~WebControl() = default;

QWebEngineView *WebControl::view()
{
    if (!m_view) {
        m_view = new QWebEngineView(this);
        m_view->setObjectName(QStringLiteral("Web1View"));
        m_view->setPage(new WebPage(this, m_view));
        // A load that ends in a document (a failed one shows its error page) completes; one that was stopped, or
        // abandoned for the next navigation, does not, so it cannot end the wait of the load that follows it.
        connect(m_view->page(), &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
            if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus
                || info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
                Q_EMIT documentComplete();
        });
        // An address that turns out to be a file is not saved anywhere; the load ends there, with nothing to read.
        connect(m_view->page()->profile(), &QWebEngineProfile::downloadRequested, this,
            [this](QWebEngineDownloadRequest *download) {
                if (!m_view || download->page() != m_view->page())
                    return;
                download->cancel();
                m_fileLoaded = true;
                Q_EMIT documentComplete();
            });
        layout()->addWidget(m_view);
    }
    return m_view;
}

void WebControl::navigate(const QString &address)
{
    m_fileLoaded = false;
    view()->load(QUrl::fromUserInput(address));
}

void WebControl::stop()
{
    if (m_view)
        m_view->stop();
}

bool WebControl::offerNewWindow()
{
    m_newWindowCancelled = false;
    Q_EMIT newWindowRequested();
    return !m_newWindowCancelled;
}

DocumentLinks WebControl::readLinks(int timeoutMs)
{
    if (m_fileLoaded)
        return { DocumentLinks::Kind::Html, {} }; // a file has no links; the page before it is not read instead
    struct Answer {
        bool arrived = false;
        QVariant value;
    };
    auto answer = std::make_shared<Answer>();
    QEventLoop loop;
    QPointer<QEventLoop> waiting = &loop;
    view()->page()->runJavaScript(
        LinksScript, QWebEngineScript::ApplicationWorld, [answer, waiting](const QVariant &v) {
            answer->arrived = true;
            answer->value = v;
            if (waiting)
                waiting->quit();
        });
    const QDeadlineTimer deadline(timeoutMs);
    while (!answer->arrived && !deadline.hasExpired()) {
        QTimer::singleShot(std::max<qint64>(deadline.remainingTime(), 0), &loop, &QEventLoop::quit);
        if (loop.exec() < 0)
            break; // the program is ending
    }

    DocumentLinks result;
    const QVariantMap map = answer->value.toMap();
    if (!answer->arrived || map.isEmpty())
        return result;
    if (!map.value(QStringLiteral("html")).toBool()) {
        result.kind = DocumentLinks::Kind::NotHtml;
        return result;
    }
    result.kind = DocumentLinks::Kind::Html;
    const QVariantList links = map.value(QStringLiteral("links")).toList();
    result.links.reserve(links.size());
    for (const QVariant &link : links)
        result.links.append(link.toString());
    return result;
}
