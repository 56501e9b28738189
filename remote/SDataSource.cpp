/*
 * Constructs and destroys the data source, handing the parent to DataSource.
 */
#include "remote/SDataSource.h"

namespace remote {

SDataSource::SDataSource(QObject *parent) : DataSource(parent) {}

SDataSource::~SDataSource() = default;

} // namespace remote
