#pragma once

#include <QDialog>

namespace selection {

/// The lookup capture dialog: a list of values to choose one row from.
class TCaptura : public QDialog {
    Q_OBJECT

public:
    explicit TCaptura(QWidget *parent = nullptr);
    ~TCaptura() override;
};

} // namespace selection
