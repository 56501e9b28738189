// Renders each control and the calendar window as the screen shows them and checks the pictures:
// their sizes, every control painted where it stands, and the colours of key pixels. The
// pictures are also kept as PNG files in <build>/screenshots for review.
#include "controls/TKNavegador.h"
#include "controls/TKsFecha.h"
#include "controls/TTandorDBgrid.h"
#include "controls/TTandorDate.h"
#include "platform/core/FormatSettings.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "platform/ui/DBCheckBox.h"
#include "platform/ui/DBComboBox.h"
#include "platform/ui/DBEdit.h"
#include "platform/ui/DBMemo.h"
#include "platform/ui/ColorValue.h"
#include "platform/ui/DBText.h"
#include "platform/ui/UpdateErrorDialog.h"
#include "resources/Bitmaps.h"

#include <QCalendarWidget>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QToolButton>

using namespace platform;

// The tests share one small dataset and only read it, so they don't depend on the order they run
// in; the grid builds its own rows. The pixel helpers count or compare colours inside a rectangle
// instead of matching stored pictures, which leaves room for differences in fonts and styles.
class TstScreenshots : public QObject {
    Q_OBJECT

    QDir dir;
    // Declared before the source so that it is destroyed after it, as members go in reverse order.
    DataSet ds{"SClntGnGiapi"};
    DataSource src;

    /// The picture of `w` as the screen shows it, also saved as `name`.png.
    QImage picture(QWidget &w, const QString &name) {
        // Returns a null image if the window is not exposed in time or the file can't be written.
        // Callers compare the image's size first, and a null image has size 0 by 0, so such a
        // failure shows up there.
        w.show();
        if (!QTest::qWaitForWindowExposed(&w))
            return {};
        QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
        // Whatever the window doesn't paint keeps alpha 0. The calendar test relies on this to see
        // its rounded corners.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // Windows with a shape are cut to it, as the screen shows them.
        if (!w.mask().isEmpty())
            painter.setClipRegion(w.mask());
        w.render(&painter, QPoint(), QRegion(),
                 QWidget::DrawChildren | QWidget::DrawWindowBackground);
        // Painting must be finished before the image is saved and returned.
        painter.end();
        if (!image.save(dir.filePath(name + ".png")))
            return {};
        return image;
    }

    /// Pixels of `rect` whose colour is `colour` (to within a few steps, for antialiasing).
    static int pixelsOf(const QImage &image, const QRect &rect, const QColor &colour) {
        // Each channel may differ by up to 3: for (47, 125, 187) a red of 44 to 50 counts, but 51
        // doesn't. Pixels that are not fully opaque are left out, so cut-away corners don't count.
        int n = 0;
        // Parts of the rectangle outside the picture are ignored, so a control that was laid out
        // off the window yields few or no pixels instead of an invalid read. QRect's right and
        // bottom are the last pixels inside, hence the <= in the loops.
        const QRect r = rect.intersected(image.rect());
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() == 255 && std::abs(c.red() - colour.red()) <= 3 &&
                    std::abs(c.green() - colour.green()) <= 3 &&
                    std::abs(c.blue() - colour.blue()) <= 3)
                    ++n;
            }
        }
        return n;
    }

    /// Something is drawn in `rect`: it holds more than one colour.
    static bool painted(const QImage &image, const QRect &rect) {
        // A rectangle that lies wholly outside the picture counts as not painted.
        const QRect r = rect.intersected(image.rect());
        if (r.isEmpty())
            return false;
        // The top left pixel is the reference and the search stops at the first one that differs.
        // A frame alone is enough to pass, so tests that care about text use darkPixels as well.
        const QRgb first = image.pixel(r.topLeft());
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                if (image.pixel(x, y) != first)
                    return true;
            }
        }
        return false;
    }

    /// Dark pixels in `rect`: text drawn there.
    static int darkPixels(const QImage &image, const QRect &rect) {
        int n = 0;
        const QRect r = rect.intersected(image.rect());
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Lightness is the mean of the largest and smallest channel. The calendar's title
                // blue (47, 125, 187) gives 117 and is therefore not taken for text, while black
                // gives 0.
                if (c.alpha() == 255 && c.lightness() < 110)
                    ++n;
            }
        }
        return n;
    }

    // Gives the child's place in the picture of `top`. `top` must be an ancestor of `child`, as
    // mapTo requires.
    static QRect within(QWidget *child, QWidget *top) {
        return QRect(child->mapTo(top, QPoint(0, 0)), child->size());
    }

