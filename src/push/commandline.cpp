#include "commandline.h"

#include "common/apperror.h"
#include "common/programversion.h"
#include "push/historylocation.h"

#include <QCommandLineParser>

#include <limits>
#include <optional>

namespace {
// A whole decimal number from min to max, nothing else.
std::optional<int> wholeNumber(const QString &text, int min, int max)
{
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    if (!ok || text.isEmpty() || !text.at(0).isDigit() || value < min || value > max)
        return std::nullopt;
    return int(value);
}

struct Options {
    QCommandLineOption dir { QStringLiteral("dir"),
        QStringLiteral("程序目录(接口.txt 及推送文本所在目录),默认为程序所在目录"), QStringLiteral("目录") };
    QCommandLineOption history { QStringLiteral("history"),
        QStringLiteral("推送记录的位置,如 postgresql://用户:密码@主机:端口/数据库,默认为程序目录下的 推送记录.db"),
        QStringLiteral("地址") };
    QCommandLineOption headless { QStringLiteral("headless"),
        QStringLiteral("不需要图形界面,按接口.txt 挂机推送,运行日志输出到标准输出") };
    QCommandLineOption interval { QStringLiteral("interval"), QStringLiteral("每次提交后的间隔时间,默认3秒"),
        QStringLiteral("秒数") };
    QCommandLineOption perRequest { QStringLiteral("per-request"), QStringLiteral("每次提交的条数,默认按接口类型设定"),
        QStringLiteral("条数") };
    QCommandLineOption loop { QStringLiteral("loop"), QStringLiteral("推送完所有接口后从头循环(挂机循环)") };
    QCommandLineOption once { QStringLiteral("once"), QStringLiteral("推送完所有接口一遍后退出") };
    QCommandLineOption refresh { QStringLiteral("refresh"), QStringLiteral("每轮推送前按生成规则重新生成推送文本") };
    QCommandLineOption skipPushed { QStringLiteral("skip-pushed"), QStringLiteral("跳过推送记录中已推送成功的网址") };
};

CommandLine refused(const QString &why, const QCommandLineParser &parser)
{
    CommandLine line;
    line.action = CommandLine::Action::Refuse;
    line.text = why + QLatin1Char('\n') + parser.helpText();
    return line;
}

// The unknown option as it was written: Qt names it without its dashes.
QString writtenOption(const QString &name)
{
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}
} // namespace

CommandLine readCommandLine(CommandLineProgram program, const QStringList &arguments)
{
    const bool headless = program == CommandLineProgram::Headless;
    const Options o;
    QCommandLineParser parser;
    // "-platform" and the other options of Qt's own are single words, not a run of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(headless
            ? QStringLiteral("不需要图形界面,按接口.txt 挂机推送,运行日志输出到标准输出。")
            : QStringLiteral("Morvello:向百度普通收录接口推送网址。"));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addOption(o.dir);
    parser.addOption(o.history);
    parser.addOption(o.headless);
    if (headless) {
        for (const QCommandLineOption *option :
            { &o.interval, &o.perRequest, &o.loop, &o.once, &o.refresh, &o.skipPushed })
            parser.addOption(*option);
    }
    const bool parsed = parser.parse(arguments);

    CommandLine line;
    if (parser.isSet(help)) {
        line.action = CommandLine::Action::Help;
        line.text = parser.helpText();
        return line;
    }
    if (parser.isSet(version)) {
        line.action = CommandLine::Action::Version;
        line.text = QStringLiteral("Morvello %1\n").arg(programVersion());
        return line;
    }
    if (!parser.unknownOptionNames().isEmpty())
        return refused(
            QStringLiteral("未知的选项: ") + writtenOption(parser.unknownOptionNames().constFirst()), parser);
    if (!parsed)
        return refused(parser.errorText(), parser);
    if (!parser.positionalArguments().isEmpty())
        return refused(QStringLiteral("多余的参数: ") + parser.positionalArguments().constFirst(), parser);

    HeadlessOptions &options = line.options;
    if (parser.isSet(o.dir)) {
        options.dir = parser.value(o.dir);
        if (options.dir.isEmpty())
            return refused(QStringLiteral("选项 --dir 的目录不能为空"), parser);
    }
    if (parser.isSet(o.history)) {
        options.history = parser.value(o.history);
        if (options.history.isEmpty())
            return refused(QStringLiteral("--history 后面缺少推送记录的地址"), parser);
        try {
            parseHistoryLocation(options.history);
        } catch (const AppError &e) {
            return refused(e.message(), parser);
        }
    }
    if (!headless)
        return line;

    if (parser.isSet(o.interval)) {
        const QString value = parser.value(o.interval);
        const std::optional<int> seconds = wholeNumber(value, 0, std::numeric_limits<int>::max() / 1000);
        if (!seconds)
            return refused(QStringLiteral("选项 --interval 需要不小于0的整数秒数: ") + value, parser);
        options.intervalSeconds = *seconds;
    }
    if (parser.isSet(o.perRequest)) {
        const QString value = parser.value(o.perRequest);
        const std::optional<int> count = wholeNumber(value, 1, std::numeric_limits<int>::max());
        if (!count)
            return refused(QStringLiteral("选项 --per-request 需要大于0的整数: ") + value, parser);
        options.perRequest = *count;
    }
    options.loop = parser.isSet(o.loop);
    options.once = parser.isSet(o.once);
    options.refresh = parser.isSet(o.refresh);
    options.skipPushed = parser.isSet(o.skipPushed);
    if (options.loop && options.once)
        return refused(QStringLiteral("选项 --loop 与 --once 不能同时使用"), parser);
    return line;
}
