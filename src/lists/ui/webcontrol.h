#pragma once

#include <QWidget>

class QWebEngineView;

// The embedded browser. The control holds its place from the start; the browser engine inside it is created the
// first time a page needs it, so start-up does not pay for the engine.
class WebControl final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebControl)

public:
    explicit WebControl(QWidget *parent = nullptr);
    ~WebControl() override;

    bool hasView() const { return m_view != nullptr; }
    QWebEngineView *view();

private:
    QWebEngineView *m_view = nullptr;
};
