/*
 * Builds and runs the dialog that edits one endpoint through datasets owned by a shared data
 * module: the endpoint's row, its header items and its body elements. The edits, grids and
 * navigators are bound to those datasets, so a change goes through the module and not through
 * fields of the dialog. The JSON template is derived text, rebuilt from the module after a click
 * on the elements navigator. The lookups put their target row in edit mode before they open, with
 * a query limited to the company in force. Sending is refused while a row is being edited, and
 * closing discards what was not applied.
 */
#include "TFrmRequestStruct.h"

#include "CatalogEditors_p.h"
#include "CatalogInterop.h"
#include "TDlgResultadoEnvio.h"
#include "TDtmGnZelto.h"

#include "controls/TKNavegador.h"
#include "controls/TTandorDBgrid.h"
#include "remote/DCOMConnection.h"
#include "remote/SClientDataSet.h"
#include "remote/SDataSource.h"

#include "platform/core/Exception.h"
#include "platform/db/Field.h"
#include "platform/ui/DBEdit.h"
#include "platform/ui/DataControlGuard.h"
#include "platform/ui/ModalDriver.h"
#include "selection/TCaptura.h"
#include "selection/TKPField.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace catalog {

using editors::isEditing;
using Nav = controls::TKNavegador;

namespace {

// Gives the pick list of the TYP_DATA column, with two more entries for body elements than for
// headers. The X and A that begin those entries are the letters KPFldItemsClick looks for in
// TYP_DATA, so the texts and that query must change together. Both lists are static, which keeps
// the returned reference valid after the call.
const QStringList &typeTexts(bool elements) {
    static const QStringList headers{QStringLiteral("I-Entero"), QStringLiteral("F-Decimal"),
                                     QStringLiteral("S-Cadena"), QStringLiteral("D-Fecha")};
    static const QStringList all =
        headers + QStringList{QStringLiteral("X-Extendido"), QStringLiteral("A-Array")};
    return elements ? all : headers;
}

const QStringList &yesNo() {
    static const QStringList texts{QStringLiteral("Si"), QStringLiteral("No")};
    return texts;
}

// Builds the navigators of all three datasets in one way. The parent owns the result, and the
// object name is the one the caller passes.
Nav *flatNavigator(QWidget *parent, const char *name, const QList<Nav::Button> &buttons,
                   platform::DataSource *source) {
    auto *nav = new Nav(parent);
    nav->setObjectName(QString::fromLatin1(name));
    nav->setVisibleButtons(buttons);
    // Runs over all the buttons, hidden ones too, so a button made visible later already has the
    // flat look.
    for (int b = 0; b < Nav::ButtonCount; ++b)
        nav->button(Nav::Button(b))->setAutoRaise(true);
    nav->setDataSource(source);
    return nav;
}

// Shared by the navigators of headers and elements. The endpoint's own navigator gets only Edit,
// Post and Cancel, so it offers no way to move to, insert or delete an endpoint from this dialog.
const QList<Nav::Button> &itemButtons() {
    static const QList<Nav::Button> buttons{Nav::First, Nav::Prior,  Nav::Next,
                                            Nav::Last,  Nav::Insert, Nav::Delete,
                                            Nav::Edit,  Nav::Post,   Nav::Cancel};
    return buttons;
}

} // namespace

// The data module's fetch mode is read in the initialiser list, before the body changes it, so
// that the destructor can restore what the caller had. It is kept as an int because the header
// only forward-declares TDtmGnZelto and cannot name its nested enum there.
TFrmRequestStruct::TFrmRequestStruct(TDtmGnZelto &dm, remote::DCOMConnection *server,
                                     QWidget *parent)
    : QDialog(parent), m_dm(dm), m_server(server), m_previousFetch(int(dm.templateFetch())) {
    editors::setUpDialog(*this, "FrmRequestStruct", QStringLiteral("Request Endpoint"),
                         kClientWidth, kClientHeight);
    // The template after each navigator click in one query of the endpoint's items, whatever
    // the number of arrays.
    m_dm.setTemplateFetch(TDtmGnZelto::TemplateFetch::Grouped);
    createWidgets();
}

