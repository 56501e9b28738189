#pragma once

#include <QList>
#include <QStringView>
#include <QVariant>

class QObject;
class QWidget;

namespace platform {

// The run-time access to published properties by name that the suite's algorithms use (they look
// for `Caption`, `Hint`, `Items`, `ItemIndex`, `Color`, `DataSet`, `DataSource`, `DataField`,
// `Titulos` on any control). Names match without regard to case. A property the object's class
// declares (Q_PROPERTY) wins; otherwise the toolkit's names map onto Qt's:
//
//   Caption    QLabel::text, QAbstractButton::text, QGroupBox::title, QAction::text,
//              QMenu::title, a window's windowTitle
//   Hint       toolTip of any widget or action
//   Items      QComboBox and QListWidget item texts (QStringList); setting replaces them
//   ItemIndex  QComboBox::currentIndex, QListWidget::currentRow
//   Color      the background of controls that publish a colour (see hasPublishedColor), as a
//              QColor; a colour value of the toolkit (an integer, ColorValue) is accepted on set
//   DataSet    of a DataSource: its dataset (platform::DataSet *, a QObject)
//
// Any other name reaches a declared or dynamic property of that name.

/// Whether `object` has the property `name` in the sense above.
bool hasPropertyByName(const QObject *object, QStringView name);
/// The property's value; an invalid QVariant when there is none.
QVariant propertyByName(const QObject *object, QStringView name);
/// Sets the property; false (and nothing changed) when there is none or the value does not fit.
bool setPropertyByName(QObject *object, QStringView name, const QVariant &value);

/// Controls of the toolkit's kinds that publish `Color`: inputs (line edits, spin boxes, text
/// edits, item views, combo boxes), labels, check boxes and radio buttons, group boxes, frames and
/// panels, windows. Push and tool buttons, tab bars, sliders and progress bars do not; nor does a
/// graphic control marked with setGraphicControl.
bool hasPublishedColor(const QObject *object);

/// A windowed control can hold child controls and is what PropagateEnable walks into: any
/// widget except labels and widgets marked as graphic controls (speed buttons, images).
bool isWindowedControl(const QObject *object);
void setGraphicControl(QWidget *widget, bool graphic = true);
/// The direct child controls of a widget in creation order (child windows excluded).
QList<QWidget *> childControls(const QWidget *widget);

} // namespace platform
