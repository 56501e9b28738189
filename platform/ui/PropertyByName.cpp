/*
 * Reads and writes properties of Qt objects by a name given at run time. A lookup tries three
 * sources in a fixed order: a property the class declares, a toolkit name translated to a Qt
 * getter or setter, then a dynamic property already on the object. The test, read and write
 * functions repeat that order, so they agree on which source answers for a name. One step decides
 * whether a translated name fits the object's class, and the read and write steps cast on the
 * strength of that decision. A mark stored on the widget itself tells graphic controls from
 * windowed ones.
 */
#include "platform/ui/PropertyByName.h"

#include "platform/db/DataSource.h"
#include "platform/ui/ColorValue.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMetaProperty>
#include <QProgressBar>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>

namespace platform {

namespace {

// The leading underscore matters: dynamicProperty skips names that start with one, so this mark
// cannot be reached through the by-name functions.
const char graphicControlProperty[] = "_platform_graphicControl";

bool is(QStringView name, const char *toolkitName) {
    return name.compare(QLatin1String(toolkitName), Qt::CaseInsensitive) == 0;
}

// Returns the index of the declared property, or -1. Misses are cached too, so asking again for a
// name the class lacks costs one hash lookup instead of a scan.
int declaredProperty(const QObject *object, QStringView name) {
    const QMetaObject *meta = object->metaObject();
    // A class's properties never change: each (class, name) is looked up once per thread, as
    // the translation of a form asks every component for the same few names.
    thread_local QHash<std::pair<const QMetaObject *, QString>, int> known;
    // The name is lowercased so that "Caption" and "CAPTION" share one entry, and copied into a
    // QString because the view may not outlive the call.
    const std::pair<const QMetaObject *, QString> key{meta, name.toString().toLower()};
    if (const auto it = known.constFind(key); it != known.constEnd())
        return it.value();
    int found = -1;
    // The indexes run from the base class's properties to the derived class's, so scanning from
    // the end lets the most derived declaration win when two names differ only by case.
    for (int i = meta->propertyCount() - 1; i >= 0 && found < 0; --i) {
        if (name.compare(QLatin1String(meta->property(i).name()), Qt::CaseInsensitive) == 0)
            found = i;
    }
    known.insert(key, found);
    return found;
}

// Returns the name as it is spelled on the object, since QObject::property and setProperty do tell
// upper from lower case. An empty result means there is no match.
QByteArray dynamicProperty(const QObject *object, QStringView name) {
    for (const QByteArray &p : object->dynamicPropertyNames()) {
        if (!p.startsWith("_") && name.compare(QLatin1String(p), Qt::CaseInsensitive) == 0)
            return p;
    }
    return {};
}

// Picks the palette role that paints the control's background: Base for fields that hold text or
// items, Window for the rest. Reading and writing Color both go through here, so a colour that was
// set is read back from the same role.
QPalette::ColorRole colorRole(const QWidget *w) {
    if (qobject_cast<const QLineEdit *>(w) || qobject_cast<const QAbstractSpinBox *>(w) ||
        qobject_cast<const QAbstractScrollArea *>(w) || qobject_cast<const QComboBox *>(w))
        return QPalette::Base;
    return QPalette::Window;
}

// Callers must check `ok` before using the result. A QColor passes through as it is, and a number
// goes through ColorValue.
QColor toColor(const QVariant &value, bool *ok) {
    *ok = true;
    if (value.metaType().id() == QMetaType::QColor)
        return value.value<QColor>();
    bool isNumber = false;
    const qlonglong n = value.toLongLong(&isNumber);
    // A QString such as "255" also converts to a number, so the type is checked to keep text from
    // being taken as a colour value.
    if (isNumber && value.metaType().id() != QMetaType::QString) {
        const QColor c = ColorValue::toQColor(n);
        *ok = c.isValid();
        return c;
    }
    *ok = false;
    return {};
}

// The toolkit names that need translating. A new entry needs a case in mapped, readMapped and
// writeMapped.
enum class Mapped { Caption, Hint, Items, ItemIndex, Color, DataSet, None };

// Decides by name and class together, so a known name on an unsuitable object gives None and the
// lookup goes on to dynamic properties. The class tests here must accept no more than readMapped
// and writeMapped can handle, because their last cast in a case is used without a null check.
Mapped mapped(const QObject *object, QStringView name) {
    const auto *w = qobject_cast<const QWidget *>(object);
    if (is(name, "Caption")) {
        // A plain child widget has no Caption; only a window does, through its title. The answer
        // for such a widget can therefore change when it is given a parent.
        if (qobject_cast<const QLabel *>(object) || qobject_cast<const QAbstractButton *>(object) ||
            qobject_cast<const QGroupBox *>(object) || qobject_cast<const QAction *>(object) ||
            qobject_cast<const QMenu *>(object) || (w && w->isWindow()))
            return Mapped::Caption;
    } else if (is(name, "Hint")) {
        if (w || qobject_cast<const QAction *>(object))
            return Mapped::Hint;
    } else if (is(name, "Items")) {
        if (qobject_cast<const QComboBox *>(object) || qobject_cast<const QListWidget *>(object))
            return Mapped::Items;
    } else if (is(name, "ItemIndex")) {
        if (qobject_cast<const QComboBox *>(object) || qobject_cast<const QListWidget *>(object))
            return Mapped::ItemIndex;
    } else if (is(name, "Color")) {
        if (hasPublishedColor(object))
            return Mapped::Color;
    } else if (is(name, "DataSet")) {
        if (qobject_cast<const DataSource *>(object))
            return Mapped::DataSet;
    }
    return Mapped::None;
}

// Expects an `m` that mapped returned for this same object; another pairing could dereference a
// null cast.
QVariant readMapped(const QObject *object, Mapped m) {
    switch (m) {
    case Mapped::Caption:
        if (auto *l = qobject_cast<const QLabel *>(object))
            return l->text();
        if (auto *b = qobject_cast<const QAbstractButton *>(object))
            return b->text();
        if (auto *g = qobject_cast<const QGroupBox *>(object))
            return g->title();
        if (auto *a = qobject_cast<const QAction *>(object))
            return a->text();
        // This test must stay ahead of the window fallback below: a QMenu is a widget too, and
        // would otherwise give its windowTitle instead of its title.
        if (auto *menu = qobject_cast<const QMenu *>(object))
            return menu->title();
        return qobject_cast<const QWidget *>(object)->windowTitle();
    case Mapped::Hint:
        if (auto *a = qobject_cast<const QAction *>(object))
            return a->toolTip();
        return qobject_cast<const QWidget *>(object)->toolTip();
    case Mapped::Items: {
        QStringList items;
        if (auto *c = qobject_cast<const QComboBox *>(object)) {
            for (int i = 0; i < c->count(); ++i)
                items.append(c->itemText(i));
        } else if (auto *l = qobject_cast<const QListWidget *>(object)) {
            for (int i = 0; i < l->count(); ++i)
                items.append(l->item(i)->text());
        }
        return items;
    }
    case Mapped::ItemIndex:
        if (auto *c = qobject_cast<const QComboBox *>(object))
            return c->currentIndex();
        // Both classes give -1 when nothing is current.
        return qobject_cast<const QListWidget *>(object)->currentRow();
    case Mapped::Color: {
        const auto *w = qobject_cast<const QWidget *>(object);
        return w->palette().color(colorRole(w));
    }
    case Mapped::DataSet:
        return QVariant::fromValue(qobject_cast<const DataSource *>(object)->DataSet());
    case Mapped::None:
        break;
    }
    return {};
}

// Has the same precondition as readMapped. False means the value could not be converted to what
// the property needs; that is found out before the object is touched.
bool writeMapped(QObject *object, Mapped m, const QVariant &value) {
    switch (m) {
    case Mapped::Caption: {
        const QString text = value.toString();
        if (auto *l = qobject_cast<QLabel *>(object))
            l->setText(text);
        else if (auto *b = qobject_cast<QAbstractButton *>(object))
            b->setText(text);
        else if (auto *g = qobject_cast<QGroupBox *>(object))
            g->setTitle(text);
        else if (auto *a = qobject_cast<QAction *>(object))
            a->setText(text);
        else if (auto *menu = qobject_cast<QMenu *>(object))
            menu->setTitle(text);
        else
            qobject_cast<QWidget *>(object)->setWindowTitle(text);
        return true;
    }
    case Mapped::Hint:
        if (auto *a = qobject_cast<QAction *>(object))
            a->setToolTip(value.toString());
        else
            qobject_cast<QWidget *>(object)->setToolTip(value.toString());
        return true;
    case Mapped::Items: {
        const QStringList items = value.toStringList();
        if (auto *c = qobject_cast<QComboBox *>(object)) {
            c->clear();
            c->addItems(items);
            // A combo box that was empty normally selects its first item when items are added.
            // Resetting the index leaves the new list with no choice made.
            c->setCurrentIndex(-1);
        } else if (auto *l = qobject_cast<QListWidget *>(object)) {
            l->clear();
            l->addItems(items);
        }
        return true;
    }
    case Mapped::ItemIndex: {
        bool ok = false;
        const int index = value.toInt(&ok);
        if (!ok)
            return false;
        // An index past the end clears the selection: with three items, 2 selects the last one,
        // while 3 or 7 becomes -1.
        if (auto *c = qobject_cast<QComboBox *>(object))
            c->setCurrentIndex(index < c->count() ? index : -1);
        else
            qobject_cast<QListWidget *>(object)->setCurrentRow(index);
        return true;
    }
    case Mapped::Color: {
        bool ok = false;
        const QColor color = toColor(value, &ok);
        if (!ok)
            return false;
        auto *w = qobject_cast<QWidget *>(object);
        // Works on a copy of the palette so that the control's other colours are kept.
        QPalette palette = w->palette();
        const QPalette::ColorRole role = colorRole(w);
        palette.setColor(role, color);
        w->setPalette(palette);
        // A plain child widget does not paint its Window colour unless it is told to fill its
        // background, so without this the new colour might not show.
        if (role == QPalette::Window)
            w->setAutoFillBackground(true);
        return true;
    }
    case Mapped::DataSet: {
        if (!value.canConvert<DataSet *>())
            return false;
        qobject_cast<DataSource *>(object)->SetDataSet(value.value<DataSet *>());
        return true;
    }
    case Mapped::None:
        break;
    }
    return false;
}

} // namespace

bool hasPublishedColor(const QObject *object) {
    const auto *w = qobject_cast<const QWidget *>(object);
    if (!w)
        return false;
    // A declared Color comes first, so a class that declares one publishes it even if it is a
    // button or is marked as a graphic control.
    if (declaredProperty(object, u"Color") >= 0)
        return true;
    if (w->property(graphicControlProperty).toBool())
        return false;
    // Check boxes and radio buttons are also QAbstractButtons, so they have to be let through here
    // while the other buttons are refused.
    if (qobject_cast<const QAbstractButton *>(w))
        return qobject_cast<const QCheckBox *>(w) || qobject_cast<const QRadioButton *>(w);
    // What is left is accepted unless listed, so a new widget class publishes Color by default.
    return !(qobject_cast<const QTabBar *>(w) || qobject_cast<const QTabWidget *>(w) ||
             qobject_cast<const QAbstractSlider *>(w) || qobject_cast<const QProgressBar *>(w) ||
             qobject_cast<const QDialogButtonBox *>(w) || qobject_cast<const QMenu *>(w));
}

bool hasPropertyByName(const QObject *object, QStringView name) {
    if (!object)
        return false;
    return declaredProperty(object, name) >= 0 || mapped(object, name) != Mapped::None ||
           !dynamicProperty(object, name).isEmpty();
}

// Since the declared property is tried first, a class can replace a toolkit name's usual meaning
// by declaring a property of that name.
QVariant propertyByName(const QObject *object, QStringView name) {
    if (!object)
        return {};
    if (const int i = declaredProperty(object, name); i >= 0)
        return object->metaObject()->property(i).read(object);
    if (const Mapped m = mapped(object, name); m != Mapped::None)
        return readMapped(object, m);
    if (const QByteArray p = dynamicProperty(object, name); !p.isEmpty())
        return object->property(p.constData());
    return {};
}

bool setPropertyByName(QObject *object, QStringView name, const QVariant &value) {
    if (!object)
        return false;
    if (const int i = declaredProperty(object, name); i >= 0) {
        QMetaProperty p = object->metaObject()->property(i);
        // A colour property also takes the toolkit's integer colours, which are converted before
        // the write. Text is refused here, because toColor does not accept it.
        if (p.metaType().id() == QMetaType::QColor && value.metaType().id() != QMetaType::QColor) {
            bool ok = false;
            const QColor c = toColor(value, &ok);
            return ok && p.write(object, c);
        }
        return p.write(object, value);
    }
    if (const Mapped m = mapped(object, name); m != Mapped::None)
        return writeMapped(object, m, value);
    // Only a dynamic property that exists already is set; an unknown name is refused and not
    // added. True is returned explicitly because QObject::setProperty returns false for dynamic
    // properties even when it has stored the value.
    if (const QByteArray p = dynamicProperty(object, name); !p.isEmpty()) {
        object->setProperty(p.constData(), value);
        return true;
    }
    return false;
}

// Null and objects that are not widgets give false, so callers need not test for them first.
bool isWindowedControl(const QObject *object) {
    const auto *w = qobject_cast<const QWidget *>(object);
    return w && !qobject_cast<const QLabel *>(w) && !w->property(graphicControlProperty).toBool();
}

void setGraphicControl(QWidget *widget, bool graphic) {
    widget->setProperty(graphicControlProperty, graphic);
}

QList<QWidget *> childControls(const QWidget *widget) {
    QList<QWidget *> controls;
    // Layouts, actions and other helpers are children as well; the cast drops them. Grandchildren
    // are not included, so a walk over a whole form has to call this again for each control.
    for (QObject *child : widget->children()) {
        auto *w = qobject_cast<QWidget *>(child);
        if (w && !w->isWindow())
            controls.append(w);
    }
    return controls;
}

} // namespace platform