// The module is held by reference and used here, so it must outlive the dialog.
TFrmRequestStruct::~TFrmRequestStruct() {
    m_dm.setTemplateFetch(TDtmGnZelto::TemplateFetch(m_previousFetch));
}

// DtsGnZelto is created first, since the edit helper hands it to each field it makes. It is the
// dialog's own source over SClntGnZelto, while the navigator below uses the module's source,
// SDtsGnZelto.
void TFrmRequestStruct::createWidgets() {
    DtsGnZelto = new remote::SDataSource(this);
    DtsGnZelto->setObjectName(QStringLiteral("DtsGnZelto"));
    DtsGnZelto->SetDataSet(m_dm.SClntGnZelto);
    const auto edit = [this](const char *name, const char *field, const QRect &geometry) {
        auto *e = new platform::DBEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setGeometry(geometry);
        e->setDataSource(DtsGnZelto);
        e->setDataField(QString::fromLatin1(field));
        return e;
    };
    editors::label(this, "Label1", QStringLiteral("Endpoint"), 8, 11);
    DBECOD_ENDP = edit("DBECOD_ENDP", "COD_ENDP", {96, 8, 73, 21});
    editors::label(this, "Label2", QStringLiteral("Nombre Endpoint"), 184, 11);
    DBENMB_ENDP = edit("DBENMB_ENDP", "NMB_ENDP", {292, 8, 411, 21});
    editors::label(this, "Label3", QStringLiteral("URL"), 8, 39);
    DBEURL_ENDP = edit("DBEURL_ENDP", "URL_ENDP", {96, 36, 280, 21});
    editors::label(this, "Label4", QStringLiteral("Recurso"), 392, 39);
    DBERES_ENDP = edit("DBERES_ENDP", "RES_ENDP", {448, 36, 255, 21});
    KNavgdrEndPoint = flatNavigator(this, "KNavgdrEndPoint", {Nav::Edit, Nav::Post, Nav::Cancel},
                                    m_dm.SDtsGnZelto);
    KNavgdrEndPoint->setGeometry(8, 62, 75, 25);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // The pages fill what the top strip leaves: with a client height of 405 they start at 92 and
    // are 313 high.
    PageControl1->setGeometry(0, 92, kClientWidth, kClientHeight - 92);
    PageControl1->addTab(createHeadersPage(), QStringLiteral("Headers"));
    PageControl1->addTab(createElementsPage(), QStringLiteral("Elementos"));
    PageControl1->addTab(createRequestPage(), QStringLiteral("Request"));
    PageControl1->setCurrentIndex(0);
}

// The page is created without a parent because addTab reparents it to the tab widget, which then
// owns it and its children.
QWidget *TFrmRequestStruct::createHeadersPage() {
    TbShtHeaders = new QWidget;
    TbShtHeaders->setObjectName(QStringLiteral("TbShtHeaders"));
    auto *v = new QVBoxLayout(TbShtHeaders);
    v->setContentsMargins(4, 4, 4, 4);
    KNvgdrHeader =
        flatNavigator(TbShtHeaders, "KNvgdrHeader", itemButtons(), m_dm.SDtsGnDepaiHeader);
    KNvgdrHeader->setFixedSize(225, 25);
    v->addWidget(KNvgdrHeader);
    DBGrid1 = new controls::TTandorDBgrid(TbShtHeaders);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setColumns({{QStringLiteral("NMB_ITEM"), 195, {}, false, false},
                         {QStringLiteral("TYP_DATA"), 98, typeTexts(false), false, false},
                         {QStringLiteral("VAL_ITEM"), 277, {}, false, false},
                         {QStringLiteral("USE_ENDP"), 0, yesNo(), false, false},
                         {QStringLiteral("NMB_ENDP"), 469, {}, true, false},
                         {QStringLiteral("VAL_ENDP"), 0, {}, false, false}});
    DBGrid1->setDataSource(m_dm.SDtsGnDepaiHeader);
    connect(DBGrid1, &controls::TTandorDBgrid::editButtonClicked, this,
            &TFrmRequestStruct::DBGrid1EditButtonClick);
    v->addWidget(DBGrid1, 1);
    // Stays hidden, because it is opened from code when the grid's edit button is clicked. It
    // pairs COD_ENDP of the query with END_CODE of the headers dataset, so the query in
    // openEndpointLookup has to keep selecting COD_ENDP.
    KPFieldEdnpointHeaders =
        editors::lookup(TbShtHeaders, "KPFieldEdnpointHeaders", m_dm.SClntGnDepaiHeader, m_server,
                        {QStringLiteral("COD_ENDP")}, {QStringLiteral("END_CODE")},
                        {QStringLiteral("Codigo"), QStringLiteral("Endpoint")});
    KPFieldEdnpointHeaders->hide();
    return TbShtHeaders;
}

