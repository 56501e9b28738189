#pragma once

#include "platform/ui/DataAwareControl.h"

#include <QString>
#include <QToolButton>

namespace controls {

/// The calendar button beside a date edit: a click opens TTandorDate on the linked field's date
/// (or on `Fecha` without a data source), writes the chosen date into the field in the short
/// date format, and keeps the result ("Unknown" when cancelled) in `Fecha`. The button's own
/// `clicked` listeners run after that. A flat speed button (a graphic control), 28 x 28.
class TKsFecha : public QToolButton, public platform::DataAwareControl {
    Q_OBJECT
    Q_PROPERTY(QString Fecha READ fecha WRITE setFecha)
    Q_PROPERTY(QString DatField READ datField WRITE setDatField)
    Q_PROPERTY(platform::DataSource *DataSource READ dataSource WRITE setDataSource)

public:
    explicit TKsFecha(QWidget *parent = nullptr);
    ~TKsFecha() override;

    QString fecha() const { return m_fecha; }
    void setFecha(const QString &text) { m_fecha = text; }
    QString datField() const { return dataField(); }
    void setDatField(const QString &name) { setDataField(name); }

private:
    void dateClick();
    void runClick();
    QString initialText() const;
    void writeResult(const QString &result);

    QString m_fecha;
};

} // namespace controls
