#include "platform/ui/DBEdit.h"

#include "platform/db/Field.h"
#include "platform/ui/DataControlGuard.h"

#include <QApplication>
#include <QKeyEvent>

namespace platform {

DBEdit::DBEdit(QWidget *parent) : QLineEdit(parent) {
    connect(&m_link, &FieldDataLink::dataChanged, this, &DBEdit::showField);
    connect(&m_link, &FieldDataLink::editingChanged, this, &DBEdit::updateReadOnly);
    connect(&m_link, &FieldDataLink::activeChanged, this, &DBEdit::updateReadOnly);
    connect(this, &QLineEdit::textEdited, this, &DBEdit::textTyped);
    m_link.OnUpdateData = [this] { m_link.Field()->SetAsString(text()); };
    updateReadOnly();
}

DBEdit::~DBEdit() = default;

void DBEdit::setDataSource(platform::DataSource *source) {
    m_link.SetDataSource(source);
    updateReadOnly();
}

void DBEdit::setDataField(const QString &name) {
    m_link.SetFieldName(name);
    updateReadOnly();
}

void DBEdit::setLinkReadOnly(bool on) {
    m_readOnly = on;
    updateReadOnly();
}

void DBEdit::showField() {
    const Field *f = m_link.Field();
    if (!f) {
        setText(QString());
        return;
    }
    const int length = isTextType(f->DataType()) && f->Size() > 0 ? f->Size() : 32767;
    if (length != maxLength()) // setMaxLength sets the text again, dropping the selection
        setMaxLength(length);
    // Entering edit mode on the first key re-shows the field: keep selection and cursor then.
    const QString shown = m_link.Editing() ? f->AsString() : f->DisplayText();
    if (shown != text())
        setText(shown);
    updateReadOnly();
}

void DBEdit::updateReadOnly() {
    QLineEdit::setReadOnly(m_readOnly || !m_link.CanModify());
}

void DBEdit::textTyped() {
    m_link.Modified();
}

void DBEdit::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape && m_link.IsModified()) {
        m_link.Reset();
        selectAll();
        event->accept();
        return;
    }
    if (isEditKey(*event) && !m_readOnly) {
        bool editing = false;
        guardControlStep([&] { editing = m_link.Edit(); });
        if (!editing) {
            QApplication::beep();
            event->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void DBEdit::focusOutEvent(QFocusEvent *event) {
    QLineEdit::focusOutEvent(event);
    if (!guardControlStep([this] { m_link.UpdateRecord(); })) {
        selectAll();
        setFocus();
    }
}

} // namespace platform
