/*
 * Shows a dataset in a table view: the model supplies rows and fields, the delegate paints and
 * edits cells, and the grid decides the colours, column settings and title links. The current
 * record travels both ways. A move in the dataset comes in through the model's signal and shifts
 * the view's current cell, while a move in the view sets the dataset's record number, and a flag
 * keeps the first from setting off the second. Column settings and links are found by field name,
 * so they follow a field and not a position. A right click on a linked title turns the current
 * record's value into a condition and hands it to a program or a web address.
 */
#include "controls/TTandorDBgrid.h"

#include "controls/DataSetModel.h"
#include "platform/core/Exception.h"
#include "platform/core/Library.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/ui/Application.h"
#include "platform/ui/ColorValue.h"
#include "platform/ui/DataControlGuard.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QShortcut>
#include <QToolButton>
#include <QMouseEvent>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStyledItemDelegate>
#include <QUrl>

namespace controls {

using platform::ColorValue;

namespace {

// Paints every data cell in the grid's colours (the toolkit's default drawing is off).
class GridDelegate : public QStyledItemDelegate {
public:
    explicit GridDelegate(TTandorDBgrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override {
        if (m_grid->OnDrawColumnCell)
            m_grid->OnDrawColumnCell(*painter, option.rect, index.row(), index.column());
        const TTandorDBgrid::CellColors colors = m_grid->cellColors(index.row(), index.column());
        const QColor background = ColorValue::toQColor(colors.background);
        const QColor text = ColorValue::toQColor(colors.text);
        QStyleOptionViewItem o(option);
        initStyleOption(&o, index);
        // Without this the style would draw its own selection highlight over the colour chosen by
        // cellColors. The highlighted text colour is set below for the same reason, so the text
        // keeps the grid's colour in either state.
        o.state &= ~QStyle::State_Selected;
        o.backgroundBrush = background;
        o.palette.setColor(QPalette::Text, text);
        o.palette.setColor(QPalette::HighlightedText, text);
        painter->fillRect(o.rect, background);
        const QWidget *w = o.widget;
        QStyle *style = w ? w->style() : nullptr;
        // With no widget there is no style to ask, and the cell then shows only its background.
        if (style)
            style->drawControl(QStyle::CE_ItemViewItem, &o, painter, w);
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override {
        // Null when the form chose no columns or none matches this field, and the toolkit's
        // default editor is used then. A column with both a pick list and an edit button gets the
        // pick list, because that is tested first.
        const TTandorDBgrid::Column *column = m_grid->columnAt(index.column());
        if (column && !column->PickList.isEmpty()) {
            auto *box = new QComboBox(parent);
            box->setObjectName(QStringLiteral("PickList"));
            box->setEditable(true);
            box->setFrame(false);
            box->addItems(column->PickList);
            // A text chosen from the list is written at once, as typing it would be on leaving.
            connect(box, &QComboBox::activated, this,
                    [this, box] { emit const_cast<GridDelegate *>(this)->commitData(box); });
            return box;
        }
        if (column && column->EditButton)
            return createButtonEditor(parent, index);
        return QStyledItemDelegate::createEditor(parent, option, index);
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override {
        const QString text = index.data(Qt::EditRole).toString();
        if (auto *box = qobject_cast<QComboBox *>(editor)) {
            // The order matters: findText gives -1 for a text outside the list, which clears the
            // box, and setEditText then puts the text back. With a list of A and B and a cell
            // holding C, the index becomes -1 and the box still shows C.
            box->setCurrentIndex(box->findText(text));
            box->setEditText(text);
            return;
        }
        // The editor with the button is a plain widget, recognised by its named child line. An
        // editor without that child goes on to the base class.
        if (auto *line = editor->findChild<QLineEdit *>(QStringLiteral("CellEdit"))) {
            line->setText(text);
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }

    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override {
        if (auto *box = qobject_cast<QComboBox *>(editor)) {
            model->setData(index, box->currentText(), Qt::EditRole);
            return;
        }
        if (auto *line = editor->findChild<QLineEdit *>(QStringLiteral("CellEdit"))) {
            // A read-only line only displays, so leaving the cell writes nothing. The return below
            // applies in both cases, which keeps the base class from handling a widget it did not
            // create.
            if (!line->isReadOnly())
                model->setData(index, line->text(), Qt::EditRole);
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }

private:
    // The cell's text with an ellipsis button beside it; the text is read-only when the column
    // writes none (a calculated name looked up through the button).
    QWidget *createButtonEditor(QWidget *parent, const QModelIndex &index) const {
        auto *editor = new QWidget(parent);
        editor->setAutoFillBackground(true);
        auto *row = new QHBoxLayout(editor);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        auto *line = new QLineEdit(editor);
        line->setObjectName(QStringLiteral("CellEdit"));
        line->setFrame(false);
        line->setReadOnly(!m_grid->dataModel()->writesText(index.column()));
        auto *button = new QToolButton(editor);
        button->setObjectName(QStringLiteral("EditButton"));
        button->setText(QStringLiteral("..."));
        button->setFocusPolicy(Qt::NoFocus);
        row->addWidget(line, 1);
        row->addWidget(button);
        // The view gives the focus to the editor widget, and the proxy passes it on to the line so
        // that typing lands there.
        editor->setFocusProxy(line);
        // The button's handler usually writes the field (a lookup): the cell's text follows it,
        // so leaving the cell does not write the old text back.
        const auto clicked = [this, grid = m_grid, cell = QPersistentModelIndex(index),
                              shown = QPointer<QWidget>(editor)] {
            grid->clickEditButton();
            // The handler can move the record, close the editor or reset the model before it
            // returns. The guarded pointer and the persistent index notice this, and the refresh
            // is skipped when either is gone.
            if (shown && cell.isValid())
                setEditorData(shown, cell);
        };
        // The editor is the connection's context, so the connection ends when the editor is
        // destroyed.
        connect(button, &QToolButton::clicked, editor, clicked);
        auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), editor);
        // The focus sits in the child line, so the shortcut has to cover children too. It does not
        // fire while the focus is outside this editor.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, editor, clicked);
        return editor;
    }

    TTandorDBgrid *m_grid;
};

const QString &paramsLibrary() {
    static const QString name = QStringLiteral("WlxParams.dll");
    return name;
}

} // namespace

std::int64_t TTandorDBgrid::defaultColorFilaA() {
    return ColorValue::rgb(255, 255, 255);
}
std::int64_t TTandorDBgrid::defaultColorFilaB() {
    return ColorValue::system(ColorValue::InfoBk);
}
std::int64_t TTandorDBgrid::defaultColorFoco() {
    return ColorValue::system(ColorValue::Highlight);
}

bool TTandorDBgrid::isProtectedColor(std::int64_t color) {
    return color == ColorValue::rgb(233, 233, 233) || color == ColorValue::rgb(128, 128, 128) ||
           color == ColorValue::system(ColorValue::InactiveCaption) ||
           color == ColorValue::system(ColorValue::ScrollBar);
}

TTandorDBgrid::TTandorDBgrid(QWidget *parent)
    : QTableView(parent), m_colorA(defaultColorFilaA()), m_colorB(defaultColorFilaB()),
      m_colorFoco(defaultColorFoco()), m_obfuscation(LinkObfuscation::defaults()) {
    m_model = new DataSetModel(this);
    setModel(m_model);
    setItemDelegate(new GridDelegate(this));
    // Editing on, cell (not row) selection; rows of one height so 100,000 rows lay out at once.
    setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked |
                    QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->setFixedWidth(14);
    horizontalHeader()->setSectionsMovable(false);
    // Hovering has to be reported with no button pressed, or titleHover would not learn which
    // title is under the mouse.
    horizontalHeader()->setMouseTracking(true);
    // Mouse events go to the header's viewport and not to the header itself, so the filter is
    // installed there. eventFilter compares against the same object.
    horizontalHeader()->viewport()->installEventFilter(this);
    setMouseTracking(true);
    setWordWrap(false);
    connect(m_model, &DataSetModel::currentRowChanged, this, &TTandorDBgrid::recordMoved);
    // A reset can bring other columns, so the chosen widths are applied again after each one.
    connect(m_model, &QAbstractItemModel::modelReset, this, &TTandorDBgrid::applyColumnWidths);
    startProgram = [](const QString &program, const QStringList &arguments) {
        // An argument vector, never a shell: the condition cannot become a command.
        return QProcess::startDetached(program, arguments);
    };
    // StrictMode makes a malformed address an invalid URL instead of letting QUrl correct it.
    openWebAddress = [](const QString &address) {
        return QDesktopServices::openUrl(QUrl(address, QUrl::StrictMode));
    };
}

TTandorDBgrid::~TTandorDBgrid() = default;

platform::DataSource *TTandorDBgrid::dataSource() const {
    return m_model->dataSource();
}

void TTandorDBgrid::setDataSource(platform::DataSource *source) {
    m_model->setDataSource(source);
}

void TTandorDBgrid::setColumns(const QList<Column> &columns) {
    // Stored before the model is told, because a model reset runs applyColumnWidths, which reads
    // this list through columnAt.
    m_columns = columns;
    QStringList names;
    QList<DataSetModel::ColumnEditing> editing;
    for (const Column &c : columns) {
        names.append(c.FieldName);
        // ReadOnly wins over EditButton: a column with both set gets None, one with only the
        // button gets Always, and one with neither is left to its field.
        editing.append(c.ReadOnly     ? DataSetModel::ColumnEditing::None
                       : c.EditButton ? DataSetModel::ColumnEditing::Always
                                      : DataSetModel::ColumnEditing::Field);
    }
    m_model->setColumns(names, editing);
}

// Matches by field name, ignoring case, and takes the first match. The pointer refers into
// m_columns, so it must not be kept across a call to setColumns.
const TTandorDBgrid::Column *TTandorDBgrid::columnAt(int column) const {
    const platform::Field *f = m_model->fieldOf(column);
    if (!f)
        return nullptr;
    for (const Column &c : m_columns) {
        if (c.FieldName.compare(f->FieldName(), Qt::CaseInsensitive) == 0)
            return &c;
    }
    return nullptr;
}

platform::Field *TTandorDBgrid::selectedField() const {
    return m_model->fieldOf(currentIndex().column());
}

void TTandorDBgrid::clickEditButton() {
    platform::guardControlStep([this] { emit editButtonClicked(); });
}

void TTandorDBgrid::applyColumnWidths() {
    for (int c = 0; c < m_model->columnCount(); ++c) {
        const Column *column = columnAt(c);
        // A width of 0 leaves the section at the size it already has.
        if (column && column->Width > 0)
            setColumnWidth(c, column->Width);
    }
}

void TTandorDBgrid::refreshColors() {
    viewport()->update();
}

void TTandorDBgrid::setColorFilaA(qint64 c) {
    m_colorA = c;
    refreshColors();
}
void TTandorDBgrid::setColorFilaB(qint64 c) {
    m_colorB = c;
    refreshColors();
}
void TTandorDBgrid::setColorFoco(qint64 c) {
    m_colorFoco = c;
    refreshColors();
}

std::int64_t TTandorDBgrid::columnColor(int column) const {
    return m_columnColors.value(column, ColorValue::system(ColorValue::Window));
}
void TTandorDBgrid::setColumnColor(int column, std::int64_t color) {
    m_columnColors.insert(column, color);
    refreshColors();
}
std::int64_t TTandorDBgrid::columnFontColor(int column) const {
    return m_columnFontColors.value(column, ColorValue::system(ColorValue::WindowText));
}
void TTandorDBgrid::setColumnFontColor(int column, std::int64_t color) {
    m_columnFontColors.insert(column, color);
    refreshColors();
}

TTandorDBgrid::CellColors TTandorDBgrid::cellColors(int row, int column) const {
    const std::int64_t own = columnColor(column);
    // A protected colour decides only the background. On the current record such a column takes
    // the normal window text colour, and on other rows it keeps its own font colour.
    const bool fixed = isProtectedColor(own);
    if (row == m_model->currentRow()) {
        if (fixed)
            return {own, ColorValue::system(ColorValue::WindowText)};
        return {m_colorFoco, ColorValue::system(ColorValue::HighlightText)};
    }
    // Stripes count records from 1 while rows count from 0: row 0 is record 1, odd, and takes
    // m_colorA; row 1 is record 2 and takes m_colorB.
    const int recNo = row + 1;
    const std::int64_t background = fixed ? own : (recNo % 2 == 1 ? m_colorA : m_colorB);
    return {background, columnFontColor(column)};
}

void TTandorDBgrid::EstablecerColores(bool pBoDefault, QChar pChItem, const QVariant &pColor) {
    // A variant that holds no QColor is read as a number, and one that cannot be converted gives
    // 0. It is called only for A, B and F, so pColor does not matter for G.
    auto colorOf = [&pColor]() -> std::int64_t {
        if (pColor.metaType().id() == QMetaType::QColor)
            return ColorValue::fromQColor(pColor.value<QColor>());
        return pColor.toLongLong();
    };
    switch (pChItem.unicode()) {
    case u'A':
        m_colorA = colorOf();
        break;
    case u'B':
        m_colorB = colorOf();
        break;
    case u'F':
        m_colorFoco = colorOf();
        break;
    case u'G':
        // This branch leaves m_colorFoco as it was; only the other one restores it.
        if (pBoDefault) {
            m_colorA = m_colorB = ColorValue::system(ColorValue::InfoBk);
        } else {
            m_colorA = defaultColorFilaA();
            m_colorB = defaultColorFilaB();
            m_colorFoco = defaultColorFoco();
        }
        break;
    default:
        return;
    }
    refreshColors();
}

void TTandorDBgrid::CrearVinculos(const QStringList &campos, const QStringList &paths) {
    // Fields and targets are paired by index, so lists of different lengths are refused as a whole
    // and both members stay in step. Later calls add to the pairs. When a field is linked twice,
    // the earlier target wins, because linkIndexOf stops at the first match.
    if (campos.size() != paths.size())
        return;
    m_campos += campos;
    m_paths += paths;
    m_vincular = true;
}

void TTandorDBgrid::recordMoved(int row) {
    // A row outside the model, such as -1 for no record, leaves the current cell alone and only
    // repaints.
    if (row >= 0 && row < m_model->rowCount()) {
        // The user's column is kept across the move. Without a current cell the column is -1, and
        // the first column is used.
        const int column = std::max(0, currentIndex().column());
        // setCurrentIndex calls currentChanged before it returns. The flag stops that call from
        // setting the dataset's record number again.
        m_syncing = true;
        const QModelIndex at = m_model->index(row, column);
        selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect);
        scrollTo(at);
        m_syncing = false;
    }
    // The current-row colour follows the record: repaint everything.
    viewport()->update();
}

void TTandorDBgrid::currentChanged(const QModelIndex &current, const QModelIndex &previous) {
    QTableView::currentChanged(current, previous);
    // Nothing is sent to the dataset when the change came from recordMoved, when there is no
    // current cell, or when only the column changed within the current record.
    if (m_syncing || !current.isValid() || current.row() == m_model->currentRow())
        return;
    platform::DataSet *ds = m_model->dataSet();
    if (!ds)
        return;
    // Record numbers start at 1, so row 4 asks for record 5.
    const bool moved = platform::guardControlStep([&] { ds->SetRecNo(current.row() + 1); });
    // When the move failed or the dataset ended on another record, the view goes back to the
    // dataset's record, so the two do not drift apart.
    if (!moved || current.row() != m_model->currentRow())
        recordMoved(m_model->currentRow());
}

bool TTandorDBgrid::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) {
    // A record moved by the program does not open an editor in a grid the user is not in.
    if (trigger == QAbstractItemView::CurrentChanged && !hasFocus())
        return false;
    return QTableView::edit(index, trigger, event);
}

void TTandorDBgrid::mouseMoveEvent(QMouseEvent *event) {
    QTableView::mouseMoveEvent(event);
    emit mouseMoved(event->modifiers(), event->position().toPoint());
}

int TTandorDBgrid::linkIndexOf(int column) const {
    const platform::Field *f = m_model->fieldOf(column);
    if (!f)
        return -1;
    // Link names may carry blanks around them, and case does not count. The result is an index
    // into both m_campos and m_paths, or -1 when the column has no link.
    for (int i = 0; i < m_campos.size(); ++i) {
        if (m_campos[i].trimmed().compare(f->FieldName(), Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void TTandorDBgrid::titleHover(const QPoint &pos) {
    // Beyond the last title this is -1, so no column matches and each title gets the plain bold
    // look.
    const int under = horizontalHeader()->logicalIndexAt(pos);
    QFont bold = horizontalHeader()->font();
    bold.setBold(true);
    QFont link = bold;
    link.setUnderline(true);
    // All titles are set on each move, which also takes the blue underline off the title the mouse
    // has just left.
    for (int c = 0; c < m_model->columnCount(); ++c) {
        const bool linked = c == under && linkIndexOf(c) >= 0;
        m_model->setHeaderData(c, Qt::Horizontal, linked ? link : bold, Qt::FontRole);
        m_model->setHeaderData(c, Qt::Horizontal, linked ? QColor(0, 0, 255) : QColor(Qt::black),
                               Qt::ForegroundRole);
    }
}

bool TTandorDBgrid::eventFilter(QObject *watched, QEvent *event) {
    if (watched == horizontalHeader()->viewport() && m_vincular && isVisible()) {
        if (event->type() == QEvent::MouseMove) {
            titleHover(static_cast<QMouseEvent *>(event)->position().toPoint());
        } else if (event->type() == QEvent::MouseButtonPress) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            // The second test requires the right button to be the only one down, so a press made
            // while another button is held, as in a column resize, follows no link.
            if (mouse->button() == Qt::RightButton && mouse->buttons() == Qt::RightButton) {
                const int column = horizontalHeader()->logicalIndexAt(mouse->position().toPoint());
                if (linkIndexOf(column) >= 0) {
                    platform::guardControlStep([&] { followLink(column); });
                    // The press is consumed only for a linked title. Moves and other presses go on
                    // to the header, which still resizes and shows its cursors.
                    return true;
                }
            }
        }
    }
    return QTableView::eventFilter(watched, event);
}

QString TTandorDBgrid::linkCondition(int column) const {
    const platform::Field *f = m_model->fieldOf(column);
    // Without a field, a current record or a displayed text there is nothing to filter by, and the
    // condition is empty. followLink still passes that empty text on.
    if (!f || m_model->currentRow() < 0)
        return QString();
    const QString text = f->DisplayText();
    if (text.isEmpty())
        return QString();
    const platform::FieldType t = f->DataType();
    if (t == platform::FieldType::String || t == platform::FieldType::FixedChar ||
        t == platform::FieldType::Memo)
        return QStringLiteral("AND UPPER(") + f->FieldName() + QStringLiteral(") = UPPER (") +
               text + QStringLiteral(")");
    // For example, a field QTY showing 12 gives AND QTY=12. The leading AND lets the receiver
    // append it to a filter it already has.
    return QStringLiteral("AND ") + f->FieldName() + QStringLiteral("=") + text;
}

QString TTandorDBgrid::linkedWebAddress(const QString &target, const QString &condition) const {
    // The search is case-sensitive and takes the first match. A target without it is returned
    // unchanged and the condition is not used.
    const int k = target.indexOf(QLatin1String("K="));
    if (k < 0)
        return target;
    // Everything after K= is decoded up to the end of the target, so the encoded text has to come
    // last in the address.
    const std::optional<QString> decoded = m_obfuscation.decode(target.mid(k + 2));
    if (!decoded)
        throw platform::Exception(
            QStringLiteral("El vínculo no tiene parámetros válidos: %1").arg(target));
    QStringList items = decoded->split(u'&');
    // The company sits in the third item, so a list of one or two items is left as it is. A third
    // item that does not start with a digit is kept too.
    if (items.size() > 2) {
        // The company: the grid's COD_EMPR, else the application's company in force.
        QString company;
        platform::DataSet *ds = m_model->dataSet();
        if (ds && ds->FindField(QStringLiteral("COD_EMPR")))
            company = ds->FieldByName(QStringLiteral("COD_EMPR")).AsString();
        else if (platform::Application *app = platform::Application::instance())
            company = QString::number(app->tag());
        QString &third = items[2];
        const QRegularExpressionMatch lead =
            QRegularExpression(QStringLiteral("^\\d+")).match(third);
        if (lead.hasMatch())
            third.replace(lead.captured(0), company);
    }
    QString params = items.join(u'&').trimmed();
    // With fewer than six separators the condition becomes an item of its own: a&b&c turns into
    // a&b&c&"AND QTY=12". With six or more it joins the last item after a space, so 1&2&3&4&5&6&7
    // ends in 7 "AND QTY=12" and the number of items stays the same.
    if (params.count(u'&') < 6)
        params += QStringLiteral("&\"") + condition + u'"';
    else
        params += QStringLiteral(" \"") + condition + u'"';
    const std::optional<QString> encoded = m_obfuscation.encode(params);
    if (!encoded)
        throw platform::Exception(
            QStringLiteral("El vínculo no tiene parámetros válidos: %1").arg(target));
    // The part up to and including K= is kept as written. In page?K=xyz, k is 5, so the first 7
    // characters stay and the rest is replaced.
    return target.left(k + 2) + *encoded;
}

// Failures are raised as exceptions. The right click in eventFilter runs this inside the guard,
// while a direct caller has to handle them.
void TTandorDBgrid::followLink(int column) {
    const int link = linkIndexOf(column);
    if (link < 0)
        return;
    const QString target = m_paths[link];
    const QString condition = linkCondition(column);
    // HTTP in any case and at any position makes the target a web address; other targets are
    // started as a program with the condition as its single argument.
    if (!target.toUpper().contains(QLatin1String("HTTP"))) {
        if (!startProgram(target, {condition}))
            throw platform::Exception(
                QStringLiteral("No ha sido posible ejecutar el programa: %1").arg(target));
        return;
    }
    // Built before the library is loaded, so a target that does not decode raises its error first.
    const QString address = linkedWebAddress(target, condition);
    platform::Library params = platform::Library::load(paramsLibrary(), &paramsLibrary());
    if (!params.isLoaded())
        throw platform::Exception(
            QStringLiteral("No ha sido posible encontrar la librería de parámetros Tandor "
                           "Miravel: WlxParams.dll\rVerifique con el administrador del sistema "
                           "por favor."));
    using SetParamsFn = void (*)(const char16_t *);
    // A library without this function is accepted, and the address is opened all the same.
    if (auto setParams = params.function<SetParamsFn>("SetParams")) {
        // utf16 points into the string's own buffer, so the text is held in a variable that
        // outlives the call.
        const QString marker = QStringLiteral("Tandor by Miravel V14.0");
        setParams(reinterpret_cast<const char16_t *>(marker.utf16()));
    }
    if (!openWebAddress(address))
        throw platform::Exception(
            QStringLiteral("No ha sido posible abrir la dirección: %1").arg(address));
}

} // namespace controls
