/*
 * Shows a modal list of values read from a query and hands the chosen row back, as a list of texts
 * and as writes into the fields of a target dataset. A lookup enters through AbrirLupa and ends up
 * in LlamarCaptura, which prepares the query, loads it through FormShow and runs the dialog. The
 * accept button and a double click on the grid both lead to acceptRow, which reads m_cdsTmp and so
 * must run before LlamarCaptura closes it on return.
 */
#include "TCaptura.h"

#include "TKPField.h"
#include "TKSDBQbe.h"
#include "TKsCmbCodigo.h"

#include "controls/TKNavegador.h"
#include "controls/TTandorDBgrid.h"
#include "remote/SClientDataSet.h"
#include "remote/SDataSource.h"
#include "resources/Bitmaps.h"

#include "platform/core/Exception.h"
#include "platform/core/FormatSettings.h"
#include "platform/core/TextUtils.h"
#include "platform/db/Field.h"
#include "platform/db/FieldType.h"
#include "platform/ui/Application.h"
#include "platform/ui/ModalDriver.h"

#include <QDate>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

#include <functional>

namespace selection {

using platform::Field;
using platform::trim;

namespace {

// Holds the dialog that Captura() returns. It gives a reference to the pointer so that the
// constructor can register the first dialog and the destructor can clear it; a second dialog built
// meanwhile leaves it alone.
TCaptura *&current() {
    static TCaptura *dialog = nullptr;
    return dialog;
}

void showMessage(const QString &text) {
    platform::MessageBoxSpec box;
    box.text = text;
    if (platform::Application *app = platform::Application::instance())
        box.caption = app->title();
    box.icon = platform::MessageIcon::None;
    box.buttons = {platform::MessageButton::Ok};
    platform::showMessageBox(box);
}

void showError(const QString &text) {
    platform::MessageBoxSpec box;
    box.text = text;
    box.icon = platform::MessageIcon::Error;
    box.buttons = {platform::MessageButton::Ok};
    platform::showMessageBox(box);
}

// What Qt calls runs inside the application's guard; without an application object (a dialog
// used on its own) an error is shown in an error box.
void runGuarded(const std::function<void()> &fn) {
    if (platform::Application *app = platform::Application::instance()) {
        app->guard(fn);
        return;
    }
    try {
        fn();
    } catch (const platform::Abort &) {
    } catch (const std::exception &e) {
        showError(platform::exceptionMessage(e));
    }
}

// A message shown by the accept handler stops the remaining lines.
struct StopAccept {};

} // namespace

TCaptura::TCaptura(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Captura"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(721, 409);
    createControls();
    if (!current())
        current() = this;
}

TCaptura::~TCaptura() {
    if (current() == this)
        current() = nullptr;
}

TCaptura *TCaptura::Captura() {
    return current();
}

bool TCaptura::AbrirLupa(TKPField &lupa) {
    if (TCaptura *dialog = current())
        return dialog->LlamarCapturaLupa(lupa);
    // With no dialog registered, one is built for this call alone. Its constructor registers it,
    // so Captura() returns it until the call ends.
    TCaptura dialog(lupa.window());
    return dialog.LlamarCapturaLupa(lupa);
}

void TCaptura::createControls() {
    const auto label = [this](const QString &name, const QString &text, int x, int y) {
        auto *l = new QLabel(text, this);
        l->setObjectName(name);
        l->move(x, y);
        l->adjustSize();
        return l;
    };

    label(QStringLiteral("Label1"), QStringLiteral("Campo"), 8, 6);
    m_cmbCampos = new TKsCmbCodigo(this);
    m_cmbCampos->setObjectName(QStringLiteral("CmbCampos"));
    m_cmbCampos->setMaxVisibleItems(15);
    m_cmbCampos->setGeometry(8, 22, 200, 24);

    label(QStringLiteral("Label2"), QStringLiteral("Busqueda Incremental"), 216, 6);
    m_edtBusqueda = new QLineEdit(this);
    m_edtBusqueda->setObjectName(QStringLiteral("edtBusqueda"));
    m_edtBusqueda->setGeometry(216, 22, 200, 24);

    label(QStringLiteral("Label3"), QStringLiteral("Busqueda por Valor"), 424, 6);
    m_edtValor = new QLineEdit(this);
    m_edtValor->setObjectName(QStringLiteral("edtValor"));
    m_edtValor->setGeometry(424, 22, 150, 24);
    m_speedButton1 = new QToolButton(this);
    m_speedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    m_speedButton1->setAutoRaise(true);
    m_speedButton1->setText(QStringLiteral("<<"));
    m_speedButton1->setToolTip(QStringLiteral("Busqueda Incremental"));
    m_speedButton1->setGeometry(578, 22, 24, 24);

    m_cdsTmp = new remote::SClientDataSet(QStringLiteral("CdsTmp"), this);
    m_cdsTmp->SetProviderName(QStringLiteral("DtsPTemporal"));
    m_cdsTmp->SetCompany(0);
    m_cdsTmp->SetSAuditFields(false);
    m_cdsTmp->SetReadOnly(true);
    m_cdsTmp->AfterOpen = [this](platform::DataSet &) { CdsTmpAfterOpen(); };
    m_datos1 = new remote::SDataSource(this);
    m_datos1->setObjectName(QStringLiteral("Datos1"));
    m_datos1->SetAutoEdit(false);
    m_datos1->SetDataSet(m_cdsTmp);

    m_grid = new controls::TTandorDBgrid(this);
    m_grid->setObjectName(QStringLiteral("DBGrid1"));
    m_grid->setDataSource(m_datos1);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setTabKeyNavigation(true);
    m_grid->setShowGrid(true);
    m_grid->EstablecerColores(true, QLatin1Char('G'), QVariant());
    m_grid->EstablecerColores(false, QLatin1Char('A'), QColor(Qt::white));
    m_grid->EstablecerColores(false, QLatin1Char('F'), palette().color(QPalette::Highlight));
    m_grid->setGeometry(8, 54, 594, 314);

    m_navegador = new controls::TKNavegador(this);
    m_navegador->setObjectName(QStringLiteral("KNavegador1"));
    m_navegador->setVisibleButtons({controls::TKNavegador::First, controls::TKNavegador::Prior,
                                    controls::TKNavegador::Next, controls::TKNavegador::Last});
    m_navegador->setDataSource(m_datos1);
    m_navegador->setGeometry(8, 374, 120, 28);

    m_qbe = new TKSDBQbe(this);
    m_qbe->setObjectName(QStringLiteral("KSDBQbe1"));
    m_qbe->setToolTip(QStringLiteral("Query By Example"));
    m_qbe->setText(QStringLiteral("Query     "));
    m_qbe->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_qbe->setPermiteFiltro(false);
    m_qbe->setRefrescar(true);
    m_qbe->setSqlUpperCase(true);
    m_qbe->setMinimumSize(0, 0);
    m_qbe->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    m_qbe->setGeometry(610, 54, 103, 30);

    const auto button = [this](const QString &name, const QString &text, int y) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(name);
        // Push buttons in a dialog are auto-default unless told otherwise. Switching that off
        // keeps Enter on Aceptar even when another button has the focus.
        b->setAutoDefault(false);
        b->setGeometry(610, y, 103, 28);
        return b;
    };
    m_aceptar = button(QStringLiteral("BitBtnAceptar"), QStringLiteral("Aceptar"), 96);
    m_aceptar->setDefault(true);
    m_cancelar = button(QStringLiteral("BitBtn2"), QStringLiteral("Cancelar"), 130);
    m_ayuda = button(QStringLiteral("BitBtn3"), QStringLiteral("Ayuda"), 164);

