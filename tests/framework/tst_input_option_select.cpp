/*
 * Runs the option dialog through a ScriptedDriver. Each test stores a function under
 * "dlgInputSelect" that receives the QDialog and returns its modal result, then calls
 * InputOptionSelect and checks the index that comes back. The script has to be stored before the
 * call that opens the dialog. For the layout tests, inspect() copies geometry and texts into a
 * Seen while the dialog exists, and the comparisons run after InputOptionSelect has returned.
 */
#include "tests/platform/ui/ScriptedDriver.h"

#include "framework/TFrmCliAncestro.h"

#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using framework::TFrmCliAncestro;

// The option dialog built at run time: its layout follows the texts' widths in its font.
class TstInputOptionSelect : public QObject {
    Q_OBJECT

    struct Seen {
        QRect group, ok, cancel;
        QSize size, minimum;
        QString title, groupTitle;
        QStringList items;
        // -2 means that inspect() never ran. inspect() writes -1 when no radio button is checked,
        // so the two cases stay apart.
        int checked = -2;
    };

    static Seen inspect(QDialog &dlg) {
        Seen s;
        // The three object names used here must exist in the dialog, since the found widgets are
        // used directly.
        auto *group = dlg.findChild<QGroupBox *>("rdgTipSele");
        s.group = group->geometry();
        s.ok = dlg.findChild<QPushButton *>("btnOk")->geometry();
        s.cancel = dlg.findChild<QPushButton *>("btnCancel")->geometry();
        s.size = dlg.size();
        s.minimum = dlg.minimumSize();
        s.title = dlg.windowTitle();
        s.groupTitle = group->title();
        // The position in this list is taken as the option index, so the radio buttons must be
        // found in the order of the options.
        const auto radios = group->findChildren<QRadioButton *>();
        s.checked = -1;
        for (int i = 0; i < radios.size(); ++i) {
            s.items.append(radios[i]->text());
            if (radios[i]->isChecked())
                s.checked = i;
        }
        return s;
    }

private slots:
    // Three options and a default index out of range: nothing is preselected, the group is three
    // rows of 28 pixels, the dialog keeps its minimum size and the buttons sit beside the group.
    void threeOptionsWithoutPreselection() {
        ScriptedDriver driver;
        Seen seen;
        driver.scripts["dlgInputSelect"] = [&](QDialog &dlg) {
            seen = inspect(dlg);
            return int(QDialog::Accepted);
        };
        TFrmCliAncestro form;
        // The default index 5 lies outside 0..2. The dialog is accepted, yet the result is -1
        // because no option is checked. The blanks around the caption and the first option must
        // not reach the screen.
        QCOMPARE(form.InputOptionSelect("  Exportar  ", {" Texto ", "XML", "Ambos"}, 5), -1);
        QCOMPARE(driver.dialogsSeen, QStringList{"dlgInputSelect"});
        QCOMPARE(seen.title, QString("Exportar"));
        QCOMPARE(seen.groupTitle, QString("Seleccione una opción"));
        QCOMPARE(seen.items, (QStringList{"Texto", "XML", "Ambos"}));
        QCOMPARE(seen.checked, -1);
        QCOMPARE(seen.group.topLeft(), QPoint(8, 8));
        QCOMPARE(seen.group.height(), 84);
        // QRect::right() is left + width - 1, so + 1 gives the first pixel past the group and + 8
        // the gap. A group at x = 8 that is 184 wide has right() = 191, and OK starts at 200.
        QCOMPARE(seen.ok, QRect(seen.group.right() + 1 + 8, 8, 75, 25));
        // 41 is the top margin 8, the OK button's height 25 and a gap of 8.
        QCOMPARE(seen.cancel, QRect(seen.ok.x(), 41, 75, 25));
        QCOMPARE(seen.minimum, QSize(287, 102));
        QCOMPARE(seen.size.height(), 102); // 8 + 84 + 8 fits in the initial height
    }

