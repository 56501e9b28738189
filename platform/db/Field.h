#pragma once

#include "platform/core/Variant.h"
#include "platform/db/FieldType.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>

namespace platform {

class DataSet;

/// One column of a dataset. A field reads and writes the dataset's current record; it holds no
/// value of its own. Text assigned to a string or fixed-char field longer than its size is cut
/// to the size without error; an empty text makes the field null. Values are converted to the
/// field's type on assignment (ConversionError when they do not convert).
class Field {
public:
    Field(DataSet &owner, QString fieldName, FieldType type, int size, FieldKind kind);
    Field(const Field &) = delete;
    Field &operator=(const Field &) = delete;

    const QString &FieldName() const noexcept { return m_fieldName; }
    FieldType DataType() const noexcept { return m_type; }
    /// Characters, for string and fixed-char fields; 0 means no limit.
    int Size() const noexcept { return m_size; }
    FieldKind Kind() const noexcept { return m_kind; }
    bool IsCalculated() const noexcept { return m_kind == FieldKind::Calculated; }
    bool IsLookup() const noexcept { return m_kind == FieldKind::Lookup; }
    DataSet &OwnerDataSet() const noexcept { return m_owner; }
    /// Position among the dataset's fields.
    int Index() const noexcept { return m_index; }

    /// The label shown to users; the field name when none was set.
    QString DisplayLabel() const { return m_displayLabel.isEmpty() ? m_fieldName : m_displayLabel; }
    void SetDisplayLabel(const QString &label) { m_displayLabel = label; }
    bool Visible() const noexcept { return m_visible; }
    void SetVisible(bool v) noexcept { m_visible = v; }
    bool Required() const noexcept { return m_required; }
    void SetRequired(bool v) noexcept { m_required = v; }
    bool ReadOnly() const noexcept { return m_readOnly; }
    void SetReadOnly(bool v) noexcept { m_readOnly = v; }
    /// A credential (a password, a token): dialogs that list a row's values show it masked.
    bool Secret() const noexcept { return m_secret; }
    void SetSecret(bool v) noexcept { m_secret = v; }
    int Tag() const noexcept { return m_tag; }
    void SetTag(int tag) noexcept { m_tag = tag; }
    /// Display width in characters for grids (the size for text fields unless set).
    int DisplayWidth() const noexcept;
    void SetDisplayWidth(int w) noexcept { m_displayWidth = w; }

    // Lookup fields: the value is LookupResultField of the row of LookupDataSet whose
    // LookupKeyFields equal this dataset's KeyFields (';'-separated lists).
    DataSet *LookupDataSet() const noexcept { return m_lookupDataSet; }
    void SetLookupDataSet(DataSet *ds) noexcept { m_lookupDataSet = ds; }
    const QString &KeyFields() const noexcept { return m_keyFields; }
    void SetKeyFields(const QString &v) { m_keyFields = v; }
    const QString &LookupKeyFields() const noexcept { return m_lookupKeyFields; }
    void SetLookupKeyFields(const QString &v) { m_lookupKeyFields = v; }
    const QString &LookupResultField() const noexcept { return m_lookupResultField; }
    void SetLookupResultField(const QString &v) { m_lookupResultField = v; }

    /// Null when the field has no value.
    Variant Value() const;
    void SetValue(const Variant &value);
    /// The value of the record as it was before the current edit (the stored row).
    Variant OldValue() const;
    bool IsNull() const;
    void Clear() { SetValue(Variant::null()); }

    // Typed access; reading a null field gives "", 0, 0.0, false or an invalid date-time.
    QString AsString() const;
    /// Date-time fields parse the text by the global FormatSettings (short date, optional long
    /// time); the ISO form that AsString gives is accepted as well.
    void SetAsString(const QString &v);
    std::int32_t AsInteger() const;
    void SetAsInteger(std::int32_t v) { SetValue(Variant(v)); }
    std::int64_t AsLargeInt() const;
    void SetAsLargeInt(std::int64_t v) { SetValue(Variant(v)); }
    double AsFloat() const;
    void SetAsFloat(double v) { SetValue(Variant(v)); }
    QDateTime AsDateTime() const;
    void SetAsDateTime(const QDateTime &v) { SetValue(Variant(v)); }
    bool AsBoolean() const;
    void SetAsBoolean(bool v) { SetValue(Variant(v)); }
    /// The text a control shows: date-times in the global FormatSettings' short date format and,
    /// unless the time is midnight, its long time format.
    QString DisplayText() const;

    /// Called with the new value in place before it is kept; raising restores the old value.
    std::function<void(Field &)> OnValidate;
    /// Called after the value changed.
    std::function<void(Field &)> OnChange;

    /// The value converted to this field's type: null for empty, text cut to the size.
    Variant Normalize(const Variant &value) const;

private:
    friend class DataSet;
    friend class StoredRecords;

    QString displayTextOf(const Variant &v) const;

    DataSet &m_owner;
    QString m_fieldName;
    FieldType m_type;
    int m_size;
    FieldKind m_kind;
    int m_index = -1;
    int m_slot = -1; // store column for data fields, calc buffer slot otherwise
    bool m_dynamic = false;
    QString m_displayLabel;
    bool m_visible = true;
    bool m_required = false;
    bool m_readOnly = false;
    bool m_secret = false;
    int m_tag = 0;
    int m_displayWidth = 0;
    DataSet *m_lookupDataSet = nullptr;
    QString m_keyFields;
    QString m_lookupKeyFields;
    QString m_lookupResultField;
};

} // namespace platform
