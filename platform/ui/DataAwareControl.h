#pragma once

#include "platform/db/DataSource.h"
#include "platform/db/FieldDataLink.h"

#include <QString>

class QKeyEvent;
class QWidget;

namespace platform {

/// The data-link plumbing every data-aware control shares, inherited beside the control's Qt
/// widget class (`class DBEdit : public QLineEdit, public DataAwareControl`): the field link, the
/// control's own read-only switch, and the steps of the toolkit's data-aware behaviour that the
/// controls call from their event handlers. Errors those steps raise go through
/// guardControlStep, never across the event loop. The controls declare the `DataSource`,
/// `DataField` and `ReadOnly` properties they publish on these accessors.
class DataAwareControl {
public:
    DataAwareControl(const DataAwareControl &) = delete;
    DataAwareControl &operator=(const DataAwareControl &) = delete;

    platform::DataSource *dataSource() const { return m_link.Source(); }
    void setDataSource(platform::DataSource *source);
    QString dataField() const { return m_link.FieldName(); }
    void setDataField(const QString &name);
    /// The control's own read-only switch: the user cannot change the field through it.
    bool isLinkReadOnly() const { return m_readOnly; }
    void setLinkReadOnly(bool on);
    platform::Field *field() const { return m_link.Field(); }
    FieldDataLink &dataLink() { return m_link; }

protected:
    /// `control` is the widget itself (its Qt base), the context of the link's connections.
    explicit DataAwareControl(QWidget *control);
    virtual ~DataAwareControl();

    /// Shows the field's value again; the link calls it on every data event.
    virtual void showField() {}
    /// Called whenever the control may have started or stopped refusing input (link, field,
    /// dataset state or ReadOnly changed). Controls whose widget has a read-only mode apply it.
    virtual void showReadOnly(bool refuses) { Q_UNUSED(refuses); }
    /// Selects the control's text (after Escape restored it, or when a write failed).
    virtual void selectText() {}

    /// The control refuses input: its own ReadOnly, or the field cannot be modified now.
    bool refusesInput() const { return m_readOnly || !m_link.CanModify(); }
    void updateReadOnly() { showReadOnly(refusesInput()); }
    /// Puts the dataset into edit mode unless the control is read-only; true when the control's
    /// value may change now.
    bool startEdit();
    /// The keys of text controls: Escape with a pending value shows the field again; an edit key
    /// (isEditKey) that cannot start editing is dropped with a beep. True when the key was
    /// handled here and the widget must not see it.
    bool handleEditKey(QKeyEvent &event, bool multiLine = false);
    /// Writes a pending value when the focus leaves; when the write fails, the control takes the
    /// focus back with its text selected.
    void writeOnFocusOut();

private:
    QWidget *m_control;
    FieldDataLink m_link;
    bool m_readOnly = false;
};

} // namespace platform
