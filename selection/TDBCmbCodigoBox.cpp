/*
 * Translates between the code a data field stores and the position of the matching combo item,
 * using a code list kept parallel to the items.
 */
#include "selection/TDBCmbCodigoBox.h"

#include "platform/core/Exception.h"

namespace selection {

TDBCmbCodigoBox::TDBCmbCodigoBox(QWidget *parent) : platform::DBComboBox(parent) {}

TDBCmbCodigoBox::~TDBCmbCodigoBox() = default;

void TDBCmbCodigoBox::setCodigos(const QStringList &codigos) {
    FCodigos = codigos;
    showField();
}

int TDBCmbCodigoBox::indexOfCode(const QString &code) const {
    if (code.isEmpty())
        return -1;
    // With codes A, B, C and two items, C is found at 2 but yields -1; of duplicate codes the
    // first wins.
    const int index = static_cast<int>(FCodigos.indexOf(code));
    return index < count() ? index : -1;
}

QString TDBCmbCodigoBox::codeOf(int index) const {
    if (index < 0)
        return QString();
    if (index >= FCodigos.size())
        throw platform::Exception(QStringLiteral("List index out of bounds (%1)").arg(index));
    return FCodigos.at(index);
}

void TDBCmbCodigoBox::showField() {
    // No repaint in between while the selection moves.
    const bool updates = updatesEnabled();
    setUpdatesEnabled(false);
    platform::DBComboBox::showField();
    setUpdatesEnabled(updates);
}

} // namespace selection
