// The push history on the window: the store, the page "推送记录" and the recorder the push run reports to.
#include "app/form1.h"
#include "app/guarded.h"
#include "common/apperror.h"
#include "common/programdir.h"
#include "push/historylocation.h"
#include "push/pushhistory.h"
#include "push/pushrecorder.h"
#include "push/pushrun.h"
#include "push/ui/historypage.h"

#include <QCheckBox>
#include <QTabWidget>

void TForm1::initHistory(const QString &history)
{
    try {
        m_history = new PushHistory(historyLocation(history, ProgramDir()), this);
        connect(m_history, &PushHistory::notice, this, [this](const QString &message) { log(message); });
    } catch (const AppError &e) {
        log(QLatin1Char(' ') + e.message() + QStringLiteral(",本次不记录推送!"));
    }
    m_recorder = std::make_unique<PushRecorder>(m_history, ProgramDir());
    m_run->setRecorder(m_recorder.get());

    m_historyPage = new HistoryPage(m_history);
    m_historyPage->setAutoFillBackground(true);
    m_historyPage->setBackgroundRole(QPalette::Button);
    PageControl1->addTab(m_historyPage, QStringLiteral("推送记录"));
    skipPushed = m_historyPage->skipPushedCheckBox();
    m_recorder->setSkipAccepted(skipPushed->isChecked());
    connect(skipPushed, &QCheckBox::toggled, this, [this]() { guarded(this, [this]() { skipPushedClick(); }); });
    connect(m_historyPage, &HistoryPage::logged, this, [this](const QString &message) { log(message); });
}

void TForm1::skipPushedClick()
{
    m_recorder->setSkipAccepted(skipPushed->isChecked());
}