    // The branding panel under the buttons.
    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("PnlMarca"));
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setGeometry(610, 200, 103, 168);
    auto *logo = new QLabel(panel);
    logo->setObjectName(QStringLiteral("ImgLogo"));
    logo->setAlignment(Qt::AlignCenter);
    logo->setPixmap(resources::Bitmaps::glyph(QStringLiteral("KPFIELD"), 48));
    logo->setGeometry(4, 16, 95, 56);
    auto *marca = new QLabel(QStringLiteral("Lista de\nValores"), panel);
    marca->setObjectName(QStringLiteral("LblMarca"));
    marca->setAlignment(Qt::AlignCenter);
    marca->setGeometry(4, 78, 95, 40);
    m_lblVersion = new QLabel(panel);
    m_lblVersion->setObjectName(QStringLiteral("LblVersion"));
    m_lblVersion->setAlignment(Qt::AlignCenter);
    m_lblVersion->setWordWrap(true);
    m_lblVersion->setGeometry(2, 126, 99, 38);

    connect(m_aceptar, &QPushButton::clicked, this, [this] {
        // accept() stands outside the guarded call, so the dialog closes as accepted even when
        // acceptRow stopped at a message.
        runGuarded([this] { BitBtnAceptarClick(); });
        accept();
    });
    connect(m_cancelar, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_cmbCampos, &QComboBox::activated, this, [this] { CmbCamposClick(); });
    connect(m_edtBusqueda, &QLineEdit::textChanged, this, [this](const QString &text) {
        runGuarded([this, &text] { edtBusquedaChange(text); });
    });
    connect(m_speedButton1, &QToolButton::clicked, this,
            [this] { runGuarded([this] { SpeedButton1Click(); }); });
    connect(m_datos1, &platform::DataSource::dataChanged, this, [this] { Datos1DataChange(); });
    connect(m_datos1, &platform::DataSource::stateChanged, this, [this] { Datos1DataChange(); });
    m_edtBusqueda->installEventFilter(this);
    // Mouse events of a scroll area arrive at its viewport, so the filter goes there and not on
    // the grid. Both filters must be installed after m_grid is set, since eventFilter dereferences
    // it.
    m_grid->viewport()->installEventFilter(this);
    // The dataset was attached before the signals were connected, so the accept button gets its
    // first state, disabled, by this direct call.
    Datos1DataChange();
}

