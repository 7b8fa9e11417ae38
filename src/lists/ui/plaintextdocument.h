#pragma once

#include <QFont>
#include <QString>
#include <QTextOption>

#include <atomic>
#include <memory>

class QPlainTextEdit;
class QTextDocument;

// A large plain text for a QPlainTextEdit, prepared away from the GUI thread. Building the blocks of 100,000
// lines is what makes setPlainText slow, and it needs no widget; the GUI thread then only swaps documents.

// How an edit shows its text, read on the GUI thread for a document made elsewhere.
struct PlainTextLook {
    QFont font;
    QTextOption option;
};
PlainTextLook lookOf(const QPlainTextEdit *edit);

// The document of text as the edit's setPlainText would make it, with its plain-text layout. It lives in the
// thread that built it. Returns nothing when abandon becomes true meanwhile.
std::unique_ptr<QTextDocument> buildPlainTextDocument(
    const QString &text, const PlainTextLook &look, const std::atomic<bool> *abandon = nullptr);

// Shows document (built by buildPlainTextDocument, now in the GUI thread) in edit in place of its whole text, and
// releases the document shown before.
void replaceDocument(QPlainTextEdit *edit, std::unique_ptr<QTextDocument> document);
