/*
 * Binds a drop-down list to a field through two overridable mappings: indexOfCode picks the item
 * to show, codeOf gives the text to store. Input that can move the selection passes through
 * startEdit first, then the base class moves it, and itemChosen marks the value as modified. The
 * write itself happens in OnUpdateData, when the link asks for it.
 */
#include "platform/ui/DBComboBox.h"

#include "platform/db/Field.h"
#include "platform/ui/DataControlGuard.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWheelEvent>

namespace platform {

DBComboBox::DBComboBox(QWidget *parent) : QComboBox(parent), DataAwareControl(this) {
    setEditable(false);
    connect(this, &QComboBox::activated, this, &DBComboBox::itemChosen);
    dataLink().OnUpdateData = [this] {
        const QString code = codeOf(currentIndex());
        if (code.isEmpty())
            field()->Clear();
        else
            field()->SetAsString(code);
    };
}

DBComboBox::~DBComboBox() = default;

QStringList DBComboBox::items() const {
    QStringList list;
    for (int i = 0; i < count(); ++i)
        list.append(itemText(i));
    return list;
}

void DBComboBox::setItems(const QStringList &items) {
    clear();
    addItems(items);
    // Filling an empty QComboBox selects its first item, so the field's item must be selected
    // again afterwards.
    showField();
}

int DBComboBox::indexOfCode(const QString &code) const {
    if (code.isEmpty())
        return -1;
    for (int i = 0; i < count(); ++i) {
        // The first match wins, and a longer code must match as a whole: "A" finds "A-Activo",
        // "AB" does not.
        if (itemText(i).startsWith(code))
            return i;
    }
    return -1;
}

QString DBComboBox::codeOf(int index) const {
    return index < 0 ? QString() : itemText(index).left(1);
}

void DBComboBox::showField() {
    const Field *f = field();
    // setCurrentIndex does not emit activated, so showing the field does not mark it as modified.
    setCurrentIndex(f ? indexOfCode(f->AsString()) : -1);
}

void DBComboBox::itemChosen() {
    // activated comes after the selection moved: undo it when the dataset cannot be edited.
    if (dataLink().Editing() || startEdit())
        dataLink().Modified();
    else
        showField();
}

void DBComboBox::showPopup() {
    if (startEdit())
        QComboBox::showPopup();
}

void DBComboBox::keyPressEvent(QKeyEvent *event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        dataLink().Reset();
        event->accept();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        if (!startEdit()) {
            event->accept();
            return;
        }
        break;
    default:
        // Printable keys search the list and so can move the selection as the arrow keys do.
        if (isEditKey(*event) && !startEdit()) {
            QApplication::beep();
            event->accept();
            return;
        }
        break;
    }
    QComboBox::keyPressEvent(event);
}

void DBComboBox::wheelEvent(QWheelEvent *event) {
    if (!startEdit()) {
        // Accepted though unused, so that the wheel does not go on to scroll a parent widget.
        event->accept();
        return;
    }
    QComboBox::wheelEvent(event);
}

void DBComboBox::focusOutEvent(QFocusEvent *event) {
    QComboBox::focusOutEvent(event);
    writeOnFocusOut();
}

} // namespace platform
