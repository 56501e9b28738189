#include "selection/QbeDialog.h"

namespace selection {

namespace {

QbeDialog::Factory &installed() {
    static QbeDialog::Factory factory;
    return factory;
}

} // namespace

QbeDialog::~QbeDialog() = default;

const QbeDialog::Factory &QbeDialog::factory() {
    return installed();
}

void QbeDialog::setFactory(Factory factory) {
    installed() = std::move(factory);
}

} // namespace selection
