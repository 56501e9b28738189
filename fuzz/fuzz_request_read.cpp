// The request handler's two readings of a request, compared: every input goes to two servers on
// fresh SQLite databases with the demo company and a demo user's session each, one reading it
// straight from its text where it can (RequestHandler::Reading::Scanned), the other always
// through its tree (Reading::Tree). The replies and the log lines must be the same, but for the
// ids of objects the input creates, the date-times of the server's clock and the durations. Every
// "@OBJECT@" in the input becomes the object id, the same on both servers.
#include "FuzzServer.h"
#include "FuzzSupport.h"

#include "server/core/ReplyText.h"
#include "server/core/RequestHandler.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QRegularExpression>

#include <cstdint>
#include <string_view>

using fuzzsupport::violated;
using nlohmann::json;
using server::RequestHandler;

namespace {

struct Server : fuzzsupport::DemoServer {
    QByteArray object;
    QString lastLog;

    explicit Server(const QByteArray &key) : DemoServer(key) {
        handler->setLogSink([this](const QString &line) { lastLog = line; });
    }

    // A fresh object, logged in as a demo user; named `as` when given (the other server's
    // object: both then answer the same text alike, error messages that quote it included).
    void openObject(const QByteArray &as = QByteArray()) {
        object = createObject();
        if (!as.isEmpty()) {
            db->run(QStringLiteral("UPDATE gn_sesio SET obj_iden = ? WHERE obj_iden = ?"),
                    {QString::fromLatin1(as), QString::fromLatin1(object)});
            object = as;
        }
        logIn(object);
    }
    bool objectLoggedIn() {
        try {
            return handler->context().sessions.find(QString::fromLatin1(object)).loggedIn;
        } catch (const std::exception &) {
            return false;
        }
    }

    // The reply and the log line of `input`, with what differs between two servers masked.
    std::pair<QString, QString> answer(std::string_view input, RequestHandler::Reading reading) {
        QByteArray request(input.data(), qsizetype(input.size()));
        request.replace("@OBJECT@", object);
        lastLog.clear();
        QString reply = QString::fromUtf8(
            handler->handleReply(request, QStringLiteral("fuzz"), reading).toByteArray());
        return {steady(reply), steady(lastLog)};
    }

    QString steady(QString text) const {
        static const QRegularExpression duration(QStringLiteral(" [0-9]+ms "));
        static const QRegularExpression objectId(QStringLiteral("[0-9a-f]{32}"));
        static const QRegularExpression clock(
            QStringLiteral("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\\.[0-9]+)?"));
        return text.replace(duration, QStringLiteral(" Nms "))
            .replace(objectId, QStringLiteral("ID"))
            .replace(clock, QStringLiteral("CLOCK"));
    }
};

struct Pair {
    Server scanned, tree;
    explicit Pair(const QByteArray &key) : scanned(key), tree(key) {}
    void open() {
        scanned.openObject();
        tree.openObject(scanned.object);
    }
};

Pair *instance() {
    static Pair *p = [] {
        auto *created = new Pair(
            fuzzsupport::randomSecretKey()); // lives as long as the process, as the fuzzer does
        created->open();
        return created;
    }();
    return p;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    static QCoreApplication app(*argc, *argv);
    (void)instance();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    Pair &p = *instance();
    const auto scanned = p.scanned.answer(input, RequestHandler::Reading::Scanned);
    const auto tree = p.tree.answer(input, RequestHandler::Reading::Tree);
    if (scanned.first != tree.first) {
        std::fprintf(stderr, "scanned: %s\ntree:    %s\n", qPrintable(scanned.first),
                     qPrintable(tree.first));
        violated("the two readings answer apart", input);
    }
    if (scanned.second != tree.second) {
        std::fprintf(stderr, "scanned: %s\ntree:    %s\n", qPrintable(scanned.second),
                     qPrintable(tree.second));
        violated("the two readings log apart", input);
    }
    // Both objects again when the input released one or logged it out (both, as they agree).
    if (!p.scanned.objectLoggedIn() || !p.tree.objectLoggedIn())
        p.open();
    return 0;
}
