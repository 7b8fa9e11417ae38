#include "historysitemodel.h"

#include "push/historysite.h"

HistorySiteModel::HistorySiteModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void HistorySiteModel::setSites(const QList<SiteSummary> &sites)
{
    beginResetModel();
    m_sites = sites;
    endResetModel();
}

int HistorySiteModel::rowOf(const QString &site) const
{
    for (qsizetype i = 0; i < m_sites.size(); ++i) {
        if (m_sites.at(i).site == site)
            return int(i);
    }
    return -1;
}

int HistorySiteModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_sites.size());
}

int HistorySiteModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant HistorySiteModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_sites.size())
        return {};
    const SiteSummary &site = m_sites.at(index.row());
    if (role == Qt::TextAlignmentRole && (index.column() == Accepted || index.column() == LastRemain))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (index.column()) {
    case Site:
        return historySiteLabel(site.site);
    case Accepted:
        return site.accepted;
    case LastPush:
        return site.lastPush.isValid() ? site.lastPush.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
    case LastRemain:
        return site.lastRemain ? QVariant(*site.lastRemain) : QVariant();
    case LastError:
        return site.lastError;
    default:
        return {};
    }
}

QVariant HistorySiteModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case Site:
        return QStringLiteral("站点");
    case Accepted:
        return QStringLiteral("已推送网址");
    case LastPush:
        return QStringLiteral("最后推送");
    case LastRemain:
        return QStringLiteral("剩余配额");
    case LastError:
        return QStringLiteral("最后错误");
    default:
        return {};
    }
}
