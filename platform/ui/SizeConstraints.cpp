#include "SizeConstraints.h"

#include <QWidget>

#include <algorithm>

namespace platform {

namespace {
int clampConstraint(long long v) {
    return static_cast<int>(std::clamp<long long>(v, 0, QWIDGETSIZE_MAX));
}
int fromQtMax(int qtMax) {
    return qtMax >= QWIDGETSIZE_MAX ? 0 : qtMax;
}
int toQtMax(int max) {
    return max == 0 ? QWIDGETSIZE_MAX : max;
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
    const int max = clampConstraint(value);
    if (max > 0 && max < m_widget->minimumHeight())
        m_widget->setMinimumHeight(max);
    m_widget->setMaximumHeight(toQtMax(max));
}

void SizeConstraints::setMaxWidth(long long value) {
    const int max = clampConstraint(value);
    if (max > 0 && max < m_widget->minimumWidth())
        m_widget->setMinimumWidth(max);
    m_widget->setMaximumWidth(toQtMax(max));
}

void SizeConstraints::setMinHeight(long long value) {
    const int min = clampConstraint(value);
    const int max = maxHeight();
    // A minimum above a set maximum raises the maximum, as the toolkit does.
    if (max > 0 && min > max)
        m_widget->setMaximumHeight(min);
    m_widget->setMinimumHeight(min);
}

void SizeConstraints::setMinWidth(long long value) {
    const int min = clampConstraint(value);
    const int max = maxWidth();
    if (max > 0 && min > max)
        m_widget->setMaximumWidth(min);
    m_widget->setMinimumWidth(min);
}

} // namespace platform
