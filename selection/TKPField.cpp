/*
 * Validates typed field values against a server query built from a lookup button's own SQL.
 * Conectar_Eventos numbers the lookups marked for validation, stores each in a process-wide table,
 * writes the number into the Tag of its first destination field and replaces that field's handlers
 * with a ValidationHook. When the field is validated, the hook calls ValidarValor, which uses the
 * Tag to find the table entry, runs the query on one shared dataset and throws Abort when no row
 * comes back. The field's former handlers run last, and a Tag of 1000 or more skips the query.
 */
#include "TKPField.h"

#include "remote/SClientDataSet.h"
#include "resources/Bitmaps.h"

#include "platform/core/Exception.h"
#include "platform/core/TextUtils.h"
#include "platform/db/Field.h"
#include "platform/ui/Application.h"
#include "platform/ui/ModalDriver.h"

#include <QCoreApplication>
#include <QWidget>

#include <array>

namespace selection {

using platform::Field;
using platform::FieldType;

namespace {

constexpr auto kParamName = "P_VALOR_LUPA";

struct Registry {
    // The table holds weak pointers, so a destroyed lookup reads as null. Slot 0 stays unused
    // because numbering starts at 1, which is why the array has MaxLookups + 1 places.
    int count = 0;
    std::array<QPointer<TKPField>, TKPField::MaxLookups + 1> table;
};

Registry &registry() {
    static Registry r;
    return r;
}

void showError(const QString &text) {
    platform::MessageBoxSpec box;
    box.text = text;
    box.icon = platform::MessageIcon::Error;
    box.buttons = {platform::MessageButton::Ok};
    platform::showMessageBox(box);
}

void requestTerminate() {
    // Without an application object the quit is queued, so the current call, such as a
    // registration loop, finishes before the event loop ends.
    if (platform::Application *app = platform::Application::instance())
        app->terminate();
    else if (QCoreApplication *qapp = QCoreApplication::instance())
        QMetaObject::invokeMethod(qapp, &QCoreApplication::quit, Qt::QueuedConnection);
}

// The one dataset every validated lookup runs its check on; it lives with the application object.
remote::SClientDataSet &validationDataSet() {
    static QPointer<remote::SClientDataSet> ds;
    // The owner deletes the dataset with itself; the QPointer then turns null and a later call
    // creates a fresh one.
    if (!ds) {
        QObject *owner = platform::Application::instance();
        if (!owner)
            owner = QCoreApplication::instance();
        ds = new remote::SClientDataSet(QStringLiteral("SClntValidarLupa"), owner);
        ds->SetProviderName(QStringLiteral("DtsPTemporal"));
        ds->SetSAuditFields(false);
    }
    return *ds;
}

} // namespace

// The check a registration installs as the destination field's OnValidate. It keeps the field's
// own handlers, which run alone once the lookup is gone with its form.
struct TKPField::ValidationHook {
    QPointer<TKPField> lookup;
    std::function<void(Field &)> ownValidate;
    std::function<void(Field &)> ownChange;