QWidget *TFrmRequestStruct::createElementsPage() {
    TbShElements = new QWidget;
    TbShElements->setObjectName(QStringLiteral("TbShElements"));
    auto *v = new QVBoxLayout(TbShElements);
    v->setContentsMargins(4, 4, 4, 4);
    KNvgdrElements =
        flatNavigator(TbShElements, "KNvgdrElements", itemButtons(), m_dm.SDTsGnDeapiElements);
    KNvgdrElements->setFixedSize(225, 25);
    // Only this navigator is connected to the rebuild; clicks on the headers and endpoint
    // navigators leave the template as it was.
    connect(KNvgdrElements, &Nav::clicked, this, &TFrmRequestStruct::KNvgdrElementsClick);
    v->addWidget(KNvgdrElements);
    DBGrid2 = new controls::TTandorDBgrid(TbShElements);
    DBGrid2->setObjectName(QStringLiteral("DBGrid2"));
    DBGrid2->setColumns({{QStringLiteral("SEC_ITEM"), 0, {}, false, true},
                         {QStringLiteral("NMB_ITEM"), 169, {}, false, false},
                         {QStringLiteral("TYP_DATA"), 78, typeTexts(true), false, false},
                         {QStringLiteral("VAL_ITEM"), 209, {}, false, false},
                         {QStringLiteral("SEC_ITCT"), 102, {}, true, false},
                         {QStringLiteral("USE_ENDP"), 75, yesNo(), false, false},
                         {QStringLiteral("NMB_ENDP"), 500, {}, true, false},
                         {QStringLiteral("VAL_ENDP"), 0, {}, false, false}});
    DBGrid2->setDataSource(m_dm.SDTsGnDeapiElements);
    connect(DBGrid2, &controls::TTandorDBgrid::editButtonClicked, this,
            &TFrmRequestStruct::DBGrid2EditButtonClick);
    v->addWidget(DBGrid2, 1);
    // Pairs an element's SEC_ITEM with SEC_ITCT of the row being edited: an element refers to its
    // parent by that parent's sequence number.
    KPFldItems = editors::lookup(TbShElements, "KPFldItems", m_dm.SClntGnDeapiElements, m_server,
                                 {QStringLiteral("SEC_ITEM")}, {QStringLiteral("SEC_ITCT")},
                                 {QStringLiteral("Secuencial"), QStringLiteral("Nombre")});
    KPFldItems->hide();
    KPFldEndpoints =
        editors::lookup(TbShElements, "KPFldEndpoints", m_dm.SClntGnDeapiElements, m_server,
                        {QStringLiteral("COD_ENDP")}, {QStringLiteral("END_CODE")},
                        {QStringLiteral("Codigo"), QStringLiteral("Endpoint")});
    KPFldEndpoints->hide();
    return TbShElements;
}

