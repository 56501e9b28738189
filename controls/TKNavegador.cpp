/*
 * Drives a dataset from a row of buttons and keeps each button enabled only while its action makes
 * sense. A click goes through btnClick, which announces the action, has runAction carry it out on
 * the source's dataset, announces its end and refreshes the buttons. State and data signals from
 * the source also lead to updateButtons. The button's number ties everything together: it indexes
 * the names, the hints and the button list, so all three must keep the same order.
 */
#include "controls/TKNavegador.h"

#include "platform/db/DataSet.h"
#include "platform/ui/Application.h"
#include "platform/ui/DataControlGuard.h"
#include "platform/ui/ModalDriver.h"
#include "platform/ui/PropertyByName.h"
#include "resources/Bitmaps.h"

#include <QToolButton>

#include <algorithm>

namespace controls {

namespace {

constexpr int buttonStep = 24;
constexpr int buttonWidth = 24;
constexpr int buttonHeight = 18;

} // namespace

// Each name serves as the button's object name and, after "dbn_", as the key of its icon, so
// renaming one affects both. createButtons reads an entry for every button number.
QStringList TKNavegador::buttonNames() {
    return {QStringLiteral("PRIMERO"),         QStringLiteral("ANTERIOR"),
            QStringLiteral("PROXIMO"),         QStringLiteral("ULTIMO"),
            QStringLiteral("INSERTAR"),        QStringLiteral("BORRAR"),
            QStringLiteral("EDITAR"),          QStringLiteral("APLICAR"),
            QStringLiteral("CANCELAR"),        QStringLiteral("REFRESCAR"),
            QStringLiteral("APLICAR CAMBIOS"), QStringLiteral("CANCELAR CAMBIOS")};
}

QStringList TKNavegador::defaultHints() {
    return {QStringLiteral("Primer Registro"), QStringLiteral("Anterior"),
            QStringLiteral("Siguiente"),       QStringLiteral("Último Registro"),
            QStringLiteral("Insertar"),        QStringLiteral("Borrar"),
            QStringLiteral("Editar"),          QStringLiteral("Aplicar"),
            QStringLiteral("Cancelar"),        QStringLiteral("Refrescar"),
            QStringLiteral("Aplicar Cambios"), QStringLiteral("Cancelar Cambios")};
}

// The order matters: createButtons reads the hints, and setVisibleButtons needs the buttons.
// ApplyUpdates and CancelUpdates are left out of the list and start hidden. With no source yet,
// the last call disables every button.
TKNavegador::TKNavegador(QWidget *parent) : QWidget(parent) {
    m_hints = defaultHints();
    createButtons();
    setVisibleButtons({First, Prior, Next, Last, Insert, Delete, Edit, Post, Cancel, Refresh});
    resize(sizeHint());
    updateButtons();
}

TKNavegador::~TKNavegador() = default;

void TKNavegador::createButtons() {
    const QStringList names = buttonNames();
    for (int i = 0; i < ButtonCount; ++i) {
        auto *b = new QToolButton(this);
        b->setObjectName(names[i]);
        b->setAutoRaise(false);
        b->setFocusPolicy(Qt::NoFocus);
        platform::setGraphicControl(b);
        b->setEnabled(true);
        // Only a starting position; layoutButtons sets the real one for the visible buttons.
        b->setGeometry(i * buttonStep, 0, buttonWidth, buttonHeight);
        // Two glyphs, normal and disabled; names without a picture ("APLICAR CAMBIOS") get none.
        b->setIcon(resources::Bitmaps::icon(QStringLiteral("dbn_") + names[i]));
        b->setToolTip(m_hints[i]);
        // Copied into the lambda, so each button keeps its own number after the loop has moved on.
        const Button which = static_cast<Button>(i);
        connect(b, &QToolButton::clicked, this, [this, which] { btnClick(which); });
        m_buttons.append(b);
    }
}

// Starts again from the defaults, so a list of two hints changes the first two buttons and resets
// the rest. Entries beyond the last button are ignored, and an empty entry leaves its button
// without a tooltip.
void TKNavegador::setHints(const QStringList &hints) {
    m_hints = defaultHints();
    for (int i = 0; i < hints.size() && i < ButtonCount; ++i)
        m_hints[i] = hints[i];
    for (int i = 0; i < ButtonCount; ++i)
        m_buttons[i]->setToolTip(m_hints[i]);
}

// Asks isHidden() and not isVisible(), because the latter is false for every button while the
// navigator itself is not on screen, as during construction.
QList<TKNavegador::Button> TKNavegador::visibleButtons() const {
    QList<Button> list;
    for (int i = 0; i < ButtonCount; ++i) {
        if (!m_buttons[i]->isHidden())
            list.append(static_cast<Button>(i));
    }
    return list;
}

// Buttons missing from the list are hidden. The display order stays that of the button numbers,
// whatever the order of the list, and a repeated entry has no effect.
void TKNavegador::setVisibleButtons(const QList<Button> &buttons) {
    for (int i = 0; i < ButtonCount; ++i)
        m_buttons[i]->setVisible(buttons.contains(static_cast<Button>(i)));
    layoutButtons();
}

QSize TKNavegador::sizeHint() const {
    // Ten visible buttons give 240 x 25; with none visible, the width of one is kept.
    return QSize(std::max<qsizetype>(1, visibleButtons().size()) * buttonStep, 25);
}

void TKNavegador::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    layoutButtons();
}

