/*
 * Translates the components of a form or data module from three dictionaries parsed out of one
 * JSON text. The first translation builds the dictionaries; each translation then lists the
 * container's components, notes which properties they publish and runs up to three passes over
 * that list. The text pass matches what is on screen, the field pass matches field names, and the
 * label pass matches keys registered in the control list. Later passes overwrite earlier ones, so
 * a registered label key has the last word on a caption.
 */
#include "framework/TKLngDefi.h"

#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "platform/ui/PropertyByName.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QWidget>

#include <optional>

namespace framework {

namespace {

// Dictionary keys and looked-up texts must be normalised alike, or matches are lost. Callers may
// therefore pass raw text to find, and normalising twice is harmless.
QString keyOf(const QString &text) {
    return text.trimmed().toUpper();
}

const TKLanguage *find(const TKLngDefi::Dictionary &X, const QString &text) {
    const auto it = X.constFind(keyOf(text));
    return it == X.constEnd() ? nullptr : &it.value();
}

void collectOwned(const QObject *parent, QList<QObject *> &out) {
    for (QObject *c : parent->children()) {
        // A pop-up menu is a window in Qt but one of the form's components.
        if (const auto *w = qobject_cast<const QWidget *>(c);
            w && w->isWindow() && !qobject_cast<const QMenu *>(w))
            continue;
        const QString name = c->objectName();
        if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_")))
            out.append(c);
        // The descent also goes through unnamed objects, so a named label inside an unnamed panel
        // is still listed. A skipped window is left before this point, which leaves out its whole
        // subtree.
        collectOwned(c, out);
    }
}

/// The item list a component publishes as a text list: `Items`, else `Titulos`.
std::optional<QString> textListProperty(const QObject *k) {
    // The type is checked as well as the name: an Items property that is not a string list is
    // passed over and Titulos is tried next.
    for (const QString &name : {QStringLiteral("Items"), QStringLiteral("Titulos")})
        if (platform::hasPropertyByName(k, name) &&
            platform::propertyByName(k, name).typeId() == QMetaType::QStringList)
            return name;
    return std::nullopt;
}

// A direct DataSet property wins over the one reached through DataSource. A property that is
// missing, null or of another class counts as no dataset.
platform::DataSet *boundDataSet(const QObject *k) {
    const auto asObject = [k](const QString &name) -> QObject * {
        if (!platform::hasPropertyByName(k, name))
            return nullptr;
        const QVariant v = platform::propertyByName(k, name);
        return v.value<QObject *>();
    };
    if (auto *ds = qobject_cast<platform::DataSet *>(asObject(QStringLiteral("DataSet"))))
        return ds;
    if (auto *src = qobject_cast<platform::DataSource *>(asObject(QStringLiteral("DataSource"))))
        return src->DataSet();
    return nullptr;
}

bool fillDictionary(const QJsonObject &root, const char *section, TKLngDefi::Dictionary &into) {
    const QJsonValue s = root.value(QLatin1String(section));
    // An absent section is valid and leaves its dictionary empty, whereas a section of the wrong
    // shape makes the whole definition fail.
    if (s.isUndefined())
        return true;
    const QJsonValue list = s.toObject().value(QLatin1String("traducciones"));
    if (!s.isObject() || !list.isArray())
        return false;
    for (const QJsonValue entry : list.toArray()) {
        const QJsonObject e = entry.toObject();
        const QJsonValue original = e.value(QLatin1String("original"));
        const QJsonValue traducido = e.value(QLatin1String("traducido"));
        // An entry without both texts says nothing to translate.
        if (!original.isString() || !traducido.isString() ||
            original.toString().trimmed().isEmpty())
            continue;
        // For example, original " Salir " with traducido "Exit " is stored as "SALIR" giving
        // "Exit". Inserting replaces an equal key, so the last entry wins. Blank originals were
        // skipped above, so an empty key never finds a translation.
        into.insert(keyOf(original.toString()), TKLanguage{traducido.toString().trimmed()});
    }
    return true;
}

} // namespace

QString TKLanguage::ToJson() const {
    return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("TRA_DUCC"), TRA_DUCC}})
                                 .toJson(QJsonDocument::Compact));
}

QList<QObject *> TKLngDefi::OwnedComponents(const QObject *container) {
    QList<QObject *> list;
    if (container)
        collectOwned(container, list);
    return list;
}

TKLngDefi::TKLngDefi(QObject *owner) : QObject(owner), m_controles(this) {}

TKLngDefi::~TKLngDefi() = default;

void TKLngDefi::Translate(QWidget *aForm) {
    translateContainer(aForm);
}

void TKLngDefi::Translate(QObject *aDataModule) {
    translateContainer(aDataModule);
}

