#pragma once

#include "platform/ui/DBComboBox.h"

#include <QStringList>

namespace selection {

/// The data-aware code combo box: the field stores the code, the control shows the item that
/// stands for it (`Codigos` in step with the items). A code that `Codigos` does not list, or that
/// has no item, shows no selection. Saving an item that has no code (`Codigos` shorter than the
/// items) is refused with the list's index error, so the field is never emptied by mistake.
class TDBCmbCodigoBox : public platform::DBComboBox {
    Q_OBJECT
    Q_PROPERTY(QStringList Codigos READ codigos WRITE setCodigos)

public:
    explicit TDBCmbCodigoBox(QWidget *parent = nullptr);
    ~TDBCmbCodigoBox() override;

    QStringList codigos() const { return FCodigos; }
    /// Replaces the codes and selects the item for the field's code again.
    void setCodigos(const QStringList &codigos);

protected:
    int indexOfCode(const QString &code) const override;
    QString codeOf(int index) const override;
    void showField() override;

private:
    QStringList FCodigos;
};

} // namespace selection
