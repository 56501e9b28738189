#pragma once

#include "framework/TFrmFormaProcesos.h"

namespace catalog {

/// The catalog explorer, the module's main window: a process form, borderless, filling the
/// frame the host embeds it in, with a client area of 803 x 547.
class TFrmGnZelto : public framework::TFrmFormaProcesos {
    Q_OBJECT

public:
    static constexpr int kClientWidth = 803;
    static constexpr int kClientHeight = 547;

    explicit TFrmGnZelto(QWidget *parent = nullptr);
    ~TFrmGnZelto() override;

    /// The show handler: the program code, then the process form's start-up.
    void FormCreate() override;
};

} // namespace catalog