    void operator()(Field &field) const {
        if (lookup) {
            lookup->ValidarValor(field);
            return;
        }
        // Reached after the lookup is destroyed: no query runs, and the change handler is called
        // here because registration emptied the field's OnChange.
        if (ownValidate)
            ownValidate(field);
        if (ownChange)
            ownChange(field);
    }
};

namespace {

FieldType paramTypeFor(FieldType fieldType) {
    switch (fieldType) {
    case FieldType::String:
    case FieldType::FixedChar:
    case FieldType::Memo:
        return FieldType::String;
    case FieldType::DateTime:
        return FieldType::DateTime;
    case FieldType::Int16:
    case FieldType::Int32:
    case FieldType::Int64:
        return FieldType::Int64;
    default:
        // Whatever is not text, date-time or integer goes to the server as Float.
        return FieldType::Float;
    }
}

} // namespace

TKPField::TKPField(QWidget *owner)
    : QToolButton(owner), FTitulo(QStringLiteral(" Lista de Valores ")) {
    setObjectName(QStringLiteral("KPField"));
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setIcon(resources::Bitmaps::icon(QStringLiteral("KPFIELD")));
    setIconSize(QSize(16, 16));
    setFixedSize(24, 21);
}

TKPField::~TKPField() = default;

void TKPField::Inicializar() {
    FSQL.clear();
    Fvalores.clear();
    Fvariables.clear();
    FDestino.clear();
    FTitulos.clear();
}

TKPField *TKPField::RegisteredLookup(int index) {
    if (index < 1 || index > MaxLookups)
        return nullptr;
    return registry().table[static_cast<std::size_t>(index)].data();
}

int TKPField::RegisteredCount() {
    return registry().count;
}

bool TKPField::VerificarParametros() {
    const QString name = objectName();
    const auto fail = [](const QString &text) {
        showError(text);
        return false;
    };
    if (platform::trim(FDataBase).isEmpty())
        return fail(QStringLiteral(" Error pendiente definir nombre de base de datos en [") + name +
                    QLatin1Char(']'));
    // Null is ruled out before the destination loop below calls FindField on the dataset.
    if (!FDataSet)
        return fail(QStringLiteral(" Error pendiente definir query destino en [") + name +
                    QLatin1Char(']'));
    if (Fvariables.size() != FDestino.size())
        return fail(QStringLiteral(" Error en parametrización de componente [") + name +
                    QStringLiteral("] número de campos en variables y destino deben ser iguales "));
    // With the sizes already equal, one test covers both lists, and Conectar_Eventos can then take
    // element 0 of FDestino.
    if (Fvariables.isEmpty())
        return fail(QStringLiteral(" Error en parametrización de componente [") + name +
                    QStringLiteral("] campos en variables y destino no definidos "));
    for (const QString &line : std::as_const(FDestino)) {
        const QString field = platform::trim(line);
        if (!FDataSet->FindField(field))
            return fail(QStringLiteral(" Error en parametrización de componente [") + name +
                        QStringLiteral("] \r el campo [") + field +
                        QStringLiteral("] no fue encontrado en query [") + FDataSet->Name() +
                        QLatin1Char(']'));
    }
    // ValidarValor puts the dot between alias and column itself, so alias E and column COD give
    // E.COD; a dot in the alias would break that name.
    if (platform::trim(FAliasField).contains(QLatin1Char('.')))
        return fail(QStringLiteral(" Error en parametrización de componente [") + name +
                    QStringLiteral("] \r caracter [.] no valido en propiedad [AliasName] "));
    return true;
}

void TKPField::Conectar_Eventos() {
    Registry &reg = registry();
    // Registration starts from zero each time, so the numbers depend on the order in which forms
    // and their children are visited.
    reg.count = 0;
    for (auto &entry : reg.table)
        entry.clear();
    platform::Application *app = platform::Application::instance();
    if (!app)
        return;
    for (QObject *component : app->components()) {
        auto *form = qobject_cast<QWidget *>(component);
        if (!form)
            continue;
        const QList<TKPField *> lookups = form->findChildren<TKPField *>();
        for (TKPField *lookup : lookups) {
            if (!lookup->FValidate)
                continue;
            if (!lookup->VerificarParametros()) {
                // The loop goes on after the quit request, so further faulty lookups are reported
                // too.
                requestTerminate();
                continue;
            }
            ++reg.count;
            // The count is raised before the test, so it may end above 30 while the table is never
            // indexed beyond 30.
            if (reg.count > MaxLookups) {
                showError(QStringLiteral(" Error se ha superado el máximo número \r de "
                                         "componentes lupa por aplicación [") +
                          QString::number(MaxLookups) + QLatin1Char(']'));
                requestTerminate();
                continue;
            }
            Field &field = lookup->FDataSet->FieldByName(platform::trim(lookup->FDestino.at(0)));
            // Registered before (an earlier call): the field's own handlers are the ones saved
            // then, not the check itself, which would call itself without end.
            ValidationHook hook{lookup, field.OnValidate, field.OnChange};
            if (const auto *earlier = field.OnValidate.target<ValidationHook>()) {
                hook.ownValidate = earlier->ownValidate;
                hook.ownChange = earlier->ownChange;
            }
            lookup->FOnValidate = hook.ownValidate;
            lookup->FOnChange = hook.ownChange;
            field.SetTag(reg.count);
            // The saved change handler now runs from callSavedHandlers once the value has passed;
            // left on the field as well, it would run a second time.
            field.OnChange = nullptr;
            field.OnValidate = std::move(hook);
            reg.table[static_cast<std::size_t>(reg.count)] = lookup;
        }
    }
}

void TKPField::callSavedHandlers(Field &field) {
    if (FOnValidate)
        FOnValidate(field);
    if (FOnChange)
        FOnChange(field);
}

void TKPField::ValidarValor(Field &field) {
    const int n = field.Tag();
    // Tag 1003 means registration 3 with the value coming from the capture dialog: only the saved
    // handlers run.
    if (n >= 1000) {
        if (TKPField *entry = RegisteredLookup(n - 1000))
            entry->callSavedHandlers(field);
        return;
    }
    TKPField *entry = RegisteredLookup(n);
    if (!entry)
        entry = this;
    // An empty field needs no matching row; the remembered lookup value is dropped with it.
    if (field.IsNull()) {
        entry->FLookupValue.clear();
        entry->callSavedHandlers(field);
        return;
    }
    if (entry->AssignSQL)
        entry->AssignSQL(*entry);

    QString column = platform::trim(entry->Fvariables.value(0));
    const QString alias = platform::trim(entry->FAliasField);
    if (!alias.isEmpty())
        column = alias + QLatin1Char('.') + column;
    const QString condition = column + QStringLiteral(" = :") + QLatin1String(kParamName);
    QStringList lines = entry->FSQL;
    bool placed = false;
    for (QString &line : lines) {
        // The condition goes right behind the first WHERE found, in any letter case: where A = 1
        // becomes where COD = :P_VALOR_LUPA and A = 1. The value travels as a parameter, not as
        // SQL text.
        const qsizetype at = line.toUpper().indexOf(QLatin1String("WHERE"));
        if (at < 0)
            continue;
        line.insert(at + 5, QLatin1Char(' ') + condition + QStringLiteral(" and "));
        placed = true;
        break;
    }
    if (!placed)
        lines.append(QStringLiteral("WHERE ") + condition);

    remote::SClientDataSet &check = validationDataSet();
    // Closes the shared dataset on each way out from here on, including the Abort thrown below.
    struct CloseAtEnd {
        remote::SClientDataSet &ds;
        ~CloseAtEnd() { ds.Close(); }
    } closeAtEnd{check};
    check.Close();
    check.SetRemoteServer(entry->FSERVIDOR);
    check.SetCommandText(lines.join(QLatin1Char('\n')));
    check.Params().Clear();
    check.Params()
        .CreateParam(paramTypeFor(field.DataType()), QLatin1String(kParamName))
        .SetValue(field.Value());
    check.Open();
    check.First();
    if (check.IsEmpty()) {
        showError(QStringLiteral(" Valor para campo [") + field.DisplayLabel() +
                  QStringLiteral("] no valido "));
        // Without AbortOnError the rejected value is also cleared from the field; the Abort is
        // thrown in both cases, so the saved handlers do not run.
        if (!entry->FAbort)
            field.OwnerDataSet().ClearRejectedValue(field);
        throw platform::Abort();
    }
    const QString lookUpField = platform::trim(entry->FLookupField);
    if (!lookUpField.isEmpty()) {
        if (Field *found = check.FindField(lookUpField))
            entry->FLookupValue = found->AsString();
        else
            showError(QStringLiteral(" Error de parametrización de componente [") +
                      entry->objectName() + QStringLiteral("] campo LookUpField [") +
                      entry->FLookupField +
                      QStringLiteral("] no encontrado en query de consulta "));
    } else {
        // No LookUpField is configured, so a value from an earlier check must not linger.
        entry->FLookupValue.clear();
    }
    entry->callSavedHandlers(field);
}

} // namespace selection
