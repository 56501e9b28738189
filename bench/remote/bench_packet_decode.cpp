// Decoding a data packet into row blocks: the packet decoder (WireCodec on simdjson's On-Demand
// reader) against other JSON readers doing the same work on the same text, in one run. The
// packet is the server core's real reply to getRecords of GN_DEAPI rows (as bench_remote_open
// opens them), and the readers end with the same row blocks (RowBuilder, texts cut to their
// column's size, date-times by the wire's rule). Ways compared:
//   tree      nlohmann::json::parse into a tree, then the tree walked (the reference);
//   sax       nlohmann::json::sax_parse, values straight into the rows;
//   decoder   WireCodec::packetFromText on the text in a padded buffer, as the transport
//             receives it;
//   floor     simdjson's On-Demand reader visiting every value and building nothing: what
//             reading the text costs at least.
// Usage: bench_packet_decode [--rows=N] [Google Benchmark options]
#include "remote/WireCodec.h"

#include "bench/support/Ratio.h"

#include "server/core/Database.h"
#include "server/core/DemoData.h"
#include "server/core/Migrations.h"
#include "server/core/RequestHandler.h"
#include "server/core/SecretKeyFile.h"
#include "server/core/ServerConfig.h"
#include "server/core/ServerContext.h"

#include "platform/core/FieldType.h"
#include "platform/core/WireDateTime.h"
#include "platform/db/FieldType.h"
#include "platform/db/RowCodec.h"
#include "platform/rpc/ClassRegistry.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <QCoreApplication>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using nlohmann::json;
using platform::FieldType;