// As the toolkit's navigator: the visible buttons share the width, the extra pixels going to
// the middle buttons, and fill the height.
void TKNavegador::layoutButtons() {
    const QList<Button> visible = visibleButtons();
    if (visible.isEmpty())
        return;
    const int count = static_cast<int>(visible.size());
    // At least 1 pixel each. If the width is smaller than the number of buttons, extra turns
    // negative, no button is widened and the last ones fall outside the widget.
    const int w = std::max(1, width() / count);
    int extra = width() - w * count;
    int x = 0;
    // The icon leaves 4 pixels of the shorter side and stays between 8 and 25: a button of 24 x 25
    // gets 20.
    const int iconSide = std::clamp(std::min(w, height()) - 4, 8, 25);
    for (int i = 0; i < count; ++i) {
        int bw = w;
        // The threshold is worked out again as extra shrinks. For 10 buttons in 243 pixels, w is
        // 24 and extra 3: button 3 meets (10-3)/2 = 3, button 4 meets (10-2)/2 = 4 and button 5
        // meets (10-1)/2 = 4, so these three get 25 pixels and the row fills the width exactly.
        if (extra > 0 && i >= (count - extra) / 2) {
            ++bw;
            --extra;
        }
        QToolButton *b = m_buttons[visible[i]];
        b->setGeometry(x, 0, bw, height());
        b->setIconSize(QSize(iconSide, iconSide));
        x += bw;
    }
}

void TKNavegador::setDataSource(platform::DataSource *source) {
    // Drops the links to the previous source, so that its signals no longer refresh a navigator
    // that shows another one.
    for (const QMetaObject::Connection &c : std::as_const(m_sourceConnections))
        disconnect(c);
    m_sourceConnections.clear();
    m_source = source;
    if (source) {
        m_sourceConnections << connect(source, &platform::DataSource::stateChanged, this,
                                       &TKNavegador::updateButtons)
                            << connect(source, &platform::DataSource::dataChanged, this,
                                       &TKNavegador::updateButtons)
                            << connect(source, &QObject::destroyed, this,
                                       &TKNavegador::updateButtons);
    }
    // Needed for a null source as well, which disables all the buttons.
    updateButtons();
}

