#include "statuspage.h"

// clang-format off
const char StatusPageHtml[] = R"html(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Morvello 运行状态</title>
<style>
body { font-family: "Noto Sans CJK SC", sans-serif; margin: 1em; color: #222; }
h1 { font-size: 1.3em; margin: 0 0 .3em 0; }
h2 { font-size: 1.1em; margin: 1.2em 0 .4em 0; }
#summary span { margin-right: 1.5em; }
table { border-collapse: collapse; width: 100%; font-size: .9em; }
th, td { border: 1px solid #ccc; padding: .2em .4em; text-align: left; vertical-align: top; }
th { background: #f0f0f0; }
td.num { text-align: right; }
tr.current { background: #eef6ff; }
td.error { color: #b00; }
#log { background: #111; color: #ddd; padding: .5em; height: 18em; overflow-y: auto; font-size: .85em; white-space: pre-wrap; }
#chartBox { max-width: 60em; height: 18em; }
#notice { color: #b00; }
</style>
</head>
<body>
<h1>Morvello 运行状态</h1>
<div id="summary">
<span>启动时间：<b id="started">-</b></span>
<span>接口数：<b id="interfaceCount">-</b></span>
<span>今日成功：<b id="acceptedToday">-</b></span>
<span>累计成功：<b id="acceptedTotal">-</b></span>
<span>出错接口：<b id="withErrors">-</b></span>
<span>更新于：<b id="updated">-</b></span>
</div>
<div id="notice"></div>
<h2>接口</h2>
<table id="interfaces">
<thead><tr><th>站点</th><th>引擎</th><th>进度</th><th>今日成功</th><th>累计成功</th><th>剩余配额</th><th>最近回复</th><th>服务消息</th><th>下一步</th><th>最近错误</th></tr></thead>
<tbody></tbody>
</table>
<h2>近 30 天</h2>
<label>站点：<select id="site"></select></label>
<div id="chartBox"><canvas id="chart"></canvas></div>
<h2>运行日志</h2>
<div id="log"></div>
<script src="chart.js"></script>
<script src="status.js"></script>
</body>
</html>
)html";

const char StatusPageScript[] = R"js("use strict";
(function () {
    let logLast = 0;
    let chart = null;
    let chartSite = "";
    let knownSites = "";

    function time(iso) {
        return iso ? new Date(iso).toLocaleString("zh-CN", { hour12: false }) : "";
    }
    function text(value) {
        return value === null || value === undefined ? "" : String(value);
    }
    function cell(row, value, className) {
        const td = document.createElement("td");
        td.textContent = text(value);
        if (className)
            td.className = className;
        row.appendChild(td);
    }
    function notice(message) {
        document.getElementById("notice").textContent = message;
    }
    async function getJson(path) {
        const reply = await fetch(path, { cache: "no-store" });
        if (!reply.ok)
            throw new Error(path + "：" + reply.status);
        return reply.json();
    }

    function showStatus(status) {
        document.getElementById("started").textContent = time(status.started);
        document.getElementById("interfaceCount").textContent = status.totals.interfaces;
        document.getElementById("acceptedToday").textContent = status.totals.acceptedToday;
        document.getElementById("acceptedTotal").textContent = status.totals.acceptedTotal;
        document.getElementById("withErrors").textContent = status.totals.withErrors;
        document.getElementById("updated").textContent = time(status.now);
        const body = document.createElement("tbody");
        for (const entry of status.interfaces) {
            const row = document.createElement("tr");
            if (entry.index === status.current)
                row.className = "current";
            cell(row, entry.label);
            cell(row, entry.engine);
            cell(row, entry.done + " / " + entry.listSize, "num");
            cell(row, entry.acceptedToday, "num");
            cell(row, entry.acceptedTotal, "num");
            cell(row, entry.quotaRemaining === null ? "未知" : entry.quotaRemaining, "num");
            cell(row, entry.lastStatus === null ? "" : (entry.lastStatus < 0 ? "无回复" : entry.lastStatus));
            cell(row, entry.lastMessage);
            cell(row, text(entry.next) + (entry.nextAt ? "（" + time(entry.nextAt) + "）" : ""));
            cell(row, entry.lastError ? entry.lastError + "（" + time(entry.lastErrorAt) + "）" : "", "error");
            body.appendChild(row);
        }
        const table = document.getElementById("interfaces");
        table.replaceChild(body, table.tBodies[0]);

        const sites = [];
        for (const entry of status.interfaces) {
            if (!sites.some(s => s.site === entry.site))
                sites.push({ site: entry.site, label: entry.label });
        }
        const key = JSON.stringify(sites);
        if (key !== knownSites) {
            knownSites = key;
            const select = document.getElementById("site");
            const chosen = select.value;
            select.replaceChildren();
            for (const s of sites) {
                const option = document.createElement("option");
                option.value = s.site;
                option.textContent = s.label;
                select.appendChild(option);
            }
            if (sites.some(s => s.site === chosen))
                select.value = chosen;
        }
    }

    async function showLog() {
        const tail = await getJson("api/log?since=" + logLast);
        const log = document.getElementById("log");
        const atEnd = log.scrollTop + log.clientHeight >= log.scrollHeight - 4;
        for (const line of tail.lines) {
            const div = document.createElement("div");
            div.textContent = line.text;
            log.appendChild(div);
        }
        while (log.childElementCount > 1000)
            log.removeChild(log.firstChild);
        logLast = tail.last;
        if (atEnd)
            log.scrollTop = log.scrollHeight;
    }

    async function showChart() {
        const site = document.getElementById("site").value;
        if (!site || typeof Chart === "undefined")
            return;
        const figures = await getJson("api/site?name=" + encodeURIComponent(site));
        const labels = figures.days.map(d => d.day.slice(5));
        const accepted = figures.days.map(d => d.accepted);
        const remain = figures.days.map(d => d.remain);
        if (chart && chartSite === site) {
            chart.data.labels = labels;
            chart.data.datasets[0].data = accepted;
            chart.data.datasets[1].data = remain;
            chart.update("none");
            return;
        }
        if (chart)
            chart.destroy();
        chartSite = site;
        chart = new Chart(document.getElementById("chart"), {
            type: "bar",
            data: {
                labels: labels,
                datasets: [
                    { type: "bar", label: "成功推送", data: accepted, backgroundColor: "#4a90d9", yAxisID: "y" },
                    { type: "line", label: "剩余配额", data: remain, borderColor: "#d9822b", yAxisID: "y1", spanGaps: true }
                ]
            },
            options: {
                animation: false,
                maintainAspectRatio: false,
                scales: { y: { beginAtZero: true, position: "left" }, y1: { beginAtZero: true, position: "right", grid: { drawOnChartArea: false } } }
            }
        });
    }

    let round = 0;
    async function refresh() {
        try {
            showStatus(await getJson("api/status"));
            await showLog();
            if (round % 20 === 0)
                await showChart();
            notice("");
        } catch (e) {
            notice("无法取得运行状态：" + e.message);
        }
        ++round;
        setTimeout(refresh, 3000);
    }
    document.getElementById("site").addEventListener("change", () => { showChart().catch(e => notice(e.message)); });
    refresh();
})();
)js";
// clang-format on
