#pragma once

#include "platform/ui/DBComboBox.h"

namespace platform {

/// A data-aware combo box whose text can be typed as well as chosen (the toolkit's drop-down
/// style): the edit shows the field's text as it is stored and selects the item equal to it
/// (none when no item is, so a stored code "B" shows "B" with no item selected), except that an
/// item the user chose stays selected while the field holds what it stored; the typed or
/// chosen text is written into the field, which keeps what its size allows (a one-character
/// column keeps the first letter). `changed` is the toolkit's OnChange: the user chose an item
/// or changed the text, never when the field is shown again.
class DBEditableComboBox : public DBComboBox {
    Q_OBJECT

public:
    explicit DBEditableComboBox(QWidget *parent = nullptr);
    ~DBEditableComboBox() override;

signals:
    void changed();

protected:
    void showField() override;

private:
    void textTyped(const QString &text);
    void itemTaken();
};

} // namespace platform
