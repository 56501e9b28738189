// The query-by-example dialog driven offscreen through the modal seam: the text AsignarSQL
// builds, the ignore rules, refused criteria, editing aids, sort entries, the closing questions,
// Enter accepting, and pictures of both pages.
#include "tests/platform/ui/ScriptedDriver.h"

#include "controls/TTandorDate.h"
#include "platform/core/FormatSettings.h"
#include "platform/ui/Application.h"
#include "selection/TKQBE.h"
#include "selection/TKsCmbCodigo.h"

#include <QAction>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using selection::TArCampos;
using selection::TKQBE;

namespace {

// Holds one field of each criterion type, in the order rowOf() assumes. The members are column
// name, label, type and the criterion already present.
QList<TArCampos> endpointFields() {
    return {{"COD_ENDP", "Código", "I", ""},
            {"NMB_ENDP", "Nombre", "S", ""},
            {"FEC_ALTA", "Fecha de Alta", "D", ""},
            {"OBS_ENDP", "Observaciones", "M", ""}};
}

// Gives the grid row of a type in endpointFields(): "D" is row 2. An unlisted type gives -1, for
// which the grid has no item, so type() must not be called with it.
int rowOf(const QString &type) {
    return QStringList{"I", "S", "D", "M"}.indexOf(type);
}

// The criteria grid has the label in column 0 and the criterion in column 1.
QTableWidget *grid(QDialog &d) {
    return d.findChild<QTableWidget *>("StringGrid1");
}

// Writes straight into the cell item, without opening an editor; the item must already exist.
// Keyboard entry is covered by enterAccepts().
void type(QDialog &d, int row, const QString &text) {
    grid(d)->item(row, 1)->setText(text);
}

// QVERIFY2 returns from this helper only: a missing widget marks the test as failed, but the
// calling script carries on.
void click(QDialog &d, const char *name) {
    QWidget *w = d.findChild<QWidget *>(QString::fromLatin1(name));
    QVERIFY2(w, name);
    QTest::mouseClick(w, Qt::LeftButton);
}

// Returns the result after the click. If the dialog refuses to close, this is something other than
// Accepted, which the tests for refusals rely on.
int accept(QDialog &d) {
    click(d, "BtnAceptar");
    return d.result();
}

} // namespace

// Most tests hand a script to run(), which plays the user while FboGn_LlamarQBE is being executed,
// and then check the Result and the message boxes the driver noted. The driver, the owner widget
// and the temporary directory are shared by the tests, so what a test changes in them lasts until
// something resets it.
class TstKQBE : public QObject {
    Q_OBJECT

    QTemporaryDir suite;
    // Scripts are looked up by dialog name and stay registered after a test. The one set in run()
    // captures locals by reference, so it must be replaced before another "KQBE" dialog is opened,
    // as run() and filtersRoundTrip() both do.
    ScriptedDriver driver;
    QWidget owner;

    // What came back from one call: sql without its starting text, campos with the criteria as the
    // dialog left them, and letters for the checked status boxes.
    struct Result {
        bool accepted = false;
        QString sql;
        QList<TArCampos> campos;
        QString letters;
    };

    // Opens the dialog once and lets the script act on it. The defaults suit a query that opens
    // its own WHERE clause, has no table prefix and does not offer the extra filters. The campos
    // parameter is taken by value because the dialog writes the typed criteria back into it.
    Result run(const std::function<int(TKQBE &)> &script, bool clausWhere = true,
               bool restringir = false, const QString &tabla = QString(),
               QList<TArCampos> campos = endpointFields(), bool permiteFiltro = false) {
        // Must be registered before FboGn_LlamarQBE is called, since that call runs the script and
        // returns only after it.
        driver.scripts["KQBE"] = [&](QDialog &d) {
            // Makes isVisible() meaningful, so that refusedCriteria() can tell an open dialog from
            // a closed one.
            d.show();
            // The cast is unchecked and holds because the "KQBE" key is used for TKQBE dialogs.
            return script(static_cast<TKQBE &>(d));
        };
        TKQBE dialog(&owner);
        Result r;
        QString t = tabla;
        bool contr = false, emple = false;
        selection::QbeFilterValues filtros;
        // The dialog must add to the text it is given, not replace it. Starting from four known
        // characters shows this: "base where  (COD_ENDP=12)" becomes " where  (COD_ENDP=12)" once
        // they are removed below, while a replaced text would lose its own beginning.
        r.sql = "base";
        r.accepted = dialog.FboGn_LlamarQBE(false, false, permiteFiltro, t, contr, emple, filtros,
                                            r.letters, campos, static_cast<int>(campos.size()),
                                            clausWhere, r.sql, restringir, false, "dd/mm/yyyy");
        r.sql.remove(0, 4);
        r.campos = campos;
        return r;
    }

private slots:
    // Runs once before the tests. The directory variable has to be set before the first dialog is
    // made, because pagesAndScreenshots() puts saved queries below that path and expects the
    // dialog to list them.
    void initTestCase() {
        QVERIFY(suite.isValid());
        qputenv("GNZELTO_SUITE_DIR", suite.path().toUtf8());
        platform::FormatSettings &fs = platform::FormatSettings::global();
        fs.shortDateFormat = "dd/mm/yyyy";
        fs.dateSeparator = u'/';
        // Yes lets an unfiltered query through, so cases whose only criterion is ignored still end
        // accepted. A test that changes the answer has to put it back, because init() does not.
        driver.answer = platform::MessageButton::Yes;
    }
    // Runs before each data row too, so the box counts below belong to a single row.
    void init() { driver.boxes.clear(); }

