#pragma once

#include "platform/db/DataSource.h"
#include "platform/db/FieldDataLink.h"

#include <QLineEdit>

namespace platform {

/// A data-aware single-line edit: shows its field's text and writes what the user types back
/// when the record is posted or the focus leaves. Typing into a browsing dataset starts editing
/// when the data source allows it; otherwise the key is dropped. Escape restores the field.
class DBEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(platform::DataSource *DataSource READ dataSource WRITE setDataSource)
    Q_PROPERTY(QString DataField READ dataField WRITE setDataField)
    Q_PROPERTY(bool ReadOnly READ isLinkReadOnly WRITE setLinkReadOnly)

public:
    explicit DBEdit(QWidget *parent = nullptr);
    ~DBEdit() override;

    platform::DataSource *dataSource() const { return m_link.Source(); }
    void setDataSource(platform::DataSource *source);
    QString dataField() const { return m_link.FieldName(); }
    void setDataField(const QString &name);
    bool isLinkReadOnly() const { return m_readOnly; }
    void setLinkReadOnly(bool on);
    platform::Field *field() const { return m_link.Field(); }
    FieldDataLink &dataLink() { return m_link; }

protected:
    virtual void showField();
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void updateReadOnly();
    void textTyped();

    FieldDataLink m_link;
    bool m_readOnly = false;
};

} // namespace platform
