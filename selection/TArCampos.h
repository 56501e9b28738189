#pragma once

#include <QString>

namespace selection {

/// One field offered to the query-by-example dialog, with the criterion typed for it.
struct TArCampos {
    QString lStNombCampo; ///< the column as written in SQL, possibly qualified
    QString lStDescCampo; ///< the display label
    QString lStTipoCampo; ///< "S" text, "D" date, "M" memo, "I" anything else
    QString lStValoCampo; ///< the criterion text
};

/// A criterion kept between two openings of the dialog.
struct TValorCampo {
    QString VAL_CAMP;
};

} // namespace selection