private slots:
    void initTestCase() {
        // The build directory comes from the environment; without it the pictures go below the
        // directory the test was started in.
        const QString build = qEnvironmentVariable("GNZELTO_BUILD_DIR", QDir::currentPath());
        dir = QDir(build + "/screenshots");
        // mkpath also succeeds when the directory is already there, so repeated runs overwrite the
        // earlier pictures.
        QVERIFY(dir.mkpath("."));
        ds.AddField("COD_GIAP", FieldType::Int16);
        ds.AddField("NMB_GIAP", FieldType::String, 30);
        ds.AddField("EST_GIAP", FieldType::String, 1);
        ds.AddField("IND_ACTI", FieldType::String, 1);
        ds.AddField("OBS_GIAP", FieldType::Memo);
        ds.CreateDataSet();
        for (int i = 1; i <= 3; ++i) {
            ds.Append();
            ds.FieldByName("COD_GIAP").SetAsInteger(i);
            ds.FieldByName("NMB_GIAP").SetAsString(QString("Pagos en línea %1").arg(i));
            // Only the second record has state "I", the others "A". As the second is made current
            // below, the combo box has to show a value that differs from its neighbours'.
            ds.FieldByName("EST_GIAP").SetAsString(i == 2 ? "I" : "A");
            ds.FieldByName("IND_ACTI").SetAsString("S");
            // Two lines, so that the memo has more than one line to draw.
            ds.FieldByName("OBS_GIAP").SetAsString("Servicios de pago\nde la nómina");
            ds.Post();
        }
        // The middle record leaves one on either side, so the navigators in the picture can move
        // both ways.
        ds.SetRecNo(2);
        src.SetDataSet(&ds);
    }

    void dataControls() {
        QWidget form;
        form.setWindowTitle("Controles");
        // The layout and the controls belong to the form, which is a local variable, so they are
        // deleted with it at the end of the test.
        auto *layout = new QFormLayout(&form);
        auto *edit = new DBEdit(&form);
        edit->setDataSource(&src);
        edit->setDataField("NMB_GIAP");
        auto *combo = new DBComboBox(&form);
        combo->setItems({"A-Activo", "I-Inactivo"});
        combo->setDataSource(&src);
        combo->setDataField("EST_GIAP");
        auto *check = new DBCheckBox(&form);
        check->setText("Activo");
        // The field holds "S", the checked value, in all three records.
        check->setValueChecked("S");
        check->setValueUnchecked("N");
        check->setDataSource(&src);
        check->setDataField("IND_ACTI");
        auto *memo = new DBMemo(&form);
        memo->setDataSource(&src);
        memo->setDataField("OBS_GIAP");
        // A fixed height stops the memo from taking the spare room and pushing the other rows
        // about in the 230-pixel form.
        memo->setFixedHeight(60);
        auto *text = new DBText(&form);
        text->setDataSource(&src);
        text->setDataField("COD_GIAP");
        auto *date = new controls::TKsFecha(&form);
        layout->addRow("Código", text);
        layout->addRow("Nombre", edit);
        layout->addRow("Estado", combo);
        layout->addRow("", check);
        layout->addRow("Observaciones", memo);
        layout->addRow("Fecha", date);
        // Set before the picture is taken, since the control rectangles used below come from the
        // layout at this size.
        form.resize(320, 230);
        const QImage image = picture(form, "data_controls");
        QCOMPARE(image.size(), QSize(320, 230));
        // The element type is spelled out because the pointers are of different classes, from
        // which the list's type can't be deduced.
        for (QWidget *control :
             std::initializer_list<QWidget *>{text, edit, combo, check, memo, date})
            QVERIFY2(painted(image, within(control, &form)), control->metaObject()->className());
        // The current record's values are drawn: its code, name, state and notes.
        QVERIFY(darkPixels(image, within(text, &form)) > 5);
        // The limits are low minimums, not exact counts: they tell drawn text from an empty box
        // whatever the font. A one-digit code needs only 5 dark pixels, a whole name 40.
        QVERIFY(darkPixels(image, within(edit, &form)) > 40);
        QVERIFY(darkPixels(image, within(combo, &form)) > 20);
        QVERIFY(darkPixels(image, within(memo, &form)) > 40);
        // The labels stand left of their controls.
        QVERIFY(darkPixels(image, QRect(0, edit->y(), edit->x(), edit->height())) > 20);
    }

    void navigator() {
        QWidget form;
        auto *layout = new QVBoxLayout(&form);
        auto *nav = new controls::TKNavegador(&form);
        nav->setDataSource(&src);
        auto *all = new controls::TKNavegador(&form);
        QList<controls::TKNavegador::Button> twelve;
        // Takes the full enumeration, so this navigator also shows the two pending-update buttons
        // that are hidden by default.
        for (int i = 0; i < controls::TKNavegador::ButtonCount; ++i)
            twelve.append(controls::TKNavegador::Button(i));
        all->setVisibleButtons(twelve);
        all->setDataSource(&src);
        auto *five = new controls::TKNavegador(&form);
        five->setVisibleButtons({controls::TKNavegador::Insert, controls::TKNavegador::Delete,
                                 controls::TKNavegador::Edit, controls::TKNavegador::Post,
                                 controls::TKNavegador::Cancel});
        five->setDataSource(&src);
        for (auto *n : {nav, all, five}) {
            // Fixed to the hint before being added; otherwise the vertical layout would stretch
            // the three to a common width and the width checks below would fail.
            n->setFixedSize(n->sizeHint());
            layout->addWidget(n);
        }
        const QImage image = picture(form, "navigator");
        // The form is not resized here, so its size is whatever the layout needs. The comparison
        // chiefly catches the null image of a failed picture.
        QCOMPARE(image.size(), form.size());
        // Buttons 24 wide side by side: ten by default, twelve, five.
        QCOMPARE(nav->width(), 240);
        // 12 times 24 is 288, as 10 times 24 is 240 and 5 times 24 is 120.
        QCOMPARE(all->width(), 288);
        QCOMPARE(five->width(), 120);
        for (auto *n : {nav, all, five}) {
            for (QToolButton *b : n->findChildren<QToolButton *>()) {
                // Hidden buttons remain children of the navigator but have no place in the
                // picture.
                if (b->isHidden())
                    continue;
                QCOMPARE(b->size(), QSize(24, n->height())); // the buttons fill the height
                QVERIFY2(painted(image, within(b, &form)), qPrintable(b->objectName()));
            }
        }
    }

    void calendar() {
        // The format has to be day first for the text below to be read: 24 could not be a month.
        FormatSettings::global().shortDateFormat = "dd/mm/yyyy";
        // A fixed date makes the window open on December 2026 in every run, so the picture doesn't
        // change with today's month. The text is shared by the class and is set before the window
        // is created.
        controls::TTandorDate::initialDateText() = "24/12/2026";
        controls::TTandorDate w;
        const QImage image = picture(w, "calendar");
        QCOMPARE(image.size(), QSize(220, 228));
        // Rounded corners are cut away; the inside is drawn.
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
        // The pixel (219, 227) is the last one of the 220 by 228 window, opposite the corner at
        // (0, 0).
        QCOMPARE(image.pixelColor(219, 227).alpha(), 0);
        QCOMPARE(image.pixelColor(110, 114).alpha(), 255);
        // The calendar at 8, 31, 204 by 158: its title on blue (47, 125, 187), its days on white.
        const QRect calendarRect(8, 31, 204, 158);
        // The strip is the top 20 rows of the calendar, 204 by 20 or 4080 pixels. More than 1000
        // of them must be the title's blue, which leaves room for the month's text and buttons.
        QVERIFY(pixelsOf(image, QRect(8, 31, 204, 20), QColor(47, 125, 187)) > 1000);
        // The calendar covers 32232 pixels, so 5000 white ones are under a sixth of it; a calendar
        // that took over a dark background would fall short.
        QVERIFY(pixelsOf(image, calendarRect, Qt::white) > 5000);
        QVERIFY(darkPixels(image, calendarRect) > 200);
        QVERIFY(painted(image, QRect(194, 4, 17, 17)));  // "X"
        QVERIFY(painted(image, QRect(72, 195, 75, 25))); // "&Aceptar"
        QVERIFY(darkPixels(image, QRect(72, 195, 75, 25)) > 20);
    }

    void updateErrorDialog() {
        // The three fields cover different cases for the dialog: a number with one value, a text
        // with two differing values, and a null.
        ReconcileError error("Record changed by another user", UpdateKind::Modify,
                             {{"COD_GIAP", "COD_GIAP", Variant(std::int16_t(2)), {}, {}},
                              {"NMB_GIAP", "NMB_GIAP", Variant("Nomina"), Variant("Nómina"), {}},
                              {"URL_GIAP", "URL_GIAP", Variant::null(), {}, {}}});
        UpdateErrorDialog d(error, UpdateKind::Modify);
        const QImage image = picture(d, "update_error_dialog");
        QCOMPARE(image.size(), d.size());
        int controls = 0;
        // Only direct children are visited. Parts nested deeper lie inside their parents'
        // rectangles, and some of them may have nothing of their own to draw.
        for (QWidget *child : d.findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (child->isVisible() && !child->size().isEmpty()) {
                QVERIFY2(painted(image, within(child, &d)), child->metaObject()->className());
                ++controls;
            }
        }
        // Guards the loop above, which would pass without checking anything if no child were
        // visible.
        QVERIFY(controls > 3);
    }

    void grid() {
        DataSet rows("SClntCaptura");
        rows.AddField("COD_ENDP", FieldType::Int32).SetDisplayLabel("Código");
        rows.AddField("NMB_ENDP", FieldType::String, 30).SetDisplayLabel("Nombre");
        rows.AddField("MET_ENDP", FieldType::String, 6).SetDisplayLabel("Método");
        rows.CreateDataSet();
        for (int i = 1; i <= 12; ++i) {
            rows.Append();
            rows.FieldByName("COD_ENDP").SetAsInteger(i);
            rows.FieldByName("NMB_ENDP").SetAsString(QString("Consulta de nómina %1").arg(i));
            // Every third row is "POST": 3, 6, 9 and 12. The rest are "GET".
            rows.FieldByName("MET_ENDP").SetAsString(i % 3 ? "GET" : "POST");
            rows.Post();
        }
        // Record 4 is model row 3, because records count from 1 and rows from 0. Without it, row 3
        // would get the info background of the alternation.
        rows.SetRecNo(4);
        DataSource rowsSource;
        rowsSource.SetDataSet(&rows);
        controls::TTandorDBgrid grid;
        grid.setDataSource(&rowsSource);
        // Column 2 is MET_ENDP, counting from 0. The colour checks below treat it apart from the
        // first two columns.
        grid.setColumnColor(2, platform::ColorValue::rgb(233, 233, 233));
        grid.setColumnWidth(1, 200);
        grid.CrearVinculos({"NMB_ENDP"}, {"consulta"});
        grid.resize(420, 260);
        const QImage image = picture(grid, "grid");
        QCOMPARE(image.size(), QSize(420, 260));
        // Rows alternate white and the info background; the current record (the fourth) is
        // highlighted. The light grey given to the third column is a protected colour: it stays,
        // in the current record too.
        const auto cellPixel = [&](int row, int column) {
            // The sample is taken 2 pixels inside the top right corner, clear of the grid lines
            // and of text that starts on the left.
            const QRect cell = grid.visualRect(grid.model()->index(row, column));
            // visualRect answers in viewport coordinates, but the picture includes the titles
            // above it, so the point must be mapped to the grid before it is read.
            const QPoint at =
                grid.viewport()->mapTo(&grid, QPoint(cell.right() - 2, cell.top() + 2));
            return image.pixelColor(at);
        };
        const QColor white(255, 255, 255);
        // Taken from the system colours rather than written as numbers, so the test follows the
        // palette it runs under.
        const QColor info = ColorValue::toQColor(ColorValue::system(ColorValue::InfoBk));
        const QColor focus = ColorValue::toQColor(ColorValue::system(ColorValue::Highlight));
        // The style shades a selection a little.
        const auto near = [](const QColor &a, const QColor &b) {
            // Allows 10 steps per channel, and is used only for the highlighted row; the other
            // rows must match exactly.
            return std::abs(a.red() - b.red()) <= 10 && std::abs(a.green() - b.green()) <= 10 &&
                   std::abs(a.blue() - b.blue()) <= 10;
        };
        const QColor grey(233, 233, 233);
        // Only the first two columns follow the row colours: row 0 white, row 1 info, row 2 white
        // again, row 3 highlighted.
        for (int column = 0; column < 2; ++column) {
            QCOMPARE(cellPixel(0, column), white);
            QCOMPARE(cellPixel(1, column), info);
            QCOMPARE(cellPixel(2, column), white);
            QVERIFY2(near(cellPixel(3, column), focus), qPrintable(cellPixel(3, column).name()));
        }
        // Five rows include row 3, the current record, so the loop also shows the highlight
        // staying out of this column.
        for (int row = 0; row < 5; ++row)
            QCOMPARE(cellPixel(row, 2), grey);
        QVERIFY(darkPixels(image, QRect(0, 0, 420, 20)) > 40); // the titles
    }

    void glyphSheet() {
        const QStringList names = {"dbn_primero",  "dbn_anterior",  "dbn_proximo", "dbn_ultimo",
                                   "dbn_insertar", "dbn_borrar",    "dbn_editar",  "dbn_aplicar",
                                   "dbn_cancelar", "dbn_refrescar", "fecha",       "qbe"};
        // One column for each of the 12 names and four rows, at 30-pixel steps with a margin of 4:
        // 12 * 30 + 8 is 368 wide, 4 * 30 + 8 is 128 high. A 25-pixel glyph leaves 5 pixels free
        // before the next one.
        QImage sheet(names.size() * 30 + 8, 4 * 30 + 8, QImage::Format_ARGB32_Premultiplied);
        sheet.fill(Qt::white);
        QPainter p(&sheet);
        for (int i = 0; i < names.size(); ++i) {
            // The two inner loops fill the rows in this order: 16 normal, 16 disabled, 25 normal,
            // 25 disabled. The check below relies on that order.
            int row = 0;
            for (int size : {16, 25}) {
                for (bool disabled : {false, true}) {
                    p.drawPixmap(4 + i * 30, 4 + row * 30,
                                 resources::Bitmaps::glyph(names[i], size, disabled));
                    ++row;
                }
            }
        }
        p.end();
        QVERIFY(sheet.save(dir.filePath("glyphs.png")));
        // Every glyph is drawn, and its disabled form differs from the normal one.
        for (int i = 0; i < names.size(); ++i) {
            for (int size : {16, 25}) {
                // Finds the normal form again: row 0 for size 16 and row 2 for size 25, so the
                // large glyph starts at y = 64. Its disabled form is one row down, at y = 94.
                const int row = size == 16 ? 0 : 2;
                const QRect normal(4 + i * 30, 4 + row * 30, size, size);
                const QRect disabled = normal.translated(0, 30);
                QVERIFY2(painted(sheet, normal), qPrintable(names[i]));
                QVERIFY2(painted(sheet, disabled), qPrintable(names[i]));
                // Both copies have the same size and background, so they can differ only in the
                // glyph itself.
                QVERIFY2(sheet.copy(normal) != sheet.copy(disabled), qPrintable(names[i]));
            }
        }
    }
};

QTEST_MAIN(TstScreenshots)
#include "tst_screenshots.moc"