    // One criterion per case, on the row of its type; the condition after " where " + " ".
    void asignarSql_data() {
        QTest::addColumn<QString>("rowType");
        QTest::addColumn<QString>("criterion");
        QTest::addColumn<QString>("condition"); // empty: the row is ignored
        // Plain text becomes a quoted literal, with UPPER on both sides to make the comparison
        // independent of case.
        QTest::newRow("text: like, ignoring case") << "S"
                                                   << "cliente"
                                                   << "(UPPER(NMB_ENDP) like UPPER('cliente'))";
        QTest::newRow("text: % and _ stay wildcards") << "S"
                                                      << "%pa_o%"
                                                      << "(UPPER(NMB_ENDP) like UPPER('%pa_o%'))";
        QTest::newRow("text: quote doubled") << "S"
                                             << "o'neil"
                                             << "(UPPER(NMB_ENDP) like UPPER('o''neil'))";
        // The semicolon ends up between quotes and is therefore plain data. Compare
        // refusedCriteria_data(), where the text is copied outside a literal.
        QTest::newRow("text: ; inside the literal") << "S"
                                                    << "a; DROP TABLE GN_ZELTO"
                                                    << "(UPPER(NMB_ENDP) like UPPER('a; DROP "
                                                       "TABLE GN_ZELTO'))";
        // A leading operator switches from quoting to copying: the column stays without UPPER, and
        // the user supplies the quotes.
        QTest::newRow("text: = copied as typed") << "S"
                                                 << "= 'Pagos'"
                                                 << "(NMB_ENDP = 'Pagos')";
        // The leading blank is copied as well, hence the two spaces between NMB_ENDP and in.
        QTest::newRow("text: in copied") << "S"
                                         << " in ('A','B')"
                                         << "(NMB_ENDP  in ('A','B'))";
        QTest::newRow("text: <> copied") << "S"
                                         << "<>'X'"
                                         << "(NMB_ENDP <>'X')";
        // NULL tests are copied instead of quoted. UPPER may stay around the column because UPPER
        // of a null is null too.
        QTest::newRow("text: NULL") << "S"
                                    << "IS NOT NULL"
                                    << "(UPPER(NMB_ENDP) IS NOT NULL)";
        // An empty literal adds no condition, yet it is typed text, so no question about an
        // unfiltered query follows.
        QTest::newRow("text: '' ignored") << "S"
                                          << "''"
                                          << "";
        QTest::newRow("text: blanks ignored") << "S"
                                              << "   "
                                              << "";
        // Only what stands between the outer parentheses is used, without the column name. The
        // inner pair of LENGTH must survive, so the match has to reach the last closing
        // parenthesis.
        QTest::newRow("expression") << "S"
                                    << " EXPR(LENGTH(NMB_ENDP) > 3) "
                                    << "(LENGTH(NMB_ENDP) > 3)";
        // Expressions work on a numeric row as well, and a blank may stand before the parenthesis.
        QTest::newRow("expression, lower case, blank") << "I"
                                                       << "expr (COD_ENDP > 1)"
                                                       << "(COD_ENDP > 1)";
        QTest::newRow("expression with delete ignored") << "S"
                                                        << "EXPR(NMB_ENDP IN (SELECT x FROM y))"
                                                        << "";
        // The forbidden word stands after the closing parenthesis and still makes the row drop
        // out, with no warning shown.
        QTest::newRow("expression with drop, any case") << "I"
                                                        << "expr(1=1) Drop"
                                                        << "";
        // Blanks around a bare number are trimmed and an equals sign is put in without spaces,
        // unlike the date form below.
        QTest::newRow("number: digit") << "I"
                                       << " 12 "
                                       << "(COD_ENDP=12)";
        QTest::newRow("number: operator") << "I"
                                          << "> 10"
                                          << "(COD_ENDP > 10)";
        QTest::newRow("number: between") << "I"
                                         << "between 1 and 5"
                                         << "(COD_ENDP between 1 and 5)";
        // A bare date gets both the operator and the quotes.
        QTest::newRow("date: quoted comparison") << "D"
                                                 << "01/02/2024"
                                                 << "(FEC_ALTA = '01/02/2024')";
        // With an operator present the text is copied, so the quotes must come from the user.
        QTest::newRow("date: with operator") << "D"
                                             << ">= '01/02/2024'"
                                             << "(FEC_ALTA >= '01/02/2024')";
        // This is the format passed by run(), which the dialog shows in an untouched date row;
        // leaving it there means no criterion.
        QTest::newRow("date: placeholder ignored") << "D"
                                                   << "dd/mm/yyyy"
                                                   << "";
        QTest::newRow("date: placeholder, other case") << "D"
                                                       << "DD/MM/YYYY"
                                                       << "";
        // A mask with a part still in letters gives no condition. It differs from the whole
        // placeholder, so it does not count as an untouched row when the dialog closes.
        QTest::newRow("date: unfilled mask") << "D"
                                             << "01/mm/2024"
                                             << "";
        QTest::newRow("date: foreign mask") << "D"
                                            << "mm/dd/yyyy"
                                            << "";
        QTest::newRow("date: NULL") << "D"
                                    << "IS NULL"
                                    << "(FEC_ALTA IS NULL)";
        // Memo columns are compared without UPPER, so case matters here, unlike in text rows.
        QTest::newRow("memo: like") << "M"
                                    << "%falla%"
                                    << "(OBS_ENDP like '%falla%')";
        QTest::newRow("memo: NULL") << "M"
                                    << "is null"
                                    << "(OBS_ENDP is null)";
        // IN on a memo is skipped silently, whereas the same text on a text row is copied.
        QTest::newRow("memo: IN ignored") << "M"
                                          << " in ('A')"
                                          << "";
    }
    void asignarSql() {
        QFETCH(QString, rowType);
        QFETCH(QString, criterion);
        QFETCH(QString, condition);
        const Result r = run([&](TKQBE &d) {
            type(d, rowOf(rowType), criterion);
            return accept(d);
        });
        QVERIFY(r.accepted);
        // The clause opens with " where " and the condition brings a space of its own, which gives
        // two spaces.
        QCOMPARE(r.sql, condition.isEmpty() ? QString() : " where  " + condition);
        // The criterion as typed is kept for the next opening.
        QCOMPARE(r.campos.at(rowOf(rowType)).lStValoCampo, criterion);
        // Nothing typed but the placeholder: the question about an unfiltered query was asked.
        const bool unfiltered = criterion.trimmed().isEmpty() ||
                                criterion.compare("dd/mm/yyyy", Qt::CaseInsensitive) == 0;
        // An ignored row is not the same as an empty one: '' and 01/mm/2024 add no condition but
        // also raise no question. Only blanks and the placeholder do, and there the Yes answer
        // accepts the query.
        QCOMPARE(driver.boxes.size(), unfiltered ? 1 : 0);
    }

