#pragma once

#include "platform/db/ReconcileError.h"

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QTableWidget;

namespace platform {

/// The standard update-error dialog: shows a change the provider refused (update kind, the
/// server's message, original, new and current values of each column) and lets the user choose
/// the reconcile action. OK returns the chosen action; Cancel (or closing the window) means Abort.
/// With Correct, the values typed into the "New Value" column become the change's new values.
///
/// Components (object names): "UpdateType", "ErrorMessage", "FieldValues" (columns "Field Name",
/// "Original Value", "New Value", "Current Value"), "ShowChangedOnly", the action radio buttons
/// "Skip", "Cancel", "Correct", "Refresh", "Merge", "Abort", and the buttons "OKBtn", "CancelBtn".
class UpdateErrorDialog : public QDialog {
    Q_OBJECT
public:
    UpdateErrorDialog(ReconcileError &error, UpdateKind kind,
                      ReconcileAction initial = ReconcileAction::Skip, QWidget *parent = nullptr);
    ~UpdateErrorDialog() override;

    /// The action the radio buttons show.
    ReconcileAction selectedAction() const;
    void setSelectedAction(ReconcileAction action);
    /// Writes the edited new values into the error (SetNewValue) and returns the action a modal
    /// result stands for: the selected action for Accepted, Abort otherwise.
    ReconcileAction finish(int modalResult);

    /// The text a value shows in the table: "<Null>" for null, "<Unchanged>" for an unchanged
    /// column of a modify in the new-value column, "" for empty.
    static QString valueText(const Variant &value);
    static QString updateKindText(UpdateKind kind);

private:
    void createWidgets();
    void fillValues();
    void showChangedOnlyToggled(bool on);
    void newValueEdited(int row, int column);

    ReconcileError &m_error;
    UpdateKind m_kind;
    QLabel *m_updateType = nullptr;
    QPlainTextEdit *m_message = nullptr;
    QTableWidget *m_values = nullptr;
    QCheckBox *m_changedOnly = nullptr;
    QButtonGroup *m_actions = nullptr;
    QList<bool> m_edited;
    bool m_filling = false;
};

/// Runs the update-error dialog through the modal seam and returns the action the user chose
/// (Cancel or closing the window: Abort); corrections typed by the user are written into `error`.
ReconcileAction runUpdateErrorDialog(ReconcileError &error, UpdateKind kind,
                                     ReconcileAction initial = ReconcileAction::Skip);

/// An OnReconcileError handler that runs the dialog and stores the chosen action.
ReconcileErrorEvent updateErrorDialogHandler();

} // namespace platform
