#pragma once

#include "platform/db/DataSource.h"
#include "platform/db/FieldDataLink.h"

#include <QPlainTextEdit>

namespace platform {

/// A data-aware multi-line edit with the behaviour of DBEdit (Enter is an edit key here).
class DBMemo : public QPlainTextEdit {
    Q_OBJECT
    Q_PROPERTY(platform::DataSource *DataSource READ dataSource WRITE setDataSource)
    Q_PROPERTY(QString DataField READ dataField WRITE setDataField)
    Q_PROPERTY(bool ReadOnly READ isLinkReadOnly WRITE setLinkReadOnly)

public:
    explicit DBMemo(QWidget *parent = nullptr);
    ~DBMemo() override;

    platform::DataSource *dataSource() const { return m_link.Source(); }
    void setDataSource(platform::DataSource *source);
    QString dataField() const { return m_link.FieldName(); }
    void setDataField(const QString &name);
    bool isLinkReadOnly() const { return m_readOnly; }
    void setLinkReadOnly(bool on);
    FieldDataLink &dataLink() { return m_link; }

protected:
    virtual void showField();
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    void updateReadOnly();
    void textTyped();

    FieldDataLink m_link;
    bool m_readOnly = false;
    bool m_showing = false;
};

} // namespace platform
