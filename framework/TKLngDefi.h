#pragma once

#include "framework/TKLngGdControlList.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QWidget;

namespace platform {
class DataSet;
}

namespace framework {

/// A dictionary value: the translated text.
struct TKLanguage {
    QString TRA_DUCC;
    /// {"TRA_DUCC": text}
    QString ToJson() const;
};

/// The language-definition component: a translation definition (JSON with the sections "texto",
/// "etiqueta" and "campo", each {"traducciones": [{"original", "traducido"}...]}) applied to the
/// components a form or data module owns: captions, hints, item lists, field display labels and
/// the captions of labels bound to fields. Matching is on the whole text, trimmed and
/// upper-cased; a later entry of a section replaces an earlier one. The dictionaries are built
/// by the first translation with a definition and kept: setting `JsonText` again changes nothing.
/// Anything that is not such a JSON object leaves the screens as they are.
class TKLngDefi : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString JsonText READ JsonText WRITE SetJsonText)

public:
    explicit TKLngDefi(QObject *owner = nullptr);
    ~TKLngDefi() override;

    const QString &JsonText() const noexcept { return m_jsonText; }
    void SetJsonText(const QString &text) { m_jsonText = text; }
    TKLngGdControlList &Controles() noexcept { return m_controles; }

    void Translate(QWidget *aForm);
    void Translate(QObject *aDataModule);

    /// The components `container` owns, in creation order: its named descendants that are not
    /// Qt's internal children ("qt_...") nor inside a window of their own (pop-up menus are
    /// components, not windows).
    static QList<QObject *> OwnedComponents(const QObject *container);

    /// Whether the dictionaries have been built.
    bool DiccionariosCreados() const noexcept { return m_diccionarios; }

    using Dictionary = QHash<QString, TKLanguage>;

private:
    enum class Pass { Texto, Campo, Etiqueta };
    /// A component and what it publishes.
    struct Component {
        QObject *object;
        bool caption;
        bool hint;
        std::optional<QString> list; ///< "Items" or "Titulos"
        bool hasItemIndex;
        QPointer<platform::DataSet> dataSet;
    };
    void translateContainer(QObject *container);
    bool buildDictionaries();
    void apply(const QList<Component> &components, const Dictionary &X, Pass P);

    TKLngGdControlList m_controles;
    QString m_jsonText;
    Dictionary m_textoPlano;
    Dictionary m_etiquetas;
    Dictionary m_campos;
    bool m_diccionarios = false;
};

} // namespace framework
