/*
 * Shows, edits, files and prints the notes attached to a form or to one key value of a form, and
 * answers whether such notes exist. The datasets are built with the window, but the controls wait
 * until a window is really needed, so an existence check runs on datasets alone. Both entry points
 * set the connection and context first, then build their SQL from the same conditions. Opening or
 * scrolling the notes reloads the attached files and the recipients and refreshes the alert
 * controls. Field and dataset events fill defaults, apply the alert rules, number new notes and
 * send the alert mail after a post.
 */
#include "TFrmNotas.h"

#include "controls/TKNavegador.h"
#include "controls/TKsFecha.h"
#include "controls/TTandorDBgrid.h"
#include "remote/DCOMConnection.h"
#include "remote/SClientDataSet.h"
#include "remote/SDataSource.h"
#include "remote/ServerObject.h"
#include "resources/Bitmaps.h"
#include "selection/TDBCmbCodigoBox.h"

#include "platform/core/Exception.h"
#include "platform/core/FormatSettings.h"
#include "platform/core/Library.h"
#include "platform/core/TextUtils.h"
#include "platform/db/Field.h"
#include "platform/ui/Application.h"
#include "platform/ui/DBCheckBox.h"
#include "platform/ui/DBEdit.h"
#include "platform/ui/DBMemo.h"
#include "platform/ui/DataControlGuard.h"
#include "platform/ui/ModalDriver.h"

#include <QButtonGroup>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace notes {

using platform::DataSet;
using platform::DataSetState;
using platform::FieldType;
using platform::Variant;
using remote::SClientDataSet;

namespace {

const QString kCompanyText = QStringLiteral("Quillon S.A.");
const QString kFileCaption = QStringLiteral("Notas Tandor HCM");

/// The print library's entry: main window, server, then the texts as UTF-16 strings.
using PImprimirNotaFn = void (*)(quintptr, void *, const char16_t *, const char16_t *,
                                 const char16_t *, const char16_t *, const char16_t *,
                                 const char16_t *);

// The function-local static is created on first use and starts empty; sendMail takes an empty
// sender as the signal to use defaultSend. Returning a reference lets setAlertMailSender replace
// it for every window at once.
TFrmNotas::AlertMailSender &mailSender() {
    static TFrmNotas::AlertMailSender sender;
    return sender;
}

/// The alert mail shows its own failure box (plain, or captioned with the form's title), so the
/// form has nothing more to show.
QString defaultSend(const AlertMailRequest &request) {
    // A sender returns the text of an error for the form to show, or an empty string when nothing
    // is left to show. This one returns empty even after a failure, otherwise the user would get
    // two boxes.
    sendAlertMail(request);
    return QString();
}

// One row of a field table. The size counts characters and is 0 for dates, integers and memos; a
// null label leaves the field's display label untouched.
struct Column {
    const char *name;
    FieldType type;
    int size;
    const char *label;
};

// Adds the fields in list order, and a grid that follows field order shows them that way. A field
// missing from `shown` still exists and can be read and written, it is only invisible. Labels are
// decoded as UTF-8 because some carry accents, while field names are plain Latin-1.
void declare(DataSet &ds, std::initializer_list<Column> columns, const QStringList &shown) {
    for (const Column &c : columns) {
        platform::Field &f = ds.AddField(QString::fromLatin1(c.name), c.type, c.size);
        if (c.label)
            f.SetDisplayLabel(QString::fromUtf8(c.label));
        f.SetVisible(shown.contains(QString::fromLatin1(c.name)));
    }
}

// Insert counts as editing too, so callers that would otherwise call Edit() leave a new, unposted
// row as it is.
bool editing(const DataSet &ds) {
    return ds.State() == DataSetState::Edit || ds.State() == DataSetState::Insert;
}

// Null becomes an empty string, which lets callers compare flags directly: a null ALE_NOTA simply
// is not "S". Where null itself matters, as in checkBeforePost, the field is tested with IsNull
// instead.
QString text(const DataSet &ds, const char *field) {
    const platform::Field &f = ds.FieldByName(QString::fromLatin1(field));
    return f.IsNull() ? QString() : f.AsString();
}

void setText(DataSet &ds, const char *field, const QString &value) {
    ds.FieldByName(QString::fromLatin1(field)).SetAsString(value);
}

void setNull(DataSet &ds, const char *field) {
    ds.FieldByName(QString::fromLatin1(field)).Clear();
}

/// Tabs drawn as the suite draws them: a filled rectangle, the caption 6 right and 4 down.
class NotesTabBar : public QTabBar {
public:
    using QTabBar::QTabBar;

protected:
    // The base class painting is replaced completely, so whatever a tab must show has to be drawn
    // here.
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        const QFontMetrics fm(font());
        for (int i = 0; i < count(); ++i) {
            const QRect r = tabRect(i);
            p.fillRect(r, QColor(203, 219, 234));
            p.setPen(palette().color(QPalette::WindowText));
            // drawText with a point takes the baseline, not the top of the text, so the ascent is
            // added. With an ascent of 12 the baseline lies 16 pixels below the tab's top, and the
            // letters start 4 pixels down.
            p.drawText(r.topLeft() + QPoint(6, 4 + fm.ascent()), tabText(i));
        }
    }
};

class NotesTabWidget : public QTabWidget {
public:
    explicit NotesTabWidget(QWidget *parent) : QTabWidget(parent) {
        // Qt requires the tab bar to be replaced before the first tab is added, which is why it
        // happens in the constructor. The tab widget takes ownership of the bar.
        setTabBar(new NotesTabBar(this));
    }
};

/// Priority items: the rectangle cleared in the box's colour, the picture at its top left and
/// the caption 22 pixels to the right.
class PriorityDelegate : public QStyledItemDelegate {
public:
    // The box is both the source of the background colour and, at the only place of use, the
    // delegate's parent, so the pointer stays valid as long as the delegate does.
    PriorityDelegate(QWidget *box, QObject *parent) : QStyledItemDelegate(parent), m_box(box) {}

    void paint(QPainter *p, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override {
        // Indexed by row, so the order must match the items and codes given to DBCmbBxPrioridad:
        // high, medium, low.
        static const char *const pictures[] = {"PRIORIDAD_ALTA", "PRIORIDAD_MEDIA",
                                               "PRIORIDAD_BAJA"};
        const bool selected = option.state & QStyle::State_Selected;
        p->fillRect(option.rect,
                    selected ? option.palette.highlight() : m_box->palette().brush(QPalette::Base));
        // Rows outside the three known priorities are drawn with their caption but without a
        // picture, which keeps the array access in range.
        if (index.row() >= 0 && index.row() < 3)
            p->drawPixmap(
                option.rect.topLeft(),
                resources::Bitmaps::glyph(QString::fromLatin1(pictures[index.row()]), 16));
        p->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        // The text keeps its 22 pixel indent even without a picture: 16 pixels for the glyph and 6
        // of space, so captions line up.
        const QRect r = option.rect.adjusted(22, 0, 0, 0);
        p->drawText(r, Qt::AlignLeft | Qt::AlignVCenter, index.data().toString());
    }

private:
    QWidget *m_box;
};

} // namespace

// The sender is shared by all windows of the process and is used from the next mail on. Passing an
// empty function brings back the default sender.
void TFrmNotas::setAlertMailSender(AlertMailSender sender) {
    mailSender() = std::move(sender);
}

TFrmNotas::TFrmNotas(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmNotas"));
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(375, 466);
    // The datasets must come before their events, because the ALE_NOTA handler is attached to a
    // field that createDataSets declares. No controls are made here; ensureWidgets does that when
    // they are needed.
    createDataSets();
    connectDataSetEvents();
}

void TFrmNotas::ensureWidgets() {
    // The controls exist only for a window that is shown: an existence question (the notes
    // button asks one after every scroll) needs the datasets alone.
    if (m_stack)
        return;
    // Signals are connected only after all controls exist, since showAlertControls touches many of
    // them without checking each pointer. m_stack doubles as the mark that the controls have been
    // built, so a second call does nothing.
    createWidgets();
    connectWidgetEvents();
    PgCntrlNotas->setCurrentIndex(0);
}

TFrmNotas::~TFrmNotas() = default;

