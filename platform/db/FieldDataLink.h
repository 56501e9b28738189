#pragma once

#include "platform/core/Variant.h"

#include <QObject>
#include <QString>

#include <functional>

namespace platform {

class DataSource;
class Field;
enum class DataEvent;

/// A data-aware control's link to one field. The control shows Field() on dataChanged, calls
/// Edit() before the user changes its text and Modified() (or SetControlValue) after; when the
/// dataset posts or moves, the link writes the control's value into the field (OnUpdateData, or
/// the value given to SetControlValue). Errors raised by that write (validation, conversion)
/// abort the post with the field and control unchanged.
class FieldDataLink : public QObject {
    Q_OBJECT
public:
    explicit FieldDataLink(QObject *parent = nullptr);
    ~FieldDataLink() override;

    DataSource *Source() const noexcept { return m_source; }
    void SetDataSource(DataSource *source);
    const QString &FieldName() const noexcept { return m_fieldName; }
    void SetFieldName(const QString &name);
    /// The linked field while the dataset is active and has it; null otherwise.
    platform::Field *Field() const noexcept { return m_field; }

    bool Active() const noexcept;
    /// The dataset is in edit or insert mode and the field can be written.
    bool Editing() const noexcept;
    bool CanModify() const noexcept;
    /// Starts editing when the data source allows it; true when the control may change.
    bool Edit();
    /// The control's value differs from the field's.
    void Modified() noexcept { m_modified = true; }
    bool IsModified() const noexcept { return m_modified; }
    /// Keeps the control's value and marks it modified; written on the next UpdateRecord.
    void SetControlValue(const Variant &value);
    /// Writes a pending control value now.
    void UpdateRecord();
    /// Drops a pending control value and shows the field's again.
    void Reset();

    /// Writes the control's value into Field(); replaces the SetControlValue default.
    std::function<void()> OnUpdateData;

signals:
    /// Show Field()'s value again.
    void dataChanged();
    void editingChanged(bool editing);
    void activeChanged(bool active);

private:
    friend class DataSource;

    void dataEvent(DataEvent event, platform::Field *field);
    void resolveField();

    DataSource *m_source = nullptr;
    QString m_fieldName;
    platform::Field *m_field = nullptr;
    bool m_modified = false;
    bool m_editing = false;
    bool m_active = false;
    Variant m_controlValue;
};

} // namespace platform
