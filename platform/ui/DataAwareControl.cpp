/*
 * Connects a widget to its field link. Link signals reach the control through the virtual
 * showField and showReadOnly. In the other direction the control's event handlers call startEdit,
 * handleEditKey and writeOnFocusOut, where a failed edit comes back as false and a failed write as
 * a return of the focus.
 */
#include "platform/ui/DataAwareControl.h"

#include "platform/ui/DataControlGuard.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace platform {

DataAwareControl::DataAwareControl(QWidget *control) : m_control(control) {
    QObject::connect(&m_link, &FieldDataLink::dataChanged, control, [this] { showField(); });
    QObject::connect(&m_link, &FieldDataLink::editingChanged, control,
                     [this] { updateReadOnly(); });
    QObject::connect(&m_link, &FieldDataLink::activeChanged, control, [this] { updateReadOnly(); });
}

DataAwareControl::~DataAwareControl() = default;

void DataAwareControl::setDataSource(platform::DataSource *source) {
    m_link.SetDataSource(source);
    updateReadOnly();
}

void DataAwareControl::setDataField(const QString &name) {
    m_link.SetFieldName(name);
    updateReadOnly();
}

void DataAwareControl::setLinkReadOnly(bool on) {
    m_readOnly = on;
    updateReadOnly();
}

bool DataAwareControl::startEdit() {
    if (m_readOnly)
        return false;
    // Stays false when Edit raises, so an error counts as a refusal.
    bool editing = false;
    guardControlStep([&] { editing = m_link.Edit(); });
    return editing;
}

bool DataAwareControl::handleEditKey(QKeyEvent &event, bool multiLine) {
    // Without a pending value Escape goes on to the widget.
    if (event.key() == Qt::Key_Escape && m_link.IsModified()) {
        m_link.Reset();
        selectText();
        event.accept();
        return true;
    }
    // A read-only control lets the key through without a beep; refusing it is left to the widget's
    // own read-only mode.
    if (isEditKey(event, multiLine) && !m_readOnly && !startEdit()) {
        QApplication::beep();
        event.accept();
        return true;
    }
    return false;
}

void DataAwareControl::writeOnFocusOut() {
    if (!guardControlStep([this] { m_link.UpdateRecord(); })) {
        selectText();
        m_control->setFocus();
    }
}

} // namespace platform
