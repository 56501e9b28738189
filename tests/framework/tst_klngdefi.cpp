/*
 * Checks which texts TKLngDefi::Translate changes on a form, given a JSON definition with up to
 * three sections. "texto" is matched against the texts shown, "campo" against field names and
 * "etiqueta" against the keys registered in Controles(). definition() writes that JSON, and Form
 * supplies the widgets and the dataset that most tests translate. A test calls SetJsonText first,
 * then Translate, and then compares the texts. Once the dictionaries have been built, a later
 * SetJsonText no longer has an effect.
 */
#include "framework/TKLngDefi.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "platform/ui/DBEdit.h"

#include <QAction>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>

using framework::TKLngDefi;
using platform::DataSet;
using platform::FieldType;

namespace {

using Entries = QList<std::pair<QString, QString>>;

// Gives {"traducciones":[{"original":o,"traducido":t}]}. The list keeps the order and any repeated
// originals, which laterDuplicatesWin() depends on.
QJsonObject section(const Entries &entries) {
    QJsonArray list;
    for (const auto &[o, t] : entries)
        list.append(QJsonObject{{QStringLiteral("original"), o}, {QStringLiteral("traducido"), t}});
    return QJsonObject{{QStringLiteral("traducciones"), list}};
}

// An empty list leaves its section out altogether instead of writing an empty one. definition({},
// {{"cod_empr", "Company"}}) therefore has a "campo" key and no "texto" key.
QString definition(const Entries &texto, const Entries &campo = {}, const Entries &etiqueta = {}) {
    QJsonObject root;
    if (!texto.isEmpty())
        root.insert(QStringLiteral("texto"), section(texto));
    if (!campo.isEmpty())
        root.insert(QStringLiteral("campo"), section(campo));
    if (!etiqueta.isEmpty())
        root.insert(QStringLiteral("etiqueta"), section(etiqueta));
    return QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact));
}

/// A small form: a button, a combo box, a list, an action, a dataset bound to an edit with its
/// label, and a second label bound to the same column through another dataset.
struct Form {
    // Must stay the first member: members are initialised in order of declaration, and the ones
    // below take it as their parent. As the parent it also deletes them, so Form needs no
    // destructor.
    QWidget form;
    QPushButton *button = new QPushButton(QStringLiteral("Aceptar"), &form);
    QComboBox *combo = new QComboBox(&form);
    QListWidget *list = new QListWidget(&form);
    // The & marks the shortcut letter and is part of the text, so a definition has to write
    // "Ay&uda" to match it.
    QAction *action = new QAction(QStringLiteral("Ay&uda"), &form);
    DataSet *data = new DataSet(QStringLiteral("SClntGnGiapi"), &form);
    platform::DataSource *source = new platform::DataSource(&form);
    platform::DBEdit *edit = new platform::DBEdit(&form);
    QLabel *label = new QLabel(QStringLiteral("Empresa"), &form);
    // Carries the same text as label but is never given a buddy, so nothing ties it to a field.
    QLabel *loose = new QLabel(QStringLiteral("Empresa"), &form);

    Form() {
        button->setObjectName(QStringLiteral("SpdBttnAceptar"));
        button->setToolTip(QStringLiteral("Aceptar"));
        combo->setObjectName(QStringLiteral("DBCmbBxActivo"));
        combo->addItems({QStringLiteral("Sí"), QStringLiteral("No")});
        // The second item is selected, not the first, so the tests can see whether the selection
        // survives a change of the item texts.
        combo->setCurrentIndex(1);
        list->setObjectName(QStringLiteral("LstBxOpciones"));
        list->addItems(
            {QStringLiteral("Editar"), QStringLiteral("Borrar"), QStringLiteral("Otro")});
        action->setObjectName(QStringLiteral("MnuAyuda"));
        // This field gets no display label, so its label is its own name. NMB_GRUP gets "Nombre",
        // which the text section can match.
        data->AddField(QStringLiteral("COD_EMPR"), FieldType::Int16);
        data->AddField(QStringLiteral("NMB_GRUP"), FieldType::String, 40)
            .SetDisplayLabel(QStringLiteral("Nombre"));
        data->CreateDataSet();
        source->setObjectName(QStringLiteral("SDtsGnGiapi"));
        source->SetDataSet(data);
        edit->setObjectName(QStringLiteral("DBECOD_EMPR"));
        edit->setProperty("DataSource", QVariant::fromValue(source));
        // The name differs from COD_EMPR in letter case and has a trailing blank; the field pass
        // must still link the edit to that field.
        edit->setProperty("DataField", QStringLiteral("cod_empr "));
        label->setObjectName(QStringLiteral("LblEmpresa"));
        // The buddy leads from the label to the field: label, then edit, then the column named in
        // its DataField.
        label->setBuddy(edit);
        loose->setObjectName(QStringLiteral("LblSuelta"));
    }
    QString fieldLabel(const char *name) const {
        return data->FieldByName(QLatin1String(name)).DisplayLabel();
    }
};

} // namespace

