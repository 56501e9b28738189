#pragma once

#include "platform/ui/DataAwareControl.h"

#include <QComboBox>
#include <QStringList>

namespace platform {

/// A data-aware drop-down list for one-letter code columns: the items read "letter-description"
/// ("A-Activo"), the field keeps the first character of the chosen item, and the item whose text
/// starts with the field's code is shown (none when the code is empty or not listed). Choosing
/// an item, arrow keys, the wheel and opening the list first put the dataset into edit mode;
/// when that is not possible they change nothing. Escape restores the field's item.
class DBComboBox : public QComboBox, public DataAwareControl {
    Q_OBJECT
    Q_PROPERTY(platform::DataSource *DataSource READ dataSource WRITE setDataSource)
    Q_PROPERTY(QString DataField READ dataField WRITE setDataField)
    Q_PROPERTY(bool ReadOnly READ isLinkReadOnly WRITE setLinkReadOnly)
    Q_PROPERTY(QStringList Items READ items WRITE setItems)
    Q_PROPERTY(int ItemIndex READ currentIndex WRITE setCurrentIndex)

public:
    explicit DBComboBox(QWidget *parent = nullptr);
    ~DBComboBox() override;

    QStringList items() const;
    /// Replaces the items and selects the one for the field's code again.
    void setItems(const QStringList &items);

    void showPopup() override;

protected:
    /// The item index that stands for a field text (-1 for none).
    virtual int indexOfCode(const QString &code) const;
    /// The text written into the field for an item (-1: empty).
    virtual QString codeOf(int index) const;
    void showField() override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void itemChosen();
};

} // namespace platform