QWidget *TFrmRequestStruct::createRequestPage() {
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    auto *v = new QVBoxLayout(TabSheet1);
    v->setContentsMargins(0, 0, 0, 0);
    MemoJSON = new QPlainTextEdit(TabSheet1);
    MemoJSON->setObjectName(QStringLiteral("MemoJSON"));
    MemoJSON->setReadOnly(true);
    MemoJSON->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Eight spaces wide in the memo's own font, as it is when the page is built.
    MemoJSON->setTabStopDistance(MemoJSON->fontMetrics().horizontalAdvance(u' ') * 8);
    v->addWidget(MemoJSON);
    // Sending the request: a bar under the template.
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(4, 2, 4, 4);
    bar->addStretch(1);
    BtnEnviar = new QPushButton(QStringLiteral("E&nviar"), TabSheet1);
    BtnEnviar->setObjectName(QStringLiteral("BtnEnviar"));
    BtnEnviar->setToolTip(QStringLiteral("Envía el request del endpoint (Ctrl+Enter)"));
    // Set after the caption on purpose: the ampersand in the text gives the button an Alt
    // shortcut, and a button has just one, so this call replaces it. Setting the text again later
    // would bring the Alt shortcut back.
    BtnEnviar->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    // Push buttons in a QDialog are auto-default unless told otherwise, so without this line Enter
    // pressed in one of the edits could send the request.
    BtnEnviar->setAutoDefault(false);
    connect(BtnEnviar, &QPushButton::clicked, this, &TFrmRequestStruct::BtnEnviarClick);
    bar->addWidget(BtnEnviar);
    v->addLayout(bar);
    return TabSheet1;
}

// Clearing m_closed lets a dialog that is shown again discard its rows once more on the next
// close.
void TFrmRequestStruct::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    m_closed = false;
    editors::centreOnScreen(*this);
}

// Each CR LF becomes one LF for the memo, and TemplateText turns every LF back into CR LF. A text
// that held a lone LF therefore does not come back as given: "a\nb" returns as "a\r\nb".
void TFrmRequestStruct::SetTemplate(const QString &text) {
    QString lines = text;
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    MemoJSON->setPlainText(lines);
}

QString TFrmRequestStruct::TemplateText() const {
    QString text = MemoJSON->toPlainText();
    text.replace(u'\n', QLatin1String("\r\n"));
    return text;
}

void TFrmRequestStruct::DBGrid1EditButtonClick() {
    KPFieldEdnpointHeadersClick();
    KNvgdrHeader->setFocus();
}

// With no selected field the endpoint lookup opens, as it does outside the parent column.
void TFrmRequestStruct::DBGrid2EditButtonClick() {
    const platform::Field *selected = DBGrid2->selectedField();
    if (selected && selected->FieldName() == QLatin1String("SEC_ITCT"))
        KPFldItemsClick();
    else
        KPFldEndpointsClick();
    KNvgdrElements->setFocus();
}

// Takes the row to edit from the lookup itself, so one body serves both grids. A row already in
// edit or insert mode is left as it is. The query is written again at each opening and so follows
// the company in force: for company 7 its second line reads "where COD_EMPR = 7".
void TFrmRequestStruct::openEndpointLookup(selection::TKPField &lookup) {
    platform::DataSet *target = lookup.DataSet();
    if (!isEditing(*target))
        target->Edit();
    lookup.SQL() = {QStringLiteral("Select COD_ENDP, NMB_ENDP from GN_ZELTO"),
                    QStringLiteral(" where COD_EMPR = %1     ").arg(editors::companyCode(m_dm))};
    selection::TCaptura::AbrirLupa(lookup);
}

void TFrmRequestStruct::KPFieldEdnpointHeadersClick() {
    openEndpointLookup(*KPFieldEdnpointHeaders);
}

void TFrmRequestStruct::KPFldEndpointsClick() {
    openEndpointLookup(*KPFldEndpoints);
}