// The language component: its dictionaries and the three passes over a form.
class TstKLngDefi : public QObject {
    Q_OBJECT

private slots:
    void captionsMatchTheWholeTextIgnoringCaseAndBlanks_data() {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("expected");
        QTest::newRow("lower") << "aceptar"
                               << "OK";
        QTest::newRow("upper") << "ACEPTAR"
                               << "OK";
        QTest::newRow("blanks") << "  Aceptar  "
                                << "OK";
        QTest::newRow("longer text") << "Aceptar proceso"
                                     << "Aceptar proceso";
        // Only letter case is ignored: "á" does not count as "a", so this caption finds no entry.
        QTest::newRow("accent kept apart") << "Aceptár"
                                           << "Aceptár";
    }
    void captionsMatchTheWholeTextIgnoringCaseAndBlanks() {
        QFETCH(QString, caption);
        QFETCH(QString, expected);
        Form f;
        f.button->setText(caption);
        TKLngDefi lng;
        // Both texts of the entry carry blanks. The original has to match without them, and the
        // translation has to arrive as "OK", not " OK ".
        lng.SetJsonText(definition({{QStringLiteral(" Aceptar "), QStringLiteral(" OK ")}}));
        lng.Translate(&f.form);
        QCOMPARE(f.button->text(), expected);
    }

    void textPassRelabelsCaptionsHintsItemsAndFields() {
        Form f;
        TKLngDefi lng;
        // There is no entry for "Otro" or "COD_EMPR", so both must come through unchanged.
        // "borrar" has to match the list item "Borrar".
        lng.SetJsonText(definition({{QStringLiteral("Aceptar"), QStringLiteral("OK")},
                                    {QStringLiteral("Ay&uda"), QStringLiteral("&Help")},
                                    {QStringLiteral("Sí"), QStringLiteral("Yes")},
                                    {QStringLiteral("No"), QStringLiteral("No way")},
                                    {QStringLiteral("borrar"), QStringLiteral("Delete")},
                                    {QStringLiteral("Nombre"), QStringLiteral("Name")},
                                    {QStringLiteral("Empresa"), QStringLiteral("Company")}}));
        lng.Translate(&f.form);
        QCOMPARE(f.button->text(), QStringLiteral("OK"));
        QCOMPARE(f.button->toolTip(), QStringLiteral("OK"));
        QCOMPARE(f.action->text(), QStringLiteral("&Help"));
        // The item texts change in place: still two items, and index 1 stays selected while its
        // text goes from "No" to "No way".
        QCOMPARE(f.combo->count(), 2);
        QCOMPARE(f.combo->itemText(0), QStringLiteral("Yes"));
        QCOMPARE(f.combo->itemText(1), QStringLiteral("No way"));
        QCOMPARE(f.combo->currentIndex(), 1);
        QCOMPARE(f.list->item(1)->text(), QStringLiteral("Delete"));
        QCOMPARE(f.list->item(2)->text(), QStringLiteral("Otro"));
        // A field's display label is matched as a text; a bare field name is its label.
        QCOMPARE(f.fieldLabel("NMB_GRUP"), QStringLiteral("Name"));
        QCOMPARE(f.fieldLabel("COD_EMPR"), QStringLiteral("COD_EMPR"));
        QCOMPARE(f.label->text(), QStringLiteral("Company"));
    }

    void fieldPassRelabelsFieldsAndTheLabelsBoundToThem() {
        Form f;
        TKLngDefi lng;
        // With no "texto" section only field names can match. The name is in lower case here and
        // in upper case in the dataset.
        lng.SetJsonText(definition({}, {{QStringLiteral("cod_empr"), QStringLiteral("Company")}}));
        lng.Translate(&f.form);
        QCOMPARE(f.fieldLabel("COD_EMPR"), QStringLiteral("Company"));
        QCOMPARE(f.fieldLabel("NMB_GRUP"), QStringLiteral("Nombre"));
        // No entry has "Empresa" as its original, so the label can only get this text through its
        // buddy's field.
        QCOMPARE(f.label->text(), QStringLiteral("Company"));
        // Not bound to the field: a label of the same text stays.
        QCOMPARE(f.loose->text(), QStringLiteral("Empresa"));
        QCOMPARE(f.button->text(), QStringLiteral("Aceptar"));
    }

