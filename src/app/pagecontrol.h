#pragma once

#include <QTabBar>
#include <QTabWidget>

#include <functional>

class QPainter;

// The page control with tabs drawn by the window (PageControl1DrawTab).
class PageControl final : public QTabWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PageControl)

public:
    using DrawTab = std::function<void(QPainter &, int, const QRect &)>;
    PageControl(DrawTab drawTab, QWidget *parent);
};

class PaintedTabBar final : public QTabBar {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PaintedTabBar)

public:
    PaintedTabBar(PageControl::DrawTab drawTab, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PageControl::DrawTab m_drawTab;
};
