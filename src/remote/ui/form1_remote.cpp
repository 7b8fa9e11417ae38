// The remote configuration chain on the window: configuration, update and news.
#include "app/form1.h"
#include "common/clock.h"
#include "remotechain.h"

#include <QTimer>

void TForm1::initRemote()
{
    m_remote = new RemoteChain(this);
    timer_config->setInterval(Clock::scaled(1000));
    timer_update->setInterval(Clock::scaled(1000));
    down->setInterval(Clock::scaled(5000));
}

void TForm1::timer_configTimer()
{
    timer_config->stop();
    m_remote->fetchRemoteConfig();
}

void TForm1::timer_updateTimer()
{
    timer_update->stop();
    m_remote->checkForUpdate();
}

void TForm1::downTimer()
{
    down->stop();
    m_remote->loadNews();
}
