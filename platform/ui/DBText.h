#pragma once

#include "platform/db/DataSource.h"
#include "platform/db/FieldDataLink.h"

#include <QLabel>

namespace platform {

/// A data-aware text label: shows its field's display text (a graphic control: not windowed).
class DBText : public QLabel {
    Q_OBJECT
    Q_PROPERTY(platform::DataSource *DataSource READ dataSource WRITE setDataSource)
    Q_PROPERTY(QString DataField READ dataField WRITE setDataField)

public:
    explicit DBText(QWidget *parent = nullptr);
    ~DBText() override;

    platform::DataSource *dataSource() const { return m_link.Source(); }
    void setDataSource(platform::DataSource *source) { m_link.SetDataSource(source); }
    QString dataField() const { return m_link.FieldName(); }
    void setDataField(const QString &name) { m_link.SetFieldName(name); }

protected:
    virtual void showField();

private:
    FieldDataLink m_link;
};

} // namespace platform
