#pragma once

#include "platform/db/DataSet.h"

#include <QPointer>
#include <QToolButton>

#include <functional>

namespace platform {
class Field;
}
namespace remote {
class DCOMConnection;
}

namespace notes {

/// The notes button of a process form: opens the notes of the current record of `DataSet`
/// (its field `Campo`) or, without `Campo`, of the whole form, and shows whether notes exist
/// ("NOTASB") or not ("NOTAS"), refreshed after the dataset scrolls or posts. The dataset's own
/// after-scroll and after-post handlers keep running, before the refresh.
class TKNotas : public QToolButton {
    Q_OBJECT
    Q_PROPERTY(QString TituloForma READ TituloForma WRITE SetTituloForma)
    Q_PROPERTY(QString Forma READ Forma WRITE SetForma)
    Q_PROPERTY(QString Campo READ Campo WRITE SetCampo)
    Q_PROPERTY(QString Usuario READ Usuario WRITE SetUsuario)

public:
    explicit TKNotas(QWidget *parent = nullptr);
    ~TKNotas() override;

    platform::DataSet *DataSet() const { return FDataSet; }
    void SetDataSet(platform::DataSet *dataSet);
    remote::DCOMConnection *Servidor() const { return FServidor; }
    void SetServidor(remote::DCOMConnection *connection) { FServidor = connection; }
    QString TituloForma() const { return FTituloForma; }
    void SetTituloForma(const QString &v) { FTituloForma = v; }
    QString Forma() const { return FForma; }
    void SetForma(const QString &v) { FForma = v; }
    QString Campo() const { return FCampo; }
    void SetCampo(const QString &v) { FCampo = v; }
    QString Usuario() const { return FUsuario; }
    void SetUsuario(const QString &v) { FUsuario = v; }

    /// The form's own click handler; it runs first on every click (the host's refresh).
    std::function<void()> OnClick;

    /// Whether the whole form has notes visible to the user (whatever `Campo` says).
    bool ExistenNotas();
    /// The click: the form's handler, then the notes of the context, then the picture.
    void Click();
    /// Shows "NOTASB" when `exist`, else "NOTAS".
    void SetPicture(bool exist);
    /// Whether the picture in force is "NOTASB".
    bool ShowsNotes() const { return m_showsNotes; }

    /// A key value as the notes keep it: integers in digits, floats in general format with the
    /// locale's decimal separator, date-times as short date and long time (no time at
    /// midnight), strings as they are; any other type as empty text.
    static QString KeyValueText(const platform::Field &field);

private:
    void refresh(platform::DataSet &ds);
    QWidget *ownerWidget() const;

    QPointer<platform::DataSet> FDataSet;
    remote::DCOMConnection *FServidor = nullptr;
    QString FTituloForma;
    QString FForma;
    QString FCampo;
    QString FUsuario;
    platform::DataSet::Event FDataSetAfterScroll;
    platform::DataSet::Event FDataSetAfterPost;
    bool m_showsNotes = false;
};

} // namespace notes