// Returns false without touching the members when the text does not parse or a section is
// malformed.
bool TKLngDefi::buildDictionaries() {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(m_jsonText.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject root = doc.object();
    // The sections are read into locals and moved to the members only when all three succeed, so a
    // bad third section cannot leave the first two half installed.
    Dictionary texto, etiquetas, campos;
    if (!fillDictionary(root, "texto", texto) || !fillDictionary(root, "etiqueta", etiquetas) ||
        !fillDictionary(root, "campo", campos))
        return false;
    m_textoPlano = std::move(texto);
    m_etiquetas = std::move(etiquetas);
    m_campos = std::move(campos);
    // Set on success only: after a failure the next translation parses again, with whatever
    // JsonText then holds.
    m_diccionarios = true;
    return true;
}

void TKLngDefi::translateContainer(QObject *container) {
    if (!container || m_jsonText.trimmed().isEmpty())
        return;
    if (!m_diccionarios && !buildDictionaries())
        return;
    // What each component publishes is looked up once for the three passes.
    QList<Component> components;
    // The list holds bare object pointers, so the components must stay alive until the last pass
    // ends; the dataset is held through a guarded pointer instead.
    for (QObject *k : OwnedComponents(container)) {
        Component c{k,
                    platform::hasPropertyByName(k, u"Caption"),
                    platform::hasPropertyByName(k, u"Hint"),
                    textListProperty(k),
                    false,
                    boundDataSet(k)};
        // Filled in afterwards because it depends on the list found above; ItemIndex matters only
        // for components with a text list.
        c.hasItemIndex = c.list && platform::hasPropertyByName(k, u"ItemIndex");
        components.append(std::move(c));
    }
    // The text pass has to run first because it looks up the current captions and labels, which
    // the other passes may replace. Those two use field names and registered keys, so the texts
    // changed here do not affect their matching.
    if (!m_textoPlano.isEmpty())
        apply(components, m_textoPlano, Pass::Texto);
    if (!m_campos.isEmpty())
        apply(components, m_campos, Pass::Campo);
    if (!m_etiquetas.isEmpty())
        apply(components, m_etiquetas, Pass::Etiqueta);
}

void TKLngDefi::apply(const QList<Component> &components, const Dictionary &X, Pass P) {
    // The labels bound to a field through their focus control, by field, for the field pass.
    QHash<QString, QList<QLabel *>> boundLabels;
    // Labels are grouped by the normalised DataField of their focus control, so the field loop
    // below finds them by field name. Several labels may share one field.
    if (P == Pass::Campo) {
        for (const Component &c : components)
            if (auto *label = qobject_cast<QLabel *>(c.object);
                label && label->buddy() &&
                platform::hasPropertyByName(label->buddy(), u"DataField"))
                boundLabels[keyOf(
                                platform::propertyByName(label->buddy(), u"DataField").toString())]
                    .append(label);
    }
    for (const Component &c : components) {
        QObject *K = c.object;
        QString key;
        std::optional<QStringList> source;
        if (P != Pass::Campo) {
            if (P == Pass::Etiqueta) {
                // There is no early exit, so among several active registrations of one control the
                // last gives the key. Its texts replace earlier ones only if they are not all
                // blank.
                for (int i = 0; i < m_controles.Count(); ++i) {
                    const TKLngGdControlItem *item = m_controles.Items(i);
                    if (!item->Activo() || item->Control() != K)
                        continue;
                    key = item->Etiqueta().trimmed();
                    if (!item->Strings().join(QString()).trimmed().isEmpty())
                        source = item->Strings();
                }
            }
            for (const auto &[published, name] :
                 {std::pair{c.caption, u"Caption"}, std::pair{c.hint, u"Hint"}}) {
                if (!published)
                    continue;
                const QString text = platform::propertyByName(K, name).toString();
                // In the text pass each property is its own key; in the label pass the registered
                // key is kept for both properties.
                if (P == Pass::Texto)
                    key = text.trimmed();
                if (key.trimmed().isEmpty())
                    continue;
                if (const TKLanguage *t = find(X, key)) {
                    if (text != t->TRA_DUCC)
                        platform::setPropertyByName(K, name, t->TRA_DUCC);
                    // One label key translates one property: once the caption has matched, the
                    // emptied key keeps the hint from receiving the same text. If the caption is
                    // not published or finds no match, the hint is tried with the key.
                    if (P == Pass::Etiqueta)
                        key.clear();
                }
            }
            if (c.list) {
                QStringList items = platform::propertyByName(K, *c.list).toStringList();
                // The text pass looks up the items themselves. The label pass uses the registered
                // source texts, and leaves the list alone when there are none.
                if (P == Pass::Texto)
                    source = items;
                if (source) {
                    // The selection is read before the list is replaced, since assigning a new
                    // list may move it; it is written back below only if it differs.
                    const QVariant index =
                        c.hasItemIndex ? platform::propertyByName(K, u"ItemIndex") : QVariant();
                    bool changed = false;
                    // Source texts pair with items by position, and the two lists may differ in
                    // length: two source texts for three items translate at most the first two.
                    const qsizetype n = std::min(items.size(), source->size());
                    for (qsizetype i = 0; i < n; ++i)
                        if (const TKLanguage *t = find(X, source->at(i));
                            t && items.at(i) != t->TRA_DUCC) {
                            items[i] = t->TRA_DUCC;
                            changed = true;
                        }
                    if (changed) {
                        platform::setPropertyByName(K, *c.list, items);
                        if (c.hasItemIndex && platform::propertyByName(K, u"ItemIndex") != index)
                            platform::setPropertyByName(K, u"ItemIndex", index);
                    }
                }
            }
        }
        // Checked anew in each pass, because the guarded pointer turns null if the dataset is
        // freed in between.
        if (!c.dataSet)
            continue;
        for (platform::Field *F : c.dataSet->Fields()) {
            // The text pass matches the field's display label and the field pass its name: a field
            // "NOMBRE" is found by that key whatever label it shows.
            if (P == Pass::Texto)
                key = F->DisplayLabel();
            else if (P == Pass::Campo)
                key = keyOf(F->FieldName());
            const TKLanguage *t = find(X, key);
            if (!t)
                continue;
            F->SetDisplayLabel(t->TRA_DUCC);
            // Labels bound to the field take the same translation as its display label. The lookup
            // is by field name alone, and a field with no bound label yields an empty list.
            if (P == Pass::Campo)
                for (QLabel *label : boundLabels.value(keyOf(key)))
                    if (label->text() != t->TRA_DUCC)
                        label->setText(t->TRA_DUCC);
        }
    }
}

} // namespace framework
