// Renders each control and the calendar window to PNG files in <build>/screenshots for review.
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

using namespace platform;

class TstScreenshots : public QObject {
    Q_OBJECT

    QDir dir;
    DataSet ds{"SClntGnGiapi"};
    DataSource src;

    void save(QWidget &w, const QString &name) {
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // Windows with a shape are cut to it, as the screen shows them.
        if (!w.mask().isEmpty())
            painter.setClipRegion(w.mask());
        w.render(&painter, QPoint(), QRegion(),
                 QWidget::DrawChildren | QWidget::DrawWindowBackground);
        painter.end();
        QVERIFY(image.save(dir.filePath(name + ".png")));
    }

private slots:
    void initTestCase() {
        const QString build = qEnvironmentVariable("GNZELTO_BUILD_DIR", QDir::currentPath());
        dir = QDir(build + "/screenshots");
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
            ds.FieldByName("EST_GIAP").SetAsString(i == 2 ? "I" : "A");
            ds.FieldByName("IND_ACTI").SetAsString("S");
            ds.FieldByName("OBS_GIAP").SetAsString("Servicios de pago\nde la nómina");
            ds.Post();
        }
        ds.SetRecNo(2);
        src.SetDataSet(&ds);
    }

    void dataControls() {
        QWidget form;
        form.setWindowTitle("Controles");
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
        check->setValueChecked("S");
        check->setValueUnchecked("N");
        check->setDataSource(&src);
        check->setDataField("IND_ACTI");
        auto *memo = new DBMemo(&form);
        memo->setDataSource(&src);
        memo->setDataField("OBS_GIAP");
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
        form.resize(320, 230);
        save(form, "data_controls");
    }

    void navigator() {
        QWidget form;
        auto *layout = new QVBoxLayout(&form);
        auto *nav = new controls::TKNavegador(&form);
        nav->setDataSource(&src);
        auto *all = new controls::TKNavegador(&form);
        QList<controls::TKNavegador::Button> twelve;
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
            n->setFixedSize(n->sizeHint());
            layout->addWidget(n);
        }
        save(form, "navigator");
    }

    void calendar() {
        FormatSettings::global().shortDateFormat = "dd/mm/yyyy";
        controls::TTandorDate::initialDateText() = "24/12/2026";
        controls::TTandorDate w;
        save(w, "calendar");
    }

    void updateErrorDialog() {
        ReconcileError error("Record changed by another user", UpdateKind::Modify,
                             {{"COD_GIAP", "COD_GIAP", Variant(std::int16_t(2)), {}, {}},
                              {"NMB_GIAP", "NMB_GIAP", Variant("Nomina"), Variant("Nómina"), {}},
                              {"URL_GIAP", "URL_GIAP", Variant::null(), {}, {}}});
        UpdateErrorDialog d(error, UpdateKind::Modify);
        save(d, "update_error_dialog");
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
            rows.FieldByName("MET_ENDP").SetAsString(i % 3 ? "GET" : "POST");
            rows.Post();
        }
        rows.SetRecNo(4);
        DataSource rowsSource;
        rowsSource.SetDataSet(&rows);
        controls::TTandorDBgrid grid;
        grid.setDataSource(&rowsSource);
        grid.setColumnColor(2, platform::ColorValue::rgb(233, 233, 233));
        grid.setColumnWidth(1, 200);
        grid.CrearVinculos({"NMB_ENDP"}, {"consulta"});
        grid.resize(420, 260);
        save(grid, "grid");
    }

    void glyphSheet() {
        const QStringList names = {"dbn_primero",  "dbn_anterior",  "dbn_proximo", "dbn_ultimo",
                                   "dbn_insertar", "dbn_borrar",    "dbn_editar",  "dbn_aplicar",
                                   "dbn_cancelar", "dbn_refrescar", "fecha",       "qbe"};
        QImage sheet(names.size() * 30 + 8, 4 * 30 + 8, QImage::Format_ARGB32_Premultiplied);
        sheet.fill(Qt::white);
        QPainter p(&sheet);
        for (int i = 0; i < names.size(); ++i) {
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
    }
};

QTEST_MAIN(TstScreenshots)
#include "tst_screenshots.moc"