    void labelPassUsesTheRegisteredKeysAndSourceTexts() {
        Form f;
        TKLngDefi lng;
        framework::TKLngGdControlItem *button = lng.Controles().Add();
        button->SetControl(f.button);
        // Until SetEtiqueta is called, the key of an item is the object name of its control.
        QCOMPARE(button->Etiqueta(), QStringLiteral("SpdBttnAceptar"));
        button->SetEtiqueta(QStringLiteral("BOTON_APROBAR"));
        framework::TKLngGdControlItem *combo = lng.Controles().Add();
        combo->SetControl(f.combo);
        // The keys belong to the combo box items by position: ACTIVO_SI to item 0, ACTIVO_NO to
        // item 1.
        combo->SetStrings({QStringLiteral("ACTIVO_SI"), QStringLiteral("ACTIVO_NO")});
        framework::TKLngGdControlItem *inactive = lng.Controles().Add();
        inactive->SetControl(f.list);
        inactive->SetEtiqueta(QStringLiteral("LISTA"));
        // An inactive item stays in the collection and keeps its index 2, but CountActivos()
        // leaves it out and its key LISTA is not applied.
        inactive->SetActivo(false);
        QCOMPARE(lng.Controles().CountActivos(), 2);
        // "boton_aprobar" has to match the key BOTON_APROBAR in spite of the letter case. The last
        // entry has a shown text, not a registered key, as its original.
        lng.SetJsonText(definition({}, {},
                                   {{QStringLiteral("boton_aprobar"), QStringLiteral("Approve")},
                                    {QStringLiteral("ACTIVO_SI"), QStringLiteral("Yes")},
                                    {QStringLiteral("ACTIVO_NO"), QStringLiteral("No")},
                                    {QStringLiteral("LISTA"), QStringLiteral("List")},
                                    {QStringLiteral("Aceptar"), QStringLiteral("OK")}}));
        lng.Translate(&f.form);
        // The key went to the caption; the hint keeps its text (the key was used up).
        QCOMPARE(f.button->text(), QStringLiteral("Approve"));
        QCOMPARE(f.button->toolTip(), QStringLiteral("Aceptar"));
        QCOMPARE(f.combo->itemText(0), QStringLiteral("Yes"));
        QCOMPARE(f.combo->itemText(1), QStringLiteral("No"));
        QCOMPARE(f.combo->currentIndex(), 1);
        QCOMPARE(f.list->item(0)->text(), QStringLiteral("Editar"));
        // The display name is the key followed by the control's object name in parentheses.
        QCOMPARE(button->DisplayName(), QStringLiteral("BOTON_APROBAR (SpdBttnAceptar)"));
        QCOMPARE(inactive->Index(), 2);
    }

    void laterDuplicatesWin() {
        Form f;
        TKLngDefi lng;
        // With case and blanks ignored, "Aceptar" and "ACEPTAR " are the same key. The second
        // entry replaces the first, so the button shows "OK" and not "Accept".
        lng.SetJsonText(definition({{QStringLiteral("Aceptar"), QStringLiteral("Accept")},
                                    {QStringLiteral("ACEPTAR "), QStringLiteral("OK")}}));
        lng.Translate(&f.form);
        QCOMPARE(f.button->text(), QStringLiteral("OK"));
    }

    void settingJsonTextAgainChangesNothing() {
        TKLngDefi lng;
        lng.SetJsonText(definition({{QStringLiteral("Aceptar"), QStringLiteral("OK")}}));
        Form first;
        lng.Translate(&first.form);
        QVERIFY(lng.DiccionariosCreados());
        // The dictionaries exist by now and are not rebuilt, so "Accept" is never used.
        lng.SetJsonText(definition({{QStringLiteral("Aceptar"), QStringLiteral("Accept")}}));
        // A fresh form is needed: the first one already reads "OK", which no longer matches the
        // original "Aceptar".
        Form second;
        lng.Translate(&second.form);
        QCOMPARE(second.button->text(), QStringLiteral("OK"));
    }

    void aDataModuleIsTranslatedToo() {
        // The root is a plain QObject, not a widget. It is declared before its children because
        // locals are destroyed in reverse order: the children leave it first, and it never tries
        // to delete an object on the stack.
        QObject module;
        DataSet data(QStringLiteral("SClntGnGiapi"), &module);
        data.AddField(QStringLiteral("COD_EMPR"), FieldType::Int16);
        data.CreateDataSet();
        platform::DataSource source(&module);
        source.setObjectName(QStringLiteral("SDtsGnGiapi"));
        source.SetDataSet(&data);
        TKLngDefi lng;
        lng.SetJsonText(definition({}, {{QStringLiteral("COD_EMPR"), QStringLiteral("Company")}}));
        lng.Translate(&module);
        QCOMPARE(data.FieldByName(QStringLiteral("COD_EMPR")).DisplayLabel(),
                 QStringLiteral("Company"));
    }

