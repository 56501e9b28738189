/*
 * A tool button that opens the notes window for a form, or for one record of it, and shows by its
 * icon whether notes exist. With a key field set in FCampo, the field's value is turned into text
 * and passed to TFrmNotas as the key; without one, the notes belong to the form as a whole. The
 * attached dataset drives the icon, since its scroll and post events lead to refresh, which asks
 * TFrmNotas again. A click opens the window and repeats the same question once it closes.
 */
#include "TKNotas.h"

#include "TFrmNotas.h"

#include "remote/DCOMConnection.h"
#include "resources/Bitmaps.h"

#include "platform/core/Exception.h"
#include "platform/core/FormatSettings.h"
#include "platform/db/Field.h"
#include "platform/ui/DataControlGuard.h"

#include <memory>

namespace notes {

using platform::FieldType;

TKNotas::TKNotas(QWidget *parent) : QToolButton(parent) {
    setObjectName(QStringLiteral("KNotas"));
    setAutoRaise(true);
    setFixedSize(28, 28);
    setIconSize(QSize(25, 25));
    // Starts on the "no notes" icon without querying; the icon changes only when a refresh or a
    // click has asked the server.
    SetPicture(false);
    connect(this, &QToolButton::clicked, this,
            [this] { platform::guardControlStep([this] { Click(); }); });
}

TKNotas::~TKNotas() = default;

void TKNotas::SetPicture(bool exist) {
    m_showsNotes = exist;
    setIcon(QIcon(
        resources::Bitmaps::glyph(exist ? QStringLiteral("NOTASB") : QStringLiteral("NOTAS"), 25)));
}

QWidget *TKNotas::ownerWidget() const {
    return parentWidget() ? parentWidget()->window() : nullptr;
}

void TKNotas::SetDataSet(platform::DataSet *dataSet) {
    // Setting the same dataset twice must not wrap the handlers again, or each scroll would run
    // the existence check twice.
    if (dataSet == FDataSet)
        return;
    FDataSet = dataSet;
    if (!dataSet)
        return;
    // The dataset's own handlers run first; once the button is gone only they run.
    QPointer<TKNotas> self(this);
    FDataSetAfterScroll = dataSet->AfterScroll;
    // The earlier handler is captured by value, so the chain never reads a member of the button,
    // which may be destroyed before the dataset.
    dataSet->AfterScroll = [self, previous = FDataSetAfterScroll](platform::DataSet &ds) {
        if (previous)
            previous(ds);
        if (self)
            self->refresh(ds);
    };
    FDataSetAfterPost = dataSet->AfterPost;
    dataSet->AfterPost = [self, previous = FDataSetAfterPost](platform::DataSet &ds) {
        if (previous)
            previous(ds);
        if (self)
            self->refresh(ds);
    };
}

// Builds the text that identifies the record's notes, so changing a format here would stop
// existing notes from being matched. Null and any type not listed give an empty string.
QString TKNotas::KeyValueText(const platform::Field &field) {
    if (field.IsNull())
        return QString();
    switch (field.DataType()) {
    case FieldType::Int16:
    case FieldType::Int32:
        return QString::number(field.AsInteger());
    case FieldType::Float: {
        // Up to 15 significant digits without trailing zeros: 1234.50 becomes "1234.5", then
        // "1234,5" where the decimal separator is a comma.
        QString t = QString::number(field.AsFloat(), 'g', 15);
        return t.replace(QLatin1Char('.'), platform::FormatSettings::global().decimalSeparator);
    }
    case FieldType::DateTime:
        return platform::FormatSettings::global().dateTimeToStr(field.AsDateTime());
    case FieldType::String:
    case FieldType::FixedChar:
        return field.AsString();
    default:
        return QString();
    }
}

// Asks only about notes of the whole form, with empty field and value, and leaves the icon alone.
bool TKNotas::ExistenNotas() {
    auto form = std::make_unique<TFrmNotas>(ownerWidget());
    return form->PExistenNotas(parent(), FServidor, FUsuario, FForma, QString(), QString(),
                               QString());
}

void TKNotas::Click() {
    if (OnClick)
        OnClick();
    auto form = std::make_unique<TFrmNotas>(ownerWidget());
    if (!FCampo.isEmpty()) {
        if (!FDataSet)
            throw platform::Exception(QStringLiteral("La propiedad DataSet no ha sido asiganda."));
        const platform::Field &field = FDataSet->FieldByName(FCampo);
        const QString label = field.DisplayLabel();
        if (field.IsNull()) {
            form->PGenerarNotas(parent(), FServidor, FUsuario, FForma, FTituloForma, FCampo, label,
                                QString());
            SetPicture(form->PExistenNotas(parent(), FServidor, FUsuario, FForma, FCampo, QString(),
                                           QString()));
        } else {
            // Taken once before the modal window opens, so the check afterwards uses the same key.
            const QString value = KeyValueText(field);
            form->PGenerarNotas(parent(), FServidor, FUsuario, FForma, FTituloForma, FCampo, label,
                                value);
            SetPicture(
                form->PExistenNotas(parent(), FServidor, FUsuario, FForma, FCampo, value, value));
        }
    } else {
        form->PGenerarNotas(parent(), FServidor, FUsuario, FForma, FTituloForma, QString(),
                            QString(), QString());
        SetPicture(form->PExistenNotas(parent(), FServidor, FUsuario, FForma, QString(), QString(),
                                       QString()));
    }
}

void TKNotas::refresh(platform::DataSet &ds) {
    const platform::Field &field = ds.FieldByName(FCampo);
    // A null key has no notes to look up, so the icon stays as it was.
    if (field.IsNull())
        return;
    const QString value = KeyValueText(field);
    auto form = std::make_unique<TFrmNotas>(ownerWidget());
    SetPicture(form->PExistenNotas(parent(), FServidor, FUsuario, FForma, FCampo, value, value));
}

} // namespace notes
