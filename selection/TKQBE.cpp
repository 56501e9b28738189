/*
 * Lets the user type one condition per column in a grid, pick sort columns and extra filters, and
 * turns the result into SQL text. FboGn_LlamarQBE drives a call: it stores the caller's settings,
 * lists the saved queries, fills the widgets with prepare, runs the dialog modally and, on
 * acceptance, collects the input with readBack and AsignarSQL. The grids hold the state, but typed
 * text may still sit in an open cell editor, so the accepting and saving methods call
 * commitEditors before reading. Saved queries are .kqb text files in a folder named after the
 * parent's class.
 */
#include "selection/TKQBE.h"

#include "controls/TKsFecha.h"
#include "platform/core/Exception.h"
#include "platform/core/FormatSettings.h"
#include "platform/core/IniFile.h"
#include "platform/core/SuitePaths.h"
#include "platform/core/TextUtils.h"
#include "platform/ui/DataControlGuard.h"
#include "platform/ui/ModalDriver.h"
#include "selection/TKsCmbCodigo.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>

namespace selection {

namespace {

using platform::trim;

const char *const kHint = "Indique aquí las condiciones o filtros para realizar la consulta";
constexpr int kColLabel = 0;
constexpr int kColCriterion = 1;
constexpr int kColType = 2;
constexpr int kColName = 3;
// SetupConsultas lists at most this many files, the first ones by name; files beyond them stay on
// disk but get no entry.
constexpr int kMaxListed = 255;
constexpr int kEntryImage = Qt::UserRole + 1; // 0: an entry, 1: the entry shown last
constexpr int kEntryName = Qt::UserRole + 2;  // the entry's name on disk

// Sample and description are what the user reads; code is the text that goes into the criterion,
// with its blanks, so that an operand can be typed behind it.
struct Operator {
    const char *sample;
    const char *description;
    const char *code;
};

// One table feeds both the pop-up menu and the operator combo. The position in it is the combo's
// item index and, plus one, the number in the menu action's object name, so inserting a line in
// the middle renumbers the actions after it.
const Operator kOperators[] = {
    {"x=y", "Igual", "="},
    {"x<>y", "No Igual", "<>"},
    {"x >y", "Mayor que", ">"},
    {"x>= y", "Mayor o Igual que", ">= "},
    {"x< y", "Menor que", "< "},
    {"x<= y", "Menor o Igual que", "<= "},
    {"IS NULL", "Nulo", "IS NULL"},
    {"IS NOT NULL", "No Nulo", "IS NOT NULL"},
    {"x IN (a,b,c ... )", "Incluido en", "IN ( ) "},
    {"x between a and b", "Entre", "between    and"},
    {"x not between a and b", "No este entre", "not between   and"},
    {"x=y or x=z", "o", " or "},
    {"expr()", "Expresion", "EXPR( )"},
    {"x=y AND x=z", "y", " and "},
};

// The entries serve as menu captions and as the formats themselves: dateFormatChosen takes the
// caption it is given.
const char *const kDateFormats[] = {"mm/dd/yyyy",  "dd/mm/yyyy",  "yyyy/mm/dd", "yyyy-mm-dd",
                                    "yyyy/mmm/dd", "yyyy-mmm-dd", "yyyymmdd",   "yyyyddmm"};

// Row r of the contract grid is slot r of the filter values, so the order here is part of the
// exchange with the caller: Cargo is slot 0, Centro de Costo slot 1. Moving a label would send its
// value to another slot, and the number of labels has to agree with QbeContractFilterCount.
const char *const kContractLabels[] = {"Cargo",
                                       "Centro de Costo",
                                       "Centro de Trabajo",
                                       "Area de Riesgo",
                                       "Grupo de Prototipos",
                                       "Clase de Nómina",
                                       "Tipo de Contrato",
                                       "Tipo de Salario",
                                       "Forma de Pago",
                                       "Arbol",
                                       "Identificador de Arbol",
                                       "Código Nivel 1",
                                       "Código Nivel 2",
                                       "Código Nivel 3",
                                       "Código Nivel 4",
                                       "Código Nivel 5",
                                       "Código Nivel 6",
                                       "Código Nivel 7",
                                       "Dependencia",
                                       "Fecha de Contrato"};

// Same rule as the contract labels, but counted from QbeContractFilterCount: Nombres is that slot,
// Apellidos the next one.
const char *const kEmployeeLabels[] = {
    "Nombres", "Apellidos",    "Tipo de Documento",   "Código Interno",
    "Sexo",    "Nacionalidad", "Fecha de Nacimiento", "Estado Civil"};

// Letter i belongs to status check box i in creation order: A for Activos, I Inactivos, P
// Pensionados, J Jubilados, B Beneficiarios. With Activos and Jubilados checked, readBack produces
// AJ.
const char kStatusLetters[] = "AIPJB";

// Runs of carriage returns and line feeds become one blank: a saved criterion is one line.
QString oneLine(const QString &text) {
    // Two line breaks in a row also become a single blank. Left in, a break would split the entry
    // over two lines, and readSavedQuery refuses a line without an equals sign.
    static const QRegularExpression breaks(QStringLiteral("[\\r\\n]+"));
    return QString(text).replace(breaks, QStringLiteral(" "));
}

// The cell editor of a grid: a line edit with the grids' popup menu, remembered while it is
// open so that operators go into the text being typed.
class CellDelegate : public QStyledItemDelegate {
public:
    // The grid becomes the delegate's parent because a view does not take ownership of its
    // delegate.
    CellDelegate(QTableWidget *grid, std::function<void(QTableWidget *, QPoint)> popup)
        : QStyledItemDelegate(grid), m_grid(grid), m_popup(std::move(popup)) {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &,
                          const QModelIndex &index) const override {
        auto *edit = new QLineEdit(parent);
        edit->setObjectName(QStringLiteral("CellEditor"));
        edit->setFrame(false);
        edit->setContextMenuPolicy(Qt::CustomContextMenu);
        QTableWidget *grid = m_grid;
        auto popup = m_popup;
        QObject::connect(edit, &QWidget::customContextMenuRequested, edit,
                         [edit, grid, popup](QPoint pos) { popup(grid, edit->mapToGlobal(pos)); });
        // Recorded for editorOn and commitEditors. The weak pointer turns null when the view
        // deletes the editor, and the persistent index follows its cell or becomes invalid if the
        // row goes away.
        m_editor = edit;
        m_index = index;
        return edit;
    }

