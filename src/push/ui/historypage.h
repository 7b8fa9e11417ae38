#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QChartView;
class HistorySiteModel;
class PushHistory;

// The page "推送记录": the skip box, the sites of the history with a chart of the selected one, a URL look-up,
// CSV export and clearing a site. Everything it shows comes from the store's thread; the page never waits for it.
class HistoryPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HistoryPage)

public:
    // history may be null (no store): the page then shows nothing and its actions do nothing.
    HistoryPage(PushHistory *history, QWidget *parent = nullptr);
    ~HistoryPage() override;

    bool skipPushed() const;
    // The site of the selected row, empty when none is selected.
    QString selectedSite() const;
    void selectSite(const QString &site);

    // Re-reads the sites (and the selected site's chart) from the store.
    void refresh();
    void lookUp();
    void exportSites();
    void exportUrls();
    void clearSelectedSite();

    // Where an export goes: the save dialog, or what a test answers; an empty path cancels.
    using SavePath = std::function<QString(QWidget *parent, const QString &caption, const QString &suggested)>;
    static void setSavePathForTesting(SavePath choose);

    // The box "跳过已推送的网址", which the window binds to the recorder.
    QCheckBox *skipPushedCheckBox() const { return skipPushedBox; }

Q_SIGNALS:
    void logged(const QString &message);

private:
    // Sizes the table's columns to what they hold; a long site name is elided in the middle (its tooltip holds it
    // whole), so the other columns stay in view in the window's width.
    void fitColumns();

    QCheckBox *skipPushedBox = nullptr;
    QTableView *sitesView = nullptr;
    QChartView *chartView = nullptr;
    QLineEdit *lookupEdit = nullptr;
    QPushButton *lookupButton = nullptr;
    QLabel *lookupResult = nullptr;
    QPushButton *exportSitesButton = nullptr;
    QPushButton *exportUrlsButton = nullptr;
    QPushButton *clearButton = nullptr;
    void showChart(const QString &site);
    // The selected site for an action on one site; with none selected, a box under caption asks for one.
    QString siteForAction(const QString &caption);
    QString savePath(const QString &caption, const QString &suggested);
    void writeExport(const QString &path, const QByteArray &bytes);

    PushHistory *m_history;
    HistorySiteModel *m_model;
    QString m_chartSite;
};

// The small settings file of the history in the program folder.
QString historySettingsFileName();
