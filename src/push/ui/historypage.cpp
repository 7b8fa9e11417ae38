#include "historypage.h"

#include "app/messagebox.h"
#include "common/apperror.h"
#include "common/clock.h"
#include "common/listfile.h"
#include "common/privatefile.h"
#include "common/programdir.h"
#include "push/historycsv.h"
#include "push/historysite.h"
#include "push/historysitemodel.h"
#include "push/pushhistory.h"

#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QFileDialog>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>

namespace {
constexpr int ChartDays = 30;

// Runs done with the store's answer on the page's thread; nothing runs once the page is gone.
template<typename T, typename Done>
void whenAnswered(QObject *context, const QFuture<T> &answer, Done done)
{
    auto *watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done = std::move(done)]() mutable {
        done(watcher->result());
        watcher->deleteLater();
    });
    watcher->setFuture(answer);
}

HistoryPage::SavePath &savePathChooser()
{
    static HistoryPage::SavePath choose;
    return choose;
}

// The chart deletes its series when they go, but hands an axis back to the caller.
void clearChart(QChart *chart)
{
    chart->removeAllSeries();
    for (QAbstractAxis *axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
    }
}

QString settingsPath()
{
    return ProgramDir() + historySettingsFileName();
}

const QString SkipKey = QStringLiteral("history/skipPushed");

QString fileSafe(QString name)
{
    for (QChar &c : name) {
        if (!c.isLetterOrNumber() && c != QLatin1Char('.') && c != QLatin1Char('-') && c != QLatin1Char('_'))
            c = QLatin1Char('_');
    }
    return name;
}
} // namespace

QString historySettingsFileName()
{
    return QStringLiteral("推送记录设置.ini");
}

void HistoryPage::setSavePathForTesting(SavePath choose)
{
    savePathChooser() = std::move(choose);
}