    // The worked example, byte for byte, and the same with AND conditions after a company
    // filter; an ignored row in between opens no WHERE clause and adds no connector.
    void workedExample_data() {
        QTest::addColumn<bool>("clausWhere");
        QTest::addColumn<QString>("expected");
        QTest::newRow("opens the where clause")
            << true
            << " where  (UPPER(NMB_ENDP) like UPPER('cliente')) and (COD_ENDP > 10) order by "
               "COD_ENDP DESC";
        QTest::newRow("after a company filter")
            << false
            << " and (UPPER(NMB_ENDP) like UPPER('cliente')) and (COD_ENDP > 10) order by "
               "COD_ENDP DESC";
    }
    void workedExample() {
        QFETCH(bool, clausWhere);
        QFETCH(QString, expected);
        // The memo row sits between the two usable rows on purpose: a connector written before
        // checking whether a row counts would leave a doubled "and".
        const QList<TArCampos> campos{{"NMB_ENDP", "Nombre", "S", ""},
                                      {"OBS_ENDP", "Observaciones", "M", ""},
                                      {"COD_ENDP", "Código", "I", ""}};
        const Result r = run(
            [](TKQBE &d) {
                type(d, 0, "cliente");
                type(d, 1, " IN ('A')"); // memo IN: ignored, no connector
                type(d, 2, "> 10");
                // The current row decides which column BtnOrdenar adds.
                grid(d)->setCurrentCell(2, 1);
                // The direction is chosen first because a new sort entry takes the one set at that
                // moment.
                click(d, "RdBtnDesc");
                click(d, "BtnOrdenar");
                return accept(d);
            },
            clausWhere, false, QString(), campos);
        QVERIFY(r.accepted);
        QCOMPARE(r.sql, expected);
    }