    void aDefinitionThatIsNotAnObjectLeavesTheScreens_data() {
        QTest::addColumn<QString>("json");
        QTest::newRow("empty") << "";
        QTest::newRow("blanks") << "   ";
        // The entry itself is well formed; the definition is refused because its root is an array
        // and not an object.
        QTest::newRow("array") << "[{\"original\":\"Aceptar\",\"traducido\":\"OK\"}]";
        QTest::newRow("text") << "\"Aceptar\"";
        QTest::newRow("number") << "5";
        QTest::newRow("not JSON") << "<html>Aceptar</html>";
        QTest::newRow("cut short") << "{\"texto\":{\"traducciones\":[{\"original\":\"Aceptar\"";
        // The "campo" section is valid and would relabel COD_EMPR. It must not be applied either,
        // because the "texto" section lacks its list: one malformed section rejects the whole
        // definition.
        QTest::newRow("no traducciones")
            << "{\"campo\":{\"traducciones\":[{\"original\":\"COD_EMPR\",\"traducido\":\"C\"}]},"
               "\"texto\":{\"lista\":[]}}";
        QTest::newRow("traducciones not a list")
            << "{\"texto\":{\"traducciones\":{\"original\":\"Aceptar\",\"traducido\":\"OK\"}}}";
        QTest::newRow("section not an object") << "{\"texto\":[1,2]}";
    }
    void aDefinitionThatIsNotAnObjectLeavesTheScreens() {
        QFETCH(QString, json);
        Form f;
        TKLngDefi lng;
        lng.SetJsonText(json);
        lng.Translate(&f.form);
        QCOMPARE(f.button->text(), QStringLiteral("Aceptar"));
        QCOMPARE(f.fieldLabel("COD_EMPR"), QStringLiteral("COD_EMPR"));
        // A refused definition leaves the dictionaries unbuilt, unlike a good one after Translate.
        QVERIFY(!lng.DiccionariosCreados());
    }

    void entriesWithoutTextsAreSkipped() {
        Form f;
        TKLngDefi lng;
        // Written by hand because definition() can only produce pairs of strings. In turn: an
        // entry without a translation, a number in place of an entry, an empty original, and a
        // translation that is a number. Each is dropped on its own, and the good entry "Sí" after
        // them still applies.
        lng.SetJsonText(QStringLiteral(
            "{\"texto\":{\"traducciones\":[{\"original\":\"Aceptar\"},5,"
            "{\"original\":\"\",\"traducido\":\"X\"},{\"original\":\"No\",\"traducido\":7},"
            "{\"original\":\"Sí\",\"traducido\":\"Yes\"}]}}"));
        lng.Translate(&f.form);
        QCOMPARE(f.button->text(), QStringLiteral("Aceptar"));
        QCOMPARE(f.combo->itemText(0), QStringLiteral("Yes"));
        QCOMPARE(f.combo->itemText(1), QStringLiteral("No"));
        QCOMPARE(f.fieldLabel("NMB_GRUP"), QStringLiteral("Nombre"));
    }

    void menusArePartOfTheFormButNotADialogOfItsOwn() {
        Form f;
        // A child of the form, but a window of its own through Qt::Dialog. Translating the form
        // must stop here, so the button inside keeps "Aceptar".
        QWidget dialog(&f.form, Qt::Dialog);
        QPushButton inDialog(QStringLiteral("Aceptar"), &dialog);
        inDialog.setObjectName(QStringLiteral("BtnDialogo"));
        // A QMenu is a window too and also has the form as its parent, yet its title and actions
        // must be translated. Being a window is therefore not enough to leave a child out.
        QMenu menu(QStringLiteral("Ay&uda"), &f.form);
        menu.setObjectName(QStringLiteral("Ayuda1"));
        QAction *item = menu.addAction(QStringLiteral("Aceptar"));
        item->setObjectName(QStringLiteral("MnuAceptar"));
        TKLngDefi lng;
        lng.SetJsonText(definition({{QStringLiteral("Aceptar"), QStringLiteral("OK")},
                                    {QStringLiteral("Ay&uda"), QStringLiteral("&Help")}}));
        lng.Translate(&f.form);
        QCOMPARE(f.button->text(), QStringLiteral("OK"));
        QCOMPARE(menu.title(), QStringLiteral("&Help"));
        QCOMPARE(item->text(), QStringLiteral("OK"));
        QCOMPARE(inDialog.text(), QStringLiteral("Aceptar"));
    }

    void languageValueToJson() {
        // The value is wrapped in an object with the single key TRA_DUCC. Inner quotes get a
        // backslash, and "í" is written as it is, not as an escape.
        QCOMPARE(framework::TKLanguage{QStringLiteral("OK \"sí\"")}.ToJson(),
                 QStringLiteral("{\"TRA_DUCC\":\"OK \\\"sí\\\"\"}"));
    }
};

QTEST_MAIN(TstKLngDefi)
#include "tst_klngdefi.moc"
