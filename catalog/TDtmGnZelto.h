#pragma once

#include <QObject>

namespace catalog {

/// The catalog's data module: owner of the catalog's datasets and their business rules.
class TDtmGnZelto : public QObject {
    Q_OBJECT

public:
    explicit TDtmGnZelto(QObject *parent = nullptr);
    ~TDtmGnZelto() override;
};

} // namespace catalog
