#pragma once

#include "support/localserver.h"

#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <string>

// A small web site on the local server: pages by path, each page's HTML, reply delay or content type of its own.
class GrabSite {
public:
    GrabSite()
    {
        server.setHandler([this](const RecordedRequest &request) {
            std::lock_guard lock(m_mutex);
            const auto it = m_pages.find(request.path);
            if (it == m_pages.end())
                return ScriptedReply::text("not found", 404);
            return it->second;
        });
    }

    // A page whose body is the given HTML; links in it may use {base} for "http://127.0.0.1:port".
    void page(const std::string &path, const QString &html, int delayMs = 0)
    {
        ScriptedReply reply;
        reply.contentType = "text/html; charset=utf-8";
        reply.body = QString(html).replace(QStringLiteral("{base}"), base()).toStdString();
        reply.delayMs = delayMs;
        set(path, reply);
    }

    // A page made of links only.
    void links(const std::string &path, const QStringList &hrefs, int delayMs = 0)
    {
        QString html = QStringLiteral("<!doctype html><html><body>");
        for (const QString &href : hrefs)
            html += QStringLiteral("<a href=\"%1\">link</a> ").arg(href);
        page(path, html + QStringLiteral("</body></html>"), delayMs);
    }

    void set(const std::string &path, const ScriptedReply &reply)
    {
        std::lock_guard lock(m_mutex);
        m_pages[path] = reply;
    }

    QString base() const { return server.baseUrl(); }
    QString url(const QString &path) const { return server.url(path); }

    size_t requestsFor(const std::string &path) const
    {
        size_t n = 0;
        for (const RecordedRequest &r : server.requests())
            n += r.path == path ? 1 : 0;
        return n;
    }

    // Requests for pages, without the favicon the browser asks for whenever it likes after a page has loaded.
    size_t pageRequestCount() const
    {
        size_t n = 0;
        for (const RecordedRequest &r : server.requests())
            n += r.path == "/favicon.ico" ? 0 : 1;
        return n;
    }

    LocalServer server;

private:
    std::mutex m_mutex;
    std::map<std::string, ScriptedReply> m_pages;
};
