#pragma once

#include "push/historydatabase.h"

#include <QAbstractTableModel>

// The sites of the push history for a table view: one row per site with its accepted URLs, last push, last
// remaining quota and last error.
class HistorySiteModel final : public QAbstractTableModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HistorySiteModel)

public:
    enum Column { Site, Accepted, LastPush, LastRemain, LastError, ColumnCount };

    explicit HistorySiteModel(QObject *parent = nullptr);

    void setSites(const QList<SiteSummary> &sites);
    const QList<SiteSummary> &sites() const { return m_sites; }
    // The row of the site, -1 when it has none.
    int rowOf(const QString &site) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<SiteSummary> m_sites;
};