    QLineEdit *openEditor() const { return m_editor.data(); }
    QModelIndex editedIndex() const { return m_index; }

private:
    QTableWidget *m_grid;
    std::function<void(QTableWidget *, QPoint)> m_popup;
    mutable QPointer<QLineEdit> m_editor;
    mutable QPersistentModelIndex m_index;
};

CellDelegate *delegateOf(const QTableWidget *grid) {
    // The unchecked cast holds only for grids that went through attachCellEditing; another grid
    // would carry Qt's own delegate.
    return static_cast<CellDelegate *>(grid->itemDelegate());
}

// Gives the open editor only when it stands on exactly this cell; otherwise null, and callers fall
// back to the item's text.
QLineEdit *editorOn(const QTableWidget *grid, int row, int column) {
    CellDelegate *d = delegateOf(grid);
    QLineEdit *edit = d->openEditor();
    if (edit && d->editedIndex().row() == row && d->editedIndex().column() == column)
        return edit;
    return nullptr;
}

QString cellText(const QTableWidget *grid, int row, int column) {
    // QTableWidget returns null for a cell that was never given an item and for a position outside
    // the grid; both read as empty text.
    const QTableWidgetItem *item = grid->item(row, column);
    return item ? item->text() : QString();
}

void setCellText(QTableWidget *grid, int row, int column, const QString &text) {
    QTableWidgetItem *item = grid->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        grid->setItem(row, column, item);
    }
    item->setText(text);
    // An editor open on the cell is updated as well, since closing it would write its older text
    // over the new one. When the texts already agree, as in commitEditors, the editor is left
    // alone and the cursor does not jump.
    if (QLineEdit *edit = editorOn(grid, row, column); edit && edit->text() != text) {
        edit->setText(text);
        edit->setCursorPosition(static_cast<int>(text.size()));
    }
}

QTableWidgetItem *readOnlyItem(const QString &text, const QString &hint) {
    auto *item = new QTableWidgetItem(text);
    // Leaving out the editable flag is what keeps the edit triggers from opening an editor on this
    // cell.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setToolTip(hint);
    return item;
}

QPushButton *button(QWidget *parent, const char *name, const QString &text, const QString &hint,
                    const QRect &geometry) {
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    b->setGeometry(geometry);
    // Push buttons in a QDialog are auto-default, so Enter could press one of them; in this dialog
    // Enter belongs to eventFilter.
    b->setAutoDefault(false);
    return b;
}

// The style's icons, read once: each dialog would otherwise load every image again.
QIcon styleIcon(const QStyle *style, QStyle::StandardPixmap which) {
    static QHash<int, QIcon> icons;
    auto it = icons.constFind(int(which));
    if (it == icons.constEnd())
        it = icons.insert(int(which), style->standardIcon(which));
    return *it;
}

QToolButton *toolButton(QWidget *parent, const char *name, QStyle::StandardPixmap icon,
                        const QString &hint, const QRect &geometry) {
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(styleIcon(parent->style(), icon));
    b->setToolTip(hint);
    b->setAutoRaise(true);
    b->setGeometry(geometry);
    return b;
}

// A saved query as read from its file.
struct SavedQuery {
    QList<QPair<QString, QString>> sql; // column, criterion in file order
    QStringList order;
};

// Reads and checks a saved query: every line is a header, a key=value line after a header,
// blank or a comment; the sections are SQL and ORDER; the SQL keys are columns of this grid;
// the sort entries carry a direction. Returns why the file cannot be used, or empty.
QString readSavedQuery(const QString &path, const QSet<QString> &columns, SavedQuery &out) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("no se puede abrir (") + file.errorString() + QLatin1Char(')');
    const QByteArray bytes = file.readAll();
    // The bytes are taken as UTF-8 first; a single invalid sequence makes the whole file be read
    // again as Latin-1, which accepts any byte.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    // A leading byte order mark would keep the first header from starting with a bracket.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    static const QRegularExpression lineBreak(QStringLiteral("\\r\\n|\\n|\\r"));
    QString section;
    bool sawSection = false;
    for (const QString &raw : text.split(lineBreak)) {
        const QString line = trim(raw);
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            if (!line.endsWith(u']'))
                return QStringLiteral("el archivo está incompleto");
            // Section names ignore case, so [sql] is accepted; another name ends the read, with
            // its own spelling in the message.
            section = platform::upperAscii(trim(line.mid(1, line.size() - 2)));
            if (section != QLatin1String("SQL") && section != QLatin1String("ORDER"))
                return QStringLiteral("no es una consulta guardada (sección [") +
                       line.mid(1, line.size() - 2) + QStringLiteral("])");
            sawSection = true;
            continue;
        }
        // Only the first equals sign separates: COD=>= 5 gives key COD and value >= 5.
        const qsizetype eq = line.indexOf(u'=');
        if (section.isEmpty() || eq < 0)
            return QStringLiteral("el archivo está incompleto");
        const QString key = trim(line.left(eq));
        const QString value = trim(line.mid(eq + 1));
        if (section == QLatin1String("SQL")) {
            // The caller has to supply the column names trimmed and in upper case, as
            // VisualizaConsulta does; a key the grid lacks means the query was saved for other
            // columns.
            if (!columns.contains(platform::upperAscii(key)))
                return QStringLiteral("es de otra forma (el campo ") + key +
                       QStringLiteral(" no está en la consulta)");
            out.sql.append({key, value});
        } else {
            // Only the value matters for sorting: the number before the equals sign is dropped and
            // file order gives the priority. NOM - ASC passes, while NOM alone or NOM - asc is
            // refused.
            if (!value.endsWith(QLatin1String(" - ASC")) &&
                !value.endsWith(QLatin1String(" - DESC")))
                return QStringLiteral("el ordenamiento ") + value + QStringLiteral(" no es válido");
            out.order.append(value);
        }
    }
    // An empty file ends here, whereas a file with headers and no entries is a valid query without
    // conditions.
    if (!sawSection)
        return QStringLiteral("no es una consulta guardada");
    return QString();
}

// Writes a saved query through a temporary file renamed over the old one, so a failure leaves
// the old file (or none) in place.
void writeSavedQuery(const QString &path, const QList<QPair<QString, QString>> &sql,
                     const QStringList &order) {
    // Both headers are written even when their lists are empty, so readSavedQuery recognises the
    // result. Callers pass values already reduced to one line.
    QString text = QStringLiteral("[SQL]\r\n");
    for (const auto &[key, value] : sql)
        text += key + QLatin1Char('=') + value + QStringLiteral("\r\n");
    text += QStringLiteral("[ORDER]\r\n");
    // The running number gives each sort entry a key of its own, as in 0=NOM - ASC and 1=COD -
    // DESC; GuardarExpresion later reads the entries back key by key.
    for (int i = 0; i < order.size(); ++i)
        text += QString::number(i) + QLatin1Char('=') + order.at(i) + QStringLiteral("\r\n");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        throw platform::InOutError(QStringLiteral("No se pudo guardar la consulta ") + path +
                                   QStringLiteral(": ") + file.errorString());
}

} // namespace

TKQBE::TKQBE(QWidget *owner) : QDialog(owner) {
    setObjectName(QStringLiteral("KQBE"));
    setWindowTitle(QStringLiteral("TANDOR QBE - Query by Example Ver 20.0.7.3"));
    // Must come before createWidgets, which copies this tool tip to the search box.
    setToolTip(QStringLiteral("Escriba las letras del Campo que esta buscando "));
    setFixedSize(636, 366);
    createWidgets();
    // Key preview: Enter anywhere in the dialog accepts it.
    qApp->installEventFilter(this);
}

TKQBE::~TKQBE() = default;

void TKQBE::createWidgets() {
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("PageControl1"));
    m_pages->setGeometry(0, 0, 636, 366);
    m_general = new QWidget;
    m_general->setObjectName(QStringLiteral("TbShtGeneral"));
    m_filtersPage = new QWidget;
    m_filtersPage->setObjectName(QStringLiteral("TbShtConsultas"));
    // The tab order is relied on elsewhere: prepare shows or hides page 1, and showEvent returns
    // to page 0.
    m_pages->addTab(m_general, QStringLiteral("&General"));
    m_pages->addTab(m_filtersPage, QStringLiteral("&Consultas"));
    createPopupMenu();
    createGeneralPage(m_general);
    createSortPanel(m_general);
    createHistoryPanel(m_general);
    createFiltersPage(m_filtersPage);
}

void TKQBE::attachCellEditing(QTableWidget *grid) {
    // Cells are edited on a click of the selected cell or a key; the operators' pop-up opens on
    // the grid's context menu and from the cell editor.
    grid->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::AnyKeyPressed);
    // The grid is remembered before the menu opens, because QMenu::popup returns at once and
    // popupOperatorChosen learns only from m_menuGrid where the operator belongs.
    const auto popup = [this](QTableWidget *g, QPoint at) {
        m_menuGrid = g;
        m_popup->popup(at);
    };
    // Each grid gets a delegate of its own, so each remembers its own open editor, and delegateOf
    // can rely on the type.
    grid->setItemDelegate(new CellDelegate(grid, popup));
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scroll area the requested position is relative to the viewport, hence the mapping
    // through it; the grid's own origin would be off by the header.
    connect(grid, &QWidget::customContextMenuRequested, this,
            [grid, popup](QPoint pos) { popup(grid, grid->viewport()->mapToGlobal(pos)); });
}

