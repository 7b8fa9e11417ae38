// Batch page handlers of the window: the site list fetch and the interface file generator.
#include "app/form1.h"
#include "app/messagebox.h"
#include "common/programdir.h"
#include "sitetools/interfacegenerator.h"
#include "sitetools/siteplatform.h"
#include "sitetools/ui/sitetools.h"

#include <QLineEdit>

void TForm1::initSiteTools()
{
    m_siteTools = new SiteTools(this);
    // The cookie is the operator's login to the platform: shown only while it is being typed.
    Cookie->setEchoMode(QLineEdit::PasswordEchoOnEdit);
}

void TForm1::Button7Click()
{
    m_siteTools->startFetch(Cookie->text());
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
