// The remote configuration chain on the window: configuration, update and news.
#include "app/form1.h"

#include <QTimer>

void TForm1::initRemote() {}
void TForm1::timer_configTimer()
{
    timer_config->stop();
}
void TForm1::timer_updateTimer() {}
void TForm1::downTimer() {}
