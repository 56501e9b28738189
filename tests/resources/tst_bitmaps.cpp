/*
 * Checks the named glyph images of Bitmaps: lookup by name, drawing at several sizes, the disabled
 * look, the two-part strip and the icon. A data table feeds known names one at a time to glyphs(),
 * which renders each to a QImage and measures it with coverage() rather than comparing it with a
 * stored picture. Names that must not resolve are tried separately and have to give null results.
 */
#include "resources/Bitmaps.h"

#include <QImage>
#include <QTest>

using resources::Bitmaps;

namespace {

// Share of pixels that are not transparent: a glyph that is legible covers a fair part of its
// square and is not a blot.
double coverage(const QImage &image) {
    // Alpha above 128 counts as covered, so the fainter half of smoothed edges is left out.
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            opaque += qAlpha(image.pixel(x, y)) > 128;
    }
    // The cast avoids integer division: 64 covered pixels of a 16 by 16 image give 0.25, not 0.
    // The image must not be empty.
    return double(opaque) / (image.width() * image.height());
}

} // namespace

class TstBitmaps : public QObject {
    Q_OBJECT

private slots:
    void glyphs_data() {
        QTest::addColumn<QString>("name");
        for (const char *n : {"DBN_PRIMERO", "DBN_ANTERIOR", "DBN_PROXIMO", "DBN_ULTIMO",
                              "DBN_INSERTAR", "DBN_BORRAR", "DBN_EDITAR", "DBN_APLICAR",
                              "DBN_CANCELAR", "DBN_REFRESCAR", "Fecha", "QBE", "KPFIELD"})
            QTest::newRow(n) << QString(n);
    }
    void glyphs() {
        QFETCH(QString, name);
        QVERIFY(Bitmaps::contains(name));
        QVERIFY(Bitmaps::contains(name.toLower()));
        for (int size : {16, 25}) {
            const QImage normal = Bitmaps::glyph(name, size).toImage();
            QCOMPARE(normal.size(), QSize(size, size));
            const double c = coverage(normal);
            // At size 16 this allows 21 to 230 of the 256 pixels; a failure prints the measured
            // share.
            QVERIFY2(c > 0.08 && c < 0.9, qPrintable(QString::number(c)));
            // Disabled: same shape, grey.
            const QImage disabled = Bitmaps::glyph(name, size, true).toImage();
            QCOMPARE(coverage(disabled), c);
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x) {
                    const QColor p = disabled.pixelColor(x, y);
                    if (p.alpha() == 255)
                        QVERIFY(p.red() == p.green() && p.green() == p.blue());
                }
            }
        }
        const QPixmap strip = Bitmaps::glyphStrip(name);
        QCOMPARE(strip.size(), QSize(50, 25));
        QVERIFY(!Bitmaps::icon(name).isNull());
    }

    void unknownNames() {
        // A known name followed by more text must not match by its beginning.
        QVERIFY(!Bitmaps::contains("dbn_aplicar cambios"));
        QVERIFY(Bitmaps::glyph("dbn_aplicar cambios", 25).isNull());
        QVERIFY(Bitmaps::icon("dbn_cancelar cambios").isNull());
        QVERIFY(Bitmaps::glyphStrip("../bitmaps/fecha").isNull());
    }
};

QTEST_MAIN(TstBitmaps)
#include "tst_bitmaps.moc"