void TFrmNotas::createDataSets() {
    // Each dataset is a child of the form and is destroyed with it. The last argument turns
    // automatic applying on or off: QryGnNfile has it off because its own AfterPost and
    // AfterDelete handlers call ApplyUpdates, and the query-only datasets have nothing to send.
    auto make = [this](const char *name, const char *provider, bool apply) {
        auto *ds = new SClientDataSet(QString::fromLatin1(name), this);
        ds->SetProviderName(QString::fromLatin1(provider));
        ds->SetAutoApply(apply);
        return ds;
    };
    QryGnNotas = make("QryGnNotas", "DtsPGnNotas", true);
    QryGnNotas->SetSMainTable(QStringLiteral("GN_NOTAS"));
    QryExiste = make("QryExiste", "DtsPExiste", false);
    // A scratch query whose SQL is replaced for each use: the next note number in checkBeforePost,
    // and then whatever the mail sender runs through the request. Code using it must not expect an
    // earlier result to survive.
    QryTemporal = make("QryTemporal", "DtsPTemporal", false);
    QryUsuarios = make("QryUsuarios", "DtsPGnUsuar", false);
    QryGnConot = make("QryGnConot", "DtsPGnConot", true);
    // Kept apart from QryTemporal although both use the same provider: it runs inside the
    // recipients' calculated field event, where reusing the scratch query could disturb another
    // user of it.
    QryValidar = make("QryValidar", "DtsPTemporal", false);
    QryGnNfile = make("QryGnNfile", "DtsPGnNfile", false);
    QryGnNfile->SetSMainTable(QStringLiteral("GN_NFILE"));
    QryBiEmple = make("QryBiEmple", "DtsPTemporal", false);

    const auto S = FieldType::FixedChar;
    const auto D = FieldType::DateTime;
    // The grid's columns first, in the grid's order.
    declare(*QryGnNotas,
            {{"TEM_NOTA", S, 50, "Tema Nota"},
             {"ALE_NOTA", S, 1, "Alerta"},
             {"FEC_ALER", D, 0, "Fecha Alerta"},
             {"CUM_ALER", S, 1, "Cumplio Alerta"},
             {"PRI_ALER", S, 1, "Prioridad Alerta"},
             {"COR_ALER", S, 1, "Correo Alerta"},
             {"FEC_NOTA", D, 0, "Fecha Nota"},
             {"DES_NOT1", S, 50, "Nota Uno"},
             {"DES_NOT2", S, 50, "Nota Dos"},
             {"DES_NOT3", S, 50, "Nota Tres"},
             {"DES_NOT4", S, 50, "Nota Cuatro"},
             {"DES_NOT5", S, 50, "Nota Cinco"},
             {"FOR_NOTA", S, 20, nullptr},
             {"RMT_NOTA", FieldType::Int32, 0, nullptr},
             {"CAM_NOTA", S, 8, nullptr},
             {"CON_CAMP", S, 255, nullptr},
             {"TIP_ALER", S, 1, nullptr},
             {"USU_NOTA", S, 8, nullptr},
             {"USU_ALTE", S, 8, nullptr},
             {"MOS_NOTA", S, 1, nullptr},
             {"LIT_NOTA", FieldType::Memo, 0, nullptr},
             {"ACT_USUA", S, 8, nullptr},
             {"ACT_HORA", D, 0, nullptr},
             {"ACT_ESTA", S, 1, nullptr}},
            {QStringLiteral("TEM_NOTA"), QStringLiteral("ALE_NOTA"), QStringLiteral("FEC_ALER"),
             QStringLiteral("CUM_ALER"), QStringLiteral("PRI_ALER"), QStringLiteral("COR_ALER"),
             QStringLiteral("FEC_NOTA"), QStringLiteral("DES_NOT1"), QStringLiteral("DES_NOT2"),
             QStringLiteral("DES_NOT3"), QStringLiteral("DES_NOT4"), QStringLiteral("DES_NOT5")});
    // FOR_NOTA and RMT_NOTA link a file to its note and are declared without label and hidden;
    // newFile fills them from the current note.
    declare(*QryGnNfile,
            {{"DES_FILE", S, 255, "Descripción"},
             {"RUT_FILE", S, 250, "Archivos"},
             {"ACT_USUA", S, 8, nullptr},
             {"ACT_HORA", D, 0, nullptr},
             {"ACT_ESTA", S, 1, nullptr},
             {"FOR_NOTA", S, 20, nullptr},
             {"RMT_NOTA", FieldType::Int32, 0, nullptr}},
            {QStringLiteral("DES_FILE"), QStringLiteral("RUT_FILE")});
    // This field is not in the table; the OnCalcFields handler fills it for each recipient row by
    // looking up the employee's name. It stays empty when there is no employee code or no match.
    QryGnConot
        ->AddField(QStringLiteral("DtfNmbEmpleado"), FieldType::String, 50,
                   platform::FieldKind::Calculated)
        .SetDisplayLabel(QStringLiteral("Nombre Empleado"));

    // Controls bind to these sources rather than to the datasets, and connectWidgetEvents listens
    // to the notes source for data and state changes.
    auto source = [this](const char *name, SClientDataSet *ds) {
        auto *s = new remote::SDataSource(this);
        s->setObjectName(QString::fromLatin1(name));
        s->SetDataSet(ds);
        return s;
    };
    DtsGnNotas = source("DtsGnNotas", QryGnNotas);
    DtsGnNfile = source("DtsGnNfile", QryGnNfile);
    DtsUsuarios = source("DtsUsuarios", QryUsuarios);
}

void TFrmNotas::createWidgets() {
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(4, 4, 4, 0);
    root->setSpacing(4);

    auto *top = new QHBoxLayout;
    auto *picture = new QLabel(this);
    picture->setPixmap(resources::Bitmaps::glyph(QStringLiteral("NOTAS_TITULO"), 32));
    m_title = new QLabel(QStringLiteral("Notas"), this);
    m_title->setObjectName(QStringLiteral("LblTitulo"));
    QFont big = m_title->font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    m_title->setFont(big);
    top->addWidget(picture);
    top->addWidget(m_title, 1);
    root->addLayout(top);

    auto *bar = new QHBoxLayout;
    KNvgdrNotas = new controls::TKNavegador(this);
    KNvgdrNotas->setObjectName(QStringLiteral("KNvgdrNotas"));
    KNvgdrNotas->setVisibleButtons(
        {controls::TKNavegador::First, controls::TKNavegador::Prior, controls::TKNavegador::Next,
         controls::TKNavegador::Last, controls::TKNavegador::Insert, controls::TKNavegador::Delete,
         controls::TKNavegador::Edit, controls::TKNavegador::Post, controls::TKNavegador::Cancel});
    // EliminarNota asks its own questions, including one about attached files, so the navigator
    // must not ask first.
    KNvgdrNotas->setConfirmDelete(false);
    KNvgdrNotas->setDataSource(DtsGnNotas);
    SpdBttnVista = new QToolButton(this);
    SpdBttnVista->setObjectName(QStringLiteral("SpdBttnVista"));
    SpdBttnVista->setText(QStringLiteral("Ver"));
    SpdBttnVista->setToolTip(QStringLiteral("Lista de notas / detalle"));
    SpdBttnImprimir = new QToolButton(this);
    SpdBttnImprimir->setObjectName(QStringLiteral("SpdBttnImprimir"));
    SpdBttnImprimir->setIcon(resources::Bitmaps::icon(QStringLiteral("IMPRIMIR")));
    SpdBttnImprimir->setToolTip(QStringLiteral("Imprimir"));
    bar->addWidget(KNvgdrNotas, 1);
    bar->addWidget(SpdBttnVista);
    bar->addWidget(SpdBttnImprimir);
    root->addLayout(bar);

    auto *tema = new QHBoxLayout;
    tema->addWidget(new QLabel(QStringLiteral("Tema"), this));
    DBETEM_NOTA = new platform::DBEdit(this);
    DBETEM_NOTA->setObjectName(QStringLiteral("DBETEM_NOTA"));
    DBETEM_NOTA->setDataSource(DtsGnNotas);
    DBETEM_NOTA->setDataField(QStringLiteral("TEM_NOTA"));
    tema->addWidget(DBETEM_NOTA, 1);
    root->addLayout(tema);

    // Page 0 holds the tabs and page 1 the grid; CambiarVista switches between them by comparing
    // the current widget, not by index.
    m_stack = new QStackedWidget(this);
    DBGrdNotas = new controls::TTandorDBgrid(m_stack);
    DBGrdNotas->setObjectName(QStringLiteral("DBGrdNotas"));
    // The grid is bound when it is first shown: the window opens on the tab pages.
    PgCntrlNotas = new NotesTabWidget(m_stack);
    PgCntrlNotas->setObjectName(QStringLiteral("PgCntrlNotas"));
    PgCntrlNotas->addTab(createNotasPage(), QStringLiteral("Notas"));
    PgCntrlNotas->addTab(createTextoPage(), QStringLiteral("Texto"));
    PgCntrlNotas->addTab(createArchivosPage(), QStringLiteral("Archivos"));
    m_stack->addWidget(PgCntrlNotas);
    m_stack->addWidget(DBGrdNotas);
    root->addWidget(m_stack, 1);

    StsBrNotas = new QStatusBar(this);
    StsBrNotas->setObjectName(QStringLiteral("StsBrNotas"));
    StsBrNotas->setSizeGripEnabled(false);
    for (int i = 0; i < 3; ++i) {
        auto *panel = new QLabel(StsBrNotas);
        // updateCaption finds the panels by these names, StsBrPanel0 to StsBrPanel2, so both
        // places must change together. Only the last panel stretches.
        panel->setObjectName(QStringLiteral("StsBrPanel%1").arg(i));
        StsBrNotas->addWidget(panel, i == 2 ? 1 : 0);
    }
    root->addWidget(StsBrNotas);

    // The topic, the five lines and both grids on the tooltip background.
    const QColor info = palette().color(QPalette::ToolTipBase);
    // This loop has to follow the creation of the pages, because DBGrdArchivos is made by
    // createArchivosPage. The five line editors get the same colour where they are created.
    for (QWidget *w : {static_cast<QWidget *>(DBETEM_NOTA), static_cast<QWidget *>(DBGrdNotas),
                       static_cast<QWidget *>(DBGrdArchivos)}) {
        QPalette pal = w->palette();
        pal.setColor(QPalette::Base, info);
        w->setPalette(pal);
    }
}