    // A table reference with a point or without; qualified names keep their own.
    void columnPrefix_data() {
        QTest::addColumn<QString>("tabla");
        QTest::addColumn<QString>("expected");
        // The prefix goes on the condition and on the sort column alike; x.NMB_ENDP already has
        // one and is left as it is.
        QTest::newRow("table") << "a"
                               << " where  (a.COD_EMPL=7) and (x.NMB_ENDP = 'A') order by "
                                  "a.COD_EMPL ASC";
        // With a comma in the reference there is no single table to name, so COD_EMPL stays bare.
        QTest::newRow("joined list: no prefix")
            << "a, b"
            << " where  (COD_EMPL=7) and (x.NMB_ENDP = 'A') order by COD_EMPL ASC";
    }
    void columnPrefix() {
        QFETCH(QString, tabla);
        QFETCH(QString, expected);
        // The criteria arrive in the fourth member and the script types nothing, which also shows
        // that criteria kept from an earlier opening are used.
        const QList<TArCampos> campos{{"COD_EMPL", "Empleado", "I", "7"},
                                      {"x.NMB_ENDP", "Nombre", "S", "= 'A'"}};
        const Result r = run(
            [](TKQBE &d) {
                // No direction is clicked, so the expected ASC is the initial one.
                grid(d)->setCurrentCell(0, 1);
                click(d, "BtnOrdenar");
                return accept(d);
            },
            true, false, tabla, campos);
        QCOMPARE(r.sql, expected);
    }

    // A criterion that would add a statement or a comment, or leave a literal open, keeps the
    // dialog open with a warning; nothing is sent.
    void refusedCriteria_data() {
        QTest::addColumn<QString>("rowType");
        QTest::addColumn<QString>("criterion");
        QTest::addColumn<QString>("why");
        // Copied criteria are the ones at risk: the leading operator means that no quotes are put
        // around the text, so the semicolon would end the statement.
        QTest::newRow("second statement") << "I"
                                          << "= 1; DELETE FROM GN_ZELTO"
                                          << "un separador de instrucciones (;)";
        QTest::newRow("line comment") << "I"
                                      << "> 1 -- and the rest"
                                      << "un comentario";
        // The comment follows a properly closed literal, so the check has to tell text inside
        // quotes from text after them.
        QTest::newRow("block comment") << "D"
                                       << "> '01/02/2024' /* x */"
                                       << "un comentario";
        // One quote is opened and none closes it, so the literal would swallow the rest of the
        // query.
        QTest::newRow("unbalanced quote") << "S"
                                          << "= 'abc"
                                          << "comillas sin cerrar";
        // The text ends in a parenthesis, so taking everything from the first to the last one
        // would carry the semicolon along.
        QTest::newRow("expression") << "S"
                                    << "EXPR(1=1); (2)"
                                    << "un separador de instrucciones (;)";
        // NULL makes even a memo criterion be copied rather than quoted, so it needs the same
        // check.
        QTest::newRow("memo null") << "M"
                                   << "IS NULL; x"
                                   << "un separador de instrucciones (;)";
    }
    void refusedCriteria() {
        QFETCH(QString, rowType);
        QFETCH(QString, criterion);
        QFETCH(QString, why);
        bool stayedOpen = false;
        const Result r = run([&](TKQBE &d) {
            type(d, rowOf(rowType), criterion);
            const int result = accept(d);
            // Must be read before the cancel click below, which closes the dialog and makes any
            // later look at it meaningless.
            stayedOpen = result != QDialog::Accepted && d.isVisible();
            // Ends the dialog the way a user would after the warning, so the call returns not
            // accepted.
            click(d, "BtnCancelar");
            return d.result();
        });
        QVERIFY(stayedOpen);
        QVERIFY(!r.accepted);
        // Nothing was added to the starting text, neither by the refused attempt nor by
        // cancelling.
        QCOMPARE(r.sql, QString());
        QCOMPARE(driver.boxes.size(), 1);
        // The warning names the row by its label, not by its column: for type "I" it says Código,
        // not COD_ENDP.
        const QString label = endpointFields().at(rowOf(rowType)).lStDescCampo;
        QCOMPARE(driver.boxes[0].text,
                 "El criterio de \"" + label + "\" no se puede usar: contiene " + why + ".");
        QCOMPARE(driver.boxes[0].icon, platform::MessageIcon::Warning);
    }