void TKQBE::createPopupMenu() {
    m_popup = new QMenu(this);
    m_popup->setObjectName(QStringLiteral("PopupMenu1"));
    int n = 0;
    for (const Operator &op : kOperators) {
        QAction *a = m_popup->addAction(QString::fromUtf8(op.sample) + QStringLiteral("     ") +
                                        QString::fromUtf8(op.description));
        a->setObjectName(QStringLiteral("MnItmOperador%1").arg(++n));
        const QString code = QString::fromLatin1(op.code);
        connect(a, &QAction::triggered, this,
                [this, code] { platform::guardControlStep([&] { popupOperatorChosen(code); }); });
    }
    QMenu *formats = m_popup->addMenu(QStringLiteral("Formato Fecha"));
    formats->setObjectName(QStringLiteral("MnItmFormatoFecha"));
    n = 0;
    for (const char *format : kDateFormats) {
        QAction *a = formats->addAction(QString::fromLatin1(format));
        a->setObjectName(QStringLiteral("MnItmFormato%1").arg(++n));
        connect(a, &QAction::triggered, this, [this, a] { dateFormatChosen(a->text()); });
    }
}

void TKQBE::createGeneralPage(QWidget *page) {
    m_operators = new TKsCmbCodigo(page);
    m_operators->setObjectName(QStringLiteral("KsCmbCodigo1"));
    m_operators->setToolTip(QStringLiteral("Condiciones posibles para filtro"));
    m_operators->setGeometry(4, 6, 210, 22);
    QStringList codes;
    for (const Operator &op : kOperators) {
        // Padding the sample to 24 characters starts the descriptions at the same character
        // position; the longest sample has 21.
        m_operators->addItem(QString::fromUtf8(op.sample).leftJustified(24, u' ') +
                             QString::fromUtf8(op.description));
        codes.append(QString::fromLatin1(op.code));
    }
    m_operators->setCodigos(codes);
    // No operator is preselected. The activated signal used below comes only from a choice by the
    // user, so neither this call nor filling the box writes into a criterion.
    m_operators->setCurrentIndex(-1);
    connect(m_operators, &QComboBox::activated, this,
            [this](int i) { platform::guardControlStep([&] { operatorChosen(i); }); });

    auto *searchLabel = new QLabel(QStringLiteral("Buscar:"), page);
    searchLabel->setGeometry(222, 8, 44, 18);
    m_search = new QLineEdit(page);
    m_search->setObjectName(QStringLiteral("EdtBuscar"));
    m_search->setToolTip(toolTip());
    m_search->setGeometry(266, 6, 174, 22);
    connect(m_search, &QLineEdit::textEdited, this, &TKQBE::labelSearchEdited);

    m_grid = new QTableWidget(0, 4, page);
    m_grid->setObjectName(QStringLiteral("StringGrid1"));
    m_grid->setToolTip(QString::fromUtf8(kHint));
    m_grid->setGeometry(4, 32, 440, 242);
    m_grid->setHorizontalHeaderLabels({QStringLiteral("DESCRIPCION"),
                                       QStringLiteral("EXPRESION QBE"), QStringLiteral("TIPO"),
                                       QStringLiteral("CAMPO")});
    const int widths[] = {180, 200, 29, 97};
    for (int c = 0; c < 4; ++c)
        m_grid->setColumnWidth(c, widths[c]);
    m_grid->verticalHeader()->setVisible(false);
    m_grid->verticalHeader()->setDefaultSectionSize(22);
    QFont bold = m_grid->font();
    bold.setBold(true);
    m_grid->setFont(bold);
    QPalette pal = m_grid->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::ToolTipBase));
    pal.setColor(QPalette::Text, pal.color(QPalette::ToolTipText));
    m_grid->setPalette(pal);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    attachCellEditing(m_grid);
    connect(m_grid, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
        platform::guardControlStep([&] { criteriaCellDoubleClicked(row, column); });
    });

    m_calendar = new controls::TKsFecha(page);
    m_calendar->setObjectName(QStringLiteral("KsFchQBE"));
    m_calendar->setToolTip(QStringLiteral("Fecha"));
    m_calendar->setGeometry(416, 4, 28, 28);
    // The calendar button stays hidden; criteriaCellDoubleClicked operates it through click().
    m_calendar->setVisible(false);

    const int y = 282;
    connect(button(page, "BtnAceptar", QStringLiteral("Aceptar"),
                   QStringLiteral("Aceptar Selección"), QRect(4, y, 84, 26)),
            &QPushButton::clicked, this, &TKQBE::acceptClicked);
    connect(
        button(page, "BtnCancelar", QStringLiteral("Cancelar"), QString(), QRect(92, y, 84, 26)),
        &QPushButton::clicked, this, &QDialog::reject);
    connect(button(page, "BtnOrdenar", QStringLiteral("Ordenar"),
                   QStringLiteral("Digitar Criterios de Orden"), QRect(180, y, 84, 26)),
            &QPushButton::clicked, this, &TKQBE::addSortEntry);
    connect(button(page, "BtnLimpiar", QStringLiteral("Limpiar"), QString(), QRect(268, y, 84, 26)),
            &QPushButton::clicked, this, &TKQBE::clearAll);
    button(page, "BtnAyuda", QStringLiteral("Ayuda"), QStringLiteral("Ayuda Acerca de QBE"),
           QRect(356, y, 84, 26));
    auto *qbe = new QLabel(QStringLiteral("QBE"), page);
    qbe->setObjectName(QStringLiteral("LblQBE"));
    QFont big = qbe->font();
    big.setBold(true);
    big.setPointSize(big.pointSize() + 6);
    qbe->setFont(big);
    qbe->setGeometry(452, 278, 60, 30);
    auto *version = new QLabel(QStringLiteral("Versión 20.0.7.3 Release"), page);
    version->setObjectName(QStringLiteral("LblVersion"));
    version->setGeometry(452, 308, 176, 18);
}

void TKQBE::createSortPanel(QWidget *page) {
    auto *panel = new QGroupBox(QStringLiteral("Campos Ordenamiento"), page);
    panel->setObjectName(QStringLiteral("PnlOrden"));
    panel->setGeometry(450, 2, 176, 150);
    m_sort = new QListWidget(panel);
    m_sort->setObjectName(QStringLiteral("ListBoxO"));
    m_sort->setToolTip(QStringLiteral("Campos sobre los cuales se va a ordenar"));
    m_sort->setGeometry(6, 18, 132, 78);
    toolButton(panel, "BtnAumentar", QStyle::SP_ArrowUp, QStringLiteral("Aumentar Prioridad"),
               QRect(142, 18, 26, 24));
    toolButton(panel, "BtnEliminarOrden", QStyle::SP_DialogDiscardButton,
               QStringLiteral("Eliminar Elemento"), QRect(142, 45, 26, 24));
    toolButton(panel, "BtnDisminuir", QStyle::SP_ArrowDown, QStringLiteral("Disminuir Prioridad"),
               QRect(142, 72, 26, 24));
    // The buttons are looked up by object name, so the names here must match those given above.
    // The top entry has the highest priority, which makes -1 the step that raises it.
    connect(panel->findChild<QToolButton *>(QStringLiteral("BtnAumentar")), &QToolButton::clicked,
            this, [this] { moveSortEntry(-1); });
    connect(panel->findChild<QToolButton *>(QStringLiteral("BtnDisminuir")), &QToolButton::clicked,
            this, [this] { moveSortEntry(1); });
    connect(panel->findChild<QToolButton *>(QStringLiteral("BtnEliminarOrden")),
            &QToolButton::clicked, this, &TKQBE::deleteSortEntry);
    m_direction = new QGroupBox(panel);
    m_direction->setObjectName(QStringLiteral("RdGrpOrden"));
    m_direction->setToolTip(QStringLiteral("Seleccione el(los) campos de ordenamiento"));
    m_direction->setGeometry(6, 100, 162, 42);
    m_asc = new QRadioButton(QStringLiteral("Asc"), m_direction);
    m_asc->setObjectName(QStringLiteral("RdBtnAsc"));
    m_asc->setGeometry(8, 12, 60, 22);
    m_asc->setChecked(true);
    m_desc = new QRadioButton(QStringLiteral("Desc"), m_direction);
    m_desc->setObjectName(QStringLiteral("RdBtnDesc"));
    m_desc->setGeometry(84, 12, 60, 22);
    auto *group = new QButtonGroup(m_direction);
    group->addButton(m_asc, 0);
    group->addButton(m_desc, 1);
    connect(group, &QButtonGroup::idClicked, this, &TKQBE::sortDirectionClicked);
}

