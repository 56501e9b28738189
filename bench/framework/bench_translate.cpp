// The language component on a form of 500 components (labels, buttons with hints, combo boxes
// with items, data-aware edits bound to a dataset of 100 fields, each with a label bound to it)
// and a definition of 5,000 text entries and 100 field entries.
//
// Reference: setting the same captions, hints, items and labels to their translations directly
// (the work the translation cannot avoid). Measured against it (ratio): the first translation,
// which also reads the definition and builds its dictionaries, and a translation with the
// dictionaries built. Goal: at most 20 ms for the first translation (release build).
// Usage: bench_translate [Google Benchmark options]

#include "bench/support/Ratio.h"

#include "framework/TKLngDefi.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "platform/ui/DBEdit.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// fieldName() pads to four digits, and definition() and Form both count up to kFields, so every
// field on the form has an entry in the definition.
constexpr int kFields = 100;
// Must stay above the highest text number Form uses, 545 * 7 = 3815, or some captions would have
// no entry. Numbers from kEntries upwards belong to the field translations.
constexpr int kEntries = 5000;

QString spanish(int i) {
    return QStringLiteral("Texto número %1").arg(i);
}
QString english(int i) {
    return QStringLiteral("Text number %1").arg(i);
}
// The number is zero-padded to four digits: 7 gives COL_0007.
QString fieldName(int i) {
    return QStringLiteral("COL_%1").arg(i, 4, 10, QLatin1Char('0'));
}

// Built on the first call and kept for the whole run, so the returned reference stays valid and
// later calls cost nothing.
const QString &definition() {
    static const QString json = [] {
        QJsonArray texto;
        for (int i = 0; i < kEntries; ++i)
            texto.append(QJsonObject{{QStringLiteral("original"), spanish(i)},
                                     {QStringLiteral("traducido"), english(i)}});
        QJsonArray campo;
        // Field i is translated to number kEntries + i: COL_0003 becomes "Text number 5003", which
        // no text entry produces.
        for (int i = 0; i < kFields; ++i)
            campo.append(QJsonObject{{QStringLiteral("original"), fieldName(i)},
                                     {QStringLiteral("traducido"), english(kEntries + i)}});
        const QJsonObject root{
            {QStringLiteral("texto"), QJsonObject{{QStringLiteral("traducciones"), texto}}},
            {QStringLiteral("campo"), QJsonObject{{QStringLiteral("traducciones"), campo}}}};
        return QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact));
    }();
    return json;
}

/// 500 components: 100 bound edits with their 100 labels, 150 labels, 100 buttons with hints,
/// 49 combo boxes of four items, and the data source (the dataset is the 501st).
struct Form {
    // Declared first because the dataset and the data source below are constructed with its
    // address. The widgets are its children and are deleted with it; the lists only hold plain
    // pointers to them.
    QWidget form;
    platform::DataSet *data = new platform::DataSet(QStringLiteral("SClntGnPrueba"), &form);
    platform::DataSource *source = new platform::DataSource(&form);
    QList<QLabel *> labels;
    QList<QLabel *> boundLabels;
    QList<QPushButton *> buttons;
    QList<QComboBox *> combos;

    Form() {
        // The fields have to be defined before CreateDataSet() builds the dataset from them.
        for (int i = 0; i < kFields; ++i)
            data->AddField(fieldName(i), platform::FieldType::String, 20);
        data->CreateDataSet();
        source->setObjectName(QStringLiteral("SDtsGnPrueba"));
        source->SetDataSet(data);
        // Running number of the next text. Labels take 0 to 149, buttons 150 to 349 and combo
        // items 350 to 545. The factor 7 spreads them over the definition instead of using only
        // its first entries.
        int text = 0;
        for (int i = 0; i < kFields; ++i) {
            auto *edit = new platform::DBEdit(&form);
            edit->setObjectName(QStringLiteral("DBE%1").arg(fieldName(i)));
            edit->setProperty("DataSource", QVariant::fromValue(source));
            edit->setProperty("DataField", fieldName(i));
            auto *label = new QLabel(fieldName(i), &form);
            label->setObjectName(QStringLiteral("Lbl%1").arg(fieldName(i)));
            // The buddy is what ties this label to its edit; its own text starts as the bare field
            // name.
            label->setBuddy(edit);
            boundLabels.append(label);
        }
        for (int i = 0; i < 150; ++i) {
            auto *label = new QLabel(spanish(text++ * 7), &form);
            label->setObjectName(QStringLiteral("Lbl%1").arg(i));
            labels.append(label);
        }
        for (int i = 0; i < 100; ++i) {
            // Each button uses two numbers, caption first and then hint: button 0 takes 150 and
            // 151, so texts 1050 and 1057.
            auto *button = new QPushButton(spanish(text++ * 7), &form);
            button->setObjectName(QStringLiteral("Btn%1").arg(i));
            button->setToolTip(spanish(text++ * 7));
            buttons.append(button);
        }
        for (int i = 0; i < 49; ++i) {
            auto *combo = new QComboBox(&form);
            combo->setObjectName(QStringLiteral("CmbBx%1").arg(i));
            for (int k = 0; k < 4; ++k)
                combo->addItem(spanish(text++ * 7));
            // A new combo box stands on item 0, so choosing item 2 makes a selection lost during
            // translation visible.
            combo->setCurrentIndex(2);
            combos.append(combo);
        }
    }