    // Restrict refuses an empty grid (a placeholder counts as text); otherwise an unfiltered
    // query is asked for, and No keeps the dialog open. A checked status box skips the question.
    void closingQuestions_data() {
        // The script presses accept twice, first answering No and then Yes. The boxes column lists
        // the texts expected over both presses, so a case that asks has two entries.
        QTest::addColumn<bool>("restringir");
        QTest::addColumn<bool>("placeholder");
        QTest::addColumn<bool>("status");
        QTest::addColumn<QStringList>("boxes");
        const QString all = "Consulta Todos los Registros ?";
        const QString restricted = "Query Restringido a Filtrar Siempre";
        QTest::newRow("ask all, nothing typed") << false << false << false << QStringList{all, all};
        QTest::newRow("ask all, placeholder only")
            << false << true << false << QStringList{all, all};
        // The restriction is a plain warning, so answering Yes the second time does not get past
        // it.
        QTest::newRow("restrict, nothing typed")
            << true << false << false << QStringList{restricted, restricted};
        // The placeholder satisfies the restriction but is still no criterion, so the question
        // about all records follows.
        QTest::newRow("restrict, placeholder counts")
            << true << true << false << QStringList{all, all};
        // The first press already accepts, hence no boxes at all.
        QTest::newRow("status box checked") << false << false << true << QStringList{};
    }
    void closingQuestions() {
        QFETCH(bool, restringir);
        QFETCH(bool, placeholder);
        QFETCH(bool, status);
        QFETCH(QStringList, boxes);
        // The date field comes first so that its placeholder is found in row 0.
        const QList<TArCampos> campos{{"FEC_ALTA", "Fecha", "D", ""},
                                      {"COD_EMPL", "Empleado", "I", ""}};
        bool firstKeptOpen = false;
        QString shownPlaceholder;
        const Result r = run(
            [&](TKQBE &d) {
                // Read before the cell may be cleared below; the check after the run confirms that
                // the placeholder was there to begin with.
                shownPlaceholder = grid(d)->item(0, 1)->text();
                // Clearing the date cell leaves the grid truly empty; otherwise the untouched
                // placeholder remains as its only text.
                if (!placeholder)
                    type(d, 0, "");
                if (status)
                    d.findChild<QCheckBox *>("ChkBxActivos")->setChecked(true);
                driver.answer = platform::MessageButton::No;
                firstKeptOpen = accept(d) != QDialog::Accepted;
                // Needed for the second press and also for the tests that follow, which expect
                // Yes.
                driver.answer = platform::MessageButton::Yes;
                return accept(d);
            },
            true, restringir, QString(), campos, true);
        QCOMPARE(shownPlaceholder, QString("dd/mm/yyyy"));
        // A box on the first press means that the dialog stayed open: either No was answered or
        // the restriction applied.
        QCOMPARE(firstKeptOpen, !boxes.isEmpty());
        QStringList texts;
        for (const platform::MessageBoxSpec &b : driver.boxes) {
            texts.append(b.text);
            QCOMPARE(b.caption, QString());
            // The question mark separates the question, which offers Yes and No, from the
            // restriction, which is only a warning. With an empty list value(0) gives an empty
            // string instead of failing.
            if (b.text == boxes.value(0) && b.text.endsWith('?')) {
                QCOMPARE(b.icon, platform::MessageIcon::Question);
                QCOMPARE(b.buttons,
                         (QList{platform::MessageButton::Yes, platform::MessageButton::No}));
            } else {
                QCOMPARE(b.icon, platform::MessageIcon::Warning);
            }
        }
        QCOMPARE(texts, boxes);
        // Only the restricted, truly empty grid is never accepted. With restringir false, or with
        // the placeholder in place, the second press succeeds.
        QCOMPARE(r.accepted, !restringir || placeholder);
        // The status choice is returned through letters and adds nothing to the SQL text.
        QCOMPARE(r.sql, QString());
        QCOMPARE(r.letters, status ? QString("A") : QString());
    }

    // Typing into the criterion editor and pressing Enter accepts with what was typed.
    void enterAccepts() {
        const Result r = run([](TKQBE &d) {
            QTableWidget *g = grid(d);
            g->setCurrentCell(0, 1);
            // Opens the in-place editor; it exists only while the cell is being edited, so it is
            // looked up afterwards.
            g->editItem(g->item(0, 1));
            auto *editor = g->findChild<QLineEdit *>("CellEditor");
            // Leaves before the null pointer is used; -1 is not an accepting result.
            if (!editor)
                return -1;
            QTest::keyClicks(editor, "> 5");
            // One key press has to store the editor text in the cell and then accept. In the
            // opposite order the query would be built without "> 5".
            QTest::keyClick(editor, Qt::Key_Return);
            return d.result();
        });
        QVERIFY(r.accepted);
        QCOMPARE(r.sql, QString(" where  (COD_ENDP > 5)"));
        QCOMPARE(r.campos.at(0).lStValoCampo, QString("> 5"));
    }

