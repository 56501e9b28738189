/*
 * Moves the rows of a data packet into a row store laid out by the dataset's fields. bindColumns
 * runs first and yields, for each field, the packet column that feeds it; load relies on that list
 * and picks one of two paths. Value rows are normalized and encoded one at a time, while packed
 * rows are either handed over as whole blocks or rebuilt column by column. Each stored row gets a
 * fresh id from the store.
 */
#include "platform/db/PacketLoader.h"

#include "platform/core/Exception.h"
#include "platform/db/DataPacket.h"
#include "platform/db/Field.h"
#include "platform/db/RowStore.h"

#include <utility>
#include <vector>

namespace platform {

// The result runs parallel to dataFields, and the first column with a matching name wins. Packet
// columns that no field names are ignored.
QList<int> PacketLoader::bindColumns(const QList<Field *> &dataFields,
                                     const QList<FieldDef> &defs) {
    QList<int> columnOfField;
    for (const Field *f : dataFields) {
        int column = -1;
        for (int i = 0; i < defs.size(); ++i) {
            if (defs[i].name.compare(f->FieldName(), Qt::CaseInsensitive) == 0) {
                column = i;
                break;
            }
        }
        if (column < 0)
            throw DatabaseError(QStringLiteral("Field '%1' not found").arg(f->FieldName()));
        const FieldType actual = defs[column].type;
        // String, FixedChar and Memo may stand in for each other, but Blob pairs only with Blob.
        // Other types must be equal, so an Int16 field refuses an Int32 column; the raw copy of
        // fixed values in loadPackedRows depends on this.
        const bool compatible = f->DataType() == actual ||
                                (isTextType(f->DataType()) && isTextType(actual) &&
                                 f->DataType() != FieldType::Blob && actual != FieldType::Blob);
        if (!compatible)
            throw DatabaseError(
                QStringLiteral("Type mismatch for field '%1', expecting: %2 actual: %3")
                    .arg(f->FieldName(), fieldTypeDisplayName(f->DataType()),
                         fieldTypeDisplayName(actual)));
        columnOfField.append(column);
    }
    return columnOfField;
}

void PacketLoader::load(DataPacket &&packet, const QList<Field *> &dataFields,
                        const QList<int> &columnOfField, RowStore &store) {
    try {
        if (packet.packed)
            loadPackedRows(packet, dataFields, columnOfField, store);
        else
            loadValueRows(packet, dataFields, columnOfField, store);
    } catch (...) {
        // Clears the whole store, including rows it held before this call, so no partial load
        // remains.
        store.clear();
        throw;
    }
    packet = DataPacket();
}

void PacketLoader::loadValueRows(DataPacket &packet, const QList<Field *> &dataFields,
                                 const QList<int> &columnOfField, RowStore &store) {
    QList<QList<Variant>> rows = std::move(packet.rows);
    const RowCodec &codec = store.codec();
    store.reserve(static_cast<std::size_t>(rows.size()));
    // One buffer serves all rows. This works because the inner loop overwrites every element,
    // using null where a packet row is too short to have the column.
    QList<Variant> values(dataFields.size());
    for (QList<Variant> &row : rows) {
        for (int i = 0; i < dataFields.size(); ++i) {
            const int column = columnOfField[i];
            values[i] =
                column < row.size() ? dataFields[i]->Normalize(row[column]) : Variant::null();
        }
        store.append(codec.encode(store.takeId(), values));
        row = QList<Variant>(); // release the packet's row as soon as it is stored
    }
}

void PacketLoader::loadPackedRows(DataPacket &packet, const QList<Field *> &dataFields,
                                  const QList<int> &columnOfField, RowStore &store) {
    PackedRows &source = *packet.packed;
    const RowCodec &from = source.codec;
    // A text longer than its field is cut; the packet's rows are cut to the packet's sizes, so
    // a field whose limit is no smaller than its column's needs no cut of its own.
    std::vector<int> cuts;
    bool sameLayout = from.columnCount() == dataFields.size();
    for (int i = 0; i < dataFields.size(); ++i) {
        const Field &f = *dataFields[i];
        const int column = columnOfField[i];
        const int cut = textLimit(f.DataType(), f.Size());
        const int packetCut = textLimit(packet.fields[column].type, packet.fields[column].size);
        cuts.push_back(cut);
        // Blocks can be reused only if count, order and types agree and no text can exceed its
        // field. For a field of size 20, a packet size of 10 qualifies and 30 does not; 0 does not
        // either, since the packet then sets no limit.
        sameLayout = sameLayout && column == i && from.type(column) == f.DataType() &&
                     (cut == 0 || (packetCut > 0 && packetCut <= cut));
    }
    // The rows are ours alone: take their blocks as they are when the layouts agree.
    const bool own = packet.packed.use_count() == 1;
    store.reserve(source.rows.size());
    if (sameLayout && own) {
        for (RowCodec::Row &row : source.rows) {
            // The id must be replaced before the row is stored, as the packet's own ids mean
            // nothing in this store. The source slot is then nulled because the store now holds
            // the block.
            RowCodec::setId(row, store.takeId());
            store.append(row);
            row = nullptr;
        }
        source.rows.clear();
        return;
    }
    // Taken when the layouts differ or someone else shares the packed rows. A shared packet is
    // only read, and its blocks stay in place for the other holder.
    RowBuilder builder(store.codec());
    for (RowCodec::Row &row : source.rows) {
        for (int i = 0; i < dataFields.size(); ++i) {
            const int column = columnOfField[i];
            if (from.isNull(row, column))
                continue;
            if (from.isText(column))
                builder.setText(i, cutToUnits(from.text(row, column), cuts[std::size_t(i)]));
            else
                builder.setFixed(i, from.fixed(row, column));
        }
        store.append(builder.finish(store.takeId()));
        if (own) { // release the packet's row as soon as it is stored
            RowCodec::release(row);
            row = nullptr;
        }
    }
}

} // namespace platform
