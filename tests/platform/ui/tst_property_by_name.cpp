/*
 * Reads, writes and probes properties by their textual name on Qt widgets, actions and data
 * objects, and compares the outcome with Qt's own getters. Names match in any letter case; where
 * an object lacks a property, the probe and the setter return false and the getter returns an
 * invalid QVariant. The caption and colour tests are table-driven and build their object from a
 * short kind name. The remaining tests cover list items, colour values, dataset links, dynamic
 * properties and the split between windowed and graphic controls.
 */
#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/ui/ColorValue.h"
#include "platform/ui/DBEdit.h"
#include "platform/ui/DBText.h"
#include "platform/ui/PropertyByName.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace platform;

namespace {

// Returns QObject because an action is not a widget. The caller owns the result; an unknown kind
// yields null, so a new data row needs a kind handled here.
std::unique_ptr<QObject> make(const QString &kind) {
    if (kind == "label")
        return std::make_unique<QLabel>();
    if (kind == "button")
        return std::make_unique<QPushButton>();
    if (kind == "check")
        return std::make_unique<QCheckBox>();
    if (kind == "group")
        return std::make_unique<QGroupBox>();
    if (kind == "window")
        return std::make_unique<QWidget>();
    if (kind == "action")
        return std::make_unique<QAction>();
    if (kind == "edit")
        return std::make_unique<QLineEdit>();
    if (kind == "tool")
        return std::make_unique<QToolButton>();
    if (kind == "combo")
        return std::make_unique<QComboBox>();
    if (kind == "dbedit")
        return std::make_unique<DBEdit>();
    return {};
}

// What Qt itself says, to check the mapping against.
QString captionOf(QObject *o) {
    if (auto *l = qobject_cast<QLabel *>(o))
        return l->text();
    // Covers push buttons and check boxes alike, through their common base.
    if (auto *b = qobject_cast<QAbstractButton *>(o))
        return b->text();
    if (auto *g = qobject_cast<QGroupBox *>(o))
        return g->title();
    if (auto *a = qobject_cast<QAction *>(o))
        return a->text();
    // Reached by plain windows, whose caption is the window title. The object must be a widget by
    // this point.
    return qobject_cast<QWidget *>(o)->windowTitle();
}

} // namespace

