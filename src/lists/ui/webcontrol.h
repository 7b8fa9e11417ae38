#pragma once

#include <QStringList>
#include <QWidget>

class QWebEngineView;

// What a loaded document offers the grabber.
struct DocumentLinks {
    enum class Kind {
        None, // no document to read (the page could not be read at all)
        NotHtml, // a document without a link collection (XML, for example)
        Html,
    };
    Kind kind = Kind::None;
    QStringList links; // absolute addresses, in document order
};

// The embedded browser. The control holds its place from the start; the browser engine inside it is created the
// first time a page needs it, so start-up does not pay for the engine.
class WebControl final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebControl)

public:
    explicit WebControl(QWidget *parent = nullptr);
    ~WebControl() override;

    bool hasView() const { return m_view != nullptr; }
    QWebEngineView *view();

    // Starts loading the address and returns at once.
    void navigate(const QString &address);
    // Stops a load in progress.
    void stop();

    // Reads the links of the current document, handling events while the page answers (at most timeoutMs).
    DocumentLinks readLinks(int timeoutMs);

    // Called from a newWindowRequested handler: the new window is not opened.
    void cancelNewWindow() { m_newWindowCancelled = true; }

Q_SIGNALS:
    // A document finished loading, also an error page shown for a failed load, or the address was a file.
    void documentComplete();
    // A page asks for a new window (a pop-up, or a link with a target); handlers may cancel it.
    void newWindowRequested();

private:
    friend class WebPage;
    // Returns whether the new window may open.
    bool offerNewWindow();

    QWebEngineView *m_view = nullptr;
    bool m_newWindowCancelled = false;
    bool m_fileLoaded = false; // the last navigation was a download
};
