#pragma once

#include "controls/LinkObfuscation.h"
#include "platform/db/DataSource.h"

#include <QHash>
#include <QStringList>
#include <QTableView>
#include <QVariant>

#include <cstdint>
#include <functional>

namespace controls {

class DataSetModel;

/// The suite's data grid: a table view over a data source's dataset (rows read on demand),
/// odd records in `ColorFilaA`, even ones in `ColorFilaB`, the current record in `ColorFoco`,
/// columns in a protected colour (light grey 233, gray 128, inactive caption, scroll bar) keeping
/// it in every row; and, once CrearVinculos set them, linked column titles that open another
/// program or a web page filtered by the value under the title (right click on the title).
/// Colours are the toolkit's colour values (platform::ColorValue).
class TTandorDBgrid : public QTableView {
    Q_OBJECT
    Q_PROPERTY(platform::DataSource *DataSource READ dataSource WRITE setDataSource)
    Q_PROPERTY(qint64 ColorFilaA READ colorFilaA WRITE setColorFilaA)
    Q_PROPERTY(qint64 ColorFilaB READ colorFilaB WRITE setColorFilaB)
    Q_PROPERTY(qint64 ColorFoco READ colorFoco WRITE setColorFoco)

public:
    struct CellColors {
        std::int64_t background;
        std::int64_t text;
    };

    /// A column chosen by the form: its field, width in pixels (0: the default), the texts its
    /// cell's drop-down offers (typed text is taken too), an ellipsis button in its cell that
    /// emits editButtonClicked (also Ctrl+Enter), and whether it takes no typed text.
    struct Column {
        QString FieldName;
        int Width = 0;
        QStringList PickList;
        bool EditButton = false;
        bool ReadOnly = false;
    };

    explicit TTandorDBgrid(QWidget *parent = nullptr);
    ~TTandorDBgrid() override;

    /// The columns shown, in order; an empty list shows every visible field (the default).
    void setColumns(const QList<Column> &columns);
    const QList<Column> &columns() const { return m_columns; }
    /// The chosen column a grid column shows (null when the grid shows every field).
    const Column *columnAt(int column) const;
    /// The field of the current column (null without one).
    platform::Field *selectedField() const;
    /// What the ellipsis button of a cell does, inside the application's guard.
    void clickEditButton();

    static std::int64_t defaultColorFilaA();
    static std::int64_t defaultColorFilaB();
    static std::int64_t defaultColorFoco();
    static bool isProtectedColor(std::int64_t color);

    platform::DataSource *dataSource() const;
    void setDataSource(platform::DataSource *source);
    DataSetModel *dataModel() const { return m_model; }

    qint64 colorFilaA() const { return m_colorA; }
    void setColorFilaA(qint64 c);
    qint64 colorFilaB() const { return m_colorB; }
    void setColorFilaB(qint64 c);
    qint64 colorFoco() const { return m_colorFoco; }
    void setColorFoco(qint64 c);
    /// A column's own colour (the window colour unless set) and font colour.
    std::int64_t columnColor(int column) const;
    void setColumnColor(int column, std::int64_t color);
    std::int64_t columnFontColor(int column) const;
    void setColumnFontColor(int column, std::int64_t color);

    /// The colours a data cell is painted in.
    CellColors cellColors(int row, int column) const;

    /// "A", "B", "F" set a colour from `pColor` (a colour value or a QColor); "G" resets: with
    /// `pBoDefault` both row colours become the tooltip background, otherwise all three take
    /// their defaults. Other characters change nothing.
    void EstablecerColores(bool pBoDefault, QChar pChItem, const QVariant &pColor);
    /// Appends field/target pairs when both lists have as many entries.
    void CrearVinculos(const QStringList &campos, const QStringList &paths);
    bool vincular() const { return m_vincular; }
    const QStringList &campos() const { return m_campos; }
    const QStringList &paths() const { return m_paths; }

    /// The obfuscation of linked web addresses (LinkObfuscation::defaults() unless set).
    void setLinkObfuscation(const LinkObfuscation &o) { m_obfuscation = o; }
    /// The filter condition a linked title passes for a column, from the current record.
    QString linkCondition(int column) const;
    /// The web address a linked title opens: the "K=" text decoded, its company and condition
    /// put in, encoded again. Raises platform::Exception when the text does not decode.
    QString linkedWebAddress(const QString &target, const QString &condition) const;
    /// Follows the link of a column's title as a right click does.
    void followLink(int column);

    /// The form's own cell drawing; runs before the grid paints the cell.
    std::function<void(QPainter &, const QRect &, int row, int column)> OnDrawColumnCell;
    /// Starts a program; replaceable for tests. Returns false when it could not be started.
    std::function<bool(const QString &program, const QStringList &arguments)> startProgram;
    /// Opens a web address; replaceable for tests.
    std::function<bool(const QString &address)> openWebAddress;

signals:
    /// The ellipsis button of the current cell was clicked.
    void editButtonClicked();
    void mouseMoved(Qt::KeyboardModifiers modifiers, const QPoint &pos);

protected:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    /// Always-show-editor: the current cell opens its editor while the grid has the focus.
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void recordMoved(int row);
    void titleHover(const QPoint &pos);
    int linkIndexOf(int column) const;
    void refreshColors();
    void applyColumnWidths();

    DataSetModel *m_model = nullptr;
    std::int64_t m_colorA;
    std::int64_t m_colorB;
    std::int64_t m_colorFoco;
    QHash<int, std::int64_t> m_columnColors;
    QHash<int, std::int64_t> m_columnFontColors;
    QStringList m_campos;
    QStringList m_paths;
    bool m_vincular = false;
    bool m_syncing = false;
    LinkObfuscation m_obfuscation;
    QList<Column> m_columns;
};

} // namespace controls
