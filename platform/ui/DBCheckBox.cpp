#include "platform/ui/DBCheckBox.h"

#include "platform/db/Field.h"
#include "platform/ui/DataControlGuard.h"

namespace platform {

namespace {

bool listed(const QString &list, const QString &text) {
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

DBCheckBox::DBCheckBox(QWidget *parent) : QCheckBox(parent) {
    connect(&m_link, &FieldDataLink::dataChanged, this, &DBCheckBox::showField);
    m_link.OnUpdateData = [this] { writeField(); };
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
    const Field *f = m_link.Field();
    bool on = false;
    if (f && !f->IsNull())
        on =
            f->DataType() == FieldType::Boolean ? f->AsBoolean() : listed(m_checked, f->AsString());
    setChecked(on);
}

void DBCheckBox::writeField() {
    Field *f = m_link.Field();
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
    if (m_readOnly)
        return;
    bool editing = false;
    guardControlStep([&] { editing = m_link.Edit(); });
    if (!editing)
        return;
    QCheckBox::nextCheckState();
    m_link.Modified();
}

void DBCheckBox::focusOutEvent(QFocusEvent *event) {
    QCheckBox::focusOutEvent(event);
    if (!guardControlStep([this] { m_link.UpdateRecord(); }))
        setFocus();
}

} // namespace platform
