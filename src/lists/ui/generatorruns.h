#pragma once

#include "lists/listgenerator.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <memory>

class QPlainTextEdit;
class QTextDocument;
class QThread;

// The generations of the generator page. Each runs on a worker thread of its own, which also builds the memo's
// new document, so that the GUI thread only swaps documents. Destroying the object abandons the generations still
// running and drops their results.
class GeneratorRuns final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GeneratorRuns)

public:
    explicit GeneratorRuns(QPlainTextEdit *memo, QObject *parent = nullptr);
    // Stops the workers at their next check, waits for them and drops their results.
    ~GeneratorRuns() override;

    // Starts one generation and returns at once; any number may run side by side, and each replaces the memo's
    // text when it is done. A generation that fails (a field that is no integer, no memory) leaves it as it was.
    void start(const GeneratorRequest &request);
    // Generations whose worker has not yet ended; a finished text is shown before its worker counts as ended.
    int running() const { return int(m_workers.size()); }

private:
    void show(std::unique_ptr<QTextDocument> document);
    void run(QThread *worker);
    void workerEnded(QThread *worker);

    QPointer<QPlainTextEdit> m_memo;
    std::atomic<bool> m_abandon = false;
    QList<QThread *> m_workers;
};