// The page is created without a parent; addTab in createWidgets gives it one and takes ownership.
QWidget *TFrmNotas::createNotasPage() {
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("TbShtNotas"));
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(4, 4, 4, 4);

    auto *row = new QHBoxLayout;
    auto *tipo = new QGroupBox(QStringLiteral("  Tipo  "), page);
    tipo->setObjectName(QStringLiteral("DBRdGrpTipo"));
    auto *th = new QHBoxLayout(tipo);
    // The radio buttons are not bound to a field. Id 0 stands for TIP_ALER "G" and id 1 for "U": a
    // click writes the letter, and showAlertControls sets the button back from the record.
    m_tipo = new QButtonGroup(tipo);
    const QStringList captions{QStringLiteral("Genérica"), QStringLiteral("Usuario")};
    for (int i = 0; i < 2; ++i) {
        auto *r = new QRadioButton(captions.at(i), tipo);
        r->setObjectName(i == 0 ? QStringLiteral("RdBttnGenerica")
                                : QStringLiteral("RdBttnUsuario"));
        m_tipo->addButton(r, i);
        th->addWidget(r);
    }
    row->addWidget(tipo);
    auto *alterno = new QVBoxLayout;
    alterno->addWidget(new QLabel(QStringLiteral("Usuario Alterno"), page));
    // Only the field binding is set here; the user names and codes are loaded by prepareShow each
    // time the window opens.
    DBLCmbBxUsuarioAlterno = new selection::TDBCmbCodigoBox(page);
    DBLCmbBxUsuarioAlterno->setObjectName(QStringLiteral("DBLCmbBxUsuarioAlterno"));
    DBLCmbBxUsuarioAlterno->setDataSource(DtsGnNotas);
    DBLCmbBxUsuarioAlterno->setDataField(QStringLiteral("USU_ALTE"));
    DBLCmbBxUsuarioAlterno->view()->setMinimumWidth(350);
    alterno->addWidget(DBLCmbBxUsuarioAlterno);
    row->addLayout(alterno, 1);
    v->addLayout(row);

    auto *lines = new QGroupBox(QStringLiteral(" Notas "), page);
    lines->setObjectName(QStringLiteral("GrpBxNotas"));
    auto *lv = new QGridLayout(lines);
    lv->setVerticalSpacing(2);
    const QColor info = palette().color(QPalette::ToolTipBase);
    // Field, object name and grid row all derive from i: for i = 3 the editor is bound to
    // DES_NOT3, is named DBEDES_NOT3 and sits in row 2, since layout rows start at 0.
    for (int i = 1; i <= 5; ++i) {
        lv->addWidget(new QLabel(QStringLiteral("%1:").arg(i), lines), i - 1, 0);
        auto *e = new platform::DBEdit(lines);
        const QString field = QStringLiteral("DES_NOT%1").arg(i);
        e->setObjectName(QStringLiteral("DBE") + field);
        e->setDataSource(DtsGnNotas);
        e->setDataField(field);
        QPalette pal = e->palette();
        pal.setColor(QPalette::Base, info);
        e->setPalette(pal);
        lv->addWidget(e, i - 1, 1);
    }
    v->addWidget(lines);

    auto *alert = new QGroupBox(page);
    alert->setObjectName(QStringLiteral("GrpBxAlertas"));
    auto *ag = new QGridLayout(alert);
    // Takes the member pointer by reference so that it can assign the new box to it. The checked
    // and unchecked values must stay "S" and "N", because the event handlers and showAlertControls
    // compare with exactly these letters.
    auto check = [&](platform::DBCheckBox *&box, const char *name, const QString &caption,
                     const char *field) {
        box = new platform::DBCheckBox(alert);
        box->setObjectName(QString::fromLatin1(name));
        box->setText(caption);
        box->setValueChecked(QStringLiteral("S"));
        box->setValueUnchecked(QStringLiteral("N"));
        box->setDataSource(DtsGnNotas);
        box->setDataField(QString::fromLatin1(field));
    };
    check(DBChckBxAlertas, "DBChckBxAlertas", QStringLiteral("Alertas"), "ALE_NOTA");
    check(DBChckBxCorreo, "DBChckBxCorreo", QStringLiteral("Correo"), "COR_ALER");
    check(DBChckBxCumplida, "DBChckBxCumplida", QStringLiteral("Cumplida"), "CUM_ALER");
    check(DBChckBxMostrar, "DBChckBxMostrar", QStringLiteral("Mostrar "), "MOS_NOTA");
    ag->addWidget(DBChckBxAlertas, 0, 0);
    ag->addWidget(DBChckBxCorreo, 0, 1);
    ag->addWidget(DBChckBxCumplida, 0, 2);
    ag->addWidget(DBChckBxMostrar, 0, 3);
    ag->addWidget(new QLabel(QStringLiteral("Fecha"), alert), 1, 0);
    auto *fecha = new QHBoxLayout;
    DBEFEC_ALER = new platform::DBEdit(alert);
    DBEFEC_ALER->setObjectName(QStringLiteral("DBEFEC_ALER"));
    DBEFEC_ALER->setDataSource(DtsGnNotas);
    DBEFEC_ALER->setDataField(QStringLiteral("FEC_ALER"));
    // The date picker and the edit beside it are bound to the same field, so a date entered
    // through either one lands in FEC_ALER.
    KsFchFechaAlerta = new controls::TKsFecha(alert);
    KsFchFechaAlerta->setObjectName(QStringLiteral("KsFchFechaAlerta"));
    KsFchFechaAlerta->setDataSource(DtsGnNotas);
    KsFchFechaAlerta->setDatField(QStringLiteral("FEC_ALER"));
    fecha->addWidget(DBEFEC_ALER, 1);
    fecha->addWidget(KsFchFechaAlerta);
    ag->addLayout(fecha, 1, 1, 1, 3);
    ag->addWidget(new QLabel(QStringLiteral("Prioridad"), alert), 2, 0);
    DBCmbBxPrioridad = new selection::TDBCmbCodigoBox(alert);
    DBCmbBxPrioridad->setObjectName(QStringLiteral("DBCmbBxPrioridad"));
    DBCmbBxPrioridad->setItems(
        {QStringLiteral("Alta"), QStringLiteral("Media"), QStringLiteral("Baja")});
    // Codes and captions are parallel lists: choosing "Media" stores "1". The ALE_NOTA handler
    // writes that same "1" as the default, so a newly switched-on alert shows as medium priority.
    DBCmbBxPrioridad->setCodigos({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")});
    static const char *const pictures[] = {"PRIORIDAD_ALTA", "PRIORIDAD_MEDIA", "PRIORIDAD_BAJA"};
    for (int i = 0; i < 3; ++i)
        DBCmbBxPrioridad->setItemIcon(i,
                                      resources::Bitmaps::icon(QString::fromLatin1(pictures[i])));
    DBCmbBxPrioridad->setItemDelegate(new PriorityDelegate(DBCmbBxPrioridad, DBCmbBxPrioridad));
    DBCmbBxPrioridad->setDataSource(DtsGnNotas);
    DBCmbBxPrioridad->setDataField(QStringLiteral("PRI_ALER"));
    ag->addWidget(DBCmbBxPrioridad, 2, 1, 1, 3);
    v->addWidget(alert);
    v->addStretch(1);
    return page;
}

QWidget *TFrmNotas::createTextoPage() {
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("TbShtTexto"));
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(4, 4, 4, 4);
    DBMLIT_NOTA = new platform::DBMemo(page);
    DBMLIT_NOTA->setObjectName(QStringLiteral("DBMLIT_NOTA"));
    DBMLIT_NOTA->setDataSource(DtsGnNotas);
    DBMLIT_NOTA->setDataField(QStringLiteral("LIT_NOTA"));
    DBMLIT_NOTA->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    v->addWidget(DBMLIT_NOTA);
    return page;
}