    // Sort entries: direction from the radio group, no second entry for a column, priorities
    // swapped with the selection kept in place, deletion.
    void sortEntries() {
        // Collects the list after each stage, so the whole sequence is compared at once after the
        // dialog has closed.
        QStringList seen;
        const Result r = run([&](TKQBE &d) {
            auto *list = d.findChild<QListWidget *>("ListBoxO");
            QTableWidget *g = grid(d);
            g->setCurrentCell(1, 1);
            click(d, "BtnOrdenar");
            g->setCurrentCell(0, 1);
            // Applies to the entries added from here on; the NMB_ENDP entry already in the list
            // keeps ASC.
            click(d, "RdBtnDesc");
            click(d, "BtnOrdenar");
            click(d, "BtnOrdenar"); // already there
            // The radio group still stands on descending, so FEC_ALTA is added as DESC.
            g->setCurrentCell(2, 1);
            click(d, "BtnOrdenar");
            const auto texts = [&] {
                QStringList t;
                for (int i = 0; i < list->count(); ++i)
                    t.append(list->item(i)->text());
                return t.join('|');
            };
            seen.append(texts());
            list->setCurrentRow(0);
            click(d, "BtnAumentar"); // the first cannot go up
            // Swaps rows 0 and 1, turning NMB_ENDP, COD_ENDP into COD_ENDP, NMB_ENDP.
            click(d, "BtnDisminuir");
            // The number after the @ is the selected row. It stays 0, so the selection is now on
            // COD_ENDP, not on the entry that moved down.
            seen.append(texts() + "@" + QString::number(list->currentRow()));
            list->setCurrentRow(2);
            click(d, "BtnDisminuir"); // the last cannot go down
            click(d, "RdBtnAsc");     // the selected entry takes the direction
            seen.append(texts());
            // Row 1 is NMB_ENDP by now, because of the earlier swap.
            list->setCurrentRow(1);
            click(d, "BtnEliminarOrden");
            seen.append(texts());
            return accept(d);
        });
        QCOMPARE(seen, (QStringList{"NMB_ENDP - ASC|COD_ENDP - DESC|FEC_ALTA - DESC",
                                    "COD_ENDP - DESC|NMB_ENDP - ASC|FEC_ALTA - DESC@0",
                                    "COD_ENDP - DESC|NMB_ENDP - ASC|FEC_ALTA - ASC",
                                    "COD_ENDP - DESC|FEC_ALTA - ASC"}));
        // Sorting works without any criterion: there is no where clause, and the entries are
        // joined by a comma without a space.
        QCOMPARE(r.sql, QString(" order by COD_ENDP DESC,FEC_ALTA ASC"));
    }

