#include "platform/ui/DBEdit.h"

#include "platform/db/Field.h"

#include <QKeyEvent>

namespace platform {

DBEdit::DBEdit(QWidget *parent) : QLineEdit(parent), DataAwareControl(this) {
    connect(this, &QLineEdit::textEdited, this, [this] { dataLink().Modified(); });
    dataLink().OnUpdateData = [this] { field()->SetAsString(text()); };
    updateReadOnly();
}

DBEdit::~DBEdit() = default;

void DBEdit::showField() {
    const Field *f = field();
    if (!f) {
        setText(QString());
        return;
    }
    const int length = isTextType(f->DataType()) && f->Size() > 0 ? f->Size() : 32767;
    if (length != maxLength()) // setMaxLength sets the text again, dropping the selection
        setMaxLength(length);
    // Entering edit mode on the first key re-shows the field: keep selection and cursor then.
    const QString shown = dataLink().Editing() ? f->AsString() : f->DisplayText();
    if (shown != text())
        setText(shown);
    updateReadOnly();
}

void DBEdit::showReadOnly(bool refuses) {
    QLineEdit::setReadOnly(refuses);
}

void DBEdit::selectText() {
    selectAll();
}

void DBEdit::keyPressEvent(QKeyEvent *event) {
    if (!handleEditKey(*event))
        QLineEdit::keyPressEvent(event);
}

void DBEdit::focusOutEvent(QFocusEvent *event) {
    QLineEdit::focusOutEvent(event);
    writeOnFocusOut();
}

} // namespace platform
