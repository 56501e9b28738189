/*
 * Follows its field in one direction only: it shows the display text, or nothing without a field.
 */
#include "platform/ui/DBText.h"

#include "platform/db/Field.h"

namespace platform {

DBText::DBText(QWidget *parent) : QLabel(parent), DataAwareControl(this) {}

DBText::~DBText() = default;

void DBText::showField() {
    const Field *f = field();
    setText(f ? f->DisplayText() : QString());
}

} // namespace platform
