#pragma once

#include <QList>

namespace platform {

class Field;
class RowStore;
struct DataPacket;
struct FieldDef;

/// Binds a dataset's data fields to the columns of a provider's packet and stores the packet's
/// rows in the fields' layout: value rows are normalized field by field; packed rows (a packet
/// read from the wire) are taken over block by block when the layouts agree and re-packed
/// otherwise, texts cut to their field's size.
class PacketLoader {
public:
    /// The packet column of each data field, matched by name without regard to case. Raises
    /// "Field 'X' not found" or "Type mismatch for field 'X', expecting: A actual: B".
    static QList<int> bindColumns(const QList<Field *> &dataFields, const QList<FieldDef> &defs);

    /// Appends the packet's rows to `store`, whose layout is the data fields'; the packet is
    /// left empty, each of its rows released as soon as it is stored. When a row fails, the
    /// store is left empty.
    static void load(DataPacket &&packet, const QList<Field *> &dataFields,
                     const QList<int> &columnOfField, RowStore &store);

private:
    static void loadValueRows(DataPacket &packet, const QList<Field *> &dataFields,
                              const QList<int> &columnOfField, RowStore &store);
    static void loadPackedRows(DataPacket &packet, const QList<Field *> &dataFields,
                               const QList<int> &columnOfField, RowStore &store);
};

} // namespace platform