// Builds the page for the attached files. Its navigator works on the files dataset only, so
// inserting or deleting here changes the attachments and not the note itself.
QWidget *TFrmNotas::createArchivosPage() {
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("TbShtArchivos"));
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(4, 4, 4, 4);
    auto *bar = new QHBoxLayout;
    KNvgdrArchivos = new controls::TKNavegador(page);
    KNvgdrArchivos->setObjectName(QStringLiteral("KNvgdrArchivos"));
    KNvgdrArchivos->setVisibleButtons({controls::TKNavegador::Insert, controls::TKNavegador::Delete,
                                       controls::TKNavegador::Edit, controls::TKNavegador::Post,
                                       controls::TKNavegador::Cancel});
    KNvgdrArchivos->setDataSource(DtsGnNfile);
    SpdBttnBuscarArchivo = new QToolButton(page);
    SpdBttnBuscarArchivo->setObjectName(QStringLiteral("SpdBttnBuscarArchivo"));
    SpdBttnBuscarArchivo->setText(QStringLiteral("..."));
    SpdBttnBuscarArchivo->setToolTip(QStringLiteral("Archivo a Adicionar"));
    BttnAbrir = new QPushButton(QStringLiteral("&Abrir"), page);
    BttnAbrir->setObjectName(QStringLiteral("BttnAbrir"));
    bar->addWidget(KNvgdrArchivos, 1);
    bar->addWidget(SpdBttnBuscarArchivo);
    bar->addWidget(BttnAbrir);
    v->addLayout(bar);
    DBGrdArchivos = new controls::TTandorDBgrid(page);
    DBGrdArchivos->setObjectName(QStringLiteral("DBGrdArchivos"));
    DBGrdArchivos->setDataSource(DtsGnNfile);
    // The path, the last column, takes the width the description leaves: it is what users read.
    DBGrdArchivos->horizontalHeader()->setStretchLastSection(true);
    v->addWidget(DBGrdArchivos, 1);
    return page;
}

// Wires the rules that hold however a record is changed, by control, navigator or code. They work
// without any controls, which matters because an existence check never builds them.
void TFrmNotas::connectDataSetEvents() {
    QryGnNotas->OnNewRecord = [this](DataSet &ds) { newNote(ds); };
    // Keeps the dependent alert fields in step with the alert flag. "N" clears date and priority
    // and resets the other flags; any other non-null value resets the flags, turns display on and
    // presets priority "1". The date is not preset, so checkBeforePost refuses the post until one
    // is entered.
    QryGnNotas->FieldByName(QStringLiteral("ALE_NOTA")).OnChange = [](platform::Field &f) {
        if (f.IsNull())
            return;
        DataSet &ds = f.OwnerDataSet();
        if (f.AsString() == QLatin1String("N")) {
            setText(ds, "CUM_ALER", QStringLiteral("N"));
            setNull(ds, "FEC_ALER");
            setNull(ds, "PRI_ALER");
            setText(ds, "COR_ALER", QStringLiteral("N"));
            setText(ds, "MOS_NOTA", QStringLiteral("N"));
        } else {
            setText(ds, "CUM_ALER", QStringLiteral("N"));
            setText(ds, "COR_ALER", QStringLiteral("N"));
            setText(ds, "MOS_NOTA", QStringLiteral("S"));
            setText(ds, "PRI_ALER", QStringLiteral("1"));
        }
    };
    QryGnNotas->BeforePost = [this](DataSet &ds) { checkBeforePost(ds); };
    QryGnNotas->AfterPost = [this](DataSet &) { afterPost(); };
    // Despite its name, beforeEdit runs after the dataset has entered edit state, which it needs
    // because it writes fields of the current record.
    QryGnNotas->AfterEdit = [this](DataSet &ds) { beforeEdit(ds); };
    QryGnNotas->AfterScroll = [this](DataSet &) { currentNoteChanged(); };
    QryGnNotas->AfterOpen = [this](DataSet &) { currentNoteChanged(); };

    QryGnNfile->OnNewRecord = [this](DataSet &ds) { newFile(ds); };
    QryGnNfile->AfterEdit = [this](DataSet &ds) { editFile(ds); };
    // The files are reloaded only when ApplyUpdates reports 0 errors. A reload closes the dataset,
    // so doing it after a refusal would throw away the change the user still has pending.
    QryGnNfile->AfterPost = [this](DataSet &ds) {
        if (ds.ApplyUpdates(-1) == 0)
            reloadFiles();
    };
    // The result is not examined here. EliminarNota reads ChangeCount afterwards to learn whether
    // the server accepted the deletion.
    QryGnNfile->AfterDelete = [](DataSet &ds) { ds.ApplyUpdates(-1); };

    // Runs for each recipient row and queries the server each time, so long recipient lists cost
    // one round trip per row. FindField is used because COD_EMPL is not declared in createDataSets
    // and comes only with the opened data.
    QryGnConot->OnCalcFields = [this](DataSet &ds) {
        const platform::Field *empl = ds.FindField(QStringLiteral("COD_EMPL"));
        if (!empl || empl->IsNull())
            return;
        QryValidar->Close();
        QryValidar->SetCommandText(QStringLiteral(
            "select a.ape_empl, a.nom_empl from bi_emple a, nm_contr b where a.cod_empr = "
            "b.cod_empr and a.cod_empl = b.cod_empl and a.cod_empl = :P_COD_EMPL"));
        QryValidar->Params().Clear();
        QryValidar->Params()
            .CreateParam(FieldType::Float, QStringLiteral("P_COD_EMPL"))
            .SetValue(Variant(empl->AsFloat()));
        QryValidar->Open();
        // An employee with several contracts yields several rows from the join; the name is the
        // same in each, so only the first is read. Surname and first name are trimmed separately
        // because fixed-length columns may be padded.
        if (!QryValidar->IsEmpty())
            ds.FieldByName(QStringLiteral("DtfNmbEmpleado"))
                .SetAsString(platform::trim(text(*QryValidar, "ape_empl")) + QLatin1Char(' ') +
                             platform::trim(text(*QryValidar, "nom_empl")));
        QryValidar->Close();
    };
}