bool TCaptura::eventFilter(QObject *watched, QEvent *e) {
    // The filter sees the key before the line edit does, so the text saved here is the one from
    // before the key. The event then goes on to the base class and the edit still receives it.
    if (watched == m_edtBusqueda && e->type() == QEvent::KeyPress)
        edtBusquedaKeyPress();
    // A double click anywhere on the grid's rows area accepts, as on the toolkit's grid.
    if (watched == m_grid->viewport() && e->type() == QEvent::MouseButtonDblClick) {
        runGuarded([this] { DBGrid1DblClick(); });
        return true;
    }
    return QDialog::eventFilter(watched, e);
}

bool TCaptura::LlamarCapturaLupa(TKPField &lupa) {
    // A lookup with tag 0 lists its rows at once; another tag makes FormShow click the query
    // button first.
    FBoAbrir = lupa.Tag() == 0;
    m_lupa = &lupa;
    // Only this call writes the lookup's LookUpValue; a later call without a lookup does not.
    struct Forget {
        QPointer<TKPField> &lupa;
        ~Forget() { lupa.clear(); }
    } forget{m_lupa};
    return LlamarCaptura(lupa.Servidor(), lupa.DataSet(), lupa.SQL(), lupa.Variables(),
                         lupa.Destino(), lupa.Valores(), lupa.Titulos(), lupa.Titulo());
}

bool TCaptura::LlamarCaptura(remote::DCOMConnection *Servidor, platform::DataSet *DataSet,
                             const QStringList &SQL, const QStringList &Variables,
                             const QStringList &Destino, QStringList &Valores,
                             const QStringList &Titulos, const QString &Titulo) {
    // Copies first: the lists may be the lookup's own, which this call fills.
    const QStringList sql = SQL;
    m_dobleClick = false;
    FVariables = Variables;
    FValores.clear();
    FDestino = Destino;
    FDataSet = DataSet;
    setWindowTitle(Titulo);

    struct CloseAtEnd {
        remote::SClientDataSet *ds;
        ~CloseAtEnd() { ds->Close(); }
    } closeAtEnd{m_cdsTmp};
    m_cdsTmp->Close();
    m_cdsTmp->SetRemoteServer(Servidor);
    m_cdsTmp->SetCommandText(QString());
    m_cdsTmp->SQL().SetText(sql.join(QLatin1Char('\n')));
    m_qbe->setDataset(m_cdsTmp);
    m_titulos = Titulos;

    // Records in the tag whether a line of the SQL has WHERE, in upper or lower case, so that the
    // condition added below starts with AND instead.
    bool hasWhere = false;
    for (const QString &line : sql)
        hasWhere = hasWhere || line.toUpper().contains(QLatin1String("WHERE"));
    m_qbe->setTag(hasWhere ? 1 : 0);

    // This is a reference to the global settings, so the fallback for a blank date format stays in
    // force outside this dialog as well.
    platform::FormatSettings &format = platform::FormatSettings::global();
    if (trim(format.shortDateFormat).isEmpty())
        format.shortDateFormat = QStringLiteral("dd/MM/yyyy");
    m_qbe->setFormatoFecha(format.shortDateFormat);

    m_qbe->setRefrescar(true);
    m_qbe->Inicializar(false);
    // 1=0 holds for no row, so this first query asks for the columns alone; FormShow then runs the
    // one the user sees.
    m_qbe->Kquery(m_qbe->tag() == 0 ? QStringLiteral(" WHERE 1=0") : QStringLiteral(" AND 1=0"));

    m_grid->setEnabled(true);
    // Called here and not from showEvent, so the rows and the column selector are prepared before
    // the window appears, and showing it again reloads nothing.
    FormShow();
    const int result = platform::runModal(*this);
    // A double click closes through reject(), so its result reads as cancelled and m_dobleClick
    // has to be checked as well.
    const bool accepted = result == QDialog::Accepted || m_dobleClick;
    if (!FValores.isEmpty())
        Valores = FValores;
    return accepted;
}

