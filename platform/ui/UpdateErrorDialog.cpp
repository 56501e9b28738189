/*
 * Shows a refused change as a table of field values with a choice of reconcile actions, and turns
 * the user's answer into an action and, where asked, corrected values. The constructor builds the
 * widgets, fills the table from the error and selects the initial action. Edits in the table are
 * only marked row by row while the dialog is open; they reach the error when finish is called with
 * an accepted result and Correct is selected. Table rows and the error's fields share the same
 * index throughout, so the rows must not be sorted or moved.
 */
#include "platform/ui/UpdateErrorDialog.h"

#include "platform/db/DataSet.h"
#include "platform/ui/ModalDriver.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace platform {

namespace {

// The order must match the header labels and the column count set in createWidgets.
enum Column { NameColumn, OriginalColumn, NewColumn, CurrentColumn };

// The name serves as both the radio button's label and its object name, so changing it also
// changes how the control is found.
struct ActionButton {
    ReconcileAction action;
    const char *name;
};

// The order the toolkit's dialog lists the actions in.
constexpr ActionButton actionButtons[] = {
    {ReconcileAction::Skip, "Skip"},       {ReconcileAction::Cancel, "Cancel"},
    {ReconcileAction::Correct, "Correct"}, {ReconcileAction::Refresh, "Refresh"},
    {ReconcileAction::Merge, "Merge"},     {ReconcileAction::Abort, "Abort"},
};

// Clears only the editable flag, so the cell can still be selected. The table takes ownership once
// the item is set in it.
QTableWidgetItem *readOnlyItem(const QString &text) {
    auto *item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

} // namespace

// The order of the calls matters: filling needs the table, and selecting needs the radio buttons.
// The error is kept by reference and must outlive the dialog.
UpdateErrorDialog::UpdateErrorDialog(ReconcileError &error, UpdateKind kind,
                                     ReconcileAction initial, QWidget *parent)
    : QDialog(parent), m_error(error), m_kind(kind) {
    setObjectName(QStringLiteral("UpdateErrorDialog"));
    setWindowTitle(QStringLiteral("Update Error"));
    createWidgets();
    fillValues();
    setSelectedAction(initial);
    resize(560, 400);
}

UpdateErrorDialog::~UpdateErrorDialog() = default;

void UpdateErrorDialog::createWidgets() {
    auto *layout = new QVBoxLayout(this);

    auto *header = new QGridLayout;
    header->addWidget(new QLabel(QStringLiteral("Update Type:"), this), 0, 0);
    m_updateType = new QLabel(updateKindText(m_kind), this);
    m_updateType->setObjectName(QStringLiteral("UpdateType"));
    QFont bold = m_updateType->font();
    bold.setBold(true);
    m_updateType->setFont(bold);
    header->addWidget(m_updateType, 0, 1);
    header->addWidget(new QLabel(QStringLiteral("Error Message:"), this), 1, 0, Qt::AlignTop);
    m_message = new QPlainTextEdit(m_error.Message(), this);
    m_message->setObjectName(QStringLiteral("ErrorMessage"));
    m_message->setReadOnly(true);
    m_message->setMaximumHeight(64);
    header->addWidget(m_message, 1, 1);
    header->setColumnStretch(1, 1);
    layout->addLayout(header);

    m_values = new QTableWidget(this);
    m_values->setObjectName(QStringLiteral("FieldValues"));
    m_values->setColumnCount(4);
    m_values->setHorizontalHeaderLabels(
        {QStringLiteral("Field Name"), QStringLiteral("Original Value"),
         QStringLiteral("New Value"), QStringLiteral("Current Value")});
    m_values->verticalHeader()->hide();
    m_values->horizontalHeader()->setStretchLastSection(true);
    m_values->setSelectionBehavior(QAbstractItemView::SelectRows);
    layout->addWidget(m_values, 1);
    // Connected before the table is filled, so the filling itself raises this signal; m_filling
    // makes the handler ignore it.
    connect(m_values, &QTableWidget::cellChanged, this, &UpdateErrorDialog::newValueEdited);

    m_changedOnly = new QCheckBox(QStringLiteral("Show changed fields only"), this);
    m_changedOnly->setObjectName(QStringLiteral("ShowChangedOnly"));
    layout->addWidget(m_changedOnly);
    connect(m_changedOnly, &QCheckBox::toggled, this, &UpdateErrorDialog::showChangedOnlyToggled);

    auto *bottom = new QHBoxLayout;
    auto *actionBox = new QGroupBox(QStringLiteral("Reconcile Action"), this);
    actionBox->setObjectName(QStringLiteral("ActionGroup"));
    auto *actionLayout = new QGridLayout(actionBox);
    m_actions = new QButtonGroup(this);
    int i = 0;
    for (const ActionButton &a : actionButtons) {
        auto *radio = new QRadioButton(QString::fromLatin1(a.name), actionBox);
        radio->setObjectName(QString::fromLatin1(a.name));
        // The action's numeric value becomes the button's id, which selectedAction casts back. The
        // values must not be negative, as QButtonGroup uses -1 for "none checked".
        m_actions->addButton(radio, static_cast<int>(a.action));
        // Fills the grid column by column, three to a column: Skip, Cancel and Correct on the
        // left, then Refresh, Merge and Abort. Merge, with i = 4, lands in row 1, column 1.
        actionLayout->addWidget(radio, i % 3, i / 3);
        ++i;
    }
    bottom->addWidget(actionBox, 1);

    auto *buttons = new QDialogButtonBox(Qt::Vertical, this);
    QPushButton *ok = buttons->addButton(QDialogButtonBox::Ok);
    ok->setObjectName(QStringLiteral("OKBtn"));
    ok->setDefault(true);
    QPushButton *cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    bottom->addWidget(buttons, 0, Qt::AlignTop);
    layout->addLayout(bottom);
}

void UpdateErrorDialog::fillValues() {
    // Without this flag, each setItem on the new-value column would count as typing, mark its row
    // as edited and switch the action to Correct.
    m_filling = true;
    const QList<ReconcileField> &fields = m_error.Fields();
    m_values->setRowCount(static_cast<int>(fields.size()));
    // One mark per row, all cleared, so a refill forgets earlier edits.
    m_edited = QList<bool>(fields.size(), false);
    for (int row = 0; row < fields.size(); ++row) {
        const ReconcileField &f = fields[row];
        // A credential is never shown in the clear: only whether it is set.
        const auto shown = [&f](const Variant &v) {
            return f.secret && !v.isEmptyOrNull() ? QStringLiteral("********") : valueText(v);
        };
        m_values->setItem(row, NameColumn, readOnlyItem(f.displayLabel));
        m_values->setItem(row, OriginalColumn, readOnlyItem(shown(f.originalValue)));
        QString newText = shown(f.newValue);
        // In a modify, an empty new value means the column was not changed. In an insert or delete
        // the cell is simply left blank.
        if (m_kind == UpdateKind::Modify && f.newValue.isEmpty())
            newText = QStringLiteral("<Unchanged>");
        auto *newItem = new QTableWidgetItem(newText);
        // A deleted row has no new values to correct, and a credential is corrected in its
        // own masked control, not typed here in the clear.
        if (m_kind == UpdateKind::Delete || f.secret)
            newItem->setFlags(newItem->flags() & ~Qt::ItemIsEditable);
        m_values->setItem(row, NewColumn, newItem);
        m_values->setItem(row, CurrentColumn, readOnlyItem(valueText(f.currentValue)));
    }
    m_values->resizeColumnsToContents();
    m_filling = false;
}

// Null is tested before empty so that it gets its own visible text. finish recognises the same
// "<Null>" when it reads an edited cell back, so the two spellings must stay equal.
QString UpdateErrorDialog::valueText(const Variant &value) {
    if (value.isNull())
        return QStringLiteral("<Null>");
    if (value.isEmpty())
        return QString();
    if (value.type() == Variant::Type::DateTime)
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return value.toString();
}

QString UpdateErrorDialog::updateKindText(UpdateKind kind) {
    switch (kind) {
    case UpdateKind::Insert:
        return QStringLiteral("Inserted");
    case UpdateKind::Modify:
        return QStringLiteral("Modified");
    case UpdateKind::Delete:
        return QStringLiteral("Deleted");
    }
    return QString();
}

// With no button checked the id is -1, and the answer falls back to Skip.
ReconcileAction UpdateErrorDialog::selectedAction() const {
    const int id = m_actions->checkedId();
    return id < 0 ? ReconcileAction::Skip : static_cast<ReconcileAction>(id);
}

// An action that has no button leaves the current choice as it is. The group is exclusive, so
// checking one button unchecks the others.
void UpdateErrorDialog::setSelectedAction(ReconcileAction action) {
    if (QAbstractButton *b = m_actions->button(static_cast<int>(action)))
        b->setChecked(true);
}

// The mark stays even if the user types the old text back. The user may still pick another action
// afterwards, and finish then leaves the edits unused.
void UpdateErrorDialog::newValueEdited(int row, int column) {
    if (m_filling || column != NewColumn || row < 0 || row >= m_edited.size())
        return;
    m_edited[row] = true;
    // Typing a value is a correction: the toolkit's dialog selects Correct for it.
    setSelectedAction(ReconcileAction::Correct);
}

void UpdateErrorDialog::showChangedOnlyToggled(bool on) {
    const QList<ReconcileField> &fields = m_error.Fields();
    for (int row = 0; row < fields.size(); ++row) {
        // Inserts and deletes count every row as changed, so the filter hides rows only for a
        // modify: those with no new value and no edit. The test runs when the box is toggled, not
        // after each edit.
        const bool changed =
            m_kind != UpdateKind::Modify || !fields[row].newValue.isEmpty() || m_edited.value(row);
        m_values->setRowHidden(row, on && !changed);
    }
}

// Anything but Accepted gives Abort and leaves the error untouched, whatever was typed or
// selected.
ReconcileAction UpdateErrorDialog::finish(int modalResult) {
    if (modalResult != QDialog::Accepted)
        return ReconcileAction::Abort;
    const ReconcileAction action = selectedAction();
    if (action == ReconcileAction::Correct) {
        // The list is copied so that the loop does not depend on what SetNewValue does to the
        // error's own fields.
        const QList<ReconcileField> fields = m_error.Fields();
        for (int row = 0; row < fields.size(); ++row) {
            if (!m_edited.value(row))
                continue;
            const QString text = m_values->item(row, NewColumn)->text();
            // Only the exact text "<Null>" becomes null. Other input is passed on as text: typing
            // 12 gives the string "12", and a cleared cell gives an empty string.
            m_error.SetNewValue(fields[row].name,
                                text == QLatin1String("<Null>") ? Variant::null() : Variant(text));
        }
    }
    return action;
}

ReconcileAction runUpdateErrorDialog(ReconcileError &error, UpdateKind kind,
                                     ReconcileAction initial) {
    UpdateErrorDialog dialog(error, kind, initial);
    // finish reads the table and the radio buttons, so it has to run while the dialog still
    // exists, after the modal run has ended.
    return dialog.finish(runModal(dialog));
}

// The action passed in by the caller is the one selected at first, and it is then overwritten with
// the user's choice. The data set is not used.
ReconcileErrorEvent updateErrorDialogHandler() {
    return [](DataSet &, ReconcileError &error, UpdateKind kind, ReconcileAction &action) {
        action = runUpdateErrorDialog(error, kind, action);
    };
}

} // namespace platform
