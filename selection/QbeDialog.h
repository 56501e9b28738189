#pragma once

#include "selection/QbeFilter.h"
#include "selection/TArCampos.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace selection {

/// The query-by-example dialog as the selection button sees it: one entry that shows the dialog
/// over the offered fields and returns, when the user accepts, the WHERE / ORDER BY text to
/// append. The button creates one dialog per click through `factory()`, owned by the button's
/// owner, and frees it afterwards.
class QbeDialog {
public:
    using Factory = std::function<std::unique_ptr<QbeDialog>(QWidget *owner)>;

    virtual ~QbeDialog();

    /// In order: whether the dataset joins employees and contracts, whether the filters page may
    /// be offered, the table reference (in and out), the contract and employee filter flags, the
    /// 28 filter values and the status letters (all in and out), the offered fields (the typed
    /// criteria are stored back into `lStValoCampo`), their number, whether the text must open
    /// the WHERE clause itself, the resulting text (out), the restrict and ask-all settings and
    /// the date format. True when the user accepted.
    virtual bool FboGn_LlamarQBE(bool boBiEmple, bool boNmContr, bool permiteFiltro,
                                 QString &stTabla, bool &boFiltroAdicionalContr,
                                 bool &boFiltroAdicionalEmple, QbeFilterValues &filtros,
                                 QString &stValorIndicador, QList<TArCampos> &campos,
                                 int cantCampos, bool clausWhere, QString &sql, bool restringir,
                                 bool pregTodo, const QString &formatoFecha) = 0;

    /// The factory in force: the product's dialog (TKQBE) unless another was installed.
    static const Factory &factory();
    /// Installs the factory (an empty one removes it). Tests install their own.
    static void setFactory(Factory factory);
};

} // namespace selection
