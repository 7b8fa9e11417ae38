// The interface table on the window: loading "接口.txt" into the drop-down, the operator's choice and the switch.
#include "app/form1.h"
#include "app/guarded.h"
#include "app/messagebox.h"
#include "common/listfile.h"
#include "common/programdir.h"
#include "push/pushrecorder.h"
#include "push/ui/pushsession.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>

void TForm1::jiazaijiekou()
{
    const QString shown = jiekou->currentText();
    {
        const QSignalBlocker blocker(jiekou);
        jiekou->clear();
        jiekou->setEditText(shown);
    }
    ItemSlots.clear();
    const QStringList lines = readListFile(ProgramDir() + interfaceFileName());
    // The items go into the drop-down in one step once the load ends, also when it ends with an error.
    QStringList items;
    const auto addItems = [this, &items]() {
        const QSignalBlocker blocker(jiekou);
        const QString shownNow = jiekou->currentText();
        jiekou->addItems(items);
        jiekou->setCurrentIndex(-1);
        jiekou->setEditText(shownNow);
    };
    try {
        Interfaces.load(
            lines,
            [this](int) {
                MessageBox::inform(this, QStringLiteral("请删除接口.txt,默认数据并添加您自己的数据!"),
                                   QStringLiteral("接口配置提示:"));
            },
            [this, &items](int slot) {
                items.append(Interfaces.entry(slot).apiUrl);
                ItemSlots.append(slot);
            });
    } catch (...) {
        addItems();
        throw;
    }
    addItems();
}

void TForm1::xiala()
{
    const int current = Interfaces.currentIndex();
    jiazaijiekou();
    const int position = int(ItemSlots.indexOf(current));
    {
        const QSignalBlocker blocker(jiekou);
        jiekou->setCurrentIndex(position);
        jiekou->setEditText(position >= 0 ? jiekou->itemText(position) : QString());
    }
    const InterfaceEntry entry = Interfaces.entry(current);
    QStringList list = readListFile(ProgramDir() + entry.listFile);
    const quint64 switches = ++m_switches;
    const std::optional<int> skipped = m_recorder ? m_recorder->leaveOutAccepted(entry.apiUrl, list) : std::nullopt;
    // Events ran while the history answered: a switch made meanwhile is the one that stands.
    if (switches != m_switches)
        return;
    PushList = std::move(list);
    zong->setText(QString::number(PushList.size() - 1));
    jin->setText(QStringLiteral("0"));
    if (m_push)
        m_push->listSwitched();
    for (const EndpointKind &kind : recognizeEndpoint(entry.apiUrl)) {
        Edit6->setText(kind.perRequest);
        log(kind.message);
    }
    PushEndpoint = entry.apiUrl;
    if (skipped)
        log(skippedMessage(*skipped));
}

void TForm1::jiekouChange()
{
    const int position = selectedInterfaceItem();
    if (position < 0) {
        log(QStringLiteral(" 请选择下拉列表选择要推送的接口!"));
        return;
    }
    Interfaces.setCurrentIndex(ItemSlots.at(position));
    log(QStringLiteral(" 当前选择的接口序号为:") + QString::number(position));
    xiala();
}

int TForm1::selectedInterfaceItem() const
{
    const int position = jiekou->currentIndex();
    if (m_jiekouTyped || position < 0 || position >= ItemSlots.size())
        return -1;
    return position;
}

void TForm1::SelectInterface(int slot)
{
    m_jiekouTyped = false;
    Interfaces.setCurrentIndex(slot);
    const int position = int(ItemSlots.indexOf(slot));
    {
        const QSignalBlocker blocker(jiekou);
        jiekou->setCurrentIndex(position);
        if (position >= 0)
            jiekou->setEditText(jiekou->itemText(position));
    }
    if (position < 0)
        return;
    guarded(this, [this]() { jiekouChange(); });
}