void TKQBE::createHistoryPanel(QWidget *page) {
    auto *panel = new QGroupBox(QStringLiteral("Historial Consultas"), page);
    panel->setObjectName(QStringLiteral("PnlHistorial"));
    panel->setGeometry(450, 156, 176, 118);
    m_history = new QListWidget(panel);
    m_history->setObjectName(QStringLiteral("LstVwConsulta"));
    m_history->setViewMode(QListView::IconMode);
    m_history->setFlow(QListView::LeftToRight);
    m_history->setWrapping(true);
    m_history->setMovement(QListView::Static);
    m_history->setResizeMode(QListView::Adjust);
    m_history->setIconSize(QSize(16, 16));
    m_history->setGridSize(QSize(56, 36));
    m_history->setGeometry(6, 18, 132, 92);
    m_history->setEditTriggers(QAbstractItemView::SelectedClicked |
                               QAbstractItemView::EditKeyPressed);
    toolButton(panel, "BtnAnterior", QStyle::SP_ArrowLeft, QStringLiteral("Anterior Consulta"),
               QRect(142, 18, 26, 22));
    toolButton(panel, "BtnSiguiente", QStyle::SP_ArrowRight, QStringLiteral("Siguiente Consulta"),
               QRect(142, 41, 26, 22));
    toolButton(panel, "BtnBorrar", QStyle::SP_TrashIcon, QStringLiteral("Borrar Consulta"),
               QRect(142, 64, 26, 22));
    toolButton(panel, "BtnNueva", QStyle::SP_FileDialogNewFolder, QStringLiteral("Nueva Consulta"),
               QRect(142, 87, 26, 22));
    const auto on = [this, panel](const char *name, void (TKQBE::*handler)()) {
        connect(panel->findChild<QToolButton *>(QString::fromLatin1(name)), &QToolButton::clicked,
                this, [this, handler] { platform::guardControlStep([&] { (this->*handler)(); }); });
    };
    on("BtnAnterior", &TKQBE::previousQuery);
    on("BtnSiguiente", &TKQBE::nextQuery);
    on("BtnBorrar", &TKQBE::deleteQuery);
    on("BtnNueva", &TKQBE::newQuery);
    connect(m_history, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        platform::guardControlStep([&] { queryClicked(item); });
    });
    // itemChanged also fires when code sets an icon, a text or a data role. Methods that alter
    // entries therefore block the list's signals first, otherwise queryRenamed would take their
    // changes for a rename.
    connect(m_history, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
        platform::guardControlStep([&] { queryRenamed(item); });
    });
}

QTableWidget *TKQBE::createFilterGrid(QWidget *parent, const char *name,
                                      const QStringList &labels) {
    auto *grid = new QTableWidget(static_cast<int>(labels.size()), 2, parent);
    grid->setObjectName(QString::fromLatin1(name));
    grid->setHorizontalHeaderLabels(
        {QStringLiteral("DESCRIPCION"), QStringLiteral("EXPRESION QBE")});
    grid->verticalHeader()->setVisible(false);
    grid->verticalHeader()->setDefaultSectionSize(20);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    attachCellEditing(grid);
    for (int r = 0; r < labels.size(); ++r) {
        grid->setItem(r, 0, readOnlyItem(labels.at(r), labels.at(r)));
        grid->setItem(r, 1, new QTableWidgetItem);
    }
    return grid;
}

void TKQBE::createFiltersPage(QWidget *page) {
    auto *l1 = new QLabel(QStringLiteral("Al realizar este tipo de filtros no es posible realizar "
                                         "modificaciones a los datos seleccionados."),
                          page);
    l1->setObjectName(QStringLiteral("Label1"));
    l1->setGeometry(7, 4, 620, 16);
    auto *l2 = new QLabel(QStringLiteral("Para realizar modificaciones a los datos por favor "
                                         "realice nuevamente QBE sin seleccionar algun filtro o "
                                         "utilice el boton de Seleccionar Dato que se encuentra en "
                                         "la forma principal."),
                          page);
    l2->setObjectName(QStringLiteral("Label2"));
    l2->setWordWrap(true);
    l2->setGeometry(7, 20, 620, 30);

    m_status = new QGroupBox(QStringLiteral("  Realizar Filtro por  "), page);
    m_status->setObjectName(QStringLiteral("GrpBxFiltro"));
    m_status->setGeometry(7, 56, 152, 150);
    const char *const names[] = {"ChkBxActivos", "ChkBxInactivos", "ChkBxPensionados",
                                 "ChkBxJubilados", "ChkBxBeneficiarios"};
    const char *const captions[] = {"Activos", "Inactivos", "Pensionados", "Jubilados",
                                    "Beneficiarios"};
    // The creation order must match kStatusLetters, since prepare and readBack pair box i with
    // letter i.
    for (int i = 0; i < 5; ++i) {
        auto *box = new QCheckBox(QString::fromLatin1(captions[i]), m_status);
        box->setObjectName(QString::fromLatin1(names[i]));
        box->setGeometry(10, 20 + i * 25, 130, 22);
        m_statusBoxes.append(box);
    }

    m_filterTabs = new QTabWidget(page);
    m_filterTabs->setObjectName(QStringLiteral("PgCtrlFiltros"));
    m_filterTabs->setGeometry(167, 56, 416, 232);
    auto *contr = new QWidget;
    contr->setObjectName(QStringLiteral("TbShtContratos"));
    auto *emple = new QWidget;
    emple->setObjectName(QStringLiteral("TbShtBiodata"));
    m_filterTabs->addTab(contr, QStringLiteral("Contratos"));
    m_filterTabs->addTab(emple, QStringLiteral("Biodata"));
    m_useContr = new QCheckBox(QStringLiteral("Realizar Filtros"), contr);
    m_useContr->setObjectName(QStringLiteral("ChkBxFiltrosContr"));
    m_useContr->setGeometry(4, 2, 160, 22);
    m_useEmple = new QCheckBox(QStringLiteral("Realizar Filtros"), emple);
    m_useEmple->setObjectName(QStringLiteral("ChkBxFiltrosEmple"));
    m_useEmple->setGeometry(4, 2, 160, 22);
    QStringList contrLabels;
    for (const char *l : kContractLabels)
        contrLabels.append(QString::fromUtf8(l));
    QStringList empleLabels;
    for (const char *l : kEmployeeLabels)
        empleLabels.append(QString::fromUtf8(l));
    m_contr = createFilterGrid(contr, "SGAdicContr", contrLabels);
    m_contr->setGeometry(4, 26, 400, 176);
    m_emple = createFilterGrid(emple, "SGAdicEmple", empleLabels);
    m_emple->setGeometry(4, 26, 400, 176);
    for (QTableWidget *g : {m_contr, m_emple}) {
        g->setColumnWidth(0, 190);
        g->setColumnWidth(1, 188);
        // Matches the check boxes, which start unchecked: toggled fires only on a change, so this
        // first state has to be set by hand.
        setFilterGridEnabled(g, false);
    }
    connect(m_useContr, &QCheckBox::toggled, this,
            [this](bool on) { setFilterGridEnabled(m_contr, on); });
    connect(m_useEmple, &QCheckBox::toggled, this,
            [this](bool on) { setFilterGridEnabled(m_emple, on); });

    connect(button(page, "BtnAceptar2", QStringLiteral("Aceptar"),
                   QStringLiteral("Aceptar Selección"), QRect(7, 262, 72, 26)),
            &QPushButton::clicked, this, &TKQBE::acceptClicked);
    connect(
        button(page, "BtnCancelar2", QStringLiteral("Cancelar"), QString(), QRect(85, 262, 72, 26)),
        &QPushButton::clicked, this, &QDialog::reject);
}

