#pragma once

#include <QString>

#include <array>

namespace selection {

/// The additional contract and employee filters of the query-by-example dialog, in the order in
/// which the dialog exchanges them: 20 contract values, then 8 employee values.
enum QbeFilter : int {
    FCodCarg,
    FCodCcos,
    FCodCenp,
    FCodArea,
    FCodGpro,
    FCodTnom,
    FTipCont,
    FTipSala,
    FForPago,
    FCodArbo,
    FIdeArbo,
    FCodNiv1,
    FCodNiv2,
    FCodNiv3,
    FCodNiv4,
    FCodNiv5,
    FCodNiv6,
    FCodNiv7,
    FRmtNive,
    FFecCont,
    FNomEmpl,
    FApeEmpl,
    FTipDocu,
    FCodInte,
    FSexEmpl,
    FNaciona,
    FFecNaci,
    FEstCivi,
    QbeFilterCount
};

constexpr int QbeContractFilterCount = 20;
constexpr int QbeEmployeeFilterCount = 8;

using QbeFilterValues = std::array<QString, QbeFilterCount>;

} // namespace selection
