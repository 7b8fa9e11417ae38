#include "webcontrol.h"

#include <QVBoxLayout>
#include <QWebEngineView>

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
        layout()->addWidget(m_view);
    }
    return m_view;
}
