// Batch page handlers of the window: the site list fetch and the interface file generator.
#include "app/form1.h"
#include "app/guarded.h"
#include "app/messagebox.h"
#include "common/programdir.h"
#include "sitetools/interfacegenerator.h"
#include "sitetools/siteplatform.h"
#include "sitetools/ui/sitetools.h"

#include <QLineEdit>

void TForm1::initSiteTools()
{
    m_siteTools = new SiteTools(this);
    connect(m_siteTools, &SiteTools::fetchFinished, this,
        [this](const SiteListOutcome &outcome) { guarded(this, [&]() { siteListFetched(outcome); }); });
    // The cookie is the operator's login to the platform: shown only while it is being typed.
    Cookie->setEchoMode(QLineEdit::PasswordEchoOnEdit);
}

void TForm1::Button7Click()
{
    m_siteTools->startFetch(Cookie->text());
}

void TForm1::siteListFetched(const SiteListOutcome &outcome)
{
    if (!outcome.written) {
        batchLog(QStringLiteral("  获取子域失败：") + outcome.failure);
        return;
    }
    batchLog(QStringLiteral("  已获取") + QString::number(outcome.count) + QStringLiteral(" 条"));
    MessageBox::inform(this, QStringLiteral("子域名获取成功，域名列表.txt 已存在程序目录！请手动整理域名列表!"),
        QStringLiteral("获取子域名提示:"));
}

void TForm1::Button8Click()
{
    const GeneratedInterfaceFiles written
        = generateInterfaceFiles(ProgramDir(), token->text(), SitePlatform::pushServiceHost());
    batchLog(QStringLiteral("  已生成 接口： ") + QString::number(written.interfaces) + QStringLiteral(" 条"));
    batchLog(QStringLiteral("  已生成 生成接口： ") + QString::number(written.generation) + QStringLiteral(" 条"));
    batchLog(QStringLiteral("  已生成 抓取接口： ") + QString::number(written.grab) + QStringLiteral(" 条"));
    MessageBox::inform(this, QStringLiteral("接口生成成功!"), QStringLiteral("接口提示:"));
}
