#pragma once

#include "platform/ui/DataAwareControl.h"

#include <QPlainTextEdit>

namespace platform {

/// A data-aware multi-line edit with the behaviour of DBEdit (Enter is an edit key here).
class DBMemo : public QPlainTextEdit, public DataAwareControl {
    Q_OBJECT
    Q_PROPERTY(platform::DataSource *DataSource READ dataSource WRITE setDataSource)
    Q_PROPERTY(QString DataField READ dataField WRITE setDataField)
    Q_PROPERTY(bool ReadOnly READ isLinkReadOnly WRITE setLinkReadOnly)

public:
    explicit DBMemo(QWidget *parent = nullptr);
    ~DBMemo() override;

protected:
    void showField() override;
    void showReadOnly(bool refuses) override;
    void selectText() override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    bool m_showing = false;
};

} // namespace platform
