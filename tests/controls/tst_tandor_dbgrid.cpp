#include "controls/DataSetModel.h"
#include "controls/LinkObfuscation.h"
#include "controls/TTandorDBgrid.h"
#include "platform/core/Exception.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "platform/ui/ColorValue.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QTest>

using controls::LinkObfuscation;
using controls::TTandorDBgrid;
using platform::ColorValue;
using namespace platform;

namespace {

// The expected colours are compile-time values, with system colours kept as ColorValue codes
// instead of being resolved to RGB, so the expected side of a comparison does not depend on the
// desktop's palette.
constexpr std::int64_t white = ColorValue::rgb(255, 255, 255);
constexpr std::int64_t infoBk = ColorValue::system(ColorValue::InfoBk);
constexpr std::int64_t highlight = ColorValue::system(ColorValue::Highlight);
constexpr std::int64_t highlightText = ColorValue::system(ColorValue::HighlightText);
constexpr std::int64_t windowText = ColorValue::system(ColorValue::WindowText);

} // namespace

// Qt Test runs the private slots as test functions, and a slot ending in _data fills the table for
// the slot of the same name. makeRows() stands outside that section, so it is a helper and not a
// test.
class TstTandorDBgrid : public QObject {
    Q_OBJECT

    DataSet *ds = nullptr;
    // Points at ds once SetDataSet() has run, so it is deleted before ds.
    DataSource *src = nullptr;

    // Loads count records whose COD_ENDP equals their record number: record i has the text
    // "Endpoint i" and shows in model row i - 1. Columns follow the AddField order, 0 to 2. A
    // count of 0 leaves an open dataset with three fields and no rows. It overwrites ds and src
    // without deleting them, so a case calls it at most once.
    void makeRows(int count) {
        ds = new DataSet("SClntCaptura");
        ds->AddField("COD_EMPR", FieldType::Int16);
        ds->AddField("COD_ENDP", FieldType::Int32);
        ds->AddField("NMB_ENDP", FieldType::String, 30);
        ds->CreateDataSet();
        ds->SetLogChanges(false); // rows of a fetched result, not changes to send
        // Needs the EnableControls() after the loop to balance it before a grid is bound.
        ds->DisableControls();
        for (int i = 1; i <= count; ++i) {
            ds->Append();
            ds->FieldByName("COD_EMPR").SetAsInteger(3);
            ds->FieldByName("COD_ENDP").SetAsInteger(i);
            ds->FieldByName("NMB_ENDP").SetAsString(QString("Endpoint %1").arg(i));
            ds->Post();
        }
        ds->EnableControls();
        // Logging returns only after the last Post(), so what a test edits later is logged while
        // the loaded rows are not.
        ds->SetLogChanges(true);
        // Loading ends on the last record. Cases that never move the cursor count on record 1,
        // grid row 0, being current.
        ds->First();
        src = new DataSource;
        src->SetDataSet(ds);
    }

private slots:
    void cleanup() {
        delete src;
        delete ds;
        src = nullptr;
        ds = nullptr;
    }

    // Records 1, 3, 5 white, 2, 4, 6 the tooltip background; the current row highlighted.
    void defaultColorsByRecordNumber() {
        makeRows(6);
        TTandorDBgrid grid;
        grid.setDataSource(src);
        // Record numbers start at 1 and grid rows at 0, so record 4 is row 3. By its number that
        // row would be infoBk, which shows that the highlight wins over the alternation.
        ds->SetRecNo(4);
        for (int row = 0; row < 6; ++row) {
            const TTandorDBgrid::CellColors c = grid.cellColors(row, 1);
            if (row == 3) {
                QCOMPARE(c.background, highlight);
                QCOMPARE(c.text, highlightText);
            } else {
                QCOMPARE(c.background, (row + 1) % 2 == 1 ? white : infoBk);
                QCOMPARE(c.text, windowText);
            }
        }
        // The grid was never shown or clicked; its current index comes from the dataset's position
        // alone.
        QCOMPARE(grid.currentIndex().row(), 3);
    }

