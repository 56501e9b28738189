#pragma once

#include "selection/QbeDialog.h"
#include "selection/QbeSql.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <cstdint>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidget;
class QToolButton;

namespace controls {
class TKsFecha;
}

namespace selection {

class TKsCmbCodigo;

/// The query-by-example dialog: a grid of the offered fields where the user types a criterion
/// per field (operator templates, a calendar for dates, a search by label), sort entries with
/// their directions, the employee and contract filters, and a per-form history of saved queries
/// (".kqb" files under the suite's "Consultas" folder). On acceptance the criteria become the
/// WHERE (or AND) conditions and ORDER BY clause that the selection button appends to its SQL.
/// Created for one selection, shown through the modal seam and freed.
class TKQBE : public QDialog, public QbeDialog {
    Q_OBJECT

public:
    explicit TKQBE(QWidget *owner = nullptr);
    ~TKQBE() override;

    bool FboGn_LlamarQBE(bool boBiEmple, bool boNmContr, bool permiteFiltro, QString &stTabla,
                         bool &boFiltroAdicionalContr, bool &boFiltroAdicionalEmple,
                         QbeFilterValues &filtros, QString &stValorIndicador,
                         QList<TArCampos> &campos, int cantCampos, bool clausWhere, QString &sql,
                         bool restringir, bool pregTodo, const QString &formatoFecha) override;

    /// Builds the result text from the grid and the sort list; each row's criterion is stored
    /// back into `nombres1`. `clauswhere` 1 opens the WHERE clause.
    void AsignarSQL(QList<TArCampos> &nombres1, std::int16_t clauswhere, QString &SQL,
                    int CantCampos);
    QString FormatoFechaQBE() const { return FStFormatoFecha; }

    // Saved queries.
    void SetupConsultas();
    void GuardarExpresion(const QString &pStFileName);
    void GuardarOrdenamiento(const QString &pStFileName);
    /// Loads an entry into the grid and the sort list; a damaged or foreign file is reported
    /// and changes nothing. True when it was loaded.
    bool VisualizaConsulta(const QString &pStFileName);
    bool BorraConsulta(const QString &pStFileName);
    /// The history folder of the owning form, ending in "/".
    QString carpetaConsultas() const;
    std::uint16_t consultas() const { return FConsultas; }
    QString nameOwner() const { return FNameOwner; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void attachCellEditing(QTableWidget *grid);
    void createWidgets();
    void createGeneralPage(QWidget *page);
    void createSortPanel(QWidget *page);
    void createHistoryPanel(QWidget *page);
    void createFiltersPage(QWidget *page);
    void createPopupMenu();
    QTableWidget *createFilterGrid(QWidget *parent, const char *name, const QStringList &labels);
    void prepare(const QList<TArCampos> &campos, int cantCampos);
    void setFilterGridEnabled(QTableWidget *grid, bool on);
    void readBack();

    QString criterion(int row) const;
    void setCriterion(int row, const QString &text);
    QTableWidget *gridInUse() const;
    void commitEditors();

    // What the user does.
    void operatorChosen(int index);
    void popupOperatorChosen(const QString &code);
    void dateFormatChosen(const QString &caption);
    void criteriaCellDoubleClicked(int row, int column);
    void labelSearchEdited(const QString &text);
    void clearAll();
    void addSortEntry();
    void sortDirectionClicked();
    void moveSortEntry(int delta);
    void deleteSortEntry();
    void acceptClicked();
    void tryAccept();
    void previousQuery();
    void nextQuery();
    /// Moves to the saved query `step` entries away and loads it.
    void stepQuery(int step);
    void deleteQuery();
    void newQuery();
    void queryClicked(QListWidgetItem *item);
    void queryRenamed(QListWidgetItem *item);

    void loadFocused(QListWidgetItem *item);
    QString fileOf(const QString &entry) const;
    QList<QbeRow> rows() const;
    QStringList sortEntries() const;

    QTabWidget *m_pages = nullptr;
    QWidget *m_general = nullptr;
    QWidget *m_filtersPage = nullptr;
    QTableWidget *m_grid = nullptr;
    TKsCmbCodigo *m_operators = nullptr;
    QLineEdit *m_search = nullptr;
    QListWidget *m_sort = nullptr;
    QGroupBox *m_direction = nullptr;
    QRadioButton *m_asc = nullptr;
    QRadioButton *m_desc = nullptr;
    QListWidget *m_history = nullptr;
    controls::TKsFecha *m_calendar = nullptr;
    QMenu *m_popup = nullptr;
    QPointer<QTableWidget> m_menuGrid;
    QGroupBox *m_status = nullptr;
    QList<QCheckBox *> m_statusBoxes;
    QTabWidget *m_filterTabs = nullptr;
    QCheckBox *m_useContr = nullptr;
    QCheckBox *m_useEmple = nullptr;
    QTableWidget *m_contr = nullptr;
    QTableWidget *m_emple = nullptr;

    QString FStFormatoFecha;
    QString FStFormatoSesion;
    QString FNameOwner;
    std::uint16_t FConsultas = 0;
    bool FBoNmContr = false;
    bool FBoBiEmple = false;
    bool gBoPermiteFiltros = false;
    bool gBoFiltroAdicionalContr = false;
    bool gBoFiltroAdicionalEmple = false;
    QString gStValorIndicador;
    QString gStTabla;
    QbeFilterValues gStFiltros;
    bool m_restrict = false;
    bool m_askAll = true;
    QString m_renaming; // the caption of the entry whose caption is being edited
};

} // namespace selection
