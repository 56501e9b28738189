#pragma once

#include <QComboBox>
#include <QStringList>

namespace selection {

/// A combo box that shows descriptions while the program works with codes: `Codigos` runs in
/// step with the items, item i standing for code i.
class TKsCmbCodigo : public QComboBox {
    Q_OBJECT
    Q_PROPERTY(QStringList Codigos READ codigos WRITE setCodigos)

public:
    explicit TKsCmbCodigo(QWidget *parent = nullptr);
    ~TKsCmbCodigo() override;

    QStringList codigos() const { return FCodigos; }
    void setCodigos(const QStringList &codigos) { FCodigos = codigos; }
    /// The code of the selected item; empty when nothing is selected or the item has no code.
    QString codigo() const;

private:
    QStringList FCodigos;
};

} // namespace selection