    // Four column colours are to be kept as set, while the last grey gives way to the usual row
    // colours. The casts to qint64 matter where std::int64_t is a different type, because a
    // streamed value must have exactly the type of its column.
    void protectedColumnColors_data() {
        QTest::addColumn<qint64>("color");
        QTest::addColumn<bool>("kept");
        QTest::newRow("gray") << qint64(ColorValue::rgb(128, 128, 128)) << true;
        QTest::newRow("light grey") << qint64(ColorValue::rgb(233, 233, 233)) << true;
        QTest::newRow("inactive caption") << qint64(ColorValue::system(3)) << true;
        QTest::newRow("scroll bar") << qint64(ColorValue::system(0)) << true;
        QTest::newRow("other") << qint64(ColorValue::rgb(200, 200, 200)) << false;
    }
    // A kept colour replaces both the alternation and the highlight, so row 0, the current one
    // after makeRows(), is checked against it too. The column's colour must not spread to its
    // neighbours.
    void protectedColumnColors() {
        QFETCH(qint64, color);
        QFETCH(bool, kept);
        makeRows(4);
        TTandorDBgrid grid;
        grid.setDataSource(src);
        grid.setColumnColor(2, color);
        for (int row = 0; row < 4; ++row) {
            const TTandorDBgrid::CellColors c = grid.cellColors(row, 2);
            if (kept) {
                QCOMPARE(c.background, color);
                QCOMPARE(c.text, windowText); // in the current row as well
            } else {
                // With a replaced colour the four rows come out as highlight, infoBk, white,
                // infoBk. The row index here starts at 0, so even rows are the white ones.
                QCOMPARE(c.background, row == 0 ? highlight : (row % 2 == 0 ? white : infoBk));
            }
        }
        // Other columns alternate as usual.
        QCOMPARE(grid.cellColors(1, 0).background, infoBk);
    }

    // The letter picks what changes: 'F' the focus colour, 'A' the first row colour, 'G' a preset
    // chosen by the flag. The calls build on each other, so their order matters. The colour may be
    // passed as a number or as a QColor, and both end up as the same kind of value.
    void establecerColores() {
        makeRows(3);
        TTandorDBgrid grid;
        grid.setDataSource(src);
        grid.EstablecerColores(false, 'F', qint64(ColorValue::rgb(1, 2, 3)));
        grid.EstablecerColores(false, 'A', QColor(10, 20, 30));
        QCOMPARE(grid.colorFilaA(), ColorValue::rgb(10, 20, 30));
        // With true the preset gives both row colours infoBk, which removes the alternation, and
        // leaves the focus colour set by 'F' above.
        grid.EstablecerColores(true, 'G', {});
        QCOMPARE(grid.colorFilaA(), infoBk);
        QCOMPARE(grid.colorFilaB(), infoBk);
        QCOMPARE(grid.colorFoco(), ColorValue::rgb(1, 2, 3)); // kept
        // Row 0 is current and would be highlighted, so two other neighbouring rows are compared.
        QCOMPARE(grid.cellColors(1, 0).background, grid.cellColors(2, 0).background);
        // With false the preset restores all three colours, the focus colour included, which the
        // call with true had left alone.
        grid.EstablecerColores(false, 'G', {});
        QCOMPARE(grid.colorFilaA(), white);
        QCOMPARE(grid.colorFilaB(), infoBk);
        QCOMPARE(grid.colorFoco(), highlight);
        // An unknown letter is ignored: the 5 does not reach the first row colour.
        grid.EstablecerColores(false, 'x', qint64(5));
        QCOMPARE(grid.colorFilaA(), white);
    }

