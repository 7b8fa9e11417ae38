#include "plaintextdocument.h"

#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

namespace {
// Lines inserted between two looks at the abandon flag.
constexpr int LinesPerChunk = 4096;

// The end of the chunk that starts at from: just after its last line end, or the end of the text.
qsizetype chunkEnd(const QString &text, qsizetype from)
{
    qsizetype at = from;
    for (int line = 0; line < LinesPerChunk; ++line) {
        at = text.indexOf(QLatin1Char('\n'), at);
        if (at < 0)
            return text.size();
        ++at;
    }
    return at;
}
} // namespace

PlainTextLook lookOf(const QPlainTextEdit *edit)
{
    return { edit->font(), edit->document()->defaultTextOption() };
}

std::unique_ptr<QTextDocument> buildPlainTextDocument(
    const QString &text, const PlainTextLook &look, const std::atomic<bool> *abandon)
{
    auto document = std::make_unique<QTextDocument>();
    // Set while the document is empty: the edit would otherwise apply them to every block on the GUI thread.
    document->setDefaultFont(look.font);
    document->setDefaultTextOption(look.option);

    // What setPlainText does, in chunks so that an abandoned build stops early.
    document->setUndoRedoEnabled(false);
    QTextCursor cursor(document.get());
    for (qsizetype from = 0; from < text.size();) {
        if (abandon && abandon->load(std::memory_order_relaxed))
            return nullptr;
        const qsizetype end = chunkEnd(text, from);
        cursor.insertText(text.mid(from, end - from));
        from = end;
    }
    document->setUndoRedoEnabled(true);
    document->setModified(false);

    // A document of several blocks takes its layout without laying out any line (no font is touched here); a
    // single block would be laid out at once, so that one gets its layout on the GUI thread.
    if (document->blockCount() > 1)
        document->setDocumentLayout(new QPlainTextDocumentLayout(document.get()));
    // The edit gives every block a text layout object when it takes the document; nothing is laid out in them
    // until a block is shown, so they are made here.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        block.layout();
    return document;
}

void replaceDocument(QPlainTextEdit *edit, std::unique_ptr<QTextDocument> document)
{
    // Taken over so that it is released whoever its parent was (the edit's own first document, or one of ours).
    std::unique_ptr<QTextDocument> previous(edit->document());
    previous->setParent(nullptr);
    if (!qobject_cast<QPlainTextDocumentLayout *>(document->documentLayout()))
        document->setDocumentLayout(new QPlainTextDocumentLayout(document.get()));
    document->setParent(edit);
    edit->setDocument(document.release());
}