    /// What a translation must change, done directly from the known entries.
    void setDirectly() {
        // Has to advance in the same order as in the constructor, hint after caption included, or
        // the components would get each other's texts.
        int text = 0;
        for (QLabel *label : std::as_const(labels))
            label->setText(english(text++ * 7));
        for (QPushButton *button : std::as_const(buttons)) {
            button->setText(english(text++ * 7));
            button->setToolTip(english(text++ * 7));
        }
        for (QComboBox *combo : std::as_const(combos)) {
            QStringList items;
            for (int k = 0; k < 4; ++k)
                items.append(english(text++ * 7));
            // clear() drops the selection and adding items to an empty box selects the first one,
            // so the index is saved here and put back afterwards.
            const int index = combo->currentIndex();
            combo->clear();
            combo->addItems(items);
            combo->setCurrentIndex(index);
        }
        for (int i = 0; i < kFields; ++i) {
            // The field's display label and the visible label bound to it are separate texts, so
            // both are set.
            data->Fields().at(i)->SetDisplayLabel(english(kEntries + i));
            boundLabels.at(i)->setText(english(kEntries + i));
        }
    }

    bool translated() const {
        // The last button's hint is text number 150 + 199 = 349: 150 labels come first, then 200
        // button texts counted from 0.
        return buttons.last()->toolTip() == english((150 + 199) * 7) &&
               combos.last()->itemText(3).startsWith(QLatin1String("Text")) &&
               combos.last()->currentIndex() == 2 &&
               boundLabels.last()->text() == english(kEntries + kFields - 1);
    }
};

// SkipWithError marks the benchmark as failed but does not leave the calling function, which still
// returns its time.
void checkTranslated(benchmark::State &state, const Form &f) {
    if (!f.translated())
        state.SkipWithError("the form was not translated");
}

void BM_SetDirectly(benchmark::State &state) {
    bench::referenceManually(state, "direct", [&] {
        Form f;
        const auto start = std::chrono::steady_clock::now();
        f.setDirectly();
        // Read before the check, so that neither building the form nor checking it counts.
        const double s = bench::secondsSince(start);
        checkTranslated(state, f);
        return s;
    });
}

void BM_FirstTranslation(benchmark::State &state) {
    bench::againstManually(state, "direct", [&] {
        Form f;
        // A new component each round, so no dictionaries carry over from the previous one.
        // Building the JSON and handing it over happen before the clock starts.
        framework::TKLngDefi lng;
        lng.SetJsonText(definition());
        const auto start = std::chrono::steady_clock::now();
        lng.Translate(&f.form);
        const double s = bench::secondsSince(start);
        checkTranslated(state, f);
        return s;
    });
}

void BM_TranslationWithDictionaries(benchmark::State &state) {
    // Lives outside the measured function, so all rounds share the dictionaries built by the
    // warm-up.
    framework::TKLngDefi lng;
    lng.SetJsonText(definition());
    {
        // A throwaway form: translating it makes the component build its dictionaries before any
        // timing. Each round then needs a new form, since a translated one no longer shows the
        // original texts.
        Form warm;
        lng.Translate(&warm.form);
    }
    bench::againstManually(state, "direct", [&] {
        Form f;
        const auto start = std::chrono::steady_clock::now();
        lng.Translate(&f.form);
        const double s = bench::secondsSince(start);
        checkTranslated(state, f);
        return s;
    });
}

} // namespace

// Registered first because benchmarks run in registration order by default, and the other two are
// measured against its "direct" time.
BENCHMARK(BM_SetDirectly)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstTranslation)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TranslationWithDictionaries)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    // Has to be set before QApplication is constructed, which is when Qt picks its platform
    // plugin. A non-empty value from the environment is kept.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    // QApplication has already removed the Qt options it recognises from argv, so the benchmark
    // library parses what is left.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
