// The interface table on the window: loading "接口.txt" into the drop-down, the operator's choice and the switch.
#include "app/form1.h"
#include "app/guarded.h"
#include "app/messagebox.h"
#include "push/pushrun.h"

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
        m_run->loadInterfaceFile(
            [this](int) {
                MessageBox::inform(this, QStringLiteral("请删除接口.txt,默认数据并添加您自己的数据!"),
                    QStringLiteral("接口配置提示:"));
            },
            [this, &items](int slot) {
                items.append(m_run->interfaces().entry(slot).apiUrl);
                ItemSlots.append(slot);
            },
            [this](int, const QString &why) { MessageBox::inform(this, why, QStringLiteral("接口配置提示:")); });
    } catch (...) {
        addItems();
        throw;
    }
    addItems();
}

void TForm1::xiala()
{
    const int current = m_run->interfaces().currentIndex();
    jiazaijiekou();
    const int position = int(ItemSlots.indexOf(current));
    {
        const QSignalBlocker blocker(jiekou);
        jiekou->setCurrentIndex(position);
        jiekou->setEditText(position >= 0 ? jiekou->itemText(position) : QString());
    }
    m_run->switchTo(current);
}

void TForm1::jiekouChange()
{
    const int position = selectedInterfaceItem();
    if (position < 0) {
        log(QStringLiteral(" 请选择下拉列表选择要推送的接口!"));
        return;
    }
    m_run->interfaces().setCurrentIndex(ItemSlots.at(position));
    log(QStringLiteral(" 当前选择的接口序号为:") + QString::number(position));
    xiala();
}

int TForm1::selectedInterfaceItem() const
{
    const int position = jiekou->currentIndex();
    if (m_interfaceTyped || position < 0 || position >= ItemSlots.size())
        return -1;
    return position;
}

void TForm1::SelectInterface(int slot)
{
    m_interfaceTyped = false;
    m_run->interfaces().setCurrentIndex(slot);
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
