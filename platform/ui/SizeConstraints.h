#pragma once

class QWidget;

namespace platform {

/// A widget's size constraints with the toolkit's rule: 0 means no limit; a positive maximum
/// smaller than the current minimum of the same dimension lowers that minimum to it. A negative
/// value is taken as 0 (constraints are never negative), so it lifts the limit like 0 does.
class SizeConstraints {
public:
    explicit SizeConstraints(QWidget *widget) : m_widget(widget) {}

    int maxHeight() const;
    int maxWidth() const;
    int minHeight() const;
    int minWidth() const;
    void setMaxHeight(long long value);
    void setMaxWidth(long long value);
    void setMinHeight(long long value);
    void setMinWidth(long long value);

private:
    QWidget *m_widget;
};

} // namespace platform
