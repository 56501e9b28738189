#include "selection/QbeDialog.h"

#include "selection/TKQBE.h"

namespace selection {

namespace {

QbeDialog::Factory &installed() {
    static QbeDialog::Factory factory;
    return factory;
}

} // namespace

QbeDialog::~QbeDialog() = default;

const QbeDialog::Factory &QbeDialog::factory() {
    // The product's dialog unless a test installed its own.
    static const Factory product = [](QWidget *owner) -> std::unique_ptr<QbeDialog> {
        return std::make_unique<TKQBE>(owner);
    };
    return installed() ? installed() : product;
}

void QbeDialog::setFactory(Factory factory) {
    installed() = std::move(factory);
}

} // namespace selection
