#include "platform/ui/DBText.h"

#include "platform/db/Field.h"

namespace platform {

DBText::DBText(QWidget *parent) : QLabel(parent) {
    connect(&m_link, &FieldDataLink::dataChanged, this, &DBText::showField);
}

DBText::~DBText() = default;

void DBText::showField() {
    const Field *f = m_link.Field();
    setText(f ? f->DisplayText() : QString());
}

} // namespace platform