// Switches a filter grid on or off and tints it accordingly. Switching off also erases the values,
// which readBack and clearAll count on; code that wants to fill the grid must switch it on first.
void TKQBE::setFilterGridEnabled(QTableWidget *grid, bool on) {
    grid->setEnabled(on);
    QPalette pal = grid->palette();
    pal.setColor(QPalette::Base,
                 on ? pal.color(QPalette::ToolTipBase) : pal.color(QPalette::Button));
    grid->setPalette(pal);
    if (!on) {
        for (int r = 0; r < grid->rowCount(); ++r)
            setCellText(grid, r, 1, QString());
    }
}

QString TKQBE::carpetaConsultas() const {
    // fileOf appends the entry name directly, so the folder text ends with a separator.
    return platform::SuitePaths::map(QStringLiteral("c:\\Tandor\\Consultas\\") + FNameOwner +
                                     QStringLiteral("\\"));
}

QString TKQBE::fileOf(const QString &entry) const {
    return carpetaConsultas() + entry + QStringLiteral(".kqb");
}

// Runs one query-by-example call. On cancel it returns false and leaves the caller's arguments as
// they were; on acceptance the criteria go back into campos and the condition text is appended to
// sql, not put in its place.
bool TKQBE::FboGn_LlamarQBE(bool boBiEmple, bool boNmContr, bool permiteFiltro, QString &stTabla,
                            bool &boFiltroAdicionalContr, bool &boFiltroAdicionalEmple,
                            QbeFilterValues &filtros, QString &stValorIndicador,
                            QList<TArCampos> &campos, int cantCampos, bool clausWhere, QString &sql,
                            bool restringir, bool /*pregTodo*/, const QString &formatoFecha) {
    FBoBiEmple = boBiEmple;
    FBoNmContr = boNmContr;
    const QObject *owner = parent();
    FNameOwner = owner ? QString::fromLatin1(owner->metaObject()->className()) : QString();
    // The class name without its namespace names the folder: a::B gives B, and a name without a
    // colon stays whole because lastIndexOf returns -1.
    FNameOwner = FNameOwner.mid(FNameOwner.lastIndexOf(QLatin1Char(':')) + 1);
    if (FNameOwner.isEmpty())
        FNameOwner = QStringLiteral("QWidget");
    m_restrict = restringir;
    // Set again for each call, because acceptClicked turns it off.
    m_askAll = true;

    FStFormatoFecha = formatoFecha;
    platform::FormatSettings &fs = platform::FormatSettings::global();
    // This changes the process-wide format settings, and the method does not set them back, so the
    // format stays in force after the dialog closes. A blank or unchanged format leaves them
    // alone.
    if (!trim(formatoFecha).isEmpty() && formatoFecha != fs.shortDateFormat) {
        fs.shortDateFormat = formatoFecha;
        fs.setReloadFromSystem(false);
    }
    // Needs FNameOwner, from which the folder of saved queries is formed.
    SetupConsultas();

    gBoPermiteFiltros = permiteFiltro;
    gStValorIndicador = stValorIndicador;
    gBoFiltroAdicionalContr = boFiltroAdicionalContr;
    gBoFiltroAdicionalEmple = boFiltroAdicionalEmple;
    gStFiltros = filtros;
    bool offersEmpl = false;
    for (int i = 0; i < cantCampos && i < campos.size(); ++i)
        offersEmpl =
            offersEmpl || campos.at(i).lStNombCampo.toUpper().contains(QLatin1String("COD_EMPL"));
    // Columns are qualified only for a single table that offers a COD_EMPL column: table EMP gives
    // the prefix EMP with a dot behind it, while EMP,CON or a table without that column gives
    // none.
    gStTabla =
        !stTabla.contains(QLatin1Char(',')) && offersEmpl ? stTabla + QLatin1Char('.') : QString();

    prepare(campos, cantCampos);
    if (platform::runModal(*this) != QDialog::Accepted)
        return false;
    // readBack must precede the copies below, as it refreshes the status letters, the flags and
    // the filter values they hand out.
    readBack();
    QString built;
    AsignarSQL(campos, clausWhere ? 1 : 0, built, cantCampos);
    sql += built;
    stValorIndicador = gStValorIndicador;
    boFiltroAdicionalContr = gBoFiltroAdicionalContr;
    boFiltroAdicionalEmple = gBoFiltroAdicionalEmple;
    filtros = gStFiltros;
    return true;
}

void TKQBE::prepare(const QList<TArCampos> &campos, int cantCampos) {
    // Freezes the format used as placeholder for this call. The pop-up menu may change
    // FStFormatoFecha meanwhile, and comparing against that would take an untouched date cell for
    // a typed criterion.
    FStFormatoSesion = FStFormatoFecha;
    // The row count is the smaller of cantCampos and the list size, and not below zero: 10
    // requested of 7 gives 7, and -1 gives 0.
    const int count = std::max(0, std::min(cantCampos, static_cast<int>(campos.size())));
    m_grid->setRowCount(count);
    for (int r = 0; r < count; ++r) {
        const TArCampos &c = campos.at(r);
        m_grid->setItem(r, kColLabel, readOnlyItem(c.lStDescCampo, c.lStDescCampo));
        // An empty date criterion shows the format itself, such as dd/mm/yyyy, as a model to type
        // over. tryAccept and AsignarSQL hand the same text to QbeSql so that it can be told from
        // a condition.
        auto *crit = new QTableWidgetItem(
            c.lStValoCampo.isEmpty() && c.lStTipoCampo == u"D" ? FStFormatoSesion : c.lStValoCampo);
        crit->setToolTip(QString::fromUtf8(kHint));
        m_grid->setItem(r, kColCriterion, crit);
        m_grid->setItem(r, kColType, readOnlyItem(c.lStTipoCampo, QString::fromUtf8(kHint)));
        m_grid->setItem(r, kColName, readOnlyItem(c.lStNombCampo, QString::fromUtf8(kHint)));
    }

    if (gBoPermiteFiltros) {
        for (int i = 0; i < 5; ++i)
            m_statusBoxes.at(i)->setChecked(
                gStValorIndicador.contains(QLatin1Char(kStatusLetters[i])));
        // The boxes are set before the cells: clearing a box empties its grid through the toggled
        // signal, so values written earlier would be lost.
        m_useContr->setChecked(gBoFiltroAdicionalContr);
        m_useEmple->setChecked(gBoFiltroAdicionalEmple);
        if (gBoFiltroAdicionalContr) {
            for (int r = 0; r < QbeContractFilterCount; ++r)
                setCellText(m_contr, r, 1, gStFiltros[static_cast<std::size_t>(r)]);
        }
        if (gBoFiltroAdicionalEmple) {
            for (int r = 0; r < QbeEmployeeFilterCount; ++r)
                setCellText(m_emple, r, 1,
                            gStFiltros[static_cast<std::size_t>(QbeContractFilterCount + r)]);
        }
        bool offersEmpl = false;
        for (int r = 0; r < count; ++r)
            offersEmpl =
                offersEmpl ||
                cellText(m_grid, r, kColName).toUpper().contains(QLatin1String("COD_EMPL"));
        // In this mode only the Biodata tab is offered, spread over the width of the hidden status
        // box. The label column gets what is left: 558 - 400 - 4 = 154.
        if (FBoNmContr) {
            m_pages->setTabVisible(1, true);
            m_filterTabs->setTabVisible(0, false);
            m_status->setVisible(false);
            m_filterTabs->setGeometry(7, m_filterTabs->y(), 578, m_filterTabs->height());
            m_emple->setGeometry(m_emple->x(), m_emple->y(), 558, m_emple->height());
            m_emple->setColumnWidth(1, 400);
            m_emple->setColumnWidth(0, 558 - 400 - 4);
        } else {
            // Position 167 and width 416 are those of createFiltersPage, needed again if an
            // earlier call left the wide layout.
            m_filterTabs->setGeometry(167, m_filterTabs->y(), 416, m_filterTabs->height());
            m_emple->setGeometry(m_emple->x(), m_emple->y(), 400, m_emple->height());
            m_emple->setColumnWidth(1, 188);
            m_pages->setTabVisible(1, offersEmpl);
            m_filterTabs->setTabVisible(0, true);
            m_filterTabs->setTabVisible(1, !FBoBiEmple);
            m_status->setVisible(true);
        }
    } else {
        m_pages->setTabVisible(1, false);
    }
    m_sort->clear();
}