HistoryPage::HistoryPage(PushHistory *history, QWidget *parent)
    : QWidget(parent)
    , m_history(history)
    , m_model(new HistorySiteModel(this))
{
    setObjectName(QStringLiteral("historyPage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);

    skipPushedBox = new QCheckBox(QStringLiteral("跳过已推送的网址"), this);
    skipPushedBox->setObjectName(QStringLiteral("skipPushed"));
    skipPushedBox->setChecked(QSettings(settingsPath(), QSettings::IniFormat).value(SkipKey, false).toBool());
    layout->addWidget(skipPushedBox);

    sitesView = new QTableView(this);
    sitesView->setObjectName(QStringLiteral("historySites"));
    sitesView->setModel(m_model);
    sitesView->setSelectionBehavior(QAbstractItemView::SelectRows);
    sitesView->setSelectionMode(QAbstractItemView::SingleSelection);
    sitesView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sitesView->verticalHeader()->hide();
    sitesView->horizontalHeader()->setStretchLastSection(true);
    sitesView->setTextElideMode(Qt::ElideMiddle);
    sitesView->setWordWrap(false);
    layout->addWidget(sitesView, 3);

    auto *chart = new QChart;
    chart->legend()->setAlignment(Qt::AlignBottom);
    chartView = new QChartView(chart, this);
    chartView->setObjectName(QStringLiteral("historyChart"));
    chartView->setRenderHint(QPainter::Antialiasing);
    layout->addWidget(chartView, 4);

    auto *lookupRow = new QHBoxLayout;
    lookupRow->addWidget(new QLabel(QStringLiteral("查询网址:"), this));
    lookupEdit = new QLineEdit(this);
    lookupEdit->setObjectName(QStringLiteral("historyLookup"));
    lookupRow->addWidget(lookupEdit, 1);
    lookupButton = new QPushButton(QStringLiteral("查询"), this);
    lookupButton->setObjectName(QStringLiteral("historyLookupButton"));
    lookupRow->addWidget(lookupButton);
    layout->addLayout(lookupRow);
    lookupResult = new QLabel(this);
    lookupResult->setObjectName(QStringLiteral("historyLookupResult"));
    lookupResult->setWordWrap(true);
    lookupResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(lookupResult);

    auto *buttons = new QHBoxLayout;
    exportSitesButton = new QPushButton(QStringLiteral("导出表格"), this);
    exportSitesButton->setObjectName(QStringLiteral("historyExportSites"));
    exportUrlsButton = new QPushButton(QStringLiteral("导出站点网址"), this);
    exportUrlsButton->setObjectName(QStringLiteral("historyExportUrls"));
    clearButton = new QPushButton(QStringLiteral("清除站点记录"), this);
    clearButton->setObjectName(QStringLiteral("historyClear"));
    buttons->addWidget(exportSitesButton);
    buttons->addWidget(exportUrlsButton);
    buttons->addStretch(1);
    buttons->addWidget(clearButton);
    layout->addLayout(buttons);

    connect(skipPushedBox, &QCheckBox::toggled, this, [](bool on) {
        // The settings are the operator's own: a new file is readable by its owner only.
        createPrivateFile(settingsPath());
        QSettings(settingsPath(), QSettings::IniFormat).setValue(SkipKey, on);
    });
    connect(sitesView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        [this]() { showChart(selectedSite()); });
    connect(lookupButton, &QPushButton::clicked, this, &HistoryPage::lookUp);
    connect(lookupEdit, &QLineEdit::returnPressed, this, &HistoryPage::lookUp);
    connect(exportSitesButton, &QPushButton::clicked, this, &HistoryPage::exportSites);
    connect(exportUrlsButton, &QPushButton::clicked, this, &HistoryPage::exportUrls);
    connect(clearButton, &QPushButton::clicked, this, &HistoryPage::clearSelectedSite);
    if (m_history)
        connect(m_history, &PushHistory::changed, this, &HistoryPage::refresh);
    refresh();
}

HistoryPage::~HistoryPage() = default;

bool HistoryPage::skipPushed() const
{
    return skipPushedBox->isChecked();
}

QString HistoryPage::selectedSite() const
{
    const QModelIndexList rows = sitesView->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return {};
    return m_model->sites().value(rows.first().row()).site;
}

QString HistoryPage::siteForAction(const QString &caption)
{
    const QString site = selectedSite();
    if (site.isEmpty())
        MessageBox::inform(this, QStringLiteral("请先在表格中选择一个站点!"), caption);
    return site;
}

void HistoryPage::selectSite(const QString &site)
{
    const int row = m_model->rowOf(site);
    if (row < 0) {
        sitesView->clearSelection();
        return;
    }
    sitesView->selectRow(row);
}

void HistoryPage::refresh()
{
    if (!m_history)
        return;
    whenAnswered(this, m_history->sites(), [this](const QList<SiteSummary> &sites) {
        const QString selected = selectedSite();
        m_model->setSites(sites);
        fitColumns();
        // A site is always selected while there is one, so the chart is never blank.
        if (!selected.isEmpty() && m_model->rowOf(selected) >= 0)
            selectSite(selected);
        else if (!sites.isEmpty())
            sitesView->selectRow(0);
        else
            showChart(QString());
        // The figures of the site shown may have changed with the store.
        if (!selected.isEmpty() && selected == m_chartSite)
            showChart(selected);
    });
}

void HistoryPage::fitColumns()
{
    sitesView->resizeColumnsToContents();
    QHeaderView *header = sitesView->horizontalHeader();
    // About 30 characters of a host name: the figures beside it keep their room in the window's width.
    const int widest = sitesView->fontMetrics().horizontalAdvance(QLatin1Char('n')) * 30;
    if (header->sectionSize(HistorySiteModel::Site) > widest)
        header->resizeSection(HistorySiteModel::Site, widest);
}

void HistoryPage::showChart(const QString &site)
{
    m_chartSite = site;
    QChart *chart = chartView->chart();
    clearChart(chart);
    chart->setTitle(
        site.isEmpty() ? QString() : historySiteLabel(site) + QStringLiteral(" 近30天推送成功条数与剩余配额"));
    if (site.isEmpty() || !m_history)
        return;
    whenAnswered(this, m_history->days(site, Clock::today(), ChartDays), [this, site](const QList<DayFigures> &days) {
        if (site != m_chartSite)
            return;
        QChart *c = chartView->chart();
        clearChart(c);
        auto *accepted = new QBarSet(QStringLiteral("推送成功"));
        auto *remain = new QLineSeries;
        remain->setName(QStringLiteral("剩余配额"));
        // Every fifth day is named under the bars (thirty dates do not fit side by side in the window's width).
        auto *dayAxis = new QCategoryAxis;
        dayAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        dayAxis->setRange(-0.5, qreal(days.size()) - 0.5);
        dayAxis->setGridLineVisible(false);
        qint64 top = 1;
        for (qsizetype i = 0; i < days.size(); ++i) {
            const DayFigures &day = days.at(i);
            if ((days.size() - 1 - i) % 5 == 0)
                dayAxis->append(day.day.toString(QStringLiteral("MM-dd")), qreal(i));
            accepted->append(qreal(day.accepted));
            top = std::max(top, day.accepted);
            if (day.remain) {
                remain->append(qreal(i), qreal(*day.remain));
                top = std::max(top, *day.remain);
            }
        }
        auto *bars = new QBarSeries;
        bars->append(accepted);
        c->addSeries(bars);
        c->addSeries(remain);
        auto *countAxis = new QValueAxis;
        countAxis->setRange(0, qreal(top));
        countAxis->setLabelFormat(QStringLiteral("%d"));
        c->addAxis(dayAxis, Qt::AlignBottom);
        c->addAxis(countAxis, Qt::AlignLeft);
        bars->attachAxis(dayAxis);
        bars->attachAxis(countAxis);
        remain->attachAxis(dayAxis);
        remain->attachAxis(countAxis);
    });
}

void HistoryPage::lookUp()
{
    const QString url = lookupEdit->text().trimmed();
    if (url.isEmpty() || !m_history)
        return;
    lookupResult->setText(QStringLiteral("查询中..."));
    whenAnswered(this, m_history->lookup(url), [this, url](const QList<AcceptedUrl> &found) {
        if (lookupEdit->text().trimmed() != url)
            return;
        if (found.isEmpty()) {
            lookupResult->setText(QStringLiteral("此网址没有推送成功的记录"));
            return;
        }
        QStringList lines;
        for (const AcceptedUrl &entry : found) {
            lines.append(historySiteLabel(entry.site) + QStringLiteral(": 首次推送成功于")
                + entry.firstAccepted.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(",共")
                + QString::number(entry.times) + QStringLiteral("次"));
        }
        lookupResult->setText(lines.join(QLatin1Char('\n')));
    });
}

QString HistoryPage::savePath(const QString &caption, const QString &suggested)
{
    if (savePathChooser())
        return savePathChooser()(this, caption, suggested);
    return QFileDialog::getSaveFileName(this, caption, ProgramDir() + suggested, QStringLiteral("CSV (*.csv)"));
}

void HistoryPage::writeExport(const QString &path, const QByteArray &bytes)
{
    try {
        writeFileBytes(path, bytes);
        Q_EMIT logged(QStringLiteral(" 推送记录已导出到") + path);
    } catch (const AppError &e) {
        MessageBox::reportError(this, e.message());
    }
}

void HistoryPage::exportSites()
{
    if (!m_history)
        return;
    const QString path = savePath(QStringLiteral("导出推送记录"), QStringLiteral("推送记录.csv"));
    if (path.isEmpty())
        return;
    whenAnswered(this, m_history->sites(),
        [this, path](const QList<SiteSummary> &sites) { writeExport(path, sitesCsv(sites)); });
}

void HistoryPage::exportUrls()
{
    if (!m_history)
        return;
    const QString site = siteForAction(QStringLiteral("导出提示:"));
    if (site.isEmpty())
        return;
    const QString path
        = savePath(QStringLiteral("导出站点网址"), fileSafe(historySiteLabel(site)) + QStringLiteral(".csv"));
    if (path.isEmpty())
        return;
    whenAnswered(this, m_history->acceptedUrls(site),
        [this, path](const QList<AcceptedUrl> &urls) { writeExport(path, acceptedUrlsCsv(urls)); });
}

void HistoryPage::clearSelectedSite()
{
    if (!m_history)
        return;
    const QString site = siteForAction(QStringLiteral("清除提示:"));
    if (site.isEmpty())
        return;
    if (!MessageBox::ask(this,
            QStringLiteral("确定要清除站点 ") + historySiteLabel(site) + QStringLiteral(" 的全部推送记录吗?"),
            QStringLiteral("清除推送记录")))
        return;
    whenAnswered(this, m_history->clearSite(site), [this, site](bool done) {
        if (done)
            Q_EMIT logged(QStringLiteral(" 已清除站点") + historySiteLabel(site) + QStringLiteral("的推送记录!"));
    });
}
