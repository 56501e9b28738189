#pragma once

#include "platform/ui/DataAwareControl.h"

#include <QLineEdit>

namespace platform {

/// A data-aware single-line edit: shows its field's text and writes what the user types back
/// when the record is posted or the focus leaves. Typing into a browsing dataset starts editing
/// when the data source allows it; otherwise the key is dropped. Escape restores the field.
class DBEdit : public QLineEdit, public DataAwareControl {
    Q_OBJECT
    Q_PROPERTY(platform::DataSource *DataSource READ dataSource WRITE setDataSource)
    Q_PROPERTY(QString DataField READ dataField WRITE setDataField)
    Q_PROPERTY(bool ReadOnly READ isLinkReadOnly WRITE setLinkReadOnly)

public:
    explicit DBEdit(QWidget *parent = nullptr);
    ~DBEdit() override;

protected:
    void showField() override;
    void showReadOnly(bool refuses) override;
    void selectText() override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
};

} // namespace platform