void TKNavegador::updateButtons() {
    platform::DataSet *ds = m_source ? m_source->DataSet() : nullptr;
    const platform::DataSetState state =
        m_source ? m_source->State() : platform::DataSetState::Inactive;
    const bool active = ds && state != platform::DataSetState::Inactive;
    const bool editing =
        state == platform::DataSetState::Edit || state == platform::DataSetState::Insert;
    // Testing !active first keeps a null dataset from being used here and in the next lines. The
    // record number counts besides Bof and Eof, so standing on record 1 already disables First and
    // Prior, and on record 5 of 5 Next and Last.
    const bool atStart = !active || ds->Bof() || ds->RecNo() <= 1;
    const bool atEnd = !active || ds->Eof() || ds->RecNo() >= ds->RecordCount();
    const bool empty = !active || ds->IsEmpty();
    const bool pending = active && ds->ChangeCount() > 0;
    m_buttons[First]->setEnabled(active && !atStart);
    m_buttons[Prior]->setEnabled(active && !atStart);
    m_buttons[Next]->setEnabled(active && !atEnd);
    m_buttons[Last]->setEnabled(active && !atEnd);
    m_buttons[Insert]->setEnabled(active);
    m_buttons[Delete]->setEnabled(active && !empty);
    m_buttons[Edit]->setEnabled(active && !editing && !empty);
    m_buttons[Post]->setEnabled(active && editing);
    m_buttons[Cancel]->setEnabled(active && editing);
    m_buttons[Refresh]->setEnabled(active && ds->Provider() != nullptr);
    // Also enabled during an edit with no pending changes yet, because runAction deals with the
    // open record before it applies or cancels the updates.
    m_buttons[ApplyUpdates]->setEnabled(pending || (active && editing));
    m_buttons[CancelUpdates]->setEnabled(pending || (active && editing));
}

// Listeners of beforeAction run before the dataset is touched and those of clicked after it. If an
// exception leaves the first two steps, clicked is not emitted.
void TKNavegador::btnClick(Button b) {
    platform::guardControlStep([&] {
        emit beforeAction(b);
        runAction(b);
        emit clicked(b);
    });
    updateButtons();
}

void TKNavegador::runAction(Button b) {
    platform::DataSet *ds = m_source ? m_source->DataSet() : nullptr;
    // Checked again here although the buttons are disabled without an active dataset, since a
    // beforeAction listener may have closed it. The action is then skipped, but btnClick still
    // emits clicked.
    if (!ds || m_source->State() == platform::DataSetState::Inactive)
        return;
    switch (b) {
    case First:
        ds->First();
        break;
    case Prior:
        ds->Prior();
        break;
    case Next:
        ds->Next();
        break;
    case Last:
        ds->Last();
        break;
    case Insert:
        ds->Insert();
        break;
    case Delete: {
        // Comes before the question, so the user is not asked about a record that does not exist.
        if (ds->IsEmpty())
            break;
        if (m_confirmDelete) {
            platform::MessageBoxSpec box;
            box.text = QStringLiteral("Delete record?");
            box.caption = platform::Application::instance()
                              ? platform::Application::instance()->title()
                              : QString();
            box.icon = platform::MessageIcon::Question;
            box.buttons = {platform::MessageButton::Ok, platform::MessageButton::Cancel};
            // Any answer other than Ok leaves the record in place.
            if (platform::showMessageBox(box) != platform::MessageButton::Ok)
                break;
        }
        ds->Delete();
        break;
    }
    case Edit:
        ds->Edit();
        break;
    case Post:
        ds->Post();
        break;
    case Cancel:
        ds->Cancel();
        break;
    case Refresh:
        ds->Refresh();
        break;
    case ApplyUpdates:
        ds->CheckBrowseMode();
        ds->ApplyUpdates(-1);
        break;
    case CancelUpdates:
        // The record being edited is abandoned first, then the changes already pending in the
        // dataset.
        ds->Cancel();
        ds->CancelUpdates();
        break;
    }
}

} // namespace controls
