#include "pagecontrol.h"

#include <QPainter>

PageControl::PageControl(DrawTab drawTab, QWidget *parent)
    : QTabWidget(parent)
{
    setTabBar(new PaintedTabBar(std::move(drawTab), this));
}

PaintedTabBar::PaintedTabBar(PageControl::DrawTab drawTab, QWidget *parent)
    : QTabBar(parent)
    , m_drawTab(std::move(drawTab))
{
    setDrawBase(false);
}

void PaintedTabBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    for (int i = 0; i < count(); ++i) {
        if (!isTabVisible(i))
            continue;
        m_drawTab(painter, i, tabRect(i));
    }
}
