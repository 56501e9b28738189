/*
 * Turns the combo box's current row into a code by position.
 */
#include "selection/TKsCmbCodigo.h"

namespace selection {

TKsCmbCodigo::TKsCmbCodigo(QWidget *parent) : QComboBox(parent) {}

TKsCmbCodigo::~TKsCmbCodigo() = default;

QString TKsCmbCodigo::codigo() const {
    const int index = currentIndex();
    // Without a selection the index is -1, which `at()` must not receive.
    return index >= 0 && index < FCodigos.size() ? FCodigos.at(index) : QString();
}

} // namespace selection
