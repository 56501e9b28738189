/*
 * A click on the button becomes a date choice. It builds a starting text from the linked field or
 * the kept text, opens the calendar on it, keeps the answer, and writes it to the field when a
 * data source is set and a date was chosen. The global format settings are shared state: one short
 * date format turns dates into text for the calendar and parses the answer, so it is filled in
 * before either happens.
 */
#include "controls/TKsFecha.h"

#include "controls/TTandorDate.h"
#include "platform/core/FormatSettings.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/ui/DataControlGuard.h"
#include "platform/ui/PropertyByName.h"
#include "resources/Bitmaps.h"

namespace controls {

namespace {

// Stands for no date: runClick does not write it to the field, and initialText puts today in its
// place.
const QString &unknown() {
    static const QString text = QStringLiteral("Unknown");
    return text;
}

} // namespace

TKsFecha::TKsFecha(QWidget *parent) : QToolButton(parent), platform::DataAwareControl(this) {
    setAutoRaise(true);
    setFixedSize(28, 28);
    setIcon(resources::Bitmaps::icon(QStringLiteral("Fecha")));
    setIconSize(QSize(22, 22));
    setFocusPolicy(Qt::NoFocus);
    platform::setGraphicControl(this);
    // Connected first, so the form's own click handlers run after the field was set.
    connect(this, &QToolButton::clicked, this, &TKsFecha::dateClick);
}

TKsFecha::~TKsFecha() = default;

void TKsFecha::dateClick() {
    platform::guardControlStep([this] { runClick(); });
}

QString TKsFecha::initialText() const {
    platform::FormatSettings &fs = platform::FormatSettings::global();
    QString text = m_fecha;
    if (dataSource()) {
        const platform::Field *f = field();
        text.clear();
        // Date-times are shown in the short date format, as the calendar parses them.
        if (f && f->DataType() == platform::FieldType::DateTime && !f->IsNull())
            text = fs.dateToStr(f->AsDateTime().date());
        else if (f)
            text = f->DisplayText();
    }
    if (text.trimmed().isEmpty() || text == unknown())
        text = fs.dateToStr(QDate::currentDate());
    return text;
}

void TKsFecha::runClick() {
    platform::FormatSettings &fs = platform::FormatSettings::global();
    // This changes the shared setting, not a copy, so the format stays in force after the click.
    if (fs.shortDateFormat.trimmed().isEmpty())
        fs.shortDateFormat = QStringLiteral("dd/MM/yyyy");
    const QString initial = initialText();
    QString result;
    {
        // Owned by the button's owner, freed at once, also when it fails.
        TTandorDate calendar(parentWidget());
        result = calendar.GetDate(initial, 255);
    }
    // Kept before the write, so the choice stays here even if writeResult returns early.
    m_fecha = result;
    if (dataSource() && result != unknown())
        writeResult(result);
}

void TKsFecha::writeResult(const QString &result) {
    platform::DataSource *src = dataSource();
    platform::DataSet *ds = src->DataSet();
    platform::Field *f = field();
    if (!ds || !f || src->State() == platform::DataSetState::Inactive)
        return;
    if (!src->AutoEdit() && ds->State() != platform::DataSetState::Insert)
        return;
    // Reached in Browse only with AutoEdit on, since the check above returns otherwise.
    if (ds->State() == platform::DataSetState::Browse)
        ds->Edit();
    // QDateTime takes a null time with a valid date as midnight, so a time of day already in the
    // field is replaced.
    if (f->DataType() == platform::FieldType::DateTime)
        f->SetAsDateTime(QDateTime(platform::FormatSettings::global().strToDate(result), QTime()));
    else
        f->SetAsString(result);
}

} // namespace controls
