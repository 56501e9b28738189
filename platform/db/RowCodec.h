#pragma once

#include "platform/db/FieldType.h"

#include <QList>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class QDate;
class QTime;

namespace platform {

class Variant;

/// Packs the data columns of one row into a single heap block: a header (row id), a null
/// bitmap, the fixed-width columns at fixed offsets, then the text columns as a length and UTF-8
/// bytes. One allocation per row instead of one per cell keeps 100,000 rows close to the size
/// of their values as text; Locate reads text columns in place without decoding.
class RowCodec {
public:
    using Row = std::byte *;

    void setLayout(const QList<FieldType> &types);
    int columnCount() const noexcept { return static_cast<int>(m_columns.size()); }

    /// Values must already be coerced to their column's type (coerceToFieldType).
    Row encode(std::uint32_t id, const QList<Variant> &values) const;
    static void release(Row row) noexcept;
    static std::uint32_t id(const std::byte *row) noexcept;
    static std::size_t blockSize(const std::byte *row) noexcept;

    bool isNull(const std::byte *row, int column) const noexcept;
    Variant value(const std::byte *row, int column) const;
    QList<Variant> values(const std::byte *row) const;
    /// The UTF-8 bytes of a text column (empty for null).
    std::string_view text(const std::byte *row, int column) const noexcept;
    bool isText(int column) const noexcept { return m_columns[column].varIndex >= 0; }
    FieldType type(int column) const noexcept { return m_columns[column].type; }
    /// The bytes of a fixed-width column (its width: 1, 2, 4 or 8).
    const std::byte *fixed(const std::byte *row, int column) const noexcept {
        return row + m_columns[static_cast<std::size_t>(column)].fixedOffset;
    }
    static void setId(Row row, std::uint32_t id) noexcept;
    /// A date and time as stored in a row: days and milliseconds of the day, no time zone.
    static std::int64_t dateTimeKey(const QDate &date, const QTime &time);

private:
    friend class RowBuilder;
    struct Column {
        FieldType type;
        int fixedOffset = -1; // offset of a fixed-width column
        int varIndex = -1;    // ordinal among the text columns
    };
    static constexpr int headerSize = 8; // id, block size

    std::vector<Column> m_columns;
    int m_bitmapSize = 0;
    int m_fixedSize = 0;
};

/// Builds row blocks of one layout from values given column by column, without variants: how a
/// data packet's text is decoded straight into rows. Columns not set are null.
class RowBuilder {
public:
    explicit RowBuilder(const RowCodec &codec);

    /// Integer columns of any width take the value at their own width.
    void setInteger(int column, std::int64_t v) noexcept;
    void setFloat(int column, double v) noexcept;
    void setBoolean(int column, bool v) noexcept;
    void setDateTime(int column, std::int64_t key) noexcept;
    /// The bytes are copied; an empty text is stored as null, as fields hold it.
    void setText(int column, std::string_view utf8);
    /// The same for bytes that stay where they are until finish(): they are copied only there.
    void setStableText(int column, std::string_view utf8) noexcept;
    /// Copies a fixed-width column of another row of the same column type.
    void setFixed(int column, const std::byte *bytes) noexcept;
    /// The row with every column set since the last call; the builder starts again empty.
    RowCodec::Row finish(std::uint32_t id);

private:
    const RowCodec &m_codec;
    std::vector<std::byte> m_head; // bitmap and fixed columns
    struct Span {
        const char *data = nullptr; // stable bytes, or null for bytes in m_texts at offset
        std::size_t offset = 0;
        std::size_t size = 0;
    };
    std::string m_texts;       // copied texts of the row, one after the other
    std::vector<Span> m_spans; // per text column
};

/// Rows already packed in a packet's own column layout (a packet decoded from the wire).
struct PackedRows {
    PackedRows() = default;
    PackedRows(const PackedRows &) = delete;
    PackedRows &operator=(const PackedRows &) = delete;
    ~PackedRows();

    RowCodec codec;
    std::vector<RowCodec::Row> rows;
};

/// Cuts UTF-8 text to at most `maxUnits` UTF-16 code units (a field's size counts those),
/// never inside a character.
std::string_view cutToUnits(std::string_view utf8, int maxUnits) noexcept;

} // namespace platform