void TFrmNotas::connectWidgetEvents() {
    // Both signals are needed: a move or field change alters the values shown, while entering or
    // leaving an insert on an empty dataset changes whether there is a record at all.
    connect(DtsGnNotas, &platform::DataSource::dataChanged, this,
            [this](platform::Field *) { showAlertControls(); });
    connect(DtsGnNotas, &platform::DataSource::stateChanged, this, [this] { showAlertControls(); });
    // Ticking "Alertas" applies the alert rules at once, not only when the box loses focus.
    connect(DBChckBxAlertas, &QCheckBox::clicked, this, [this] {
        platform::guardControlStep([this] {
            if (editing(*QryGnNotas))
                QryGnNotas->UpdateRecord();
        });
    });
    // idClicked fires for user clicks only, so the setChecked call in showAlertControls does not
    // come back here and put the record into edit state.
    connect(m_tipo, &QButtonGroup::idClicked, this, [this](int id) {
        platform::guardControlStep([&] {
            if (!QryGnNotas->Active())
                return;
            // The radio buttons are not data-aware, so the switch to edit state that a bound
            // control would make has to be done by hand. An insert in progress is left alone.
            if (!editing(*QryGnNotas))
                QryGnNotas->Edit();
            setText(*QryGnNotas, "TIP_ALER", id == 0 ? QStringLiteral("G") : QStringLiteral("U"));
        });
    });
    // Takes over only the Delete button; the other buttons return at once and the navigator
    // carries on. The abort is thrown after EliminarNota whether the user agreed or declined, or
    // else the navigator would delete a second note or one the user wanted to keep.
    connect(KNvgdrNotas, &controls::TKNavegador::beforeAction, this,
            [this](controls::TKNavegador::Button b) {
                if (b != controls::TKNavegador::Delete)
                    return;
                EliminarNota();
                throw platform::Abort(); // the navigator's own delete does not run
            });
    connect(SpdBttnVista, &QToolButton::clicked, this,
            [this] { platform::guardControlStep([this] { CambiarVista(); }); });
    connect(SpdBttnImprimir, &QToolButton::clicked, this,
            [this] { platform::guardControlStep([this] { Imprimir(); }); });
    connect(BttnAbrir, &QPushButton::clicked, this,
            [this] { platform::guardControlStep([this] { AbrirArchivo(); }); });
    connect(DBGrdArchivos, &QAbstractItemView::doubleClicked, this,
            [this] { platform::guardControlStep([this] { AbrirArchivo(); }); });
    connect(SpdBttnBuscarArchivo, &QToolButton::clicked, this,
            [this] { platform::guardControlStep([this] { BuscarArchivo(); }); });
}

// A new dataset must be added to this list, otherwise it has no server when it is opened.
// reloadFiles and reloadRecipients check for a server before opening, so events that arrive
// without a connection do no harm.
void TFrmNotas::setConnection(remote::DCOMConnection *connection) {
    for (SClientDataSet *ds : {QryGnNotas, QryExiste, QryTemporal, QryUsuarios, QryGnConot,
                               QryValidar, QryGnNfile, QryBiEmple})
        ds->SetRemoteServer(connection);
}

// The values are kept as given. The queries upper-case them when binding parameters, while newNote
// stores them unchanged in the new record.
void TFrmNotas::setContext(const QString &user, const QString &form, const QString &field,
                           const QString &value) {
    FUsuario = user;
    FNombreForma = form;
    FNombreCampo = field;
    FTemaCampo = value;
}

namespace {

/// A LIKE pattern with none of the characters that make it more than the text itself: '%' and
/// '_', and the backslash PostgreSQL reads as an escape. Matching it is comparing for equality.
bool matchesOnlyItself(const QString &pattern) {
    // For example "FRMX" gives true, but "FRM_X" gives false, because as a pattern it would also
    // match "FRMAX", and an equality in front would then drop rows.
    return !pattern.contains(u'%') && !pattern.contains(u'_') && !pattern.contains(u'\\');
}

/// The two condition sets: the user's own notes or generic ones of the same form, field and
/// value; without a field, of the form's notes without one. Both sets compare the form name, and
/// with a field the key value, so when those patterns match only themselves the same equalities
/// go in front: the rows are the same and the index on the upper-cased form name and key value
/// finds them instead of every note being read (the notes button asks on every record change).
QString conditions(bool withField, const QString &prefix, const QString &generic,
                   const QString &form, const QString &value) {
    // Form and value must be the very strings bound later as parameters, upper-cased in the same
    // way, since the choice to add an equality rests on their characters.
    const QString p = prefix;
    const QString same =
        withField ? QStringLiteral("UPPER(FOR_NOTA) LIKE :%1FOR_NOTA AND UPPER(CAM_NOTA) LIKE "
                                   ":%1CAM_NOTA AND UPPER(CON_CAMP) LIKE :%1CON_CAMP")
                        .arg(p)
                  : QStringLiteral("UPPER(FOR_NOTA) LIKE :%1FOR_NOTA AND CAM_NOTA IS NULL").arg(p);
    QString indexed;
    if (matchesOnlyItself(form))
        indexed += QStringLiteral("UPPER(FOR_NOTA) = :%1FOR_NOTA AND ").arg(p);
    if (withField && matchesOnlyItself(value))
        indexed += QStringLiteral("UPPER(CON_CAMP) = :%1CON_CAMP AND ").arg(p);
    // The multi-argument arg() fills all places in one pass. With prefix "P_", form "FRMX" and no
    // field, the text begins WHERE UPPER(FOR_NOTA) = :P_FOR_NOTA AND ((UPPER(FOR_NOTA) LIKE
    // :P_FOR_NOTA AND CAM_NOTA IS NULL AND UPPER(USU_NOTA) LIKE :P_USU_NOTA) OR ... The outer
    // brackets keep the leading equalities valid for both halves of the OR.
    return QStringLiteral(" WHERE %4((%1 AND UPPER(USU_NOTA) LIKE :%2USU_NOTA) OR "
                          "(UPPER(TIP_ALER) LIKE %3 AND %1))")
        .arg(same, p, generic, indexed);
}

// The SQL names the same parameter several times, so an existing one is reused and a second of
// that name is never created.
void setParam(DataSet &ds, const QString &name, const QString &value) {
    platform::Param *p = ds.Params().FindParam(name);
    if (!p)
        p = &ds.Params().CreateParam(FieldType::String, name);
    p->SetAsString(value);
}

} // namespace

// Opens the notes of the given context in a modal window and returns when it is closed. The
// context has to be set before the query opens, because the events of the open dataset and the
// defaults of new notes depend on it.
void TFrmNotas::PGenerarNotas(QObject *pOwner, remote::DCOMConnection *pDCServidor,
                              const QString &pCodigoUsuario, const QString &pNombreForma,
                              const QString &pTituloForma, const QString &pNombreCampo,
                              const QString &pTituloCampo, const QString &pTemaCampo) {
    Q_UNUSED(pOwner);
    ensureWidgets();
    setConnection(pDCServidor);
    setContext(pCodigoUsuario, pNombreForma, pNombreCampo, pTemaCampo);
    FTituloForma = pTituloForma;
    FTituloCampo = pTituloCampo;

    const bool withField = !FNombreCampo.isEmpty();
    QryGnNotas->Close();
    QryGnNotas->SetCommandText(
        QStringLiteral("SELECT FOR_NOTA, RMT_NOTA, CAM_NOTA, CON_CAMP, ALE_NOTA, TIP_ALER, "
                       "FEC_ALER, CUM_ALER, TEM_NOTA, PRI_ALER, COR_ALER, USU_NOTA, USU_ALTE, "
                       "FEC_NOTA, DES_NOT1, DES_NOT2, DES_NOT3, DES_NOT4, DES_NOT5, MOS_NOTA, "
                       "LIT_NOTA, ACT_USUA, ACT_HORA, ACT_ESTA FROM GN_NOTAS") +
        conditions(withField, QStringLiteral("PST_"), QStringLiteral(":PST_TIP_ALER"),
                   FNombreForma.toUpper(), FTemaCampo.toUpper()) +
        QStringLiteral(" ORDER BY RMT_NOTA"));
    QryGnNotas->Params().Clear();
    setParam(*QryGnNotas, QStringLiteral("PST_FOR_NOTA"), FNombreForma.toUpper());
    setParam(*QryGnNotas, QStringLiteral("PST_USU_NOTA"), FUsuario.toUpper());
    // These two parameters occur in the SQL only when a field is given, so they are created under
    // the same condition that was passed to conditions().
    if (withField) {
        setParam(*QryGnNotas, QStringLiteral("PST_CAM_NOTA"), FNombreCampo.toUpper());
        setParam(*QryGnNotas, QStringLiteral("PST_CON_CAMP"), FTemaCampo.toUpper());
    }
    setParam(*QryGnNotas, QStringLiteral("PST_TIP_ALER"), QStringLiteral("G"));
    QryGnNotas->Open();
    updateCaption();
    // Comes after Open because it ends by setting the alert controls from the current note. The
    // dataset stays open while the modal window runs and is closed right after it.
    prepareShow();
    platform::runModal(*this);
    QryGnNotas->Close();
}

