/*
 * Checks the static helpers of TFrmCliAncestro: cutting text between markers, reading an array
 * element with a default, enabling and colouring a tree of widgets, hiding tabs and centring a
 * control. They are called on the class itself, so only the font check at the end constructs a
 * form. The two value helpers run from data tables. The widget cases call a helper several times
 * on the same widgets, so each check there depends on the calls before it, but no state passes
 * from one test slot to another.
 */
#include "framework/TFrmCliAncestro.h"
#include "platform/core/Variant.h"
#include "platform/db/DataSet.h"
#include "platform/ui/ColorValue.h"
#include "platform/ui/PropertyByName.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

using framework::TFrmCliAncestro;
using platform::ColorValue;
using platform::Variant;

// Lets Variant be used as a column type in the test tables. It has to stand at global scope and
// before the first use as a column.
Q_DECLARE_METATYPE(platform::Variant)

// The small tools of the client form ancestor.
class TstCliAncestroTools : public QObject {
    Q_OBJECT

private slots:
    // "[BOF]" and "[EOF]" stand for the start and end of the text and are not searched for. Any
    // other marker that is missing gives an empty result, even when markers are to be included.
    void copyFromTo_data() {
        QTest::addColumn<QString>("s");
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("include");
        QTest::addColumn<QString>("expected");
        QTest::newRow("between") << "abc[x]def"
                                 << "["
                                 << "]" << false << "x";
        QTest::newRow("with markers") << "abc[x]def"
                                      << "["
                                      << "]" << true << "[x]";
        // The copy starts at position 0 and stops before the "]" at 5, so the "[" in between is
        // ordinary text.
        QTest::newRow("from the start") << "abc[x]def"
                                        << "[BOF]"
                                        << "]" << false << "abc[x";
        QTest::newRow("to the end") << "abc[x]def"
                                    << "]"
                                    << "[EOF]" << false << "def";
        // Including the markers adds only the real one: "]" is in the result, the name "[EOF]" is
        // not.
        QTest::newRow("to the end, included") << "abc[x]def"
                                              << "]"
                                              << "[EOF]" << true << "]def";
        QTest::newRow("whole text") << "abc"
                                    << "[BOF]"
                                    << "[EOF]" << true << "abc";
        QTest::newRow("start marker absent") << "abc]def"
                                             << "["
                                             << "]" << false << "";
        QTest::newRow("start marker absent, included") << "abc]def"
                                                       << "["
                                                       << "]" << true << "";
        QTest::newRow("end marker absent") << "abc[xdef"
                                           << "["
                                           << "]" << false << "";
        QTest::newRow("both absent") << "abcdef"
                                     << "["
                                     << "]" << true << "";
        // The "]" at position 1 comes before the "[" at 3, so it does not close the range.
        QTest::newRow("end before start") << "a]b[c"
                                          << "["
                                          << "]" << false << "";
        QTest::newRow("empty text") << ""
                                    << "["
                                    << "]" << false << "";
    }
    void copyFromTo() {
        QFETCH(QString, s);
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, include);
        QFETCH(QString, expected);
        QCOMPARE(TFrmCliAncestro::CopyFromTo(s, a, b, include), expected);
    }

    void valOfVarArray_data() {
        QTest::addColumn<Variant>("value");
        QTest::addColumn<int>("index");
        QTest::addColumn<Variant>("defaultValue");
        QTest::addColumn<Variant>("expected");
        // Element 0 is 10 and element 1 is null, which separates a missing element from one that
        // is present but null. Both give the default.
        const Variant pair = Variant::arrayOf({Variant(10), Variant::null()});
        QTest::newRow("element") << pair << 0 << Variant(-1) << Variant(10);
        QTest::newRow("index past the end") << pair << 5 << Variant(-1) << Variant(-1);
        QTest::newRow("null element") << pair << 1 << Variant(-1) << Variant(-1);
        QTest::newRow("negative index") << pair << -1 << Variant(-1) << Variant(-1);
        // A plain value is not treated as an array of one element, so index 0 gives the default
        // here too.
        QTest::newRow("not an array") << Variant(10) << 0 << Variant("d") << Variant("d");
        QTest::newRow("null default") << pair << 5 << Variant::null() << Variant();
        // Indexes follow the array's own bounds: its only element is at 1, so index 0 lies below
        // the range.
        QTest::newRow("low bound 1")
            << Variant::arrayOf({Variant("a")}, 1) << 0 << Variant("d") << Variant("d");
    }
    void valOfVarArray() {
        QFETCH(Variant, value);
        QFETCH(int, index);
        QFETCH(Variant, defaultValue);
        QFETCH(Variant, expected);
        QCOMPARE(TFrmCliAncestro::ValOfVarArray(value, index, defaultValue), expected);
        // With a null default, leaving the third argument out has to give the same result.
        if (defaultValue.isEmptyOrNull())
            QCOMPARE(TFrmCliAncestro::ValOfVarArray(value, index), expected);
    }

    // Windowed descendants get the whole operation (state and colour); labels and speed buttons
    // only their state; the no-colour value leaves every colour alone.
    void propagateEnable() {
        QWidget panel;
        auto *group = new QGroupBox(&panel);
        auto *edit = new QLineEdit(group);
        auto *check = new QCheckBox(group);
        auto *label = new QLabel("Nombre", group);
        auto *speed = new QToolButton(&panel);
        // Marks the tool button as a graphic control, which puts it with the controls that get
        // their state only. The line edit and the check box are left unmarked.
        platform::setGraphicControl(speed);
        const QColor editBefore = edit->palette().color(QPalette::Base);
        const QColor labelBefore = label->palette().color(QPalette::Window);

        const std::int64_t red = ColorValue::rgb(255, 0, 0);
        const std::int64_t grey = ColorValue::rgb(128, 128, 128);
        // The third argument is the colour for enabled controls and the fourth for disabled ones,
        // so this call paints grey and the enabling call below paints red.
        TFrmCliAncestro::PropagateEnable(&panel, false, red, grey);
        for (QWidget *w : QList<QWidget *>{&panel, group, edit, check, label, speed})
            QVERIFY2(!w->isEnabled(), qPrintable(w->metaObject()->className()));
        // A line edit is checked through its Base role, which fills its text area, and the check
        // box and group box through Window.
        QCOMPARE(edit->palette().color(QPalette::Base), QColor(128, 128, 128));
        QCOMPARE(check->palette().color(QPalette::Window), QColor(128, 128, 128));
        QCOMPARE(group->palette().color(QPalette::Window), QColor(128, 128, 128));
        // The label only follows its parent's colour; it gets none of its own.
        QVERIFY(!label->testAttribute(Qt::WA_SetPalette));
        QVERIFY(labelBefore.isValid());

        // The overload for a list does the same for each widget in it and everything below, so one
        // entry reaches the whole tree.
        TFrmCliAncestro::PropagateEnable(QList<QWidget *>{&panel}, true, red, grey);
        for (QWidget *w : QList<QWidget *>{&panel, group, edit, check, label, speed})
            QVERIFY(w->isEnabled());
        QCOMPARE(edit->palette().color(QPalette::Base), QColor(255, 0, 0));

        QWidget plain;
        auto *plainEdit = new QLineEdit(&plain);
        TFrmCliAncestro::PropagateEnable(&plain, false, ColorValue::None, ColorValue::None);
        QVERIFY(!plainEdit->isEnabled());
        // Without colour arguments the call has to behave like the one with None. Qt sets
        // WA_SetPalette when a widget is given its own palette, so its absence shows that neither
        // call touched the colours.
        TFrmCliAncestro::PropagateEnable(&plain, true);
        QVERIFY(plainEdit->isEnabled());
        for (QWidget *w : QList<QWidget *>{&plain, plainEdit})
            QVERIFY(!w->testAttribute(Qt::WA_SetPalette));
        QVERIFY(editBefore.isValid());
    }

    // Hidden tabs, the active page, and the active page's tab shown or not; the active page
    // stays active when its own tab is hidden.
    void setPageControlTab() {
        QTabWidget pages;
        for (const char *name : {"General", "Consultas", "Filtros"})
            pages.addTab(new QWidget, name);
        // isVisible() is true only when the ancestors are shown as well, so the checks on the tab
        // bar need the window open.
        pages.show();

        // The arguments are the page, whether its own tab shows, and whether the other tabs are
        // hidden. Here no tab remains, so the bar itself has to disappear while page 2 stays
        // active.
        TFrmCliAncestro::SetPageControlTab(&pages, 2, false, true);
        QCOMPARE(pages.currentIndex(), 2);
        for (int i = 0; i < 3; ++i)
            QVERIFY(!pages.isTabVisible(i));
        QVERIFY(!pages.tabBar()->isVisible());

        // Showing one tab has to bring the bar back after the call above hid it.
        TFrmCliAncestro::SetPageControlTab(&pages, 1, true, true);
        QCOMPARE(pages.currentIndex(), 1);
        QVERIFY(pages.isTabVisible(1));
        QVERIFY(!pages.isTabVisible(0));
        QVERIFY(pages.tabBar()->isVisible());

        // An index out of range keeps the active page; without HideTabs other tabs stay.
        pages.setTabVisible(0, true);
        // Page 7 does not exist, so page 1 stays active and the flag applies to its tab, which is
        // hidden. Tab 0, made visible just before, is left alone.
        TFrmCliAncestro::SetPageControlTab(&pages, 7, false, false);
        QCOMPARE(pages.currentIndex(), 1);
        QVERIFY(!pages.isTabVisible(1));
        QVERIFY(pages.isTabVisible(0));
        QCOMPARE(pages.currentWidget(), pages.widget(1));
    }

    void centerControl() {
        QWidget parent;
        parent.resize(301, 201);
        auto *child = new QWidget(&parent);
        child->setGeometry(5, 7, 100, 51);
        TFrmCliAncestro::CenterControl(child, &parent, false);
        // Widths are halved separately with integer division: 301 / 2 = 150 and 100 / 2 = 50 give
        // x = 100. With false the vertical position stays at 7.
        QCOMPARE(child->pos(), QPoint(150 - 50, 7));
        TFrmCliAncestro::CenterControl(child, &parent, true);
        // With true the height is centred too: 201 / 2 = 100 less 51 / 2 = 25 gives y = 75.
        QCOMPARE(child->pos(), QPoint(100, 100 - 25));
        child->resize(400, 300); // larger than the parent: negative offsets, truncated to zero
        TFrmCliAncestro::CenterControl(child, &parent, true);
        // Both offsets are -50. Halving the difference instead, (301 - 400) / 2, would give -49,
        // so the order of the divisions matters here.
        QCOMPARE(child->pos(), QPoint(150 - 200, 100 - 150));
    }

    // The size is read from a form built with no other setup, so the 8 points must come from its
    // construction.
    void formFont() {
        TFrmCliAncestro form;
        QCOMPARE(form.font().pointSize(), 8);
    }
};

QTEST_MAIN(TstCliAncestroTools)
#include "tst_cli_ancestro_tools.moc"
