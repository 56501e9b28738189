#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>

namespace platform {
class DataSet;
class DataSource;
class Field;
} // namespace platform

namespace controls {

/// A table model over the visible fields of a data source's dataset: one row per record, the
/// field's display label as title. Texts are read on demand, a page of rows at a time, and kept
/// in a bounded cache, so a view over 100,000 records reads only what it paints. The current
/// record being edited or inserted shows its live field values.
class DataSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DataSetModel(QObject *parent = nullptr);
    ~DataSetModel() override;

    platform::DataSource *dataSource() const { return m_source; }
    void setDataSource(platform::DataSource *source);
    platform::DataSet *dataSet() const;
    platform::Field *fieldOf(int column) const;

    /// How a column is edited when the grid chooses its columns.
    enum class ColumnEditing {
        Field,  ///< as its field allows
        None,   ///< never: no cell editor opens
        Always, ///< the cell editor opens (for its button) also when the field takes no text
    };
    /// The fields shown, by name and in this order, with how each is edited; an empty list
    /// shows every visible field (the default). Names the dataset does not have are skipped.
    void setColumns(const QStringList &fieldNames, const QList<ColumnEditing> &editing = {});
    /// The index of the column `fieldName` in the chosen list (-1 when not shown).
    int columnOfName(const QString &fieldName) const;
    /// Whether text typed into the column's cell is written into its field.
    bool writesText(int column) const;
    /// The row of the current record (-1 when none).
    int currentRow() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                       int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    /// Writes an edited text into the field of the current record (the view moves there first).
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

    static constexpr int PageSize = 32;

signals:
    /// The dataset's current record moved to `row`.
    void currentRowChanged(int row);

private:
    void dataSourceChanged(platform::Field *field);
    void stateChanged();
    void rebuild();
    const QStringList &rowTexts(int row) const;
    void loadPage(int page) const;
    QStringList liveTexts() const;
    int recordOf(int row) const;

    QPointer<platform::DataSource> m_source;
    QList<QMetaObject::Connection> m_connections;
    QList<platform::Field *> m_fields;
    QStringList m_columnNames;
    QList<ColumnEditing> m_columnEditing;
    QList<ColumnEditing> m_fieldEditing; // per shown field
    int m_rows = 0;
    int m_lastCurrent = -1;
    mutable QHash<int, QList<QStringList>> m_pages;
    mutable QList<int> m_pageOrder; // oldest first
    mutable QStringList m_live;
    QHash<int, QHash<int, QVariant>> m_titleRoles;
};

} // namespace controls