// Counts the notes without building a single control. It replaces the context of the form, and the
// alias it stores is what Imprimir later passes to the print library.
bool TFrmNotas::PExistenNotas(QObject *pOwner, remote::DCOMConnection *pDCServidor,
                              const QString &pCodigoUsuario, const QString &pNombreForma,
                              const QString &pNombreCampo, const QString &pTemaCampo,
                              const QString &pAliasName) {
    Q_UNUSED(pOwner);
    setConnection(pDCServidor);
    setContext(pCodigoUsuario, pNombreForma, pNombreCampo, pTemaCampo);
    FAliasName = pAliasName;
    const bool withField = !platform::trim(FNombreCampo).isEmpty();
    QryExiste->Close();
    QryExiste->SetCommandText(QStringLiteral("SELECT COUNT(FOR_NOTA) AS EXISTE FROM GN_NOTAS") +
                              conditions(withField, QStringLiteral("P_"), QStringLiteral("'G'"),
                                         FNombreForma.toUpper(), FTemaCampo.toUpper()));
    QryExiste->Params().Clear();
    setParam(*QryExiste, QStringLiteral("P_FOR_NOTA"), FNombreForma.toUpper());
    setParam(*QryExiste, QStringLiteral("P_USU_NOTA"), FUsuario.toUpper());
    if (withField) {
        setParam(*QryExiste, QStringLiteral("P_CAM_NOTA"), FNombreCampo.toUpper());
        setParam(*QryExiste, QStringLiteral("P_CON_CAMP"), FTemaCampo.toUpper());
    }
    QryExiste->Open();
    // A count query normally returns one row even for no matches, with 0 in it; the emptiness test
    // also covers a result with no row at all, which is then read as no notes.
    const bool exists =
        !QryExiste->IsEmpty() && QryExiste->FieldByName(QStringLiteral("EXISTE")).AsLargeInt() > 0;
    QryExiste->Close();
    QryGnNotas->Close();
    return exists;
}

void TFrmNotas::updateCaption() {
    // With form title "Empleados", field title "Código" and value "15" the caption is
    // "Empleados-Código-15"; without a field it is just "Empleados".
    setWindowTitle(FNombreCampo.isEmpty() ? FTituloForma
                                          : FTituloForma + QLatin1Char('-') + FTituloCampo +
                                                QLatin1Char('-') + FTemaCampo);
    const auto panels = StsBrNotas->findChildren<QLabel *>();
    for (QLabel *l : panels) {
        if (l->objectName() == QLatin1String("StsBrPanel0"))
            l->setText(FUsuario);
        else if (l->objectName() == QLatin1String("StsBrPanel1"))
            l->setText(kCompanyText);
        else if (l->objectName() == QLatin1String("StsBrPanel2"))
            l->setText(
                platform::FormatSettings::global().dateTimeToStr(QDateTime::currentDateTime()));
    }
}

// Brings the window to its starting state at each opening: tab pages in front and the user list
// read anew, so users added since the last opening appear.
void TFrmNotas::prepareShow() {
    m_stack->setCurrentWidget(PgCntrlNotas);
    QryUsuarios->Close();
    QryUsuarios->Open();
    // Names and codes are filled in the same pass and must stay parallel: the box shows the name
    // at a position and stores the code at the same position in USU_ALTE.
    QStringList names, codes;
    for (QryUsuarios->First(); !QryUsuarios->Eof(); QryUsuarios->Next()) {
        names << platform::trim(text(*QryUsuarios, "nom_usua"));
        codes << platform::trim(text(*QryUsuarios, "cod_usua"));
    }
    DBLCmbBxUsuarioAlterno->setItems(names);
    DBLCmbBxUsuarioAlterno->setCodigos(codes);
    showAlertControls();
}

// Toggles between tabs and grid. The grid gets its data source on the first switch only; later
// switches find it already bound.
void TFrmNotas::CambiarVista() {
    ensureWidgets();
    if (!DBGrdNotas->dataSource())
        DBGrdNotas->setDataSource(DtsGnNotas);
    m_stack->setCurrentWidget(m_stack->currentWidget() == DBGrdNotas
                                  ? static_cast<QWidget *>(PgCntrlNotas)
                                  : static_cast<QWidget *>(DBGrdNotas));
}

// Fills the defaults of a new note. RMT_NOTA is left null on purpose of the numbering:
// checkBeforePost takes a null number as the sign of a new note.
void TFrmNotas::newNote(DataSet &ds) {
    const QDateTime now = QDateTime::currentDateTime();
    // Must come before MOS_NOTA, because setting the alert flag to "N" runs the OnChange handler,
    // which writes "N" to MOS_NOTA as well. In this order the note ends with ALE_NOTA "N" and
    // MOS_NOTA "S".
    setText(ds, "ALE_NOTA", QStringLiteral("N"));
    setText(ds, "MOS_NOTA", QStringLiteral("S"));
    setText(ds, "USU_NOTA", FUsuario);
    setText(ds, "USU_ALTE", FUsuario);
    setText(ds, "FOR_NOTA", FNombreForma);
    ds.FieldByName(QStringLiteral("FEC_NOTA")).SetAsDateTime(now);
    setText(ds, "TIP_ALER", QStringLiteral("U"));
    setText(ds, "ACT_USUA", FUsuario);
    setText(ds, "ACT_ESTA", QStringLiteral("A"));
    ds.FieldByName(QStringLiteral("ACT_HORA")).SetAsDateTime(now);
    // Without a field CAM_NOTA stays null, and that is what the query for a form's own notes looks
    // for with CAM_NOTA IS NULL. Storing an empty string could hide the note from it.
    if (!FNombreCampo.isEmpty())
        setText(ds, "CAM_NOTA", FNombreCampo);
    if (!FTemaCampo.isEmpty()) {
        setText(ds, "TEM_NOTA", FTemaCampo);
        setText(ds, "CON_CAMP", FTemaCampo);
    }
}

// Sets the controls from the current record and writes nothing back, so it may be called at any
// time. It returns early when no controls exist, as during an existence check.
void TFrmNotas::showAlertControls() {
    if (!m_stack)
        return;
    // A first note being inserted has no stored row yet, so the edit state counts as having a
    // record even when the dataset is still empty.
    const bool active = (QryGnNotas->Active() && !QryGnNotas->IsEmpty()) ||
                        (QryGnNotas->Active() && editing(*QryGnNotas));
    const bool on = active && text(*QryGnNotas, "ALE_NOTA") == QLatin1String("S");
    // The alert flag itself is not in this list; it has to stay usable, as it is the control that
    // switches the others on.
    for (QWidget *w :
         {static_cast<QWidget *>(DBChckBxCumplida), static_cast<QWidget *>(DBChckBxCorreo),
          static_cast<QWidget *>(DBChckBxMostrar), static_cast<QWidget *>(DBEFEC_ALER),
          static_cast<QWidget *>(KsFchFechaAlerta), static_cast<QWidget *>(DBCmbBxPrioridad)})
        w->setEnabled(on);
    QPalette pal = DBEFEC_ALER->palette();
    pal.setColor(QPalette::Base,
                 on ? palette().color(QPalette::Base) : palette().color(QPalette::Button));
    DBEFEC_ALER->setPalette(pal);
    const QString tipo = active ? text(*QryGnNotas, "TIP_ALER") : QString();
    if (QAbstractButton *b = m_tipo->button(tipo == QLatin1String("G") ? 0 : 1))
        b->setChecked(!tipo.isEmpty());
}