void TKQBE::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    m_pages->setCurrentIndex(0);
    m_search->setFocus();
}

void TKQBE::readBack() {
    commitEditors();
    gStValorIndicador.clear();
    for (int i = 0; i < 5; ++i) {
        if (m_statusBoxes.at(i)->isChecked())
            gStValorIndicador += QLatin1Char(kStatusLetters[i]);
    }
    // A cell holding only blanks is no value: it would give a condition without operand.
    const auto valueOf = [](QTableWidget *grid, int r) {
        const QString v = cellText(grid, r, 1);
        return trim(v).isEmpty() ? QString() : v;
    };
    const auto anyValue = [&](QTableWidget *grid) {
        for (int r = 0; r < grid->rowCount(); ++r) {
            if (!valueOf(grid, r).isEmpty())
                return true;
        }
        return false;
    };
    // A checked box counts only if its grid holds at least one value. Otherwise the grid is
    // emptied here, before the loops below read it, so its slots come out empty as well.
    gBoFiltroAdicionalContr = m_useContr->isChecked() && anyValue(m_contr);
    if (!gBoFiltroAdicionalContr)
        setFilterGridEnabled(m_contr, false);
    gBoFiltroAdicionalEmple = m_useEmple->isChecked() && anyValue(m_emple);
    if (!gBoFiltroAdicionalEmple)
        setFilterGridEnabled(m_emple, false);
    for (int r = 0; r < QbeContractFilterCount; ++r)
        gStFiltros[static_cast<std::size_t>(r)] = valueOf(m_contr, r);
    for (int r = 0; r < QbeEmployeeFilterCount; ++r)
        gStFiltros[static_cast<std::size_t>(QbeContractFilterCount + r)] = valueOf(m_emple, r);
}

QList<QbeRow> TKQBE::rows() const {
    QList<QbeRow> out;
    out.reserve(m_grid->rowCount());
    for (int r = 0; r < m_grid->rowCount(); ++r)
        out.append({cellText(m_grid, r, kColName), cellText(m_grid, r, kColType), criterion(r)});
    return out;
}

QStringList TKQBE::sortEntries() const {
    QStringList out;
    for (int i = 0; i < m_sort->count(); ++i)
        out.append(m_sort->item(i)->text());
    return out;
}

void TKQBE::AsignarSQL(QList<TArCampos> &nombres1, std::int16_t clauswhere, QString &SQL,
                       int CantCampos) {
    commitEditors();
    QList<QbeRow> all = rows();
    // The smallest of the three sizes bounds the copy, so neither list is indexed past its end;
    // rows beyond it are also cut from the SQL by the resize.
    const int count = std::max(
        0, std::min({CantCampos, static_cast<int>(all.size()), static_cast<int>(nombres1.size())}));
    for (int r = 0; r < count; ++r)
        nombres1[r].lStValoCampo = all.at(r).criterio;
    all.resize(count);
    SQL = QbeSql::build(all, clauswhere == 1, gStTabla, sortEntries(), FStFormatoSesion,
                        platform::FormatSettings::global().dateSeparator);
}

QString TKQBE::criterion(int row) const {
    if (QLineEdit *edit = editorOn(m_grid, row, kColCriterion))
        return edit->text();
    return cellText(m_grid, row, kColCriterion);
}

void TKQBE::setCriterion(int row, const QString &text) {
    setCellText(m_grid, row, kColCriterion, text);
}

QTableWidget *TKQBE::gridInUse() const {
    // The grid whose menu was opened last, or the criteria grid while no menu has been used yet.
    return m_menuGrid ? m_menuGrid.data() : m_grid;
}

void TKQBE::commitEditors() {
    // Copies typed text from open editors to their items without closing the editors. The validity
    // test covers an editor whose row has been removed in the meantime.
    for (QTableWidget *grid : {m_grid, m_contr, m_emple}) {
        CellDelegate *d = delegateOf(grid);
        if (QLineEdit *edit = d->openEditor(); edit && d->editedIndex().isValid())
            setCellText(grid, d->editedIndex().row(), d->editedIndex().column(), edit->text());
    }
}

void TKQBE::operatorChosen(int index) {
    const int row = m_grid->currentRow();
    if (row < 0 || index < 0 || index >= m_operators->codigos().size())
        return;
    // The combo replaces the whole criterion, unlike the pop-up menu, which adds to it.
    setCriterion(row, m_operators->codigos().at(index));
}

void TKQBE::popupOperatorChosen(const QString &code) {
    QTableWidget *grid = gridInUse();
    const int row = grid->currentRow();
    if (row < 0)
        return;
    const int column = grid == m_grid ? kColCriterion : 1;
    QLineEdit *edit = editorOn(grid, row, column);
    // The operator goes behind the text already there, including text still being typed: with 5 in
    // the cell, the menu entry "o" makes it 5 or, ready for the next operand.
    const QString text = (edit ? edit->text() : cellText(grid, row, column)) + code;
    setCellText(grid, row, column, text);
    if (edit)
        edit->setCursorPosition(static_cast<int>(text.size()));
}

void TKQBE::dateFormatChosen(const QString &caption) {
    // Changes the format used for picked dates and loaded masks; the placeholder in
    // FStFormatoSesion stays, so untouched date cells are still recognised.
    FStFormatoFecha = QString(caption).remove(QLatin1Char('&'));
}

void TKQBE::criteriaCellDoubleClicked(int row, int column) {
    if (column == kColCriterion) {
        // A double click on the criterion appends the row's own column name, which helps in
        // writing an expression such as 1 or COD = 2.
        setCriterion(row, criterion(row) + cellText(m_grid, row, kColName));
        return;
    }
    if (column != kColType || cellText(m_grid, row, kColType) != QLatin1String("D"))
        return;
    m_calendar->click();
    const QString picked = m_calendar->fecha();
    // Unknown is the text that stands for no date, and the criterion is left as it was.
    if (picked == QLatin1String("Unknown"))
        return;
    QString date = picked;
    const platform::FormatSettings &fs = platform::FormatSettings::global();
    // The picked text is reformatted only when it parses under the global settings and a format is
    // set; otherwise it is used as it came.
    if (const std::optional<QDate> d = fs.tryStrToDate(picked);
        d && !trim(FStFormatoFecha).isEmpty())
        date = fs.formatDateTime(FStFormatoFecha, QDateTime(*d, QTime()));
    QString crit = criterion(row);
    // An untouched placeholder gives way to the date. An empty criterion then takes the bare date,
    // while existing text such as > is kept and followed by a blank and the date in single quotes.
    if (trim(crit).toUpper() == trim(FStFormatoSesion).toUpper())
        crit.clear();
    setCriterion(row, crit.isEmpty()
                          ? date
                          : crit + QLatin1Char(' ') + QLatin1Char('\'') + date + QLatin1Char('\''));
}

void TKQBE::labelSearchEdited(const QString &text) {
    const QString needle = text.toLower();
    for (int r = 0; r < m_grid->rowCount(); ++r) {
        // Finds the text anywhere in the label, ignoring case, and stops at the first match; an
        // empty search matches the first row. Without a match the current cell stays.
        if (cellText(m_grid, r, kColLabel).toLower().contains(needle)) {
            m_grid->setCurrentCell(r, kColCriterion);
            m_grid->scrollToItem(m_grid->item(r, kColCriterion), QAbstractItemView::PositionAtTop);
            return;
        }
    }
}