void TCaptura::showEvent(QShowEvent *e) {
    QDialog::showEvent(e);
    // Puts the dialog's centre on the centre of the free screen area. On a 1920 by 1040 area at
    // the origin, (959, 519) less the dialog's own (360, 204) gives the corner (599, 315).
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

void TCaptura::FormShow() {
    m_qbe->setAutoRaise(false);
    const QDate today = QDate::currentDate();
    m_lblVersion->setText(QStringLiteral("Versión ") + today.toString(QStringLiteral("yy")) +
                          QStringLiteral(".0 ") + today.toString(QStringLiteral("yyyy")));
    if (FBoAbrir)
        m_qbe->Kquery(QString());
    else
        m_qbe->Click();
    fillColumnSelector();
}

void TCaptura::fillColumnSelector() {
    m_cmbCampos->clear();
    QStringList codes;
    const QList<Field *> &fields = m_cdsTmp->Fields();
    for (int i = 0; i < fields.size(); ++i) {
        codes.append(fields[i]->FieldName());
        // Item i and code i must name the same field, because edtBusquedaChange finds the column
        // by the selected code. A field past the end of the titles shows its own name: with two
        // titles and three fields, the third does.
        m_cmbCampos->addItem(i < m_titulos.size() ? m_titulos[i] : fields[i]->FieldName());
    }
    m_cmbCampos->setCodigos(codes);
    m_cmbCampos->setCurrentIndex(codes.isEmpty() ? -1 : 0);
    m_edtBusqueda->clear();
    m_edtValor->clear();
}

void TCaptura::CdsTmpAfterOpen() {
    const QList<Field *> &fields = m_cdsTmp->Fields();
    // Having no titles is allowed and leaves the labels as they are. Otherwise the counts must
    // agree, which also keeps fields[i] in range in the loop below.
    if (!m_titulos.isEmpty() && m_titulos.size() != fields.size()) {
        showMessage(QStringLiteral("[Error en TITULOS][Falta definicion de titulos]"));
    } else {
        for (int i = 0; i < m_titulos.size(); ++i)
            fields[i]->SetDisplayLabel(m_titulos[i]);
    }
    // Lays the columns out again for the new titles.
    const QSize size = m_grid->size();
    // Resizing to the current size would send no resize event, so the grid goes one pixel wider
    // and back.
    m_grid->resize(size.width() + 1, size.height());
    m_grid->resize(size);
}

void TCaptura::Datos1DataChange() {
    m_aceptar->setEnabled(m_cdsTmp->Active() && !m_cdsTmp->IsEmpty());
}

void TCaptura::BitBtnAceptarClick() {
    // StopAccept is not a std::exception, so the handlers in runGuarded would not take it; it has
    // to end here.
    try {
        acceptRow();
    } catch (const StopAccept &) {
        // The message has been shown; the remaining lines are left.
    }
}

// Entries with the same index in FVariables, FDestino and FValores belong together. With COD in
// FVariables, EMP in FDestino and 15 in the row's COD column, FValores gets 15 and the field EMP
// of FDataSet is set to 15. An early stop leaves the entries already handled in place.
void TCaptura::acceptRow() {
    const auto stop = [](const QString &text) {
        showMessage(text);
        throw StopAccept{};
    };
    for (int i = 0; i < FVariables.size(); ++i) {
        const QString name = trim(FVariables[i].toUpper());
        FVariables[i] = name;
        if (name.isEmpty())
            stop(QStringLiteral("[Error en VARIABLES][Linea (") + QString::number(i + 1) +
                 QStringLiteral(") vacia ]"));
        Field *source = nullptr;
        for (Field *f : m_cdsTmp->Fields())
            if (trim(f->FieldName().toUpper()) == name)
                source = f;
        // Without a target dataset a missing column is no error and gives an empty text, which
        // keeps FValores in step with FVariables.
        if (FDataSet && !source)
            stop(QStringLiteral("[Error en VARIABLES][no existe variable <") + name +
                 QStringLiteral("> en Query ]"));
        const QString value = source ? source->AsString() : QString();
        FValores.append(value);
        if (!FDataSet)
            continue;

        // Each earlier pass made sure of its own entry, so one append is enough to reach i. The
        // blank it adds is then reported below as an empty line.
        if (i >= FDestino.size())
            FDestino.append(QString());
        const QString destino = trim(FDestino[i].toUpper());
        FDestino[i] = destino;
        if (destino.isEmpty())
            stop(QStringLiteral("[Error en DESTINO][Linea (") + QString::number(i + 1) +
                 QStringLiteral(") vacia ]"));
        const platform::DataSetState state = FDataSet->State();
        // A dataset that is not being edited gets no writes, yet the loop goes on so that FValores
        // is filled for the remaining variables.
        if (state != platform::DataSetState::Edit && state != platform::DataSetState::Insert)
            continue;
        // m_lupa is null when LlamarCaptura was called directly. A LookUpField that is not in the
        // query is reported, but does not stop the write below.
        if (m_lupa) {
            const QString lookUpField = trim(m_lupa->LookUpField());
            if (lookUpField.isEmpty()) {
                m_lupa->SetLookUpValue(QString());
            } else if (Field *f = m_cdsTmp->FindField(lookUpField)) {
                m_lupa->SetLookUpValue(f->AsString());
            } else {
                showError(QStringLiteral(" Error de parametrización de componente [") +
                          m_lupa->objectName() + QStringLiteral("] campo LookUpField [") +
                          m_lupa->LookUpField() +
                          QStringLiteral("] no encontrado en query de consulta "));
            }
        }
        writeBack(FDataSet->FieldByName(destino), value);
    }
}

void TCaptura::writeBack(Field &field, const QString &value) {
    // The field's tag is raised by 1000 while the list writes, so a validated lookup does not
    // check a value that comes from the list; it is restored whatever the assignment does.
    const int saved = static_cast<quint16>(field.Tag());
    field.SetTag(saved + 1000);
    struct Restore {
        Field &field;
        int tag;
        ~Restore() { field.SetTag(tag); }
    } restore{field, saved};
    // A null column of the row (empty text) clears the field, whatever its type.
    if (value.isEmpty())
        field.Clear();
    else
        field.SetAsString(value);
}

void TCaptura::DBGrid1DblClick() {
    // Once accepted, a further double click before the dialog has closed writes nothing.
    if (m_dobleClick || !m_cdsTmp->Active() || m_cdsTmp->IsEmpty())
        return;
    // The row is taken before the dialog closes. If writing it raises an error, the two lines
    // after this are skipped and the list stays open.
    BitBtnAceptarClick();
    reject();
    // LlamarCaptura cannot resume until this handler returns, so the flag set after reject() is
    // still in time.
    m_dobleClick = true;
}

void TCaptura::CmbCamposClick() {
    // The texts belong to the column chosen before. Clearing fires textChanged with an empty text,
    // which edtBusquedaChange ignores.
    m_edtBusqueda->clear();
    m_edtValor->clear();
}

void TCaptura::edtBusquedaKeyPress() {
    m_ultimoTexto = m_edtBusqueda->text();
}

void TCaptura::edtBusquedaChange(const QString &text) {
    if (text.isEmpty() || !m_cdsTmp->Active())
        return;
    Field *field = m_cdsTmp->FindField(m_cmbCampos->codigo());
    if (!field)
        return;
    platform::Variant key;
    try {
        // The search key must have the column's type. If 12x is refused for a numeric column, the
        // edit goes back to 12, the text saved before the last key.
        key = platform::coerceToFieldType(platform::Variant(text), field->DataType());
    } catch (const platform::ConversionError &) {
        // Without the blocker, putting the old text back would fire textChanged and start this
        // method again.
        const QSignalBlocker block(m_edtBusqueda);
        m_edtBusqueda->setText(m_ultimoTexto);
        m_edtValor->clear();
        return;
    }
    platform::LocateOptions options;
    options.partialKey = true;
    options.caseInsensitive = true;
    m_cdsTmp->Locate(field->FieldName(), key, options);
}

void TCaptura::SpeedButton1Click() {
    // No key press comes before this change, so the text to fall back on is saved here.
    m_ultimoTexto = m_edtBusqueda->text();
    // Setting the text fires textChanged, and that runs the search. If the edit already holds the
    // same text, there is no signal and no new search.
    m_edtBusqueda->setText(m_edtValor->text());
}

} // namespace selection