// Throwing from here stops the post, so the record stays in edit state with the user's input. The
// checks come before the numbering, so a rejected note costs no query.
void TFrmNotas::checkBeforePost(DataSet &ds) {
    if (text(ds, "ALE_NOTA") == QLatin1String("S")) {
        if (ds.FieldByName(QStringLiteral("FEC_ALER")).IsNull())
            throw platform::Exception(
                QStringLiteral("No Existe Fecha de Control Para Cumplimiento de Alerta!!"));
        if (ds.FieldByName(QStringLiteral("PRI_ALER")).IsNull())
            throw platform::Exception(QStringLiteral("No Existe Prioridad de Alerta!!"));
    }
    if (ds.FieldByName(QStringLiteral("TEM_NOTA")).IsNull())
        throw platform::Exception(QStringLiteral("No Existe Tema/Objeto de NOTA/ALERTA!!!"));
    platform::Field &number = ds.FieldByName(QStringLiteral("RMT_NOTA"));
    // Only a note without a number gets one; an edited note keeps its own, since its files and
    // recipients are found by FOR_NOTA and RMT_NOTA.
    if (number.IsNull()) {
        QryTemporal->Close();
        QryTemporal->SetCommandText(
            QStringLiteral(" SELECT MAX(RMT_NOTA) AS RMT_NOTA FROM GN_NOTAS  WHERE (FOR_NOTA = "
                           ":P_FOR_NOTA or FOR_NOTA like :P_FOR_NOTA) "));
        QryTemporal->Params().Clear();
        setParam(*QryTemporal, QStringLiteral("P_FOR_NOTA"), text(ds, "FOR_NOTA"));
        QryTemporal->Open();
        const platform::Field &max = QryTemporal->FieldByName(QStringLiteral("RMT_NOTA"));
        // Numbers count up separately for each form: a highest number of 7 gives 8. For a form's
        // first note MAX yields null, which gives 1. The value is taken before Close because `max`
        // refers to a field of the open query.
        const std::int32_t next = QryTemporal->IsEmpty() || max.IsNull() ? 1 : max.AsInteger() + 1;
        QryTemporal->Close();
        number.SetAsInteger(next);
    }
}

// Runs after every post, edits included, and does nothing unless the mail flag is "S".
void TFrmNotas::afterPost() {
    if (text(*QryGnNotas, "COR_ALER") != QLatin1String("S"))
        return;
    // The window is frozen while the mail goes out; the note is applied afterwards whatever
    // the mail's outcome, so a refused mail never loses the note.
    setEnabled(false);
    QString error;
    // The exception is caught so that the window is enabled again before anything is shown; if it
    // escaped, the form would stay disabled.
    try {
        sendMail();
    } catch (const std::exception &e) {
        error = platform::exceptionMessage(e);
    }
    setEnabled(true);
    if (!error.isEmpty())
        showErrorBox(error);
}

void TFrmNotas::showErrorBox(const QString &text) {
    platform::MessageBoxSpec box;
    box.text = text;
    box.caption = FTituloForma;
    box.icon = platform::MessageIcon::Error;
    platform::showMessageBox(box);
}

// Gathers the request from the current note and its files. Null fields are skipped and keep the
// request's defaults.
void TFrmNotas::sendMail() {
    AlertMailRequest r;
    // The sender gets the scratch query for its own lookups. It is free at this point, because
    // checkBeforePost closes it once the number is found.
    r.temporal = QryTemporal;
    r.currentUser = FUsuario;
    r.alternateUser = text(*QryGnNotas, "USU_ALTE");
    r.formTitle = FTituloForma;
    r.topic = text(*QryGnNotas, "TEM_NOTA");
    const platform::Field &date = QryGnNotas->FieldByName(QStringLiteral("FEC_ALER"));
    if (!date.IsNull())
        r.alertDate = date.AsString();
    // Sends the caption, such as "Media", not the stored code "1". The pointer is tested because a
    // form without controls can still hold an open dataset.
    if (DBCmbBxPrioridad && DBCmbBxPrioridad->currentIndex() >= 0)
        r.priority = DBCmbBxPrioridad->currentText();
    for (int i = 1; i <= 5; ++i) {
        // The request's lines start at 0, so DES_NOT1 goes to lines[0] and DES_NOT5 to lines[4].
        // An empty line keeps its place and the others do not move up.
        const platform::Field &f = QryGnNotas->FieldByName(QStringLiteral("DES_NOT%1").arg(i));
        if (!f.IsNull())
            r.lines[std::size_t(i - 1)] = f.AsString();
    }
    const platform::Field &memo = QryGnNotas->FieldByName(QStringLiteral("LIT_NOTA"));
    if (!memo.IsNull())
        r.text = memo.AsString();
    if (QryGnNfile->Active()) {
        const platform::Field &path = QryGnNfile->FieldByName(QStringLiteral("RUT_FILE"));
        const platform::Field &description = QryGnNfile->FieldByName(QStringLiteral("DES_FILE"));
        // ValueAt counts rows from 1 and reads them without moving the current record, so the
        // files grid keeps its position and no scroll events run. Rows without a path are left
        // out.
        for (int i = 1; i <= QryGnNfile->RecordCount(); ++i) {
            const Variant v = QryGnNfile->ValueAt(i, path);
            if (v.isEmptyOrNull())
                continue;
            const Variant d = QryGnNfile->ValueAt(i, description);
            r.files.append({platform::trim(v.toString()),
                            d.isEmptyOrNull() ? QString() : platform::trim(d.toString())});
        }
    }
    const AlertMailSender &sender = mailSender();
    const QString error = sender ? sender(r) : defaultSend(r);
    if (!error.isEmpty())
        showErrorBox(error);
}

// Asks the application server for the time, so the stamps do not depend on the clock of each
// workstation. Without a connection it throws, which also fails the edit or file insert that
// needed the stamp.
QDateTime TFrmNotas::serverDateTime() {
    remote::DCOMConnection *c = QryGnNotas->RemoteServer();
    if (!c)
        throw platform::Exception(
            QStringLiteral("No hay conexión con el servidor de aplicaciones"));
    QList<Variant> args;
    return c->AppServer().Invoke(QStringLiteral("BuscarFechaServidor"), args).toDateTime();
}

void TFrmNotas::beforeEdit(DataSet &ds) {
    setText(ds, "ACT_ESTA", QStringLiteral("M"));
    ds.FieldByName(QStringLiteral("ACT_HORA")).SetAsDateTime(serverDateTime());
}

// The notes must already stand on their new record, since both reloads read its key. Each reload
// closes its dataset first, so being called for open and scroll in turn is harmless.
void TFrmNotas::currentNoteChanged() {
    reloadFiles();
    reloadRecipients();
    showAlertControls();
}

void TFrmNotas::reloadFiles() {
    const QString sql = QStringLiteral(
        "SELECT ACT_USUA, ACT_HORA, ACT_ESTA, FOR_NOTA, RMT_NOTA, RUT_FILE, DES_FILE FROM "
        "GN_NFILE WHERE UPPER(RTRIM(FOR_NOTA)) = :PST_FOR_NOTA AND RMT_NOTA = :PIN_RMT_NOTA");
    // The text is compared trimmed and in upper case, and is assigned only when it differs, so
    // scrolling does not set the same command again. Upper-casing leaves the parameter names
    // valid, as they are written in capitals already.
    const QString wanted = platform::trim(sql).toUpper();
    if (platform::trim(QryGnNfile->CommandText()).toUpper() != wanted)
        QryGnNfile->SetCommandText(wanted);
    QryGnNfile->Close();
    QryGnNfile->Params().Clear();
    const bool note = QryGnNotas->Active() && !QryGnNotas->IsEmpty();
    // The form name is trimmed and upper-cased to fit UPPER(RTRIM(FOR_NOTA)) in the query: a
    // stored "FrmX" padded to 20 characters still matches "FRMX".
    setParam(*QryGnNfile, QStringLiteral("PST_FOR_NOTA"),
             note ? platform::trim(text(*QryGnNotas, "FOR_NOTA")).toUpper() : QString());
    platform::Param &rmt =
        QryGnNfile->Params().CreateParam(FieldType::Int32, QStringLiteral("PIN_RMT_NOTA"));
    const platform::Field &number = QryGnNotas->FieldByName(QStringLiteral("RMT_NOTA"));
    // With no current note, or a new one that has no number yet, the parameter is created but left
    // without a value.
    if (note && !number.IsNull())
        rmt.SetAsInteger(number.AsInteger());
    if (QryGnNfile->RemoteServer())
        QryGnNfile->Open();
}