// The endpoint code comes from the row at the top, so the list stays within that endpoint whatever
// element is selected. For company 1 and endpoint 42 the conditions are COD_EMPR = 1, COD_ENDP =
// 42, TYP_ITEM = 'E' and TYP_DATA IN ('A','X').
void TFrmRequestStruct::KPFldItemsClick() {
    platform::DataSet *elements = m_dm.SClntGnDeapiElements;
    if (!isEditing(*elements))
        elements->Edit();
    // Only elements of type A or X of the endpoint shown at the top can be parents; every value
    // put into the text is a number or a letter of the module's own.
    const int endpoint = DtsGnZelto->DataSet()->FieldByName(QStringLiteral("COD_ENDP")).AsInteger();
    KPFldItems->SQL() = {
        QStringLiteral("Select SEC_ITEM, NMB_ITEM from GN_DEAPI"),
        QStringLiteral(" where COD_EMPR = %1     ").arg(editors::companyCode(m_dm)),
        QStringLiteral("   and COD_ENDP = %1     ").arg(endpoint),
        QStringLiteral("   and TYP_ITEM = '%1' ").arg(QLatin1String("E")),
        QStringLiteral("   and TYP_DATA IN ('%1','%2') ")
            .arg(QLatin1String("A"))
            .arg(QLatin1String("X"))};
    selection::TCaptura::AbrirLupa(*KPFldItems);
}

void TFrmRequestStruct::KNvgdrElementsClick() {
    // Emptied first: a build that fails leaves no stale template behind.
    MemoJSON->clear();
    const editors::BusyCursor busy;
    SetTemplate(m_dm.BuildJsonRequest());
}

void TFrmRequestStruct::BtnEnviarClick() {
    const auto tell = [this](const QString &text, platform::MessageIcon icon) {
        platform::MessageBoxSpec box;
        box.text = text;
        box.caption = windowTitle();
        box.icon = icon;
        platform::showMessageBox(box);
    };
    // What is sent is what the server holds: a row being edited is applied or cancelled first.
    for (remote::SClientDataSet *ds :
         {m_dm.SClntGnZelto, m_dm.SClntGnDepaiHeader, m_dm.SClntGnDeapiElements})
        if (isEditing(*ds)) {
            tell(QStringLiteral("Aplique o cancele los cambios en edición antes de enviar el "
                                "request."),
                 platform::MessageIcon::Warning);
            return;
        }
    platform::DataSet *endpoints = DtsGnZelto->DataSet();
    // Without a current endpoint there is no code to read, so the click ends quietly, with no
    // message.
    if (!endpoints || endpoints->IsEmpty())
        return;
    const int endpoint = endpoints->FieldByName(QStringLiteral("COD_ENDP")).AsInteger();
    // Declared outside the try block because the result dialog needs it after the block has ended.
    SendResult result;
    try {
        // Lives only inside the try block, so it is gone before the error message or the result
        // dialog appears.
        const editors::BusyCursor busy;
        result = CatalogInterop::send(m_dm, endpoint);
    } catch (const std::exception &e) {
        tell(QStringLiteral("No se pudo enviar el endpoint %1: %2")
                 .arg(endpoint)
                 .arg(platform::exceptionMessage(e)),
             platform::MessageIcon::Error);
        return;
    }
    TDlgResultadoEnvio dialog(result, this);
    platform::runModal(dialog);
}

// Accepting, rejecting and closing the window all end here. The flag is set before the discard, so
// a second call, even one made during the discard, does not repeat it. Headers and elements are
// discarded before the endpoint's own row.
void TFrmRequestStruct::done(int result) {
    if (!m_closed) {
        m_closed = true;
        platform::guardControlStep([this] {
            for (remote::SClientDataSet *ds :
                 {m_dm.SClntGnDepaiHeader, m_dm.SClntGnDeapiElements, m_dm.SClntGnZelto})
                editors::discardUnapplied(*ds);
        });
    }
    QDialog::done(result);
}

} // namespace catalog