namespace {

// The same bytes are given to the seeded demo users and to ProgramLogin in serverPacket, so the
// two must stay equal.
const QByteArray kCredential = "bench-secret";

// Sends one JSON-RPC request straight to the handler, in-process and without a socket, and parses
// the whole reply. An error reply is returned like any other, so the caller has to look for
// "result".
json call(server::RequestHandler &h, const std::string &method, const json &params) {
    const json request{{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", params}};
    const QByteArray reply = h.handle(QByteArray::fromStdString(request.dump()));
    return json::parse(reply.constBegin(), reply.constEnd());
}

/// The packet text the server core sends for `rows` GN_DEAPI rows.
std::string serverPacket(int rows) {
    // Declared first so that it is destroyed last: the key file and the database file lie in this
    // directory, which is removed with the object.
    QTemporaryDir dir;
    server::ServerConfig config;
    config.secretKey = server::SecretKeyFile::loadOrCreate(dir.filePath(QStringLiteral("key")));
    server::Database db(QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("bench.db")));
    {
        // This context serves only the migration and the seeding, in that order, and ends with the
        // block, before the request handler is built on the same database and configuration.
        server::ServerContext ctx(db, config);
        server::Migrations::migrate(db, ctx.secrets);
        server::DemoData::seed(db, ctx.credentials, ctx.secrets,
                               server::DemoData::users(kCredential));
    }
    // The recursion starts at 0 and stops at rows - 1, so 3 rows give g = 0, 1, 2. Each g makes
    // its own endpoint and item pair: g = 250 gives COD_ENDP 1002 and SEC_ITEM 50. The quotes
    // around the number in VAL_ITEM have to be escaped in JSON, so every reader also meets texts
    // it must unescape. In "g % 100" the space keeps arg() from taking the percent sign as a place
    // marker.
    db.exec(QStringLiteral(
                "WITH RECURSIVE s(g) AS (SELECT 0 UNION ALL SELECT g + 1 FROM s WHERE g < %1) "
                "INSERT INTO GN_DEAPI (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_ENDP, "
                "SEC_ITEM, NMB_ITEM, TYP_ITEM, TYP_DATA, VAL_ITEM, SEC_ITCT, USE_ENDP, END_CODE, "
                "VAL_ENDP) SELECT 'BENCH', '2026-12-22T10:00:00.000', 'A', 1, 1000 + g / 100, "
                "g % 100, 'elemento_' || g, 'E', 'S', 'valor de prueba \"' || g || '\"', NULL, "
                "'N', NULL, NULL FROM s")
                .arg(rows - 1));
    server::RequestHandler handler(db, config);
    // The object id returned here ties the three calls together: the login and getRecords both
    // name it. If the reply has no result, the lookup ends in a null and its conversion to
    // std::string throws.
    const std::string object =
        call(handler, "object.create",
             {{"classId", platform::ClassRegistry::RemoteServerClassId}})["result"]["object"];
    const json login{{"type", "array"},
                     {"low", 0},
                     {"items",
                      {"",
                       "ADMIN",
                       kCredential.toStdString(),
                       "C",
                       {{"type", "int32"}, {"value", 1}},
                       "KGnZelto",
                       "127.0.0.1",
                       "DCOM"}}};
    call(handler, "object.invoke",
         {{"object", object}, {"method", "ProgramLogin"}, {"args", {login, nullptr, ""}}});
    const json reply = call(handler, "provider.getRecords",
                            {{"object", object},
                             {"provider", "DtsPTemporal"},
                             {"commandText", "SELECT * FROM GN_DEAPI WHERE COD_EMPR = 1"}});
    // An error reply would otherwise end up as a packet text of "null"; throwing shows the
    // server's message instead.
    if (!reply.contains("result"))
        throw std::runtime_error("getRecords failed: " + reply.dump());
    // Only the result is kept, without the JSON-RPC envelope. nlohmann::json keeps object keys
    // sorted, so dump() writes "fields" before "rows", the order the Sax reader depends on.
    return reply["result"].dump();
}

/// Rows into blocks of the packet's layout, value by value, as the packet decoder builds them.
class RowSink {
public:
    // Must run before the first value: it fills the per-column types, text limits and date-time
    // caches that the value methods index by m_column. The codec gets its layout before the
    // RowBuilder is made from it.
    void setFields(const json &fields) {
        for (const json &f : fields) {
            platform::FieldDef def;
            def.name = QString::fromStdString(f["name"].get<std::string>());
            def.type = platform::fieldTypeFromName(QString::fromStdString(f["type"]));
            def.size = f.value("size", 0);
            def.required = f.value("required", false);
            packet.fields << def;
            m_types.push_back(def.type);
            m_cut.push_back(platform::textLimit(def.type, def.size));
        }
        packet.packed = std::make_shared<platform::PackedRows>();
        packet.packed->codec.setLayout(QList<FieldType>(m_types.begin(), m_types.end()));
        m_builder = std::make_unique<platform::RowBuilder>(packet.packed->codec);
        m_last.assign(m_types.size(), {});
    }
    // The type of the column the next value belongs to. With 14 columns, a fifteenth value finds
    // m_column at 14 and throws here, before the vectors are read out of range.
    FieldType type() const {
        if (m_column >= m_types.size())
            throw std::runtime_error("too many values in a row");
        return m_types[m_column];
    }
    // The builder is told nothing: a column passed over is what stands for null in the finished
    // row. The step still counts, so endRow() sees the right number of values.
    void null() { ++m_column; }
    /// Stable texts stay where they are until the row is finished, as the decoder's views into
    /// the packet do; the others are copied at once.
    void text(std::string_view t, bool stable) {
        const int c = int(m_column);
        switch (type()) {
        case FieldType::DateTime: {
            Last &last = m_last[m_column];
            // Each column remembers its last date-time text and key, so a run of equal texts is
            // parsed once. The inserted rows all share one ACT_HORA, so nearly all of them take
            // this short way.
            if (t != last.text) {
                QDate date;
                QTime time;
                if (!platform::readWireDateTime(t, date, time))
                    throw std::runtime_error("bad date-time");
                // A copy, because the view may point into a parser's buffer that is gone by the
                // next row. It is stored only after the text was read successfully, so text and
                // key always belong together.
                last.text.assign(t);
                last.key = platform::RowCodec::dateTimeKey(date, time);
            }
            m_builder->setDateTime(c, last.key);
            break;
        }
        case FieldType::String:
        case FieldType::FixedChar:
        case FieldType::Memo:
        case FieldType::Blob:
            if (stable)
                m_builder->setStableText(c, platform::cutToUnits(t, m_cut[m_column]));
            else
                m_builder->setText(c, platform::cutToUnits(t, m_cut[m_column]));
            break;
        default:
            throw std::runtime_error("text for a number");
        }
        ++m_column;
    }
    // JSON does not say which column type a whole number is for, so the column decides: 3 becomes
    // 3.0 in a Float column and true in a Boolean one.
    void integer(std::int64_t v) {
        const FieldType t = type();
        if (t == FieldType::Float)
            m_builder->setFloat(int(m_column), double(v));
        else if (t == FieldType::Boolean)
            m_builder->setBoolean(int(m_column), v != 0);
        else
            m_builder->setInteger(int(m_column), v);
        ++m_column;
    }
    void number(double v) {
        // A number written with a fraction or exponent arrives here even when its value is whole,
        // so 2.0 for an integer column is refused.
        if (type() != FieldType::Float)
            throw std::runtime_error("fraction for an integer");
        m_builder->setFloat(int(m_column), v);
        ++m_column;
    }
    void boolean(bool v) {
        m_builder->setBoolean(int(m_column), v);
        ++m_column;
    }
    void endRow() {
        // A row must fill its columns exactly. Nulls advance the column without a range check, so
        // this comparison is also what catches surplus nulls.
        if (m_column != m_types.size())
            throw std::runtime_error("too few values in a row");
        // Rows are numbered from 0 in the order they arrive.
        packet.packed->rows.push_back(m_builder->finish(m_id++));
        m_column = 0;
    }

    // Public so that the decode functions can move the result out once the last row is finished.
    platform::DataPacket packet;

private:
    struct Last {
        std::string text;
        std::int64_t key = 0;
    };
    std::vector<FieldType> m_types;
    std::vector<int> m_cut;
    std::vector<Last> m_last;
    std::unique_ptr<platform::RowBuilder> m_builder;
    std::size_t m_column = 0;
    std::uint32_t m_id = 0;
};

platform::DataPacket decodeTree(const std::string &text) {
    const json packet = json::parse(text);
    RowSink sink;
    sink.setFields(packet.at("fields"));
    for (const json &row : packet.at("rows")) {
        for (const json &v : row) {
            if (v.is_null())
                sink.null();
            else if (v.is_string())
                sink.text(v.get_ref<const std::string &>(), true);
            else if (v.is_boolean())
                sink.boolean(v.get<bool>());
            else if (v.is_number_integer())
                sink.integer(v.get<std::int64_t>());
            else if (v.is_number())
                sink.number(v.get<double>());
            else
                throw std::runtime_error("not a value");
        }
        sink.endRow();
    }
    // A member of a local object is not moved implicitly on return; without std::move the packet
    // would be copied.
    return std::move(sink.packet);
}

/// nlohmann's SAX events into the rows. The packet's fields come before its rows in the
/// server's text (a reader of events cannot go back); they are gathered into a small tree, the
/// rows go value by value into the row blocks.
class Sax : public nlohmann::json_sax<json> {
public:
    RowSink sink;

    bool null() override {
        return value(nullptr, [&] { sink.null(); });
    }
    bool boolean(bool v) override {
        return value(v, [&] { sink.boolean(v); });
    }
    bool number_integer(number_integer_t v) override {
        return value(v, [&] { sink.integer(v); });
    }
    // nlohmann reports whole numbers without a minus sign here and negative ones through
    // number_integer: 5 comes this way, -5 the other.
    bool number_unsigned(number_unsigned_t v) override {
        return value(v, [&] { sink.integer(std::int64_t(v)); });
    }
    bool number_float(number_float_t v, const string_t &) override {
        return value(v, [&] { sink.number(v); });
    }
    bool string(string_t &v) override {
        // Not stable: the parser reuses its string buffer for the next token, so the text must be
        // copied during the event.
        return value(v, [&] { sink.text(v, false); });
    }
    // JSON text has no binary values; returning false would stop the parse.
    bool binary(binary_t &) override { return false; }
    // Objects and arrays share one depth count. The outer object is depth 1, the "fields" and
    // "rows" arrays are 2, and a single field object or a single row is 3. Values at depth 3 are
    // the ones that matter.
    bool start_object(std::size_t) override {
        ++m_depth;
        return true;
    }
    bool key(string_t &k) override {
        // Only keys of the outer object choose the section, and it holds until the next such key.
        // Deeper keys name a property of the field being read.
        if (m_depth == 1) {
            m_in = k == "fields" ? In::Fields : k == "rows" ? In::Rows : In::Other;
            if (m_in == In::Rows && !m_haveFields)
                throw std::runtime_error("rows before fields");
        } else {
            m_key = k;
        }
        return true;
    }
    bool end_object() override {
        // The depth is tested before it is lowered, so a closing field object still sees 3. The
        // exchange leaves an empty object ready for the next field.
        if (m_in == In::Fields && m_depth == 3)
            m_fields.push_back(std::exchange(m_field, json::object()));
        --m_depth;
        return true;
    }
    bool start_array(std::size_t) override {
        ++m_depth;
        return true;
    }
    bool end_array() override {
        if (m_in == In::Rows && m_depth == 3)
            sink.endRow();
        // The end of the "fields" array itself: the columns are now complete, and the sink can be
        // laid out before the first row.
        if (m_in == In::Fields && m_depth == 2) {
            sink.setFields(m_fields);
            m_haveFields = true;
        }
        --m_depth;
        return true;
    }
    bool parse_error(std::size_t, const std::string &,
                     const nlohmann::detail::exception &e) override {
        // Throwing here means decodeSax need not look at the result of sax_parse for malformed
        // text.
        throw std::runtime_error(e.what());
    }

private:
    enum class In { Other, Fields, Rows };
    // Sends a value to the row or to the field being gathered, according to section and depth, and
    // drops the rest, such as values of other members. It returns true so that parsing goes on.
    template <typename V, typename F> bool value(V &&v, F &&toRow) {
        if (m_in == In::Rows && m_depth == 3)
            toRow();
        else if (m_in == In::Fields && m_depth == 3)
            m_field[m_key] = json(v);
        return true;
    }
    In m_in = In::Other;
    bool m_haveFields = false;
    int m_depth = 0;
    std::string m_key;
    json m_field = json::object();
    json m_fields = json::array();
};

platform::DataPacket decodeSax(const std::string &text) {
    Sax sax;
    json::sax_parse(text, &sax);
    return std::move(sax.sink.packet);
}

/// Every value of the packet visited with simdjson's On-Demand reader, nothing built: texts as
/// their views, numbers and Booleans parsed.
std::size_t visitSimdjson(simdjson::ondemand::parser &parser,
                          const simdjson::padded_string_view text) {
    using simdjson::ondemand::json_type;
    std::size_t sum = 0;
    // The reader works directly on the text and needs the padding after it; the document borrows
    // the parser's buffers, so one parser serves one document at a time.
    simdjson::ondemand::document doc = parser.iterate(text);
    for (auto member : doc.get_object()) {
        const std::string_view key = member.unescaped_key();
        if (key != "rows") {
            // Only the first token is taken here; moving to the next member skips whatever was not
            // read of this one.
            sum += std::string_view(member.value().raw_json_token()).size();
            continue;
        }
        for (auto row : member.value().get_array()) {
            for (auto v : row.get_array()) {
                // On-Demand goes forward only, so each value is read once, by the branch for its
                // type. The conversions throw on malformed input.
                switch (json_type(v.type())) {
                case json_type::null:
                    sum += v.is_null();
                    break;
                case json_type::string:
                    sum += std::string_view(v.raw_json_token()).size();
                    break;
                case json_type::boolean:
                    sum += bool(v.get_bool());
                    break;
                case json_type::number:
                    sum += std::size_t(double(v.get_double()));
                    break;
                default:
                    throw std::runtime_error("not a value");
                }
            }
        }
    }
    return sum;
}

int g_rows = 100000;

// Built on the first call and kept, so g_rows must have its final value by then.
const std::string &packetText() {
    static const std::string text = serverPacket(g_rows);
    return text;
}

/// The packet each way decodes must hold the same rows as the decoder's.
void check(const platform::DataPacket &p, const char *way) {
    // Decoded once, at the first check; Google Benchmark may call a case several times while it
    // settles the iteration count. A difference ends the whole run, so no time is reported for a
    // reader that gives other rows.
    static const QList<QList<platform::Variant>> expected =
        remote::WireCodec::packetFromText(packetText()).rowValues();
    if (p.rowValues() != expected) {
        std::fprintf(stderr, "%s: the rows differ from the packet decoder's\n", way);
        std::exit(1);
    }
}

void setCounters(benchmark::State &state, const platform::DataPacket &p) {
    state.SetBytesProcessed(state.iterations() * std::int64_t(packetText().size()));
    state.counters["rows"] = double(p.rowCount());
}

void BM_Tree(benchmark::State &state) {
    const std::string &text = packetText();
    // Outside the timed part, as in the sax case.
    check(decodeTree(text), "tree");
    // Kept outside the timed function so the last packet can be counted afterwards. Each
    // assignment also frees the previous packet within the timing, equally for tree, sax and
    // decoder.
    platform::DataPacket p;
    bench::reference(state, "tree", [&] { p = decodeTree(text); });
    setCounters(state, p);
}

void BM_Sax(benchmark::State &state) {
    const std::string &text = packetText();
    check(decodeSax(text), "sax");
    platform::DataPacket p;
    bench::against(state, "tree", [&] { p = decodeSax(text); });
    setCounters(state, p);
}

/// The text in a buffer with simdjson's padding after it, as the transport receives it.
struct PaddedText {
    explicit PaddedText(const std::string &text) : buffer(text) {
        // Raises the capacity and leaves the size alone, so the JSON ends where it did and the
        // padding is allocated memory behind it.
        buffer.reserve(text.size() + simdjson::SIMDJSON_PADDING);
    }
    // The capacity tells simdjson how much may be read past the end. The view points into buffer,
    // so this object must outlive it.
    simdjson::padded_string_view view() const {
        return simdjson::padded_string_view(buffer.data(), buffer.size(), buffer.capacity());
    }
    std::string buffer;
};

void BM_Decoder(benchmark::State &state) {
    // Copied and padded before timing. There is no check() here because this decoder supplies the
    // expected rows.
    const PaddedText text(packetText());
    platform::DataPacket p;
    bench::against(state, "tree", [&] { p = remote::WireCodec::packetFromText(text.view()); });
    setCounters(state, p);
}

void BM_Floor(benchmark::State &state) {
    const PaddedText text(packetText());
    // One parser for all iterations, so its buffers are reused and their allocation hardly counts
    // in the floor.
    simdjson::ondemand::parser parser;
    std::size_t sum = 0;
    bench::against(state, "tree", [&] { sum += visitSimdjson(parser, text.view()); });
    // Uses the sum, so the compiler cannot discard the visit as work without effect.
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(state.iterations() * std::int64_t(packetText().size()));
}

// Cases run in the order they are registered; the tree comes first because the other three are
// measured against its time.
BENCHMARK(BM_Tree)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sax)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Decoder)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
    // Qt loads its SQL drivers as plugins, which need an application object before the database is
    // opened.
    QCoreApplication app(argc, argv);
    g_rows = bench::rowsOption(argc, argv, g_rows);
    benchmark::Initialize(&argc, argv);
    // The first call of packetText(), so the server work is done here, before any case runs.
    std::printf("packet: %d GN_DEAPI rows, %zu bytes\n", g_rows, packetText().size());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