    // 100,000 records: painting reads the rows on screen only, with no scroll events, and the
    // current record stays where it was.
    void rowsReadOnDemand() {
        makeRows(100000);
        int scrolls = 0;
        ds->AfterScroll = [&](DataSet &) { ++scrolls; };
        ds->SetRecNo(500);
        // Drops whatever SetRecNo() raised, so the count covers only binding, showing and painting
        // the grid.
        scrolls = 0;
        TTandorDBgrid grid;
        grid.resize(400, 300);
        grid.setDataSource(src);
        QCOMPARE(grid.model()->rowCount(), 100000);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        // Renders the widget into a pixmap, which forces a full paint at this point instead of
        // waiting for the event loop.
        grid.grab();
        QCOMPARE(scrolls, 0);
        QCOMPARE(ds->RecNo(), 500);
        // Row 99999 is record 100000, far from the visible rows. Its text must come back while the
        // cursor stays on record 500.
        QCOMPARE(grid.model()->data(grid.model()->index(99999, 2)).toString(),
                 QString("Endpoint 100000"));
        QCOMPARE(ds->RecNo(), 500);
        // The handler must still be installed. A grid that removed it to keep reads quiet would
        // pass the zero count above but fail here.
        QVERIFY(ds->AfterScroll);
        // The grid shows the current record.
        const QRect visible = grid.viewport()->rect();
        QVERIFY(visible.intersects(grid.visualRect(grid.model()->index(499, 0))));
        // One move has to give exactly one event: the grid follows to the new row without moving
        // the dataset a second time. The row must also be scrolled into view, not just made
        // current.
        ds->Last();
        QCOMPARE(scrolls, 1);
        QCOMPARE(grid.currentIndex().row(), 99999);
        QVERIFY(visible.intersects(grid.visualRect(grid.model()->index(99999, 0))));
    }

