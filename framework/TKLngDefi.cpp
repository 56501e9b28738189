#include "framework/TKLngDefi.h"

#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "platform/ui/PropertyByName.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QWidget>

#include <optional>

namespace framework {

namespace {

QString keyOf(const QString &text) {
    return text.trimmed().toUpper();
}

const TKLanguage *find(const TKLngDefi::Dictionary &X, const QString &text) {
    const auto it = X.constFind(keyOf(text));
    return it == X.constEnd() ? nullptr : &it.value();
}

void collectOwned(const QObject *parent, QList<QObject *> &out) {
    for (QObject *c : parent->children()) {
        if (const auto *w = qobject_cast<const QWidget *>(c); w && w->isWindow())
            continue;
        const QString name = c->objectName();
        if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_")))
            out.append(c);
        collectOwned(c, out);
    }
}

/// The item list a component publishes as a text list: `Items`, else `Titulos`.
std::optional<QString> textListProperty(const QObject *k) {
    for (const QString &name : {QStringLiteral("Items"), QStringLiteral("Titulos")})
        if (platform::hasPropertyByName(k, name) &&
            platform::propertyByName(k, name).typeId() == QMetaType::QStringList)
            return name;
    return std::nullopt;
}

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

bool TKLngDefi::buildDictionaries() {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(m_jsonText.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject root = doc.object();
    Dictionary texto, etiquetas, campos;
    if (!fillDictionary(root, "texto", texto) || !fillDictionary(root, "etiqueta", etiquetas) ||
        !fillDictionary(root, "campo", campos))
        return false;
    m_textoPlano = std::move(texto);
    m_etiquetas = std::move(etiquetas);
    m_campos = std::move(campos);
    m_diccionarios = true;
    return true;
}

void TKLngDefi::translateContainer(QObject *container) {
    if (!container || m_jsonText.trimmed().isEmpty())
        return;
    if (!m_diccionarios && !buildDictionaries())
        return;
    if (!m_textoPlano.isEmpty())
        apply(container, m_textoPlano, Pass::Texto);
    if (!m_campos.isEmpty())
        apply(container, m_campos, Pass::Campo);
    if (!m_etiquetas.isEmpty())
        apply(container, m_etiquetas, Pass::Etiqueta);
}

void TKLngDefi::apply(QObject *container, const Dictionary &X, Pass P) {
    const QList<QObject *> components = OwnedComponents(container);
    // The labels bound to a field through their focus control, for the field pass.
    QList<std::pair<QLabel *, QString>> boundLabels;
    if (P == Pass::Campo) {
        for (QObject *c : std::as_const(components))
            if (auto *label = qobject_cast<QLabel *>(c);
                label && label->buddy() &&
                platform::hasPropertyByName(label->buddy(), u"DataField"))
                boundLabels.append(
                    {label,
                     keyOf(platform::propertyByName(label->buddy(), u"DataField").toString())});
    }
    for (QObject *K : std::as_const(components)) {
        QString key;
        std::optional<QStringList> source;
        if (P != Pass::Campo) {
            if (P == Pass::Etiqueta) {
                for (int i = 0; i < m_controles.Count(); ++i) {
                    const TKLngGdControlItem *item = m_controles.Items(i);
                    if (!item->Activo() || item->Control() != K)
                        continue;
                    key = item->Etiqueta().trimmed();
                    if (!item->Strings().join(QString()).trimmed().isEmpty())
                        source = item->Strings();
                }
            }
            for (const QString &name : {QStringLiteral("Caption"), QStringLiteral("Hint")}) {
                if (!platform::hasPropertyByName(K, name))
                    continue;
                if (P == Pass::Texto)
                    key = platform::propertyByName(K, name).toString().trimmed();
                if (key.trimmed().isEmpty())
                    continue;
                if (const TKLanguage *t = find(X, key)) {
                    platform::setPropertyByName(K, name, t->TRA_DUCC);
                    if (P == Pass::Etiqueta)
                        key.clear();
                }
            }
            if (const std::optional<QString> listName = textListProperty(K)) {
                QStringList items = platform::propertyByName(K, *listName).toStringList();
                if (P == Pass::Texto)
                    source = items;
                if (source) {
                    const bool hasIndex = platform::hasPropertyByName(K, u"ItemIndex");
                    const QVariant index =
                        hasIndex ? platform::propertyByName(K, u"ItemIndex") : QVariant();
                    bool changed = false;
                    const qsizetype n = std::min(items.size(), source->size());
                    for (qsizetype i = 0; i < n; ++i)
                        if (const TKLanguage *t = find(X, source->at(i));
                            t && items.at(i) != t->TRA_DUCC) {
                            items[i] = t->TRA_DUCC;
                            changed = true;
                        }
                    if (changed) {
                        platform::setPropertyByName(K, *listName, items);
                        if (hasIndex && platform::propertyByName(K, u"ItemIndex") != index)
                            platform::setPropertyByName(K, u"ItemIndex", index);
                    }
                }
            }
        }
        platform::DataSet *D = boundDataSet(K);
        if (!D)
            continue;
        for (platform::Field *F : D->Fields()) {
            if (P == Pass::Texto)
                key = F->DisplayLabel();
            else if (P == Pass::Campo)
                key = keyOf(F->FieldName());
            const TKLanguage *t = find(X, key);
            if (!t)
                continue;
            F->SetDisplayLabel(t->TRA_DUCC);
            if (P == Pass::Campo)
                for (const auto &[label, dataField] : std::as_const(boundLabels))
                    if (dataField == keyOf(key))
                        label->setText(t->TRA_DUCC);
        }
    }
}

} // namespace framework
