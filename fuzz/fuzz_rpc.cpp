// The server's request handler on a fresh SQLite database with the demo company, before login
// (FUZZ_LOGGED_IN 0: an object that has not logged in) or after it (1: a demo user's session).
// Every "@OBJECT@" in the input becomes that object's id. Every reply must be one JSON-RPC 2.0
// reply (a result or an error with a code and a message) and never show the credential.
#include "FuzzServer.h"
#include "FuzzSupport.h"

#include "server/core/RequestHandler.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>

#include <cstdint>
#include <string_view>

#ifndef FUZZ_LOGGED_IN
#error "FUZZ_LOGGED_IN must be 0 or 1"
#endif

using fuzzsupport::violated;
using nlohmann::json;

namespace {

struct Server : fuzzsupport::DemoServer {
    QByteArray object;

    Server() : DemoServer(fuzzsupport::randomSecretKey()) {}

    // A fresh object (logged in as a demo user for the logged-in target).
    void openObject() {
        object = createObject();
        if (FUZZ_LOGGED_IN)
            logIn(object);
    }

    // The object again when the input released it or logged it out.
    void keepObject() {
        try {
            const server::Session s = handler->context().sessions.find(QString::fromLatin1(object));
            if (s.loggedIn == bool(FUZZ_LOGGED_IN))
                return;
        } catch (const std::exception &) {
        }
        openObject();
    }
};

Server *instance() {
    static Server *s = [] {
        auto *created = new Server; // lives as long as the process, as the fuzzer does
        created->openObject();
        return created;
    }();
    return s;
}

void checkReply(const QByteArray &reply, std::string_view input) {
    const json r = json::parse(reply.constBegin(), reply.constEnd(), nullptr, false);
    if (r.is_discarded() || !r.is_object())
        violated("the reply is not a JSON object", input);
    if (r.value("jsonrpc", std::string()) != "2.0" || !r.contains("id"))
        violated("the reply is not JSON-RPC 2.0", input);
    const bool hasResult = r.contains("result"), hasError = r.contains("error");
    if (hasResult == hasError)
        violated("the reply has not exactly one of result and error", input);
    if (hasError) {
        const json &e = r["error"];
        if (!e.is_object() || !e.contains("code") || !e["code"].is_number_integer() ||
            !e.contains("message") || !e["message"].is_string())
            violated("an error without an integer code and a text message", input);
        if (e["code"].get<std::int64_t>() == 0)
            violated("an error with code 0", input);
    }
    if (reply.contains(fuzzsupport::kDemoCredential) &&
        input.find(fuzzsupport::kDemoCredential.constData()) == std::string_view::npos)
        violated("the reply shows the credential", input);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    static QCoreApplication app(*argc, *argv);
    (void)instance();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    Server &s = *instance();
    QByteArray request(input.data(), qsizetype(input.size()));
    request.replace("@OBJECT@", s.object);
    checkReply(s.handler->handle(request, QStringLiteral("fuzz")), input);
    s.keepObject();
    return 0;
}
