#pragma once

#include <QWidget>

namespace catalog {

/// The catalog explorer, the module's main window: borderless, filling the frame the host embeds
/// it in, with a client area of 803 x 547.
class TFrmGnZelto : public QWidget {
    Q_OBJECT

public:
    static constexpr int kClientWidth = 803;
    static constexpr int kClientHeight = 547;

    explicit TFrmGnZelto(QWidget *parent = nullptr);
    ~TFrmGnZelto() override;
};

} // namespace catalog