    // Long texts widen the group (text width + 32) and the dialog (group + button + 24); many
    // options make it taller.
    void widthsFollowTheTexts() {
        ScriptedDriver driver;
        Seen seen;
        QFont font;
        driver.scripts["dlgInputSelect"] = [&](QDialog &dlg) {
            seen = inspect(dlg);
            // The font is copied while the dialog exists; the expected widths below are measured
            // with it.
            font = dlg.font();
            return int(QDialog::Accepted);
        };
        TFrmCliAncestro form;
        const QString longOption = "Una opción con un texto bastante más largo que el grupo";
        QStringList options{"a", "b", "c", "d", longOption};
        QCOMPARE(form.InputOptionSelect("Caption", options, 1, "Grupo"), 1);
        const QFontMetrics metrics(font);
        QCOMPARE(seen.groupTitle, QString("Grupo"));
        QCOMPARE(seen.checked, 1);
        QCOMPARE(seen.group.width(), metrics.horizontalAdvance(longOption) + 32);
        QCOMPARE(seen.group.height(), 140);
        // Five rows of 28 give 140, so the height becomes 156 and exceeds the minimum of 102.
        QCOMPARE(seen.size.height(), 8 + 140 + 8);
        QCOMPARE(seen.size.width(), seen.group.width() + 75 + 24);
        QCOMPARE(font, form.font());
    }

    void chosenOptionOrMinusOne_data() {
        QTest::addColumn<int>("click");
        QTest::addColumn<int>("modalResult");
        QTest::addColumn<int>("expected");
        QTest::newRow("second, OK") << 1 << int(QDialog::Accepted) << 1;
        // Cancel discards the choice, although the second radio button was clicked.
        QTest::newRow("second, cancel") << 1 << int(QDialog::Rejected) << -1;
        QTest::newRow("nothing, OK") << -1 << int(QDialog::Accepted) << -1;
    }
    void chosenOptionOrMinusOne() {
        QFETCH(int, click);
        QFETCH(int, modalResult);
        QFETCH(int, expected);
        ScriptedDriver driver;
        driver.scripts["dlgInputSelect"] = [&](QDialog &dlg) {
            dlg.show();
            const auto radios = dlg.findChildren<QRadioButton *>();
            // The click lands 6 pixels from the left edge, on the round indicator. The default
            // point is the widget's centre, which can lie beyond a short text and miss the
            // clickable part.
            if (click >= 0)
                QTest::mouseClick(radios[click], Qt::LeftButton, {},
                                  QPoint(6, radios[click]->height() / 2));
            return modalResult;
        };
        TFrmCliAncestro form;
        QCOMPARE(form.InputOptionSelect("Formato", {"Texto", "XML", "Ambos"}, -1), expected);
    }

    // The buttons themselves close the dialog with their results.
    void buttonsCloseTheDialog() {
        ScriptedDriver driver;
        driver.scripts["dlgInputSelect"] = [](QDialog &dlg) {
            dlg.show();
            QRadioButton *third = dlg.findChildren<QRadioButton *>()[2];
            QTest::mouseClick(third, Qt::LeftButton, {}, QPoint(6, third->height() / 2));
            dlg.findChild<QPushButton *>("btnOk")->click();
            // The result is read from the dialog instead of being a constant, so Accepted has to
            // come from the OK button's own click.
            return dlg.result();
        };
        TFrmCliAncestro form;
        QCOMPARE(form.InputOptionSelect("Formato", {"Texto", "XML", "Ambos"}, 0), 2);
        // This replaces the first script under the same name. Cancel must give -1, not the
        // preselected index 0.
        driver.scripts["dlgInputSelect"] = [](QDialog &dlg) {
            dlg.findChild<QPushButton *>("btnCancel")->click();
            return dlg.result();
        };
        QCOMPARE(form.InputOptionSelect("Formato", {"Texto", "XML", "Ambos"}, 0), -1);
    }
};

QTEST_MAIN(TstInputOptionSelect)
#include "tst_input_option_select.moc"
