// The capture dialog's incremental search over 100,000 rows.
//
// Each iteration is one keystroke in the dialog's search box (a key event to the shown dialog,
// then the events it posts, repaint included): the user types the name of a row near the end
// letter by letter, then a text that matches no row (a scan of every row), clearing the box
// between rounds. The reference is the same search done straight on a dataset with Locate
// (partial key, case ignored), key by key. Counters: the keystroke's median, 95th percentile and
// worst time in milliseconds, and the ratio to the bare search. Goal: every keystroke within
// 16 ms (one frame).
// Usage: bench_captura [--rows=N] [Google Benchmark options]

#include "bench/support/Ratio.h"

#include "platform/core/FormatSettings.h"
#include "platform/db/DataProvider.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/ui/ModalDriver.h"
#include "remote/DCOMConnection.h"
#include "remote/SClientDataSet.h"
#include "selection/TCaptura.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace platform;

namespace {

int gRows = 100000;

class PacketProvider : public DataProvider {
public:
    DataPacket packet;
    DataPacket getRecords(const QString &text, const Params &) override {
        // The dialog's first open asks for the columns only.
        if (text.contains(QLatin1String("1=0"))) {
            DataPacket empty;
            empty.fields = packet.fields;
            return empty;
        }
        return packet;
    }
    ApplyResult applyUpdates(const QString &, const Params &, const QList<DeltaChange> &,
                             int) override {
        return {};
    }
    int execute(const QString &, const Params &) override { return 0; }
};

// Names that share no long prefix: a few letters from the row number, then the number.
QString nameOf(int i) {
    QString letters;
    unsigned v = static_cast<unsigned>(i) * 2654435761u;
    for (int k = 0; k < 4; ++k, v /= 26)
        letters += QChar(u'a' + v % 26);
    return letters + QStringLiteral(" servicio %1").arg(i);
}

PacketProvider &rows() {
    static PacketProvider provider;
    if (provider.packet.rows.isEmpty()) {
        provider.packet.fields = {{"COD_ENDP", FieldType::Int32},
                                  {"NMB_ENDP", FieldType::String, 60},
                                  {"URL_ENDP", FieldType::String, 200}};
        for (int i = 0; i < gRows; ++i)
            provider.packet.rows.append(
                {Variant(std::int32_t(i)), Variant(nameOf(i)),
                 Variant(QStringLiteral("https://api.example/rrhh/v1/%1").arg(i))});
    }
    return provider;
}

// What one round types: the name of a row near the end, upper-cased, then a text no row has.
QStringList rounds() {
    return {nameOf(gRows - 2).toUpper(), QStringLiteral("zzzz no existe")};
}

// Runs the benchmark loop while the dialog is shown modally.
class KeystrokeDriver : public ModalDriver {
public:
    std::function<void(QDialog &)> run;
    int runDialog(QDialog &dialog) override {
        run(dialog);
        return QDialog::Rejected;
    }
    MessageButton messageBox(const MessageBoxSpec &) override { return MessageButton::Ok; }
};

void setPercentiles(benchmark::State &state, std::vector<double> ms) {
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[std::size_t(q * double(ms.size() - 1))]; };
    state.counters["p50_ms"] = at(0.5);
    state.counters["p95_ms"] = at(0.95);
    state.counters["max_ms"] = ms.back();
}

void BM_SearchReference(benchmark::State &state) {
    DataSet ds(QStringLiteral("CdsTmp"));
    ds.SetProvider(&rows());
    ds.SetCommandText(QStringLiteral("Select COD_ENDP, NMB_ENDP, URL_ENDP from GN_ZELTO"));
    ds.Open();
    const QStringList texts = rounds();
    int round = 0, length = 0;
    std::vector<double> ms;
    bench::referenceManually(state, "locate", [&] {
        const QString &text = texts[round];
        ++length;
        const QString key = text.left(length);
        if (length == text.size()) {
            length = 0;
            round = (round + 1) % texts.size();
        }
        LocateOptions options;
        options.partialKey = true;
        options.caseInsensitive = true;
        const auto start = std::chrono::steady_clock::now();
        ds.Locate(QStringLiteral("NMB_ENDP"), Variant(key), options);
        const double s = bench::secondsSince(start);
        ms.push_back(s * 1000);
        return s;
    });
    setPercentiles(state, ms);
}
BENCHMARK(BM_SearchReference)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_CaptureKeystroke(benchmark::State &state) {
    KeystrokeDriver driver;
    setModalDriver(&driver);
    selection::TCaptura captura;
    captura.CdsTmp()->SetProvider(&rows());
    std::vector<double> ms;
    int wrong = 0;
    driver.run = [&](QDialog &dialog) {
        dialog.show();
        QCoreApplication::processEvents();
        auto *combo = dialog.findChild<QComboBox *>(QStringLiteral("CmbCampos"));
        combo->setCurrentIndex(1); // the name column
        auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("edtBusqueda"));
        const QStringList texts = rounds();
        int round = 0, length = 0;
        bench::againstManually(state, "locate", [&] {
            const QString &text = texts[round];
            const QChar ch = text[length];
            ++length;
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            const auto start = std::chrono::steady_clock::now();
            QCoreApplication::sendEvent(edit, &press);
            QCoreApplication::sendEvent(edit, &release);
            QCoreApplication::processEvents();
            const double s = bench::secondsSince(start);
            ms.push_back(s * 1000);
            if (length == text.size()) {
                if (round == 0 && captura.CdsTmp()->RecNo() != gRows - 1)
                    ++wrong;
                length = 0;
                round = (round + 1) % texts.size();
                edit->clear();
            }
            return s;
        });
        dialog.hide();
    };
    QStringList valores;
    captura.LlamarCaptura(
        nullptr, nullptr, {QStringLiteral("Select COD_ENDP, NMB_ENDP, URL_ENDP from GN_ZELTO")},
        {QStringLiteral("COD_ENDP")}, {}, valores, {}, QStringLiteral("Endpoints"));
    setPercentiles(state, ms);
    setModalDriver(nullptr);
    if (wrong > 0)
        state.SkipWithError("the search did not reach the typed row");
}
BENCHMARK(BM_CaptureKeystroke)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("GNZELTO_SUITE_DIR", "/nonexistent-bench-suite");
    gRows = bench::rowsOption(argc, argv, gRows);
    QApplication app(argc, argv);
    FormatSettings::global().shortDateFormat = QStringLiteral("dd/mm/yyyy");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
