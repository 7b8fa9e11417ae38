// List handlers of the window: the generator, the auto-mode refresh, the grabber and the registry file.
#include "app/form1.h"
#include "app/guarded.h"
#include "app/messagebox.h"
#include "common/apperror.h"
#include "common/listfile.h"
#include "common/programdir.h"
#include "common/safepath.h"
#include "common/splitfields.h"
#include "common/texttoint.h"
#include "lists/autorefresh.h"
#include "lists/grablinks.h"
#include "lists/registryfile.h"
#include "lists/sitemap.h"
#include "lists/sitemapfetch.h"
#include "lists/ui/grabsession.h"
#include "lists/ui/webcontrol.h"
#include "push/interfacetable.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QUrl>

void TForm1::initLists()
{
    m_grab = new GrabSession(this, this);
    connect(this, &TForm1::closed, m_grab, &GrabSession::windowClosed);
    connect(
        m_grab, &GrabSession::queuedRefreshDue, this, [this]() { guarded(this, [this]() { rad1Click(); }); },
        Qt::QueuedConnection);
    connect(
        Web1, &WebControl::documentComplete, this, [this]() { guarded(this, [this]() { Web1DocumentComplete(); }); });
    connect(Web1, &WebControl::newWindowRequested, this, [this]() { guarded(this, [this]() { Web1NewWindow2(); }); });
}

void TForm1::rad1Click()
{
    if (rad1->isChecked())
        shengcheng();
}

void TForm1::shengcheng()
{
    if (!m_grab->mayStartRefresh())
        return;
    m_grab->setRefreshRunning(true);
    const auto done = qScopeGuard([this]() { m_grab->setRefreshRunning(false); });

    const QStringList lines = readListFile(ProgramDir() + interfaceFileName());
    // Every sitemap line's list counts against one budget for the whole refresh.
    SitemapRefresher sitemaps;
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QStringList fields = SplitFields(lines.at(n), QLatin1Char('|'));
        if (!rad1->isChecked())
            continue;
        const RefreshLine kind = refreshLineKind(fields.size());
        if (kind == RefreshLine::Skip)
            continue;
        // Checked before the line's work: a list that may not be written is not made either.
        const QString listPath = listFilePath(ProgramDir(), fields.at(1), interfaceLineName(int(n) + 1));
        QStringList result;
        switch (kind) {
        case RefreshLine::Skip:
            continue;
        case RefreshLine::Generate:
            result = generateRuleList(fields.at(2), TextToInt(Edit5->text()));
            break;
        case RefreshLine::Grab: {
            const auto logLine = [this](const QString &message) { log(message); };
            // A sitemap gives the site's pages directly: it is read without the browser, and a failure keeps the
            // old list.
            if (isSitemapAddress(fields.at(3))) {
                sitemaps.refresh(fields.at(3), listPath, logLine);
                continue;
            }
            const GrabSession::Visit page = m_grab->visit(fields.at(3), GrabSession::Waiter::Refresh);
            if (page.timedOut) {
                log(QStringLiteral(" 网页%1秒内未加载完成,自动模式已停止: ").arg(GrabSession::PageWaitMs / 1000)
                    + fields.at(3));
                return;
            }
            if (page.document.kind == DocumentLinks::Kind::None)
                return;
            if (page.document.kind == DocumentLinks::Kind::NotHtml) {
                // An XML page may be a sitemap under another name.
                const SitemapRefresh sitemap = sitemaps.refresh(fields.at(3), listPath, logLine, true);
                if (sitemap != SitemapRefresh::NotSitemap)
                    continue;
                throw AppError(QStringLiteral("Method 'links' not supported by automation object"));
            }
            result = sameSiteLinks(page.document.links, fields.at(3));
            break;
        }
        case RefreshLine::Empty:
            break;
        }
        writeListFile(listPath, result);
    }
}

void TForm1::Button3Click()
{
    m_grab->step();
}

void TForm1::Button4Click()
{
    const QString name = m_grab->save();
    MessageBox::inform(
        this, QStringLiteral("已将 ") + name + QStringLiteral(" 保存到当前程序目录!"), QStringLiteral("保存提示:"));
}

void TForm1::zhuaTimer()
{
    zhua->stop();
    Button3->click();
}

void TForm1::Button10Click()
{
    const QString path = ProgramDir() + registryFileName();
    writeListFile(path, registryFileLines(QFileInfo(ProgramPath()).fileName()));
    MessageBox::inform(this, registryFileMessage(), QStringLiteral("注册表文件提示:"));
    QDesktopServices::openUrl(QUrl::fromLocalFile(path)); // whether a handler took it is not our concern
}

void TForm1::Web1DocumentComplete()
{
    Tag = 1;
}

void TForm1::Web1NewWindow2()
{
    Web1->cancelNewWindow();
}

QString TForm1::grabStartAddress() const
{
    return Edit1->text();
}

bool TForm1::grabStopChecked() const
{
    return CheckBox1->isChecked();
}

void TForm1::setGrabStatus(const QString &text)
{
    Label9->setText(text);
}
