#include "generatorruns.h"

#include "plaintextdocument.h"

#include <QPlainTextEdit>
#include <QTextDocument>
#include <QThread>

GeneratorRuns::GeneratorRuns(QPlainTextEdit *memo, QObject *parent)
    : QObject(parent)
    , m_memo(memo)
{
}

GeneratorRuns::~GeneratorRuns()
{
    m_abandon = true;
    for (QThread *worker : std::as_const(m_workers)) {
        worker->wait();
        delete worker;
    }
}

void GeneratorRuns::start(const GeneratorRequest &request)
{
    if (!m_memo)
        return;
    const PlainTextLook look = lookOf(m_memo);
    QThread *home = thread();
    QThread *worker = QThread::create([this, request, look, home]() {
        // Nothing may leave the thread: a failure ends this generation without a word.
        try {
            const std::optional<QString> text = generateList(request, &m_abandon);
            if (!text)
                return;
            std::unique_ptr<QTextDocument> document = buildPlainTextDocument(*text, look, &m_abandon);
            if (!document)
                return;
            document->moveToThread(home);
            // Queued before the thread's end is reported, so the text is shown first. When this object goes
            // before the call is made, the call is dropped and the document released with it.
            auto pending = std::make_shared<std::unique_ptr<QTextDocument>>(std::move(document));
            QMetaObject::invokeMethod(
                this, [this, pending]() { show(std::move(*pending)); }, Qt::QueuedConnection);
        } catch (...) {
        }
    });
    worker->setObjectName(QStringLiteral("listGenerator"));
    run(worker);
}

void GeneratorRuns::show(std::unique_ptr<QTextDocument> document)
{
    // The document shown before is released right here: text cursors of the edit may still point into it, so it
    // must not go on another thread.
    if (m_memo)
        replaceDocument(m_memo, std::move(document));
}

void GeneratorRuns::run(QThread *worker)
{
    connect(
        worker, &QThread::finished, this, [this, worker]() { workerEnded(worker); }, Qt::QueuedConnection);
    m_workers.append(worker);
    worker->start();
}

void GeneratorRuns::workerEnded(QThread *worker)
{
    m_workers.removeOne(worker);
    // finished is sent just before the thread returns: wait for that before the object goes.
    worker->wait();
    delete worker;
}
