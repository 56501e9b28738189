// The query-by-example dialog and the selection button.
//
// Criteria: one selection on a form of 200 fields (every fourth with a criterion, two sort
// entries): the dialog is created, its grid built, accepted through the modal seam and its SQL
// built, against filling a plain QTableWidget with the same 200 x 4 cells (ratio). Goal: at most
// 5 ms for the whole selection.
// Reopen: the button reopening its dataset of 100,000 rows with a WHERE and ORDER BY text,
// against closing and opening the same dataset with the same command text directly (ratio).
// Goal: at most 1.2.
// Usage: bench_qbe [Google Benchmark options]

#include "bench/support/Ratio.h"

#include "platform/core/FormatSettings.h"
#include "platform/db/DataProvider.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/ui/ModalDriver.h"
#include "selection/TKQBE.h"
#include "selection/TKSDBQbe.h"

#include <QApplication>
#include <QDialog>
#include <QTableWidget>

#include <benchmark/benchmark.h>

using namespace platform;

namespace {

class PacketProvider : public DataProvider {
public:
    DataPacket packet;
    QString last;
    DataPacket getRecords(const QString &text, const Params &) override {
        last = text;
        return packet;
    }
    ApplyResult applyUpdates(const QString &, const Params &, const QList<DeltaChange> &,
                             int) override {
        return {};
    }
    int execute(const QString &, const Params &) override { return 0; }
};

// Types in turn: text, number, date, memo.
QList<selection::TArCampos> fields200() {
    static const char *const types[] = {"S", "I", "D", "M"};
    QList<selection::TArCampos> campos;
    for (int i = 0; i < 200; ++i) {
        selection::TArCampos c;
        c.lStNombCampo = QStringLiteral("COL_%1").arg(i, 4, 10, QLatin1Char('0'));
        c.lStDescCampo = QStringLiteral("Campo número %1").arg(i);
        c.lStTipoCampo = QString::fromLatin1(types[i % 4]);
        if (i % 4 == 0)
            c.lStValoCampo = QStringLiteral("%valor%");
        else if (i % 4 == 1 && i % 8 == 1)
            c.lStValoCampo = QStringLiteral("> 10");
        campos.append(c);
    }
    return campos;
}

// Accepts every dialog at once, as a user pressing Enter.
class AcceptingDriver : public ModalDriver {
public:
    int runDialog(QDialog &) override { return QDialog::Accepted; }
    MessageButton messageBox(const MessageBoxSpec &) override { return MessageButton::Yes; }
};

void BM_CriteriaGridReference(benchmark::State &state) {
    const QList<selection::TArCampos> campos = fields200();
    bench::reference(state, "grid", [&] {
        QTableWidget grid(0, 4);
        grid.setRowCount(static_cast<int>(campos.size()));
        for (int r = 0; r < campos.size(); ++r) {
            grid.setItem(r, 0, new QTableWidgetItem(campos[r].lStDescCampo));
            grid.setItem(r, 1, new QTableWidgetItem(campos[r].lStValoCampo));
            grid.setItem(r, 2, new QTableWidgetItem(campos[r].lStTipoCampo));
            grid.setItem(r, 3, new QTableWidgetItem(campos[r].lStNombCampo));
        }
        benchmark::DoNotOptimize(grid.rowCount());
    });
}
BENCHMARK(BM_CriteriaGridReference)->Unit(benchmark::kMillisecond);

void BM_CriteriaSelection(benchmark::State &state) {
    AcceptingDriver driver;
    setModalDriver(&driver);
    QWidget owner;
    std::size_t length = 0;
    bench::against(state, "grid", [&] {
        QList<selection::TArCampos> campos = fields200();
        selection::TKQBE dialog(&owner);
        QString tabla, letters, sql;
        bool contr = false, emple = false;
        selection::QbeFilterValues filtros;
        dialog.FboGn_LlamarQBE(false, false, false, tabla, contr, emple, filtros, letters, campos,
                               200, true, sql, false, false, QStringLiteral("dd/mm/yyyy"));
        length = static_cast<std::size_t>(sql.size());
    });
    state.counters["sql_chars"] = static_cast<double>(length);
    setModalDriver(nullptr);
}
BENCHMARK(BM_CriteriaSelection)->Unit(benchmark::kMillisecond);

// The part of the selection that is the dialog's widgets alone, for the breakdown.
void BM_DialogWidgetsOnly(benchmark::State &state) {
    QWidget owner;
    bench::against(state, "grid", [&] {
        selection::TKQBE dialog(&owner);
        benchmark::DoNotOptimize(&dialog);
    });
}
BENCHMARK(BM_DialogWidgetsOnly)->Unit(benchmark::kMillisecond);

struct Rows {
    PacketProvider provider;
    DataSet ds{QStringLiteral("SClntGnZelto")};
    selection::TKSDBQbe qbe;
    Rows() {
        provider.packet.fields = {{"COD_EMPR", FieldType::Int16},
                                  {"COD_ENDP", FieldType::Int32},
                                  {"NMB_ENDP", FieldType::String, 60},
                                  {"URL_ENDP", FieldType::String, 200}};
        for (int i = 0; i < 100000; ++i)
            provider.packet.rows.append(
                {Variant(std::int16_t(1)), Variant(std::int32_t(i)),
                 Variant(QStringLiteral("Servicio de nómina %1").arg(i)),
                 Variant(QStringLiteral("https://api.example/rrhh/v1/%1").arg(i))});
        for (const FieldDef &f : provider.packet.fields)
            ds.AddField(f.name, f.type, f.size);
        ds.SetProvider(&provider);
        ds.SetCommandText(QStringLiteral("Select * from GN_ZELTO"));
        qbe.setDataset(&ds);
        qbe.setCodEmpr(QStringLiteral("1"));
        qbe.Inicializar(false);
    }
};

const QString kSuffix = QStringLiteral(" and (UPPER(NMB_ENDP) like UPPER('%nómina%')) order by "
                                       "COD_ENDP DESC");

void BM_ReopenDirect(benchmark::State &state) {
    Rows rows;
    const QString text = QStringLiteral("Select * from GN_ZELTO WHERE COD_EMPR = 1") + kSuffix;
    bench::reference(state, "open", [&] {
        rows.ds.Close();
        rows.ds.SetCommandText(text);
        rows.ds.Open();
    });
}
BENCHMARK(BM_ReopenDirect)->Unit(benchmark::kMillisecond);

void BM_ReopenThroughButton(benchmark::State &state) {
    Rows rows;
    bench::against(state, "open", [&] { rows.qbe.Kquery(kSuffix); });
    if (rows.provider.last != QStringLiteral("Select * from GN_ZELTO WHERE COD_EMPR = 1") + kSuffix)
        state.SkipWithError("the button sent another command text");
}
BENCHMARK(BM_ReopenThroughButton)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("GNZELTO_SUITE_DIR", "/nonexistent-bench-suite");
    QApplication app(argc, argv);
    FormatSettings::global().shortDateFormat = QStringLiteral("dd/mm/yyyy");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
