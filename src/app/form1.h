#pragma once

#include "lists/ui/grabhost.h"
#include "push/interfacetable.h"
#include "remote/ui/remotehost.h"

#include <QDate>
#include <QMainWindow>
#include <QStringList>

#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QImage;
class QPainter;
class QPlainTextEdit;
class QPushButton;
class QSystemTrayIcon;
class QTabWidget;
class QTimer;
class QWidget;
class WebControl;
class DesktopIntegration;
class PushRun;
class GeneratorRuns;
class GrabSession;
class SiteTools;
class RemoteChain;
class PushHistory;
class PushRecorder;
class HistoryPage;
struct SiteListOutcome;

// The main window. It holds the controls and the handlers under the names the window uses; the handlers read
// the controls, call core code and write the controls back. Each subsystem's handlers live in that subsystem's
// ui/ folder (form1_push.cpp, form1_lists.cpp, form1_sitetools.cpp, form1_remote.cpp). The grabber and the remote
// chain reach the window through the narrow hosts their ui folders declare.
class TForm1 final : public QMainWindow, public GrabHost, public RemoteHost {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TForm1)

public:
    // history: the push history's store as the command line names it (--history); empty: the program folder's file.
    explicit TForm1(QWidget *parent = nullptr, const QString &history = QString());
    ~TForm1() override;

    // Adds one run-log line (Memo1) with the current time.
    void log(const QString &message) override;
    // Adds one line of the same form to the batch page's log (Memo4).
    void batchLog(const QString &message);

    // The application title, also the window caption and the error boxes' caption.
    static QString title();

    // Application shell
    void FormCreate();
    void FormShow();
    void FormResize();
    void FormClose();
    void TrayIcon1Click();
    void S1Click();
    void N1Click();
    void N2Click();
    void PageControl1DrawTab(QPainter &painter, int index, const QRect &rect);
    void hidesTimer();
    void cuoTimer();
    void closesTimer();

    // Interface table and selection
    void jiazaijiekou();
    void xiala();
    void jiekouChange();
    void SelectInterface(int slot);
    // The drop-down position of the selected item, -1 when none is selected.
    int selectedInterfaceItem() const;

    // Push
    void post_tijiao();
    void Button1Click();
    void tingzhiClick();

    // Push history
    void skipPushedClick();

    // Lists
    void Button15Click();
    void rad1Click();
    void shengcheng();
    void Button3Click();
    void Button4Click();
    void zhuaTimer();
    void Button10Click();
    void Web1DocumentComplete();
    void Web1NewWindow2();

    // Site tools
    void Button7Click();
    void Button8Click();
    void siteListFetched(const SiteListOutcome &outcome);

    // Remote configuration
    void timer_configTimer();
    void timer_updateTimer();
    void downTimer();

    // What the subsystems and tests may reach of the window beyond its controls, which they find by objectName.
    // The push run the page shows: the counters, the list and the interface table live there.
    PushRun *pushRun() const { return m_run; }
    GeneratorRuns *generatorRuns() const { return m_generator; }
    GrabSession *grabSession() const { return m_grab; }
    RemoteChain *remoteChain() const { return m_remote; }
    // The drop-down position of each loaded interface line: the slot it stands for.
    const QList<int> &itemSlots() const { return ItemSlots; }
    // The link grabber's collected links, and the page-complete flag of the browser it shares with auto mode.
    QStringList &grabList() override { return GrabList; }
    int pageComplete() const override { return Tag; }
    void setPageComplete(int tag) override { Tag = tag; }
    WebControl *browser() const override { return Web1; }
    // The grab page's controls as the grabber reads and writes them.
    QString grabStartAddress() const override;
    bool grabStopChecked() const override;
    void setGrabStatus(const QString &text) override;
    QTimer *grabStepTimer() const override { return zhua; }
    // The program's box with OK only, over the window.
    void inform(const QString &text, const QString &caption) override;
    // The remote configuration's marks on the window: a bare status line in the run log, the instruction picture,
    // the change log and the timers of its chain; its effects run under the handlers' guard.
    void runGuarded(const std::function<void()> &effect) override;
    void logStatusLine(int status) override;
    void setInstructionPicture(const QImage &image) override;
    void setChangeLog(const QString &text) override;
    QTimer *configTimer() const override { return timer_config; }
    QTimer *updateTimer() const override { return timer_update; }
    QTimer *downloadTimer() const override { return down; }
    QTimer *closeTimer() const override { return closes; }
    // The single-instance name, given up for an updated program and taken back when it fails to start.
    void releaseInstance() override;
    bool reclaimInstance() override;
    // The push history's page and store (the store is null when none could be named).
    HistoryPage *historyPage() const { return m_historyPage; }
    PushHistory *pushHistory() const { return m_history; }

    // Shows or hides the batch page's tab (Ctrl+Shift+B).
    void toggleBatchPage();