class TstPropertyByName : public QObject {
    Q_OBJECT

private slots:
    void caption_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("has");
        for (const char *k : {"label", "button", "check", "group", "window", "action"})
            QTest::newRow(k) << QString(k) << true;
        QTest::newRow("line edit") << "edit" << false;
    }
    // The name is given in three casings on purpose, and the setter's result must agree with the
    // probe.
    void caption() {
        QFETCH(QString, kind);
        QFETCH(bool, has);
        std::unique_ptr<QObject> o = make(kind);
        QWidget form;
        // Without a parent the line edit would itself be a top-level window, which does have a
        // caption.
        if (kind == "edit") // a control inside a window is not a window
            qobject_cast<QWidget *>(o.get())->setParent(&form);
        QCOMPARE(hasPropertyByName(o.get(), u"Caption"), has);
        QCOMPARE(setPropertyByName(o.get(), u"caption", "Aprobar"), has);
        if (has) {
            QCOMPARE(captionOf(o.get()), QString("Aprobar"));
            QCOMPARE(propertyByName(o.get(), u"CAPTION").toString(), QString("Aprobar"));
        } else {
            QVERIFY(!propertyByName(o.get(), u"Caption").isValid());
        }
        // The form is destroyed before the smart pointer, and would delete a child that the
        // pointer then deletes again. Detaching leaves one owner.
        if (kind == "edit")
            qobject_cast<QWidget *>(o.get())->setParent(nullptr);
    }

    // Hint maps to the tooltip. Items and ItemIndex work on both combo boxes and list widgets,
    // under the same names.
    void hintItemsItemIndex() {
        QPushButton button;
        QVERIFY(setPropertyByName(&button, u"Hint", "Insertar"));
        QCOMPARE(button.toolTip(), QString("Insertar"));
        QCOMPARE(propertyByName(&button, u"Hint").toString(), QString("Insertar"));

        QComboBox combo;
        QVERIFY(setPropertyByName(&combo, u"Items", QStringList{"Alta", "Media", "Baja"}));
        QCOMPARE(combo.count(), 3);
        // Filling a plain QComboBox selects its first item; setting Items must leave nothing
        // selected.
        QCOMPARE(combo.currentIndex(), -1);
        QVERIFY(setPropertyByName(&combo, u"ItemIndex", 2));
        QCOMPARE(combo.currentText(), QString("Baja"));
        QCOMPARE(propertyByName(&combo, u"ItemIndex").toInt(), 2);
        // With three items the valid indexes are 0 to 2. Setting 7 still reports success, but
        // clears the selection.
        QVERIFY(setPropertyByName(&combo, u"ItemIndex", 7)); // out of range: no selection
        QCOMPARE(combo.currentIndex(), -1);
        QCOMPARE(propertyByName(&combo, u"Items").toStringList(),
                 QStringList({"Alta", "Media", "Baja"}));

        QListWidget list;
        QVERIFY(setPropertyByName(&list, u"Items", QStringList{"a", "b"}));
        QVERIFY(setPropertyByName(&list, u"ItemIndex", 1));
        QCOMPARE(list.currentRow(), 1);
        QVERIFY(!hasPropertyByName(&button, u"Items"));
    }

    // Controls that publish a colour take the toolkit's colour values and plain QColors.
    void color_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("has");
        QTest::newRow("edit") << "edit" << true;
        QTest::newRow("combo") << "combo" << true;
        QTest::newRow("label") << "label" << true;
        QTest::newRow("check") << "check" << true;
        QTest::newRow("group") << "group" << true;
        QTest::newRow("window") << "window" << true;
        QTest::newRow("push button") << "button" << false;
        QTest::newRow("tool button") << "tool" << false;
        QTest::newRow("action") << "action" << false;
    }
    void color() {
        QFETCH(QString, kind);
        QFETCH(bool, has);
        std::unique_ptr<QObject> o = make(kind);
        QCOMPARE(hasPublishedColor(o.get()), has);
        QCOMPARE(hasPropertyByName(o.get(), u"Color"), has);
        // A colour goes in as an integer and comes back as a QColor. For kinds without a published
        // colour the write must report false.
        QCOMPARE(setPropertyByName(o.get(), u"Color", qint64(ColorValue::rgb(233, 233, 233))), has);
        if (!has)
            return;
        QCOMPARE(propertyByName(o.get(), u"Color").value<QColor>(), QColor(233, 233, 233));
        QVERIFY(setPropertyByName(o.get(), u"Color", QColor(Qt::red)));
        QCOMPARE(propertyByName(o.get(), u"Color").value<QColor>(), QColor(Qt::red));
        // The no-colour marker is not a colour.
        QVERIFY(!setPropertyByName(o.get(), u"Color", qint64(ColorValue::None)));
        // The refused write leaves the earlier red in place.
        QCOMPARE(propertyByName(o.get(), u"Color").value<QColor>(), QColor(Qt::red));
    }

    void systemColors() {
        // The value does not fit a signed 32-bit integer, so colour values are compared as qint64
        // and this one stays positive.
        QCOMPARE(ColorValue::system(ColorValue::InfoBk), qint64(0xFF000018));
        QVERIFY(ColorValue::isSystem(ColorValue::system(3)));
        QVERIFY(!ColorValue::isSystem(ColorValue::None));
        // System colours resolve through the application palette, so the expected colour is read
        // from there and not fixed in the test.
        QCOMPARE(ColorValue::toQColor(ColorValue::system(ColorValue::Highlight)),
                 QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight));
        QCOMPARE(ColorValue::toQColor(ColorValue::rgb(47, 125, 187)), QColor(47, 125, 187));
        QVERIFY(!ColorValue::toQColor(ColorValue::None).isValid());
    }

    // Declared properties, data-set links, dynamic properties; unknown names change nothing.
    void dataPropertiesAndOthers() {
        // Declared dataset, source, edit, so they are destroyed in reverse and no object outlives
        // the one it is linked to.
        DataSet ds("SClntGnGiapi");
        DataSource src;
        // Object links travel as typed pointers inside the QVariant; the getter must return the
        // same pointer, not a copy.
        QVERIFY(setPropertyByName(&src, u"DataSet", QVariant::fromValue(&ds)));
        QCOMPARE(src.DataSet(), &ds);
        QCOMPARE(propertyByName(&src, u"dataset").value<DataSet *>(), &ds);

        DBEdit edit;
        QVERIFY(setPropertyByName(&edit, u"DataSource", QVariant::fromValue(&src)));
        QVERIFY(setPropertyByName(&edit, u"DataField", "NMB_GIAP"));
        QCOMPARE(edit.dataSource(), &src);
        QCOMPARE(propertyByName(&edit, u"DATAFIELD").toString(), QString("NMB_GIAP"));
        // ReadOnly is the link's (declared on DBEdit), not QLineEdit's readOnly.
        QVERIFY(setPropertyByName(&edit, u"ReadOnly", true));
        QVERIFY(edit.isLinkReadOnly());

        // A bare QObject declares no such property, so this one is dynamic. It is stored as
        // "Titulos" and still found as "titulos".
        QObject qbe;
        qbe.setProperty("Titulos", QStringList{"Código", "Nombre"});
        QVERIFY(hasPropertyByName(&qbe, u"titulos"));
        QCOMPARE(propertyByName(&qbe, u"Titulos").toStringList(),
                 QStringList({"Código", "Nombre"}));
        QVERIFY(!hasPropertyByName(&qbe, u"Caption"));
        QVERIFY(!setPropertyByName(&qbe, u"Caption", "x"));
        // QObject::setProperty would add an unknown name as a dynamic property; the lookup by name
        // must fail without leaving one behind.
        QVERIFY(qbe.property("Caption").isNull());
        QVERIFY(!propertyByName(nullptr, u"Caption").isValid());
    }

    // Graphic controls here are the label, the data-bound text and a tool button marked as such; a
    // plain panel and the form count as windowed.
    void windowedControls() {
        QWidget form;
        auto *panel = new QWidget(&form);
        auto *label = new QLabel(&form);
        auto *speed = new QToolButton(&form);
        // The mark is what makes this tool button graphic.
        setGraphicControl(speed);
        auto *text = new DBText(&form);
        // The Window flag makes this a separate window despite its parent, so it must not appear
        // among the form's child controls.
        auto *dialog = new QWidget(&form, Qt::Window);
        QVERIFY(isWindowedControl(&form));
        QVERIFY(isWindowedControl(panel));
        QVERIFY(!isWindowedControl(label));
        QVERIFY(!isWindowedControl(speed));
        QVERIFY(!isWindowedControl(text));
        QVERIFY(!hasPublishedColor(speed));
        // Windowed and graphic children are both listed, in the order they were created.
        QCOMPARE(childControls(&form), (QList<QWidget *>{panel, label, speed, text}));
        Q_UNUSED(dialog);
    }
};

// Provides the QApplication that the widgets and the palette lookup depend on.
QTEST_MAIN(TstPropertyByName)
#include "tst_property_by_name.moc"
