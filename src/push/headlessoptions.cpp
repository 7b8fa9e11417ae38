#include "headlessoptions.h"

#include "common/apperror.h"
#include "push/historylocation.h"

#include <limits>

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
} // namespace

HeadlessCommandLine parseHeadlessArguments(const QStringList &arguments)
{
    HeadlessCommandLine line;
    HeadlessOptions &o = line.options;
    const auto refuse = [&line](const QString &why) {
        line.error = why;
        return line;
    };
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString name = arguments.at(i);
        std::optional<QString> value;
        if (name.startsWith(QLatin1String("--")) && name.contains(QLatin1Char('='))) {
            value = name.mid(name.indexOf(QLatin1Char('=')) + 1);
            name.truncate(name.indexOf(QLatin1Char('=')));
        }
        const bool takesValue = name == QLatin1String("--dir") || name == QLatin1String("--interval")
            || name == QLatin1String("--per-request") || name == QLatin1String("--history");
        if (takesValue && !value) {
            if (i + 1 >= arguments.size())
                return refuse(QStringLiteral("选项 %1 缺少参数").arg(name));
            value = arguments.at(++i);
        }
        if (!takesValue && value)
            return refuse(QStringLiteral("选项 %1 不带参数").arg(name));

        if (name == QLatin1String("--headless")) {
            continue;
        } else if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
            line.help = true;
        } else if (name == QLatin1String("--dir")) {
            if (value->isEmpty())
                return refuse(QStringLiteral("选项 --dir 的目录不能为空"));
            o.dir = *value;
        } else if (name == QLatin1String("--interval")) {
            const std::optional<int> seconds = wholeNumber(*value, 0, std::numeric_limits<int>::max() / 1000);
            if (!seconds)
                return refuse(QStringLiteral("选项 --interval 需要不小于0的整数秒数: ") + *value);
            o.intervalSeconds = *seconds;
        } else if (name == QLatin1String("--per-request")) {
            const std::optional<int> count = wholeNumber(*value, 1, std::numeric_limits<int>::max());
            if (!count)
                return refuse(QStringLiteral("选项 --per-request 需要大于0的整数: ") + *value);
            o.perRequest = *count;
        } else if (name == QLatin1String("--loop")) {
            o.loop = true;
        } else if (name == QLatin1String("--once")) {
            o.once = true;
        } else if (name == QLatin1String("--refresh")) {
            o.refresh = true;
        } else if (name == QLatin1String("--skip-pushed")) {
            o.skipPushed = true;
        } else if (name == QLatin1String("--history")) {
            try {
                parseHistoryLocation(*value);
            } catch (const AppError &e) {
                return refuse(e.message());
            }
            o.history = *value;
        } else {
            return refuse(QStringLiteral("未知的选项: ") + arguments.at(i));
        }
    }
    if (o.loop && o.once)
        return refuse(QStringLiteral("选项 --loop 与 --once 不能同时使用"));
    return line;
}

QString headlessUsage()
{
    return QStringLiteral("用法: morvello --headless [选项]\n"
                          "不需要图形界面,按接口.txt 挂机推送,运行日志输出到标准输出。\n"
                          "  --dir 目录            程序目录(接口.txt 及推送文本所在目录),默认为程序所在目录\n"
                          "  --interval 秒数       每次提交后的间隔时间,默认3秒\n"
                          "  --per-request 条数    每次提交的条数,默认按接口类型设定\n"
                          "  --loop                推送完所有接口后从头循环(挂机循环)\n"
                          "  --once                推送完所有接口一遍后退出\n"
                          "  --refresh             每轮推送前按生成规则重新生成推送文本\n"
                          "  --skip-pushed         跳过推送记录中已推送成功的网址\n"
                          "  --history 地址        推送记录的位置,如 postgresql://用户:密码@主机:端口/数据库,\n"
                          "                        默认为程序目录下的 推送记录.db\n");
}
