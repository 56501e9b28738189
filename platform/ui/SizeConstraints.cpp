/*
 * Translates between constraints where 0 means no limit and Qt's own minimum and maximum sizes,
 * where a large constant plays that part. Nothing is stored here: the getters and setters work
 * directly on the widget, which must outlive the object. Height and width share one pair of setter
 * helpers, which also keep the minimum from exceeding a set maximum.
 */
#include "SizeConstraints.h"

#include <QWidget>

#include <algorithm>

namespace platform {

namespace {
// Takes a long long so that an oversized value is limited before it is narrowed to int: -5 gives
// 0.
int clampConstraint(long long v) {
    return static_cast<int>(std::clamp<long long>(v, 0, QWIDGETSIZE_MAX));
}
int fromQtMax(int qtMax) {
    return qtMax >= QWIDGETSIZE_MAX ? 0 : qtMax;
}
int toQtMax(int max) {
    return max == 0 ? QWIDGETSIZE_MAX : max;
}

// One dimension of a widget's constraints: both follow the same rules.
struct Dimension {
    // Pointers to QWidget's members let setMax and setMin serve either dimension.
    int (QWidget::*minimum)() const;
    int (QWidget::*maximum)() const;
    void (QWidget::*setMinimum)(int);
    void (QWidget::*setMaximum)(int);
};

constexpr Dimension vertical{&QWidget::minimumHeight, &QWidget::maximumHeight,
                             &QWidget::setMinimumHeight, &QWidget::setMaximumHeight};
constexpr Dimension horizontal{&QWidget::minimumWidth, &QWidget::maximumWidth,
                               &QWidget::setMinimumWidth, &QWidget::setMaximumWidth};

// With a minimum of 200, a maximum of 150 first lowers the minimum to 150. A maximum of 0 leaves
// the minimum alone.
void setMax(QWidget &widget, const Dimension &dim, long long value) {
    const int max = clampConstraint(value);
    if (max > 0 && max < (widget.*dim.minimum)())
        (widget.*dim.setMinimum)(max);
    (widget.*dim.setMaximum)(toQtMax(max));
}

void setMin(QWidget &widget, const Dimension &dim, long long value) {
    const int min = clampConstraint(value);
    const int max = fromQtMax((widget.*dim.maximum)());
    // A minimum above a set maximum raises the maximum, as the toolkit does.
    if (max > 0 && min > max)
        (widget.*dim.setMaximum)(min);
    (widget.*dim.setMinimum)(min);
}
} // namespace

int SizeConstraints::maxHeight() const {
    return fromQtMax(m_widget->maximumHeight());
}
int SizeConstraints::maxWidth() const {
    return fromQtMax(m_widget->maximumWidth());
}
int SizeConstraints::minHeight() const {
    return m_widget->minimumHeight();
}
int SizeConstraints::minWidth() const {
    return m_widget->minimumWidth();
}

void SizeConstraints::setMaxHeight(long long value) {
    setMax(*m_widget, vertical, value);
}

void SizeConstraints::setMaxWidth(long long value) {
    setMax(*m_widget, horizontal, value);
}

void SizeConstraints::setMinHeight(long long value) {
    setMin(*m_widget, vertical, value);
}

void SizeConstraints::setMinWidth(long long value) {
    setMin(*m_widget, horizontal, value);
}

} // namespace platform
