#pragma once

#include "platform/db/FieldType.h"

#include <QList>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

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

private:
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

} // namespace platform
