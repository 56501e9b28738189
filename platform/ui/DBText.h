#pragma once

#include "platform/ui/DataAwareControl.h"

#include <QLabel>

namespace platform {

/// A data-aware text label: shows its field's display text (a graphic control: not windowed).
class DBText : public QLabel, public DataAwareControl {
    Q_OBJECT
    Q_PROPERTY(platform::DataSource *DataSource READ dataSource WRITE setDataSource)
    Q_PROPERTY(QString DataField READ dataField WRITE setDataField)

public:
    explicit DBText(QWidget *parent = nullptr);
    ~DBText() override;

protected:
    void showField() override;
};

} // namespace platform
