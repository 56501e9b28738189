#pragma once

#include "platform/db/DataPacket.h"

class QIODevice;

namespace platform {

class DataSet;

/// The client dataset's XML packet: a DATAPACKET (version 2.0) element holding METADATA/FIELDS,
/// one FIELD per data field (`attrname`, `fieldtype`, `WIDTH`, `SUBTYPE`, `required`), and
/// ROWDATA with one ROW per record whose attributes are the non-null values by field name.
/// Types: i2, i4, i8, r8, boolean ("TRUE"/"FALSE"), dateTime ("20261224T10:30:00000"), string
/// with WIDTH (SUBTYPE "FixedChar" for fixed-width text), bin.hex with SUBTYPE "Text" (memo,
/// written as text) or "Binary" (blob, its base64 text). UTF-8. Only the stored values are
/// written: no change log, no calculated or lookup fields.
class XmlDataPacket {
public:
    /// Writes the dataset's data fields and records (the stored values of every record; an
    /// unposted edit is not included) to `out`, streaming. Raises ConversionError for a field
    /// name that XML cannot hold as an attribute name or a text with a character XML 1.0 cannot
    /// carry, InOutError when the device refuses to write.
    static void write(DataSet &dataSet, QIODevice &out);
    /// Reads a packet; raises ConversionError naming the line and column of what is wrong.
    static DataPacket read(QIODevice &in);
    /// Reads a packet into a closed dataset: its data fields are declared from the packet when
    /// it has none (else the packet's columns fill the declared fields of the same name), and the
    /// rows become its records without a change log; the dataset is left open on the first one.
    static void load(DataSet &dataSet, QIODevice &in);
};

} // namespace platform
