#pragma once

#include "platform/ui/DataAwareControl.h"

#include <QCheckBox>

namespace platform {

/// A data-aware check box. A Boolean field is shown and written as it is; any other field is
/// checked when its text equals one of the ';'-separated `ValueChecked` texts (ignoring case)
/// and writes the first of `ValueChecked` or `ValueUnchecked` ("S"/"N", "A"/"I", ...). A click
/// first puts the dataset into edit mode; when it cannot, the box does not change.
class DBCheckBox : public QCheckBox, public DataAwareControl {
    Q_OBJECT
    Q_PROPERTY(platform::DataSource *DataSource READ dataSource WRITE setDataSource)
    Q_PROPERTY(QString DataField READ dataField WRITE setDataField)
    Q_PROPERTY(bool ReadOnly READ isLinkReadOnly WRITE setLinkReadOnly)
    Q_PROPERTY(QString ValueChecked READ valueChecked WRITE setValueChecked)
    Q_PROPERTY(QString ValueUnchecked READ valueUnchecked WRITE setValueUnchecked)

public:
    explicit DBCheckBox(QWidget *parent = nullptr);
    ~DBCheckBox() override;

    QString valueChecked() const { return m_checked; }
    void setValueChecked(const QString &v);
    QString valueUnchecked() const { return m_unchecked; }
    void setValueUnchecked(const QString &v);

protected:
    void showField() override;
    void nextCheckState() override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void writeField();

    QString m_checked = QStringLiteral("True");
    QString m_unchecked = QStringLiteral("False");
};

} // namespace platform
