#include "platform/ui/DBMemo.h"

#include "platform/db/Field.h"
#include "platform/ui/DataControlGuard.h"

#include <QApplication>
#include <QKeyEvent>

namespace platform {

DBMemo::DBMemo(QWidget *parent) : QPlainTextEdit(parent) {
    connect(&m_link, &FieldDataLink::dataChanged, this, &DBMemo::showField);
    connect(&m_link, &FieldDataLink::editingChanged, this, &DBMemo::updateReadOnly);
    connect(&m_link, &FieldDataLink::activeChanged, this, &DBMemo::updateReadOnly);
    connect(this, &QPlainTextEdit::textChanged, this, &DBMemo::textTyped);
    m_link.OnUpdateData = [this] { m_link.Field()->SetAsString(toPlainText()); };
    updateReadOnly();
}

DBMemo::~DBMemo() = default;

void DBMemo::setDataSource(platform::DataSource *source) {
    m_link.SetDataSource(source);
    updateReadOnly();
}

void DBMemo::setDataField(const QString &name) {
    m_link.SetFieldName(name);
    updateReadOnly();
}

void DBMemo::setLinkReadOnly(bool on) {
    m_readOnly = on;
    updateReadOnly();
}

void DBMemo::showField() {
    m_showing = true;
    const Field *f = m_link.Field();
    const QString shown = f ? f->AsString() : QString();
    if (shown != toPlainText())
        setPlainText(shown);
    m_showing = false;
    updateReadOnly();
}

void DBMemo::updateReadOnly() {
    QPlainTextEdit::setReadOnly(m_readOnly || !m_link.CanModify());
}

void DBMemo::textTyped() {
    if (!m_showing)
        m_link.Modified();
}

void DBMemo::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape && m_link.IsModified()) {
        m_link.Reset();
        selectAll();
        event->accept();
        return;
    }
    if (isEditKey(*event, true) && !m_readOnly) {
        bool editing = false;
        guardControlStep([&] { editing = m_link.Edit(); });
        if (!editing) {
            QApplication::beep();
            event->accept();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

void DBMemo::insertFromMimeData(const QMimeData *source) {
    // Drops and pastes through the context menu change the text too.
    bool editing = false;
    guardControlStep([&] { editing = m_link.Edit(); });
    if (editing)
        QPlainTextEdit::insertFromMimeData(source);
}

void DBMemo::focusOutEvent(QFocusEvent *event) {
    QPlainTextEdit::focusOutEvent(event);
    if (!guardControlStep([this] { m_link.UpdateRecord(); })) {
        selectAll();
        setFocus();
    }
}

} // namespace platform
