#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace catalog {

/// Physical kind of a catalog column. Text columns hold at most `width` characters; FixedText is
/// the suite's blank-padded fixed-width text.
enum class ColumnType { Int16, Int32, Text, FixedText, Timestamp };

struct ColumnDef {
    QString name;
    ColumnType type = ColumnType::Text;
    int width = 0; ///< characters, for text columns; 0 otherwise
    bool required = false;
    QString label;           ///< caption in editors and grids (the header grid for GN_DEAPI)
    bool calculated = false; ///< computed on the client, never stored
    QString elementLabel;    ///< GN_DEAPI's element grid caption where it differs from `label`

    bool isText() const { return type == ColumnType::Text || type == ColumnType::FixedText; }
    /// The value as it is stored: a text longer than the width is cut to it, without an error.
    QString fit(const QString &value) const;
};

struct TableDef {
    QString name;
    QStringList key;
    QList<ColumnDef> columns; ///< in the order the module's datasets declare them

    const ColumnDef *column(const QString &name) const; ///< case-insensitive; null when absent
    QList<ColumnDef> storedColumns() const;             ///< without the calculated ones
};

/// The catalog's tables. Every definition exists once, here; datasets, editors and the server's
/// schema checks read them.
const TableDef &giapiTable();        ///< GN_GIAPI, groups of APIs
const TableDef &dugiaTable();        ///< GN_DUGIA, users allowed per group
const TableDef &zeltoTable();        ///< GN_ZELTO, endpoints
const TableDef &deapiTable();        ///< GN_DEAPI, request structure items
const TableDef &usuarTable();        ///< GN_USUAR, the suite's user list (read only)
const TableDef &endpointDirectory(); ///< read-only projection of GN_ZELTO for name look-ups
const TableDef &treeEndpoints();     ///< read-only projection of GN_ZELTO for the explorer's tree
/// GN_GIAPI, GN_DUGIA, GN_ZELTO, GN_DEAPI.
QList<const TableDef *> catalogTables();

/// One value of a one-letter code column and the text its editor offers for it.
struct CodeValue {
    QString code;
    QString meaning;
    QString editorText; ///< empty when no editor offers the code
};

struct CodeTable {
    QStringList columns; ///< the columns that use these codes
    QList<CodeValue> values;

    QStringList editorTexts() const;
    bool contains(const QString &code) const;
    /// The editor text offered for a stored code; empty for an unknown code.
    QString editorTextOf(const QString &code) const;
};

const CodeTable &authenticationCodes(); ///< AUT_ENDP: N, B, R
const CodeTable &bodyFormatCodes();     ///< BDY_FRMT: N, J, F
const CodeTable &itemKindCodes();       ///< TYP_ITEM: H, E
const CodeTable &dataTypeCodes();       ///< TYP_DATA: I, F, S, D, X, A
const CodeTable &yesNoCodes();          ///< USE_ENDP, AUT_UENP: S, N
const CodeTable &activeCodes();         ///< IND_ACTI: A, I

/// The data types a header may have: every type except the parent kinds "X" and "A".
QStringList headerDataTypeTexts();
/// Whether an element of this data type can be the parent of nested elements.
bool isParentDataType(const QString &code);

/// What a code editor stores for a chosen text: its first character, the column being one wide.
QString codeFromEditorText(const QString &text);

// Code values the module writes.
inline constexpr char16_t kRowAdded = u'A';   ///< ACT_ESTA on creation
inline constexpr char16_t kMethodPost = u'P'; ///< MET_ENDP, the only method written
inline constexpr char16_t kItemHeader = u'H';
inline constexpr char16_t kItemElement = u'E';
inline constexpr char16_t kYes = u'S';
inline constexpr char16_t kNo = u'N';
inline constexpr char16_t kActive = u'A';

} // namespace catalog