void TKQBE::clearAll() {
    // Date rows go back to the placeholder, the others to empty. The sort list and the saved files
    // are not touched.
    for (int r = 0; r < m_grid->rowCount(); ++r)
        setCriterion(r, cellText(m_grid, r, kColType) == QLatin1String("D") ? FStFormatoSesion
                                                                            : QString());
    for (QCheckBox *box : std::as_const(m_statusBoxes))
        box->setChecked(false);
    m_useContr->setChecked(false);
    m_useEmple->setChecked(false);
    // Called outright because toggled does not fire for a box that was already unchecked.
    setFilterGridEnabled(m_contr, false);
    setFilterGridEnabled(m_emple, false);
}

void TKQBE::addSortEntry() {
    const int row = m_grid->currentRow();
    if (row < 0)
        return;
    const QString column = cellText(m_grid, row, kColName);
    for (int i = 0; i < m_sort->count(); ++i) {
        if (m_sort->item(i)->text().left(8) == column)
            return;
    }
    // With Desc chosen, NOM becomes NOM - DESC. readSavedQuery and sortDirectionClicked depend on
    // exactly these endings.
    m_sort->addItem(column +
                    (m_desc->isChecked() ? QStringLiteral(" - DESC") : QStringLiteral(" - ASC")));
}

void TKQBE::sortDirectionClicked() {
    QListWidgetItem *item = m_sort->currentItem();
    // Without a current entry the click only sets the direction for the next one added.
    if (!item)
        return;
    QString text = item->text();
    // The old ending is cut by length, 6 characters for " - ASC" and 7 for " - DESC", before the
    // new one is added, so the endings do not pile up.
    if (text.endsWith(QLatin1String(" - ASC")))
        text.chop(6);
    else if (text.endsWith(QLatin1String(" - DESC")))
        text.chop(7);
    item->setText(text +
                  (m_desc->isChecked() ? QStringLiteral(" - DESC") : QStringLiteral(" - ASC")));
}

void TKQBE::moveSortEntry(int delta) {
    const int row = m_sort->currentRow();
    const int other = row + delta;
    // The first entry cannot move up nor the last one down, and without a selection nothing moves.
    if (row < 0 || other < 0 || other >= m_sort->count())
        return;
    const QString a = m_sort->item(row)->text();
    m_sort->item(row)->setText(m_sort->item(other)->text());
    m_sort->item(other)->setText(a);
    m_sort->setCurrentRow(row); // the selection stays at the same position
}

void TKQBE::deleteSortEntry() {
    const int row = m_sort->currentRow();
    // takeItem hands the item over to the caller, which has to delete it.
    if (row >= 0)
        delete m_sort->takeItem(row);
}

void TKQBE::acceptClicked() {
    bool checked = m_useContr->isChecked() || m_useEmple->isChecked();
    for (QCheckBox *box : std::as_const(m_statusBoxes))
        checked = checked || box->isChecked();
    // A chosen status or filter page already narrows the query, so tryAccept need not ask whether
    // all records are wanted.
    if (checked)
        m_askAll = false;
    platform::guardControlStep([this] { tryAccept(); });
}

// Checks the input and closes the dialog only if no check objects; a refusal returns with the
// dialog still open. Both the accept buttons and Enter end up here.
void TKQBE::tryAccept() {
    commitEditors();
    const QChar separator = platform::FormatSettings::global().dateSeparator;
    const QString pre = QbeSql::prefix(gStTabla);
    bool allEmpty = true;
    bool allEmptyOrPlaceholder = true;
    for (int r = 0; r < m_grid->rowCount(); ++r) {
        const QbeRow row{cellText(m_grid, r, kColName), cellText(m_grid, r, kColType),
                         criterion(r)};
        const QString crit = trim(row.criterio);
        allEmpty = allEmpty && crit.isEmpty();
        allEmptyOrPlaceholder =
            allEmptyOrPlaceholder &&
            (crit.isEmpty() || crit.toUpper() == trim(FStFormatoSesion).toUpper());
        if (QbeSql::ignored(row, FStFormatoSesion, separator))
            continue;
        // The test runs on the condition as it would be built, prefix included, and not on the
        // typed text alone. The grid cursor is moved to the offending row so the user can correct
        // it.
        if (const QString why = QbeSql::refusal(QbeSql::condition(row, pre)); !why.isEmpty()) {
            m_grid->setCurrentCell(r, kColCriterion);
            platform::showMessageBox(
                {QStringLiteral("El criterio de \"") + cellText(m_grid, r, kColLabel) +
                     QStringLiteral("\" no se puede usar: contiene ") + why + QLatin1Char('.'),
                 QString(),
                 platform::MessageIcon::Warning,
                 {platform::MessageButton::Ok}});
            return;
        }
    }
    if (m_restrict && allEmpty) {
        platform::showMessageBox({QStringLiteral("Query Restringido a Filtrar Siempre"),
                                  QString(),
                                  platform::MessageIcon::Warning,
                                  {platform::MessageButton::Ok}});
        return;
    }
    // The conditions are ordered so that the question appears only when it is needed. Any answer
    // but Yes returns to the dialog.
    if (m_askAll && allEmptyOrPlaceholder &&
        platform::showMessageBox({QStringLiteral("Consulta Todos los Registros ?"),
                                  QString(),
                                  platform::MessageIcon::Question,
                                  {platform::MessageButton::Yes, platform::MessageButton::No}}) !=
            platform::MessageButton::Yes)
        return;
    done(QDialog::Accepted);
}

bool TKQBE::eventFilter(QObject *watched, QEvent *event) {
    // The filter is installed on the application and sees the events of its other windows too, so
    // everything but key presses is passed on first.
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    auto *w = qobject_cast<QWidget *>(watched);
    // Only Enter in this dialog is taken. isAncestorOf is false for widgets of another window, so
    // Enter in the pop-up menu or a message box keeps its usual effect.
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || !w ||
        (w != this && !isAncestorOf(w)))
        return QDialog::eventFilter(watched, event);
    // Enter finishes renaming a saved query instead of accepting.
    if (m_history->isAncestorOf(w))
        return QDialog::eventFilter(watched, event);
    platform::guardControlStep([this] { tryAccept(); });
    // Returning true swallows the key, so it neither reaches the cell editor nor presses a button,
    // even when the input was refused.
    return true;
}

// Saved queries -------------------------------------------------------------------------------

