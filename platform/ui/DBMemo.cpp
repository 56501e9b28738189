/*
 * Keeps a plain text edit and a field in step: showField brings the field's text in, textChanged
 * marks a change as pending, and OnUpdateData stores the whole text when the link asks for it.
 */
#include "platform/ui/DBMemo.h"

#include "platform/db/Field.h"

#include <QKeyEvent>

namespace platform {

DBMemo::DBMemo(QWidget *parent) : QPlainTextEdit(parent), DataAwareControl(this) {
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        // textChanged also fires for setPlainText, so m_showing keeps a mere display from counting
        // as a user's change.
        if (!m_showing)
            dataLink().Modified();
    });
    dataLink().OnUpdateData = [this] { field()->SetAsString(toPlainText()); };
    updateReadOnly();
}

DBMemo::~DBMemo() = default;

void DBMemo::showField() {
    m_showing = true;
    const Field *f = field();
    const QString shown = f ? f->AsString() : QString();
    // setPlainText resets the cursor and the undo history, so an equal text is left alone.
    if (shown != toPlainText())
        setPlainText(shown);
    m_showing = false;
    updateReadOnly();
}

void DBMemo::showReadOnly(bool refuses) {
    QPlainTextEdit::setReadOnly(refuses);
}

void DBMemo::selectText() {
    selectAll();
}

void DBMemo::keyPressEvent(QKeyEvent *event) {
    if (!handleEditKey(*event, true))
        QPlainTextEdit::keyPressEvent(event);
}

void DBMemo::insertFromMimeData(const QMimeData *source) {
    // Drops and pastes through the context menu change the text too.
    if (startEdit())
        QPlainTextEdit::insertFromMimeData(source);
}

void DBMemo::focusOutEvent(QFocusEvent *event) {
    QPlainTextEdit::focusOutEvent(event);
    writeOnFocusOut();
}

} // namespace platform