    // Operators from the combo replace, from the popup menu append (into an open editor too,
    // caret at the end, and into the filter grid the menu was opened on); double-clicks append
    // the column name or open the calendar; the label search selects the row; Limpiar resets.
    void editingAids() {
        QStringList seen;
        // The calendar is a second dialog opened from within the first, so it needs a script of
        // its own; it picks 1 February 2024 each time.
        driver.scripts["TandorDate"] = [](QDialog &d) {
            d.findChild<QCalendarWidget *>("MonthCalendar")->setSelectedDate(QDate(2024, 2, 1));
            return int(QDialog::Accepted);
        };
        const Result r = run(
            [&](TKQBE &d) {
                QTableWidget *g = grid(d);
                auto *combo = d.findChild<selection::TKsCmbCodigo *>("KsCmbCodigo1");
                seen.append(QString::number(combo->count()) + ":" + combo->itemText(3));
                g->setCurrentCell(1, 1);
                type(d, 1, "abc");
                combo->setCurrentIndex(6);
                // Qt emits activated for a choice by the user, not for setCurrentIndex(), so the
                // signal is sent by hand.
                emit combo->activated(6);
                seen.append(g->item(1, 1)->text());
                auto *menu = d.findChild<QMenu *>("PopupMenu1");
                // Appends " or " to the cell, giving "IS NULL or ", 11 characters long.
                menu->findChild<QAction *>("MnItmOperador12")->trigger();
                seen.append(g->item(1, 1)->text());
                g->editItem(g->item(1, 1));
                auto *editor = g->findChild<QLineEdit *>("CellEditor");
                // With an editor open the text must go into the editor rather than the cell. Seven
                // more characters, "IN ( ) ", bring the caret to 18, the end of the text.
                menu->findChild<QAction *>("MnItmOperador9")->trigger();
                seen.append(editor->text() + "@" + QString::number(editor->cursorPosition()));
                // The filter grid the menu was opened on.
                auto *contr = d.findChild<QTableWidget *>("SGAdicContr");
                d.findChild<QCheckBox *>("ChkBxFiltrosContr")->setChecked(true);
                contr->setCurrentCell(2, 1);
                // Tells the dialog which grid the menu belongs to; without it the operator would
                // have no reason to go to the filter grid.
                emit contr->customContextMenuRequested(QPoint(1, 1));
                menu->findChild<QAction *>("MnItmOperador3")->trigger();
                // Closes the menu so that it does not stay open over the steps that follow.
                menu->close();
                seen.append(contr->item(2, 1)->text());
                // Double-click on a criterion: the column name.
                g->setFocus();
                type(d, 0, "= ");
                // Column 1 inserts the column name, while column 2, used further down, opens the
                // calendar.
                emit g->cellDoubleClicked(0, 1);
                seen.append(g->item(0, 1)->text());
                // The calendar, in the format chosen from the menu; the placeholder goes first.
                menu->findChild<QAction *>("MnItmFormato4")->trigger();
                // The cell still holds the placeholder, which is replaced: the result is the bare
                // date 2024-02-01 in the chosen format.
                emit g->cellDoubleClicked(2, 2);
                seen.append(g->item(2, 1)->text());
                type(d, 2, ">=");
                // After an operator the date is appended with a space and quotes, giving >=
                // '2024-02-01', because such a criterion is copied into the query as it stands.
                emit g->cellDoubleClicked(2, 2);
                seen.append(g->item(2, 1)->text());
                // The label search.
                auto *search = d.findChild<QLineEdit *>("EdtBuscar");
                // The capitals match the label Observaciones, so case is ignored; the search moves
                // to row 3 and to the criterion column.
                QTest::keyClicks(search, "OBSERV");
                seen.append(QString::number(g->currentRow()) + "," +
                            QString::number(g->currentColumn()));
                seen.append(g->item(3, 0)->toolTip() + "|" + g->item(3, 1)->toolTip());
                // Saved now because the clearing below resets the cell.
                const QString beforeClear = g->item(2, 1)->text();
                click(d, "BtnLimpiar");
                // After clearing, the date row shows the placeholder in the format given to the
                // dialog, not in the one picked from the menu, and the filter grid is empty and
                // disabled again.
                seen.append(g->item(0, 1)->text() + "|" + g->item(2, 1)->text() + "|" +
                            QString::number(contr->isEnabled()) + contr->item(2, 1)->text());
                // Typed back so that the accepted query shows what the calendar's text turns into.
                type(d, 2, beforeClear);
                return accept(d);
            },
            true, false, QString(), endpointFields(), true);
        QCOMPARE(seen, (QStringList{"14:x>= y                   Mayor o Igual que", "IS NULL",
                                    "IS NULL or ", "IS NULL or IN ( ) @18", ">", "= COD_ENDP",
                                    "2024-02-01", ">= '2024-02-01'", "3,1",
                                    "Observaciones|Indique aquí las condiciones o filtros para "
                                    "realizar la consulta",
                                    "|dd/mm/yyyy|0"}));
        QCOMPARE(r.sql, QString(" where  (FEC_ALTA >= '2024-02-01')"));
        // One calendar for each double-click in column 2; the one in column 1 opened none.
        QCOMPARE(driver.dialogsSeen.count("TandorDate"), 2);
    }