    void clickMovesRecordAndEditWrites() {
        makeRows(5);
        TTandorDBgrid grid;
        grid.resize(400, 300);
        grid.setDataSource(src);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        // Row 2, column 2 is NMB_ENDP of record 3. The click has to move the dataset there first,
        // because the model accepts a write for the current record only.
        const QModelIndex third = grid.model()->index(2, 2);
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(third).center());
        QCOMPARE(ds->RecNo(), 3);
        // Writing through the model puts the dataset into Edit but does not post. The model
        // already shows the pending text, and it has to show the same text after Post().
        QVERIFY(grid.model()->setData(third, "Editado", Qt::EditRole));
        QCOMPARE(ds->State(), DataSetState::Edit);
        QCOMPARE(grid.model()->data(third).toString(), QString("Editado"));
        ds->Post();
        QCOMPARE(ds->FieldByName("NMB_ENDP").AsString(), QString("Editado"));
        QCOMPARE(grid.model()->data(third).toString(), QString("Editado"));
        // Another row cannot be written without moving there.
        QVERIFY(!grid.model()->setData(grid.model()->index(0, 2), "x", Qt::EditRole));
    }

    // Editing and always-show-editor: a click on a cell of the focused grid opens its editor;
    // what is typed reaches the field.
    void alwaysShowEditor() {
        makeRows(3);
        TTandorDBgrid grid;
        grid.resize(400, 200);
        grid.setDataSource(src);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        // The editor opens only in a focused grid, so the window is activated and the grid focused
        // before the click.
        grid.activateWindow();
        grid.setFocus();
        const QModelIndex cell = grid.model()->index(1, 2);
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(cell).center());
        QCOMPARE(ds->RecNo(), 2);
        // The cast gives null when nothing has the focus or when the focused widget is not a line
        // edit, so one check covers both.
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        QCOMPARE(editor->text(), QString("Endpoint 2"));
        // Selecting everything makes the typed text replace "Endpoint 2" instead of being added to
        // it.
        editor->selectAll();
        QTest::keyClicks(editor, "Nuevo nombre");
        QTest::keyClick(editor, Qt::Key_Return);
        // The delegate commits Return through a queued call.
        QTRY_COMPARE(ds->State(), DataSetState::Edit);
        ds->Post();
        QCOMPARE(ds->FieldByName("NMB_ENDP").AsString(), QString("Nuevo nombre"));
        // A move made by the program does not open an editor once the grid lost the focus.
        grid.clearFocus();
        // Moves from record 2 back to 1, so the grid's current row really changes while it has no
        // focus.
        ds->First();
        QVERIFY(!qobject_cast<QLineEdit *>(QApplication::focusWidget()));
    }

    // Insert() on record 2 puts the new row at model row 1 and pushes "Endpoint 2" down. The row
    // counts at once, before any Post(), and shows its pending text. Cancel() takes it out again,
    // and row 1 is "Endpoint 2" as before.
    void insertingShowsTheNewRow() {
        makeRows(3);
        TTandorDBgrid grid;
        grid.setDataSource(src);
        ds->SetRecNo(2);
        ds->Insert();
        QCOMPARE(grid.model()->rowCount(), 4);
        ds->FieldByName("NMB_ENDP").SetAsString("Nuevo");
        QCOMPARE(grid.model()->data(grid.model()->index(1, 2)).toString(), QString("Nuevo"));
        ds->Cancel();
        QCOMPARE(grid.model()->rowCount(), 3);
        QCOMPARE(grid.model()->data(grid.model()->index(1, 2)).toString(), QString("Endpoint 2"));
    }

    // Rows are read without moving the cursor, so while a record is edited or inserted the
    // other records show, calculated fields included, and the edit stays open.
    void otherRowsShowWhileEditing_data() {
        QTest::addColumn<bool>("insert");
        QTest::newRow("edit") << false;
        QTest::newRow("insert") << true;
    }
    void otherRowsShowWhileEditing() {
        QFETCH(bool, insert);
        // Built by hand because the calculated field has to be added before CreateDataSet(), and
        // makeRows() has no such field.
        ds = new DataSet("SClntCaptura");
        ds->AddField("COD_ENDP", FieldType::Int32);
        ds->AddField("NMB_ENDP", FieldType::String, 30);
        ds->AddField("DtfDoble", FieldType::Int32, 0, FieldKind::Calculated);
        // Works on the dataset passed in, so DtfDoble is twice the COD_ENDP of whichever record is
        // being calculated.
        ds->OnCalcFields = [](DataSet &d) {
            d.FieldByName("DtfDoble").SetAsInteger(d.FieldByName("COD_ENDP").AsInteger() * 2);
        };
        ds->CreateDataSet();
        for (int i = 1; i <= 3; ++i) {
            ds->Append();
            ds->FieldByName("COD_ENDP").SetAsInteger(i);
            ds->FieldByName("NMB_ENDP").SetAsString(QString("Endpoint %1").arg(i));
            ds->Post();
        }
        ds->SetRecNo(2);
        src = new DataSource;
        src->SetDataSet(ds);
        int scrolls = 0;
        // Both events share one counter, so a cursor that was moved away and put back would still
        // be noticed.
        ds->BeforeScroll = ds->AfterScroll = [&](DataSet &) { ++scrolls; };
        if (insert)
            ds->Insert();
        else
            ds->Edit();
        ds->FieldByName("COD_ENDP").SetAsInteger(7);
        ds->FieldByName("NMB_ENDP").SetAsString("Pendiente");
        // Clears what Insert() or Edit() may have raised, so only the model's own reads are
        // counted.
        scrolls = 0;
        controls::DataSetModel model; // no rows read before the edit
        model.setDataSource(src);
        auto text = [&](int row, int column) {
            return model.data(model.index(row, column), Qt::DisplayRole).toString();
        };
        // Inserting at record 2 gives the rows 1, pending, 2, 3. Editing record 2 gives 1,
        // pending, 3.
        QCOMPARE(model.rowCount(), insert ? 4 : 3);
        QCOMPARE(text(0, 1), QString("Endpoint 1"));
        QCOMPARE(text(0, 2), QString("2"));
        QCOMPARE(text(1, 1), QString("Pendiente"));
        // The calculated field follows the unposted value: 7 * 2 = 14. Row 0 above keeps 1 * 2 =
        // 2.
        QCOMPARE(text(1, 2), QString("14"));
        // "Endpoint 3" is in row 3 when a row was inserted before it and in row 2 otherwise.
        const int last = insert ? 3 : 2;
        QCOMPARE(text(last, 1), QString("Endpoint 3"));
        QCOMPARE(text(last, 2), QString("6"));
        if (insert)
            QCOMPARE(text(2, 1), QString("Endpoint 2"));
        // After all these reads the record is still being edited or inserted, the cursor is still
        // at 2, and both the stored and the calculated pending values are intact.
        QCOMPARE(ds->State(), insert ? DataSetState::Insert : DataSetState::Edit);
        QCOMPARE(ds->RecNo(), 2);
        QCOMPARE(scrolls, 0);
        QCOMPARE(ds->FieldByName("NMB_ENDP").AsString(), QString("Pendiente"));
        QCOMPARE(ds->FieldByName("DtfDoble").AsInteger(), 14);
        ds->Post();
        QCOMPARE(text(1, 1), QString("Pendiente"));
        QCOMPARE(text(0, 1), QString("Endpoint 1"));
    }

    // An open dataset without records still has its three columns; a closed one has neither rows
    // nor columns, and its link condition is an empty string. The grab() calls have no check of
    // their own: they make the grid paint in each state, the last time with no data source at all.
    void emptyAndClosedDataSets() {
        makeRows(0);
        TTandorDBgrid grid;
        grid.setDataSource(src);
        QCOMPARE(grid.model()->rowCount(), 0);
        QCOMPARE(grid.model()->columnCount(), 3);
        grid.grab();
        ds->Close();
        QCOMPARE(grid.model()->rowCount(), 0);
        QCOMPARE(grid.model()->columnCount(), 0);
        grid.grab();
        QCOMPARE(grid.linkCondition(0), QString());
        TTandorDBgrid unbound;
        unbound.grab();
    }

    // Lists of different length are refused as a whole: three fields with two targets register
    // nothing, not even the first two pairs. Later valid calls add to the links already there, in
    // call order. No dataset is needed to register a link.
    void crearVinculos() {
        TTandorDBgrid grid;
        grid.CrearVinculos({"A", "B", "C"}, {"x", "y"});
        QVERIFY(!grid.vincular());
        QVERIFY(grid.campos().isEmpty());
        grid.CrearVinculos({"NMB_ENDP"}, {"/usr/bin/true"});
        grid.CrearVinculos({"COD_ENDP"}, {"https://rrhh.example/app?K="});
        QVERIFY(grid.vincular());
        QCOMPARE(grid.campos(), QStringList({"NMB_ENDP", "COD_ENDP"}));
    }

    // The condition is built from the column's value in the current record: a text field is
    // compared through UPPER, a number with a plain "=". A null value gives an empty string, and
    // this is seen while the edit is still pending.
    void linkConditions() {
        makeRows(3);
        TTandorDBgrid grid;
        grid.setDataSource(src);
        ds->SetRecNo(2);
        QCOMPARE(grid.linkCondition(2), QString("AND UPPER(NMB_ENDP) = UPPER (Endpoint 2)"));
        QCOMPARE(grid.linkCondition(1), QString("AND COD_ENDP=2"));
        ds->Edit();
        ds->FieldByName("NMB_ENDP").Clear();
        QCOMPARE(grid.linkCondition(2), QString());
    }

    // A program target gets the condition as one argument, never through a shell; a right
    // click alone on a linked title follows it; hovering underlines that title in blue.
    void programLinks() {
        makeRows(3);
        TTandorDBgrid grid;
        grid.resize(500, 200);
        grid.setDataSource(src);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        QString program;
        QStringList arguments;
        // Replaces the program start, so nothing is run and the test can inspect the exact name
        // and arguments.
        grid.startProgram = [&](const QString &p, const QStringList &a) {
            program = p;
            arguments = a;
            return true;
        };
        // The field name is given in lower case and still has to match the NMB_ENDP column.
        grid.CrearVinculos({"nmb_endp"}, {"/opt/tandor/consulta; rm -rf ~"});
        QHeaderView *header = grid.horizontalHeader();
        const QPoint title(header->sectionViewportPosition(2) + 5, header->height() / 2);
        QTest::mouseMove(header->viewport(), title);
        // A move event without buttons is also sent straight to the header. sendEvent() delivers
        // it before returning, so the hover style can be read on the next line.
        QMouseEvent move(QEvent::MouseMove, QPointF(title), QPointF(header->mapToGlobal(title)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(header->viewport(), &move);
        const QFont font = grid.model()->headerData(2, Qt::Horizontal, Qt::FontRole).value<QFont>();
        QVERIFY(font.underline() && font.bold());
        QCOMPARE(grid.model()->headerData(2, Qt::Horizontal, Qt::ForegroundRole).value<QColor>(),
                 QColor(0, 0, 255));
        QVERIFY(
            !grid.model()->headerData(1, Qt::Horizontal, Qt::FontRole).value<QFont>().underline());

        QTest::mouseClick(header->viewport(), Qt::RightButton, {}, title);
        // The semicolon and the spaces arrive as part of the program name: the target is not split
        // into words.
        QCOMPARE(program, QString("/opt/tandor/consulta; rm -rf ~"));
        QCOMPARE(arguments, QStringList({"AND UPPER(NMB_ENDP) = UPPER (Endpoint 1)"}));
        // Emptied so that a start caused by the next click, on the unlinked COD_ENDP title, would
        // show.
        program.clear();
        // A title that is not linked does nothing.
        QTest::mouseClick(header->viewport(), Qt::RightButton, {},
                          QPoint(header->sectionViewportPosition(1) + 5, header->height() / 2));
        QVERIFY(program.isEmpty());
    }

    // Encoded texts worked out by hand from the definition: shift each code, reorder, three
    // digits per character. "Ab1" reversed is "1bA": 49+7, 98+7, 65+7. "abcdef" in blocks of
    // four taking characters 2,0,3,1 is "cadb" then "ef" as it was: 99+31, 97+31, 100+31,
    // 98+31, 101+31, 102+31.
    void obfuscationFixedTexts_data() {
        QTest::addColumn<int>("shift");
        QTest::addColumn<QList<int>>("order");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("digits");
        // An empty order means that the whole text is reversed.
        QTest::newRow("reverse") << 7 << QList<int>{} << "Ab1"
                                 << "056105072";
        QTest::newRow("blocks and a short tail") << 31 << QList<int>{2, 0, 3, 1} << "abcdef"
                                                 << "130128131129132133";
        // With a shift of 0 only the swap is visible: "&=" becomes "=&", codes 61 and 38.
        QTest::newRow("one full block") << 0 << QList<int>{1, 0} << "&="
                                        << "061038";
        QTest::newRow("accent") << 7 << QList<int>{} << QString::fromUtf8("é")
                                << "240"; // U+00E9 is 233
        QTest::newRow("empty") << 7 << QList<int>{} << ""
                               << "";
    }
    // Each row is checked in both directions. The results are optionals, so the empty text has to
    // give an empty string, which is not the same as the nullopt of a failure.
    void obfuscationFixedTexts() {
        QFETCH(int, shift);
        QFETCH(QList<int>, order);
        QFETCH(QString, text);
        QFETCH(QString, digits);
        const LinkObfuscation o({shift, order});
        QCOMPARE(o.encode(text), std::optional<QString>(digits));
        QCOMPARE(o.decode(digits), std::optional<QString>(text));
    }

    void obfuscationRoundTrip_data() {
        QTest::addColumn<int>("shift");
        QTest::addColumn<QList<int>>("order");
        QTest::newRow("reverse") << 7 << QList<int>{};
        QTest::newRow("blocks") << 31 << QList<int>{2, 0, 3, 1};
    }
    void obfuscationRoundTrip() {
        QFETCH(int, shift);
        QFETCH(QList<int>, order);
        const LinkObfuscation o({shift, order});
        const QString text = "usr=ana&prg=KGnZelto&0042emp&x=\"AND A=1\"";
        const std::optional<QString> encoded = o.encode(text);
        QVERIFY(encoded);
        // Three digits for each character, whatever its code.
        QCOMPARE(encoded->size(), text.size() * 3);
        QVERIFY(!encoded->contains("ana"));
        QCOMPARE(o.decode(*encoded), std::optional<QString>(text));
        // Two digits are not a whole group of three. The next text has the right length, 6, but
        // contains a letter.
        QCOMPARE(o.decode("12"), std::nullopt);
        QCOMPARE(o.decode("12a456"), std::nullopt);
        // An order that names position 0 twice and position 1 never is no permutation, so it
        // cannot be undone and encoding is refused.
        QCOMPARE(LinkObfuscation({7, {0, 0}}).encode("ab"), std::nullopt);
        // U+4E2D is 20013, which does not fit in three digits.
        QCOMPARE(o.encode(QString(QChar(0x4E2D))), std::nullopt);
    }

    // The web address: the company goes into the third item, the condition is appended, and
    // the whole text is encoded again. The encoded texts were worked out by hand (reversed, each
    // code plus 7 in three digits).
    void webAddress_data() {
        // The company is 3, the COD_EMPR that makeRows() writes. Each run of digits in the third
        // item is replaced, so "0042x0042" becomes "3x3" and "17c" becomes "3c", while an item
        // without digits stays as it is. The condition goes in quotes after another "&", except in
        // the row with six "&", where a space precedes it.
        QTest::addColumn<QString>("params");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("encodedParams");
        QTest::addColumn<QString>("encodedExpected");
        QTest::newRow("few items")
            << "u=ana&p=KGn&0042x0042&d=1"
            << "u=ana&p=KGn&3x3&d=1&\"AND COD_ENDP=2\""
            << "056068107045057059055055127057059055055045117078082068119045104117104068124"
            << "041057068087075085076102075086074039075085072041045056068107045058127058045117"
               "078082068119045104117104068124";
        QTest::newRow("six &") << "a&b&17c&d&e&f&g"
                               << "a&b&3c&d&e&f&g \"AND COD_ENDP=2\""
                               << "110045109045108045107045106062056045105045104"
                               << "041057068087075085076102075086074039075085072041039110045109"
                                  "045108045107045106058045105045104";
        QTest::newRow("no digits") << "a&b&c"
                                   << "a&b&c&\"AND COD_ENDP=2\""
                                   << "106045105045104"
                                   << "041057068087075085076102075086074039075085072041045106045"
                                      "105045104";
    }
    void webAddress() {
        QFETCH(QString, params);
        QFETCH(QString, expected);
        QFETCH(QString, encodedParams);
        QFETCH(QString, encodedExpected);
        makeRows(3);
        TTandorDBgrid grid;
        grid.setDataSource(src);
        ds->SetRecNo(2);
        const LinkObfuscation o;
        // The hand-made texts are first checked against the default encoding, so a later mismatch
        // in the address points to the grid's rewriting and not to the table.
        QCOMPARE(o.encode(params), std::optional(encodedParams));
        QCOMPARE(o.encode(expected), std::optional(encodedExpected));
        // Column 1 of record 2 gives the condition AND COD_ENDP=2. Only what follows "K=" is
        // encoded; the part before it comes back unchanged.
        const QString address = grid.linkedWebAddress(
            "https://rrhh.example/consulta?K=" + encodedParams, grid.linkCondition(1));
        QCOMPARE(address, "https://rrhh.example/consulta?K=" + encodedExpected);
        QVERIFY_THROWS_EXCEPTION(platform::Exception,
                                 grid.linkedWebAddress("https://x/?K=12", "c"));
    }

    // Expects the parameter library not to be found: following a web link then has to raise the
    // error with its exact text, line break included, before any address is handed over to be
    // opened.
    void webLinkNeedsParamsLibrary() {
        makeRows(1);
        TTandorDBgrid grid;
        grid.setDataSource(src);
        bool opened = false;
        // Assigns the flag and returns true in one expression, so an opened address would be
        // recorded.
        grid.openWebAddress = [&](const QString &) { return opened = true; };
        grid.CrearVinculos({"COD_ENDP"},
                           {"https://rrhh.example/?K=" + *LinkObfuscation().encode("a&b&1")});
        try {
            // If no exception comes, QFAIL records the failure and leaves the slot.
            grid.followLink(1);
            QFAIL("no error");
        } catch (const platform::Exception &e) {
            QCOMPARE(e.message(), QString("No ha sido posible encontrar la librería de parámetros "
                                          "Tandor Miravel: WlxParams.dll\rVerifique con el "
                                          "administrador del sistema por favor."));
        }
        QVERIFY(!opened);
    }
};

// Provides main(), which runs the slots above. The .moc file included after it is needed because a
// class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(TstTandorDBgrid)
#include "tst_tandor_dbgrid.moc"
