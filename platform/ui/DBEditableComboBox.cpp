#include "platform/ui/DBEditableComboBox.h"

#include "platform/db/Field.h"

#include <QLineEdit>
#include <QSignalBlocker>

namespace platform {

DBEditableComboBox::DBEditableComboBox(QWidget *parent) : DBComboBox(parent) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    dataLink().OnUpdateData = [this] {
        const QString text = currentText();
        if (text.isEmpty())
            field()->Clear();
        else
            field()->SetAsString(text);
    };
    // After the base class's own handler, which started editing (or showed the field again).
    connect(this, &QComboBox::activated, this, &DBEditableComboBox::itemTaken);
    connect(lineEdit(), &QLineEdit::textEdited, this, &DBEditableComboBox::textTyped);
}

DBEditableComboBox::~DBEditableComboBox() = default;

void DBEditableComboBox::showField() {
    const Field *f = field();
    const QString text = f && !f->IsNull() ? f->AsString() : QString();
    // The item chosen stays selected while the field holds what writing it stored (its first
    // letter in a one-character column); otherwise the stored text shows as it is.
    const int chosen = currentIndex();
    if (f && chosen >= 0 && !text.isEmpty() &&
        (f->Size() > 0 ? itemText(chosen).left(f->Size()) : itemText(chosen)) == text)
        return;
    const QSignalBlocker block(this);
    setCurrentIndex(findText(text, Qt::MatchExactly));
    setEditText(text);
}

void DBEditableComboBox::itemTaken() {
    if (dataLink().Editing())
        emit changed();
}

void DBEditableComboBox::textTyped(const QString &text) {
    // The key handler started editing before the text changed; without it the text goes back.
    if (!dataLink().Editing()) {
        showField();
        return;
    }
    dataLink().Modified();
    // The item selected is the one the text equals, if any.
    const int item = findText(text, Qt::MatchExactly);
    if (item != currentIndex()) {
        const int cursor = lineEdit()->cursorPosition();
        const QSignalBlocker block(this);
        setCurrentIndex(item);
        setEditText(text);
        lineEdit()->setCursorPosition(cursor);
    }
    emit changed();
}

} // namespace platform