Q_SIGNALS:
    // The window was closed: the program ends.
    void closed();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildWindow();
    void buildPushPage();
    void buildGrabPage();
    void buildGeneratorPage();
    void buildInstructionPages();
    void buildBatchPage();
    void buildTimers();
    void buildTray();

    // Each subsystem sets up its working state here, in its own file.
    void initPush();
    void initLists();
    void initSiteTools();
    void initRemote();
    void initHistory(const QString &history);

    // Process-wide state
    QStringList GrabList;
    // Which slot each drop-down item stands for: "#" lines take a slot but no item.
    QList<int> ItemSlots;
    int Tag = 0; // page-complete flag of Web1

    // Pages
    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr;
    QWidget *TabSheet4 = nullptr;
    QWidget *TabSheet6 = nullptr;
    QWidget *TabSheet2 = nullptr;
    QWidget *TabSheet5 = nullptr;
    QWidget *TabSheet7 = nullptr;

    // 实时推送
    QGroupBox *GroupBox1 = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    QLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr, *Label4 = nullptr, *Label5 = nullptr;
    QLabel *Label6 = nullptr, *Label7 = nullptr, *Label14 = nullptr, *Label15 = nullptr;
    QLineEdit *zong = nullptr, *jin = nullptr, *cheng = nullptr, *jian = nullptr, *Edit6 = nullptr;
    QPushButton *Button1 = nullptr;
    QCheckBox *tingzhi = nullptr, *guaji = nullptr, *rad1 = nullptr, *xunhuan = nullptr;
    QComboBox *jiekou = nullptr;
    QPlainTextEdit *Memo1 = nullptr;

    // 自动抓取
    QGroupBox *GroupBox3 = nullptr, *GroupBox7 = nullptr;
    QLabel *Label8 = nullptr, *Label9 = nullptr, *Label12 = nullptr, *Label20 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QPushButton *Button3 = nullptr, *Button4 = nullptr, *Button10 = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    WebControl *Web1 = nullptr;

    // 自动生成
    QGroupBox *GroupBox8 = nullptr, *GroupBox9 = nullptr;
    QLabel *Label10 = nullptr, *Label11 = nullptr, *Label13 = nullptr, *Label23 = nullptr, *Label29 = nullptr;
    QLabel *Label30 = nullptr, *Label31 = nullptr;
    QLineEdit *Edit2 = nullptr, *Edit5 = nullptr, *Edit11 = nullptr;
    QPushButton *Button15 = nullptr;
    QPlainTextEdit *Memo3 = nullptr;

    // 使用说明, 更新日志
    QLabel *Image1 = nullptr;
    QPlainTextEdit *Memo2 = nullptr;

    // 批量工具
    QGroupBox *GroupBox4 = nullptr;
    QLabel *Label32 = nullptr, *Label33 = nullptr, *Label35 = nullptr, *Label36 = nullptr, *Label37 = nullptr;
    QLabel *Label38 = nullptr;
    QLineEdit *Cookie = nullptr, *token = nullptr, *PIJIN = nullptr, *chang = nullptr, *ziyuguize = nullptr;
    QPushButton *Button7 = nullptr, *Button8 = nullptr;
    QPlainTextEdit *Memo4 = nullptr;

    // 推送记录
    HistoryPage *m_historyPage = nullptr;
    QCheckBox *skipPushed = nullptr;

    // Timers
    QTimer *hides = nullptr, *cuo = nullptr, *closes = nullptr;
    QTimer *zhua = nullptr, *timer_config = nullptr, *timer_update = nullptr;
    QTimer *down = nullptr;

    // Tray
    QSystemTrayIcon *TrayIcon1 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *S1 = nullptr, *N1 = nullptr, *N2 = nullptr;

    // Working state of the subsystems, each owned by the window.
    PushRun *m_run = nullptr;
    GeneratorRuns *m_generator = nullptr;
    GrabSession *m_grab = nullptr;
    SiteTools *m_siteTools = nullptr;
    RemoteChain *m_remote = nullptr;
    PushHistory *m_history = nullptr; // null when no store could be named
    std::unique_ptr<PushRecorder> m_recorder;

    bool m_interfaceTyped = false;
    DesktopIntegration *m_desktop = nullptr;
    QWidget *m_pageBeforeBatch = nullptr; // the page shown before Ctrl+Shift+B showed the batch page
};