void TFrmNotas::reloadRecipients() {
    // Closed before the check, so recipients of the previous note do not remain visible when there
    // is no current note.
    QryGnConot->Close();
    if (!QryGnNotas->Active() || QryGnNotas->IsEmpty() || !QryGnConot->RemoteServer())
        return;
    QryGnConot->SetCommandText(QStringLiteral(" SELECT  * FROM GN_CONOT  WHERE  FOR_NOTA  = "
                                              ":FOR_NOTA  AND      RMT_NOTA = :RMT_NOTA "));
    QryGnConot->Params().Clear();
    setParam(*QryGnConot, QStringLiteral("FOR_NOTA"), text(*QryGnNotas, "FOR_NOTA"));
    platform::Param &rmt =
        QryGnConot->Params().CreateParam(FieldType::Int32, QStringLiteral("RMT_NOTA"));
    const platform::Field &number = QryGnNotas->FieldByName(QStringLiteral("RMT_NOTA"));
    if (!number.IsNull())
        rmt.SetAsInteger(number.AsInteger());
    QryGnConot->Open();
}

// Ties the new file row to the current note by copying its two key fields. Value() passes them on
// as they are, so a null would stay null rather than turn into text or 0.
void TFrmNotas::newFile(DataSet &ds) {
    setText(ds, "ACT_USUA", FUsuario);
    ds.FieldByName(QStringLiteral("ACT_HORA")).SetAsDateTime(serverDateTime());
    setText(ds, "ACT_ESTA", QStringLiteral("A"));
    ds.FieldByName(QStringLiteral("FOR_NOTA"))
        .SetValue(QryGnNotas->FieldByName(QStringLiteral("FOR_NOTA")).Value());
    ds.FieldByName(QStringLiteral("RMT_NOTA"))
        .SetValue(QryGnNotas->FieldByName(QStringLiteral("RMT_NOTA")).Value());
}

void TFrmNotas::editFile(DataSet &ds) {
    setText(ds, "ACT_USUA", FUsuario);
    ds.FieldByName(QStringLiteral("ACT_HORA")).SetAsDateTime(serverDateTime());
    setText(ds, "ACT_ESTA", QStringLiteral("A"));
}

// For errors with attached files, under a fixed caption; showErrorBox uses the title of the
// calling form instead.
void TFrmNotas::showError(const QString &prefix, const QString &message) {
    platform::MessageBoxSpec box;
    box.text = prefix + message;
    box.caption = kFileCaption;
    box.icon = platform::MessageIcon::Error;
    platform::showMessageBox(box);
}

// Lets the user pick a file and puts its path in the current file row. Nothing is saved yet: the
// row is sent to the server when it is posted.
void TFrmNotas::BuscarArchivo() {
    try {
        QFileDialog dialog(this, QStringLiteral("Archivo a Adicionar"));
        dialog.setObjectName(QStringLiteral("OpnDlgArchivo"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::ExistingFile);
        const QString current =
            QryGnNfile->Active() ? platform::trim(text(*QryGnNfile, "RUT_FILE")) : QString();
        if (!current.isEmpty())
            dialog.selectFile(current);
        // Leaving the dialog without a choice returns before the dataset is touched, so it does
        // not enter edit state.
        if (platform::runModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        const QString chosen = platform::trim(dialog.selectedFiles().constFirst());
        // A row being inserted takes the path directly; otherwise the current row is put into edit
        // state first, which also stamps it through editFile.
        if (!editing(*QryGnNfile))
            QryGnNfile->Edit();
        setText(*QryGnNfile, "RUT_FILE", chosen);
    } catch (const std::exception &e) {
        showError(QStringLiteral("Error al Eliminar la Especificación del Archivo: "),
                  platform::exceptionMessage(e));
    }
}

// Opens the file of the current row; a row without a path is ignored silently. The path is looked
// up on the machine running this window, so one stored from another computer must be reachable
// from here.
void TFrmNotas::AbrirArchivo() {
    if (!QryGnNfile->Active() || QryGnNfile->FieldByName(QStringLiteral("RUT_FILE")).IsNull())
        return;
    const QString path = platform::trim(text(*QryGnNfile, "RUT_FILE"));
    // The desktop's default application, started with the path as one argument (no shell).
    QString error;
    // The existence test comes first to give a precise message. fromLocalFile builds a file URL,
    // so a drive letter such as "C:" is not taken for a URL scheme.
    if (!QFileInfo::exists(path))
        error = QStringLiteral("El archivo \"%1\" no existe").arg(path);
    else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        error = QStringLiteral("No hay una aplicación para abrir \"%1\"").arg(path);
    if (!error.isEmpty())
        showError(QStringLiteral("Error al Abrir el Archivo: "), error);
}

// Deletes the current note after one question, or two when it has files. The files go first, so a
// failure among them leaves the note in place instead of leaving files without a note.
void TFrmNotas::EliminarNota() {
    if (!QryGnNotas->Active() || QryGnNotas->IsEmpty())
        return;
    platform::MessageBoxSpec box;
    box.text = QStringLiteral("Desea Eliminar el Registro?");
    box.caption = FTituloForma;
    box.icon = platform::MessageIcon::Question;
    box.buttons = {platform::MessageButton::Yes, platform::MessageButton::No};
    // Anything but Yes stops here, including closing the box.
    if (platform::showMessageBox(box) != platform::MessageButton::Yes)
        return;
    if (QryGnNfile->Active() && !QryGnNfile->IsEmpty()) {
        box.text = QStringLiteral("La nota seleccionada contiene archivos asociados que serán "
                                  "eliminados.\nDesea continuar?");
        if (platform::showMessageBox(box) != platform::MessageButton::Yes)
            return;
        // Each Delete runs the AfterDelete handler, which sends that deletion to the server at
        // once. The test after it looks for a change still pending or a row count that did not
        // fall, either of which would otherwise keep this loop going forever. Files already
        // deleted by then stay deleted.
        while (!QryGnNfile->IsEmpty()) {
            QryGnNfile->Last();
            const int before = QryGnNfile->RecordCount();
            QryGnNfile->Delete();
            // A deletion the server refused stays in the log: the note is not deleted.
            if (QryGnNfile->ChangeCount() > 0 || QryGnNfile->RecordCount() == before)
                throw platform::DatabaseError(QStringLiteral(
                    "Los archivos de la nota no se eliminaron; la nota se conserva"));
        }
    }
    QryGnNotas->Delete();
}

// Printing is done by a separate library loaded at run time. Where the library or its entry is not
// present, the method returns without a message.
void TFrmNotas::Imprimir() {
    platform::Library lib = platform::Library::load(QStringLiteral("WlxNota.dll"));
    if (!lib.isLoaded())
        return;
    auto print = lib.function<PImprimirNotaFn>("PImprimirNota");
    if (!print)
        return;
    // The library receives the top-level window of the form's parent, or this window itself when
    // it has no parent.
    QWidget *main = window()->parentWidget() ? window()->parentWidget()->window() : window();
    const QString commandText = QryGnNotas->CommandText();
    // The pointers are borrowed from the strings and not copied. They stay valid during the call
    // because the strings are members or the local commandText, and none of them changes
    // meanwhile.
    auto w = [](const QString &t) { return reinterpret_cast<const char16_t *>(t.utf16()); };
    // The order must match PImprimirNotaFn exactly: all six texts have the same type, so the
    // compiler would not notice two of them swapped. The SQL goes out with its parameter names,
    // not their values.
    print(quintptr(main->winId()), QryGnNotas->RemoteServer(), w(FUsuario), w(FNombreForma),
          w(FNombreCampo), w(FTemaCampo), w(FAliasName), w(commandText));
}

} // namespace notes
