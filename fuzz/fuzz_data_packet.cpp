// The client's data-packet decoder (text straight into row blocks): a packet it reads, written
// again in the wire form, reads back to the same fields and rows.
#include "FuzzSupport.h"

#include "platform/core/Exception.h"
#include "platform/core/FieldType.h"
#include "platform/core/VariantJson.h"
#include "platform/db/DataPacket.h"
#include "remote/WireCodec.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

using fuzzsupport::violated;
using nlohmann::json;

namespace {

// Row values carry no names: each takes its type from the field at the same index, so a row may
// not be wider than `p.fields`. The caller checks that first. A ConversionError from a value
// passes through to the caller.
std::string packetText(const platform::DataPacket &p) {
    json fields = json::array();
    for (const platform::FieldDef &f : p.fields)
        fields.push_back({{"name", f.name.toStdString()},
                          {"type", platform::fieldTypeName(f.type)},
                          {"size", f.size},
                          {"required", f.required}});
    json rows = json::array();
    for (const QList<platform::Variant> &row : p.rowValues()) {
        json r = json::array();
        for (qsizetype c = 0; c < row.size(); ++c)
            r.push_back(platform::rowValueToJson(row.at(c), p.fields.at(c).type));
        rows.push_back(std::move(r));
    }
    return json{{"fields", std::move(fields)}, {"rows", std::move(rows)}}.dump();
}

bool sameFields(const QList<platform::FieldDef> &a, const QList<platform::FieldDef> &b) {
    // Unequal lengths must leave here, since the loop below indexes both lists by the positions of
    // `a`.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].type != b[i].type || a[i].size != b[i].size ||
            a[i].required != b[i].required)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    platform::DataPacket packet;
    try {
        // Only a DatabaseError counts as a refusal of the input; another exception type leaves the
        // function uncaught and ends the run as a crash.
        packet = remote::WireCodec::packetFromText(text);
    } catch (const platform::DatabaseError &) {
        return 0;
    }
    const QList<QList<platform::Variant>> rows = packet.rowValues();
    if (rows.size() != packet.rowCount())
        violated("the row count differs from the rows", text);
    // This has to come before packetText, which looks up a field for each value: a row of 3 values
    // under 2 fields would ask for `fields.at(2)`, past the end.
    for (const QList<platform::Variant> &row : rows)
        if (row.size() != packet.fields.size())
            violated("a row has not one value per field", text);

    std::string written;
    try {
        written = packetText(packet);
    } catch (const platform::ConversionError &) {
        // violated() does not return, so past this block `written` holds the complete text.
        violated("a value of the packet has no wire form in its field's type", text);
    }
    platform::DataPacket again;
    try {
        // The input was accepted once, so here a refusal is a failure, reported with the original
        // input rather than `written`.
        again = remote::WireCodec::packetFromText(written);
    } catch (const platform::DatabaseError &e) {
        violated("the packet written again does not read back", text);
    }
    if (!sameFields(packet.fields, again.fields))
        violated("the fields changed on the way back", text);
    // Decoded values are compared, not texts, so blanks in the input that dump() leaves out make
    // no difference.
    if (again.rowValues() != rows)
        violated("the rows changed on the way back", text);
    return 0;
}
