// The remote configuration chain on the window: configuration, update and news.
#include "app/form1.h"
#include "remotechain.h"

#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTimer>

void TForm1::initRemote()
{
    m_remote = new RemoteChain(this, this);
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

void TForm1::logStatusLine(int status)
{
    Memo1->appendPlainText(QString::number(status));
}

void TForm1::setInstructionPicture(const QImage &image)
{
    Image1->setPixmap(QPixmap::fromImage(image));
}

void TForm1::setChangeLog(const QString &text)
{
    Memo2->setPlainText(text);
}
