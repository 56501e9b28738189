/*
 * Shows a field as a check mark and writes the mark back. Data comes in through showField and goes
 * out through writeField, which the link calls as OnUpdateData. A click goes through
 * nextCheckState, which only marks the value as modified; the write waits until the link asks for
 * it, for instance when the focus leaves.
 */
#include "platform/ui/DBCheckBox.h"

#include "platform/db/Field.h"

namespace platform {

namespace {

bool listed(const QString &list, const QString &text) {
    // Both sides are trimmed: with "S;Y", a field text " y" matches the second entry.
    for (const QString &v : list.split(u';')) {
        if (v.trimmed().compare(text.trimmed(), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString firstOf(const QString &list) {
    return list.section(u';', 0, 0).trimmed();
}

} // namespace

DBCheckBox::DBCheckBox(QWidget *parent) : QCheckBox(parent), DataAwareControl(this) {
    dataLink().OnUpdateData = [this] { writeField(); };
}

DBCheckBox::~DBCheckBox() = default;

void DBCheckBox::setValueChecked(const QString &v) {
    m_checked = v;
    showField();
}

void DBCheckBox::setValueUnchecked(const QString &v) {
    m_unchecked = v;
    showField();
}

void DBCheckBox::showField() {
    const Field *f = field();
    bool on = false;
    if (f && !f->IsNull())
        on =
            f->DataType() == FieldType::Boolean ? f->AsBoolean() : listed(m_checked, f->AsString());
    setChecked(on);
}

void DBCheckBox::writeField() {
    Field *f = field();
    if (f->DataType() == FieldType::Boolean) {
        f->SetAsBoolean(isChecked());
        return;
    }
    const QString value = firstOf(isChecked() ? m_checked : m_unchecked);
    if (value.isEmpty())
        f->Clear();
    else
        f->SetAsString(value);
}

void DBCheckBox::nextCheckState() {
    // Editing starts before the toggle, because entering edit mode can show the field again and
    // would overwrite a mark already changed.
    if (!startEdit())
        return;
    QCheckBox::nextCheckState();
    dataLink().Modified();
}

void DBCheckBox::focusOutEvent(QFocusEvent *event) {
    QCheckBox::focusOutEvent(event);
    writeOnFocusOut();
}

} // namespace platform
