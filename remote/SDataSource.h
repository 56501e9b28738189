#pragma once

#include "platform/db/DataSource.h"

#include <QPointer>

namespace remote {

/// The suite's data source: the platform's one with a reference to a navigator control
/// (`SNavigator`), stored only.
class SDataSource : public platform::DataSource {
    Q_OBJECT
    Q_PROPERTY(QObject *SNavigator READ SNavigator WRITE SetSNavigator)

public:
    explicit SDataSource(QObject *parent = nullptr);
    ~SDataSource() override;

    QObject *SNavigator() const noexcept { return m_navigator; }
    void SetSNavigator(QObject *navigator) noexcept { m_navigator = navigator; }

private:
    QPointer<QObject> m_navigator;
};

} // namespace remote