void TKQBE::SetupConsultas() {
    // Filling the list sets data and flags, which would otherwise reach queryRenamed through
    // itemChanged.
    const QSignalBlocker block(m_history);
    m_history->clear();
    FConsultas = 0;
    const QDir dir(carpetaConsultas());
    // Without a folder there is nothing to list; newQuery creates it when the first query is
    // saved.
    if (!dir.exists())
        return;
    const QStringList files =
        dir.entryList({QStringLiteral("*.kqb")}, QDir::Files, QDir::Name).mid(0, kMaxListed);
    const QIcon icon = styleIcon(style(), QStyle::SP_FileIcon);
    for (const QString &file : files) {
        // Cuts the 4 characters of the extension: SQL001.kqb is shown as SQL001.
        auto *item = new QListWidgetItem(icon, file.left(file.size() - 4), m_history);
        item->setData(kEntryImage, 0);
        // The disk name is kept apart from the visible text, because the text changes as soon as
        // the user renames the entry and the old name is still needed to find the file.
        item->setData(kEntryName, item->text());
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    FConsultas = static_cast<std::uint16_t>(files.size());
}

void TKQBE::GuardarExpresion(const QString &pStFileName) {
    commitEditors();
    const QString path = fileOf(pStFileName);
    // Read before the file is rewritten: the criteria are replaced by those in the grid, while the
    // stored sort entries are carried over.
    const platform::IniFile old(path);
    QList<QPair<QString, QString>> sql;
    for (const QbeRow &row : rows()) {
        const QString value = trim(oneLine(row.criterio));
        if (!value.isEmpty())
            sql.append({row.nombre, value});
    }
    QStringList order;
    for (const QString &key : old.readSection(QStringLiteral("ORDER")))
        order.append(old.readString(QStringLiteral("ORDER"), key));
    writeSavedQuery(path, sql, order);
}

void TKQBE::GuardarOrdenamiento(const QString &pStFileName) {
    const QString path = fileOf(pStFileName);
    // The counterpart of GuardarExpresion: here the stored criteria are carried over and the sort
    // entries come from the list.
    const platform::IniFile old(path);
    QList<QPair<QString, QString>> sql;
    for (const QString &key : old.readSection(QStringLiteral("SQL")))
        sql.append({key, old.readString(QStringLiteral("SQL"), key)});
    writeSavedQuery(path, sql, sortEntries());
}

void TKQBE::newQuery() {
    commitEditors();
    const QString folder = carpetaConsultas();
    if (!QDir().mkpath(folder))
        throw platform::InOutError(QStringLiteral("No se pudo crear la carpeta ") + folder);
    // The count can name a file that is still there after deletions: take the next free number.
    int number = FConsultas + 1;
    // number is captured by reference, so each call gives the current name: with number 7 it is
    // SQL007, and after the increment SQL008.
    auto name = [&] { return QStringLiteral("SQL%1").arg(number, 3, 10, QLatin1Char('0')); };
    while (QFileInfo::exists(fileOf(name())))
        ++number;
    // Tested after the search and before writing, so no file with a four-digit number is created.
    if (number > 999)
        throw platform::InOutError(QStringLiteral("No quedan nombres libres para consultas en ") +
                                   folder);
    QList<QPair<QString, QString>> sql;
    for (const QbeRow &row : rows()) {
        const QString value = trim(oneLine(row.criterio));
        if (!value.isEmpty())
            sql.append({row.nombre, value});
    }
    writeSavedQuery(fileOf(name()), sql, sortEntries());
    const QSignalBlocker block(m_history);
    auto *item = new QListWidgetItem(styleIcon(style(), QStyle::SP_FileIcon), name(), m_history);
    item->setData(kEntryImage, 0);
    item->setData(kEntryName, name());
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    // Keeps the count in step with the list; stepQuery uses it as a limit.
    ++FConsultas;
}

bool TKQBE::VisualizaConsulta(const QString &pStFileName) {
    commitEditors();
    const QString path = fileOf(pStFileName);
    QSet<QString> columns;
    for (int r = 0; r < m_grid->rowCount(); ++r)
        columns.insert(platform::upperAscii(trim(cellText(m_grid, r, kColName))));
    SavedQuery saved;
    // The whole file is checked before the grid is loaded, so a refused query leaves criteria and
    // sort entries as they were.
    if (const QString why = readSavedQuery(path, columns, saved); !why.isEmpty()) {
        platform::showMessageBox({QStringLiteral("No se puede cargar la consulta ") + pStFileName +
                                      QStringLiteral(": ") + why + QLatin1Char('.'),
                                  QString(),
                                  platform::MessageIcon::Error,
                                  {platform::MessageButton::Ok}});
        return false;
    }
    m_sort->clear();
    platform::IniFile ini(path);
    const QChar separator = platform::FormatSettings::global().dateSeparator;
    const QString sqlSection = QStringLiteral("SQL");
    for (int r = 0; r < m_grid->rowCount(); ++r) {
        const QString column = cellText(m_grid, r, kColName);
        QString stored = ini.readString(sqlSection, column);
        // A date criterion saved as a bare format mask follows the present format: a stored
        // dd/mm/yyyy turns into yyyy-mm-dd when that is now FStFormatoFecha. The change goes to
        // the file as well.
        if (cellText(m_grid, r, kColType) == QLatin1String("D") &&
            QbeSql::unfilledMask(stored, separator) && trim(stored) != trim(FStFormatoFecha)) {
            stored = FStFormatoFecha;
            ini.writeString(sqlSection, column, stored);
        }
        setCriterion(r, stored);
    }
    for (const QString &entry : std::as_const(saved.order))
        m_sort->addItem(entry);
    if (ini.isModified())
        ini.updateFile();
    return true;
}

bool TKQBE::BorraConsulta(const QString &pStFileName) {
    return QFile::remove(fileOf(pStFileName));
}

void TKQBE::loadFocused(QListWidgetItem *item) {
    {
        // Changing icons and roles would otherwise call queryRenamed for the entries touched. The
        // inner block ends the signal blocking before the query is loaded.
        const QSignalBlocker block(m_history);
        const QIcon entry = styleIcon(style(), QStyle::SP_FileIcon);
        const QIcon shown = styleIcon(style(), QStyle::SP_DialogApplyButton);
        for (int i = 0; i < m_history->count(); ++i) {
            m_history->item(i)->setIcon(m_history->item(i) == item ? shown : entry);
            m_history->item(i)->setData(kEntryImage, m_history->item(i) == item ? 1 : 0);
        }
    }
    VisualizaConsulta(item->data(kEntryName).toString());
}

void TKQBE::queryClicked(QListWidgetItem *item) {
    if (item)
        loadFocused(item);
}

void TKQBE::previousQuery() {
    stepQuery(-1);
}

void TKQBE::nextQuery() {
    stepQuery(1);
}

void TKQBE::stepQuery(int step) {
    m_history->setFocus();
    QListWidgetItem *current = m_history->currentItem();
    // Without a current entry either button starts at the first one.
    const int row = current ? m_history->row(current) + step : 0;
    if (!current && m_history->count() == 0)
        return;
    // Stepping stops at both ends instead of wrapping around: from entry 0, going back does
    // nothing.
    if (row < 0 || row >= m_history->count() || row > FConsultas - 1)
        return;
    m_history->setCurrentRow(row);
    loadFocused(m_history->item(row));
}

void TKQBE::deleteQuery() {
    QListWidgetItem *current = m_history->currentItem();
    // The entry is removed only after its file is gone; if the deletion fails, list and count stay
    // as they are.
    if (!current || !BorraConsulta(current->data(kEntryName).toString()))
        return;
    const QSignalBlocker block(m_history);
    delete m_history->takeItem(m_history->row(current));
    --FConsultas;
}

void TKQBE::queryRenamed(QListWidgetItem *item) {
    const QString oldName = item->data(kEntryName).toString();
    const QString newName = trim(item->text());
    // The icon, role and text changes below would raise itemChanged again and re-enter this
    // method.
    const QSignalBlocker block(m_history);
    const QIcon entry = styleIcon(style(), QStyle::SP_FileIcon);
    for (int i = 0; i < m_history->count(); ++i) {
        m_history->item(i)->setIcon(entry);
        m_history->item(i)->setData(kEntryImage, 0);
    }
    // Covers an edit that only added blanks at the ends, as well as an unchanged name: the old
    // text is put back.
    if (newName == oldName) {
        item->setText(oldName);
        return;
    }
    // The name is one file name inside the history folder, nothing more.
    const bool plain = !newName.isEmpty() && newName != QLatin1String(".") &&
                       newName != QLatin1String("..") && !newName.contains(QLatin1Char('/')) &&
                       !newName.contains(QLatin1Char('\\')) && !newName.contains(QChar(0));
    // The shape of the name is tested before it is used in a path. An existing target is refused,
    // so a rename does not replace another query.
    if (!plain || QFileInfo::exists(fileOf(newName)) ||
        !QFile::rename(fileOf(oldName), fileOf(newName))) {
        // The visible text goes back to the old name before the throw, so list and disk still
        // agree.
        item->setText(oldName);
        throw platform::InOutError(QStringLiteral("No se pudo renombrar la consulta ") + oldName +
                                   QStringLiteral(" a ") + newName);
    }
    item->setText(newName);
    // From here on the entry refers to the renamed file; without this, a later load or delete
    // would look for the old one.
    item->setData(kEntryName, newName);
}

} // namespace selection