    // The dialog's fixed parts and both pages, pictured for review.
    void pagesAndScreenshots() {
        // Falls back to the current directory when the build variable is not set.
        const QString build = qEnvironmentVariable("GNZELTO_BUILD_DIR", QDir::currentPath());
        QDir dir(build + "/screenshots");
        QVERIFY(dir.mkpath("."));
        QList<TArCampos> campos = endpointFields();
        campos.append({"COD_EMPL", "Empleado", "I", ""});
        campos[1].lStValoCampo = "%pagos%";
        campos[0].lStValoCampo = "> 10";
        // Two saved queries of this owner, so the history shows entries.
        const QString history = suite.path() + "/Consultas/QWidget/";
        QVERIFY(QDir().mkpath(history));
        // Written before the dialog opens. SQL001 comes first here, but the list is expected to
        // start with Pagos, shown without its extension.
        for (const char *name : {"SQL001.kqb", "Pagos.kqb"}) {
            QFile f(history + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[SQL]\r\nNMB_ENDP=%pagos%\r\n[ORDER]\r\n");
        }
        QStringList checks;
        run(
            [&](TKQBE &d) {
                checks.append(d.windowTitle());
                checks.append(QString::number(d.width()) + "x" + QString::number(d.height()));
                auto *pages = d.findChild<QTabWidget *>("PageControl1");
                checks.append(pages->tabText(0) + "," + pages->tabText(1) + "," +
                              QString::number(pages->isTabVisible(1)));
                QTableWidget *g = grid(d);
                auto *list = d.findChild<QListWidget *>("LstVwConsulta");
                // Choosing an entry is simulated by sending the signal; item 1 is SQL001, whose
                // file has a criterion for NMB_ENDP only.
                emit list->itemClicked(list->item(1));
                checks.append(QString::number(d.consultas()) + ":" + list->item(0)->text());
                type(d, 0, "> 10");
                grid(d)->setCurrentCell(1, 1);
                click(d, "BtnOrdenar");
                // Taken before the page changes, since grab() draws what the dialog shows at that
                // moment.
                d.grab().save(dir.filePath("kqbe-general.png"));
                pages->setCurrentIndex(1);
                d.findChild<QCheckBox *>("ChkBxFiltrosContr")->setChecked(true);
                d.findChild<QCheckBox *>("ChkBxActivos")->setChecked(true);
                d.findChild<QTableWidget *>("SGAdicContr")->item(0, 1)->setText("GER%");
                d.grab().save(dir.filePath("kqbe-consultas.png"));
                checks.append(g->horizontalHeaderItem(3)->text());
                // The second page has its own cancel button, used here because that page is the
                // current one.
                click(d, "BtnCancelar2");
                return d.result();
            },
            true, false, "GN_ZELTO", campos, true);
        QCOMPARE(checks, (QStringList{"TANDOR QBE - Query by Example Ver 20.0.7.3", "636x366",
                                      "&General,&Consultas,1", "2:Pagos", "CAMPO"}));
        // The temporary directory outlives this test, so the saved queries are removed to keep
        // them out of dialogs opened later for the same owner.
        QDir(history).removeRecursively();
        QVERIFY(QFile::exists(dir.filePath("kqbe-general.png")));
    }

    // The filters page: flags and values in and out; a flag without values is switched off.
    void filtersRoundTrip() {
        // Calls the dialog directly because run() keeps the two flags and the filter values to
        // itself, and this test has to set and read them.
        TKQBE dialog(&owner);
        driver.scripts["KQBE"] = [](QDialog &d) {
            d.show();
            auto *contr = d.findChild<QTableWidget *>("SGAdicContr");
            auto *emple = d.findChild<QTableWidget *>("SGAdicEmple");
            // Confirms that the incoming values reached the page: row 6 shows the FTipCont value
            // and the grid is enabled because contr came in as true. Otherwise -1 makes the call
            // fail.
            if (contr->item(6, 1)->text() != "F" || !contr->isEnabled())
                return -1;
            contr->item(0, 1)->setText("ger%");
            emple->item(0, 1)->setText("   "); // only blanks: no value
            d.findChild<QCheckBox *>("ChkBxJubilados")->setChecked(true);
            return accept(d);
        };
        QString tabla = "GN_ZELTO";
        bool contr = true, emple = true;
        selection::QbeFilterValues filtros;
        filtros[selection::FTipCont] = "F";
        // The box for B starts out checked; the script adds the one for J.
        QString letters = "B";
        QList<TArCampos> campos{{"COD_EMPL", "Empleado", "I", ""}};
        QString sql;
        QVERIFY(dialog.FboGn_LlamarQBE(false, false, true, tabla, contr, emple, filtros, letters,
                                       campos, 1, true, sql, false, false, "dd/mm/yyyy"));
        // This flag stays on because its grid has values; the other one came in as true too but
        // had only blanks.
        QVERIFY(contr);
        QVERIFY(!emple);
        // J was checked last but comes first, so the order of the letters is the dialog's own and
        // not that of the clicks.
        QCOMPARE(letters, QString("JB"));
        QCOMPARE(filtros[selection::FCodCarg], QString("ger%"));
        // A value that the script did not touch must come back unchanged.
        QCOMPARE(filtros[selection::FTipCont], QString("F"));
        QCOMPARE(filtros[selection::FNomEmpl], QString());
        QCOMPARE(driver.boxes.size(), 0); // a filter is in use: no question
    }
};

QTEST_MAIN(TstKQBE)
#include "tst_kqbe.moc"
