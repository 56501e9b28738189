/*
 * Carries out the gnzelto-server command line: it parses the arguments, picks serve, init or user,
 * and turns the outcome into an exit code. runServerCommand() is the way in; parse() fills one
 * Options value that the chosen command then reads, and --db must be present before a command
 * starts. serve() makes its checks on schema version, key and restricted role before it binds,
 * then runs the listener on the calling thread while a watcher thread expires sessions and waits
 * for g_stop. init() brings the schema, the key check and the role up to date, and user() makes
 * one change to a user and ends.
 */
#include "ServerCommand.h"

#include "HttpListener.h"
#include "LogWriter.h"

#include "server/core/ClientRole.h"
#include "server/core/Database.h"
#include "server/core/DemoData.h"
#include "server/core/Migrations.h"
#include "server/core/RequestHandler.h"
#include "server/core/RpcError.h"
#include "server/core/SecretColumns.h"
#include "server/core/SecretKeyFile.h"
#include "server/core/ServerContext.h"

#include "platform/core/Exception.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlQuery>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

namespace server {

namespace {

// Set by the signal handler, and by serve() once the listener has returned; the watcher thread
// polls it. Nothing sets it back to false, so serve() can run once per process.
std::atomic<bool> g_stop{false};

// A signal handler may do very little, not even take a lock, so it only sets the flag. The watcher
// thread does the real work of stopping. C linkage is what std::signal expects of a handler.
extern "C" void onSignal(int) {
    g_stop.store(true);
}

// The mutex keeps messages from several threads from interleaving, and the flush puts each one out
// before the process can end. Text is converted to the local encoding for the terminal.
void printErr(const QString &text) {
    static std::mutex m;
    std::lock_guard lock(m);
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

// Goes to stdout when help was asked for and to stderr when the command line was wrong, so a
// script reading stdout does not get it by mistake.
const char *kUsage =
    "usage:\n"
    "  gnzelto-server serve --db sqlite:FILE|postgresql://USER@HOST:PORT/DB --listen HOST:PORT\n"
    "                       [--tls-cert FILE --tls-key FILE] [--threads N]\n"
    "                       [--statement-timeout MS] [--idle-timeout SECONDS]\n"
    "                       [--require-launch-marker] [--date-format FORMAT] [--trace]\n"
    "                       [--secret-key FILE]\n"
    "  gnzelto-server init --db ADDRESS [--demo] [--secret-key FILE]\n"
    "        (the demo users' credential is GNZELTO_DEMO_CREDENTIAL, \"demo\" when unset)\n"
    "  gnzelto-server user add CODE --db ADDRESS [--name NAME] [--admin]\n"
    "                          [--company N --type C|D|A --flags FLAGS]\n"
    "  gnzelto-server user passwd CODE --db ADDRESS\n"
    "  gnzelto-server user disable CODE --db ADDRESS\n"
    "  gnzelto-server user mailbox CODE --db ADDRESS --address EMAIL [--secret-key FILE]\n"
    "        (the mailbox password is the first line of standard input; empty clears it)\n"
    "  Credentials are read from the first line of standard input.\n"
    "  The secret key file encrypts the stored endpoint secrets; default GNZELTO_SECRET_KEY_FILE,\n"
    "  else $XDG_CONFIG_HOME/gnzelto/server-secret.key. init creates it when missing.\n";

/// The command line, parsed: the positional arguments (command, action, user code), the options
/// with a value by their long name ("--db"), and the flags given.
struct Options {
    // In order, so "user passwd ana" gives user, passwd, ana. It may be shorter than the command
    // needs: parse() refuses surplus arguments only.
    QStringList positional;
    // Only the options that were given have an entry, so contains() tells an option that was left
    // out from one given with an empty value.
    QHash<QString, QString> values;
    // Stored with the leading dashes, like the keys of values.
    QStringList flags;
    bool help = false;
};

// Names without dashes, as QCommandLineParser wants them; parse() adds the dashes when it stores
// them. An option missing from this list or the next is refused as unknown.
const char *const kValueOptions[] = {
    "db",          "listen", "tls-cert", "tls-key", "threads", "statement-timeout", "idle-timeout",
    "date-format", "name",   "company",  "type",    "flags",   "secret-key",        "address"};
const char *const kFlagOptions[] = {"demo", "admin", "require-launch-marker", "trace"};
// Written with dashes, unlike the two lists above, because these are looked up in Options::values.
// Each must also appear in kValueOptions, or it would never have a value to check.
const char *const kNumberOptions[] = {"--threads", "--statement-timeout", "--idle-timeout",
                                      "--company"};

/// How many positional arguments each command takes: the command itself, and for user the
/// action and the user code.
qsizetype positionalCount(const QString &command) {
    // An unknown command counts as taking one argument. "foo bar" is therefore refused here for
    // the surplus "bar", while "foo" alone passes and is refused by runServerCommand().
    return command == QLatin1String("user") ? 3 : 1;
}

// Returns false with *error set when the line cannot be used; *o may then be partly filled and
// must not be acted on. An empty command line is accepted, so that the caller can answer it with
// the usage text.
bool parse(const QStringList &args, Options *o, QString *error) {
    QCommandLineParser p;
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    p.addOption(help);
    for (const char *name : kValueOptions)
        p.addOption(QCommandLineOption(QLatin1String(name), QString(), QStringLiteral("value")));
    for (const char *name : kFlagOptions)
        p.addOption(QCommandLineOption(QLatin1String(name)));
    // The parser takes the program's name first.
    if (!p.parse(QStringList{QStringLiteral("gnzelto-server")} + args)) {
        *error = p.errorText();
        return false;
    }
    o->positional = p.positionalArguments();
    // The bare word help counts only when it stands alone. "help --db x" is not taken as a request
    // for help and ends as an unknown command.
    o->help = p.isSet(help) ||
              (o->positional == QStringList{QStringLiteral("help")} && p.optionNames().isEmpty());
    // Help wins over the checks below, so a bad number or a surplus argument does not hide the
    // usage text.
    if (o->help)
        return true;
    for (const char *name : kValueOptions)
        if (p.isSet(QLatin1String(name)))
            o->values.insert(QStringLiteral("--") + QLatin1String(name),
                             p.value(QLatin1String(name)));
    for (const char *name : kFlagOptions)
        if (p.isSet(QLatin1String(name)))
            o->flags << QStringLiteral("--") + QLatin1String(name);
    // Checked up front so that a bad number is refused with the usage text before a database is
    // opened. An empty value passes, and intOption() later turns it into the default.
    for (const char *name : kNumberOptions) {
        bool ok = true;
        const QString v = o->values.value(QLatin1String(name));
        // The left side runs first and sets ok. "abc" gives 0 with ok false and "-5" gives a
        // negative number, so both are refused; 0 is accepted.
        if (!v.isEmpty() && (v.toInt(&ok) < 0 || !ok)) {
            *error = QStringLiteral("%1 must be a number").arg(QLatin1String(name));
            return false;
        }
    }
    if (o->positional.isEmpty())
        return true;
    const qsizetype wanted = positionalCount(o->positional.first());
    static const QStringList actions{QStringLiteral("add"), QStringLiteral("passwd"),
                                     QStringLiteral("disable"), QStringLiteral("mailbox")};
    // Checked before the count, so that a mistyped action is named as such rather than blamed on a
    // later argument.
    if (o->positional.first() == QLatin1String("user") && o->positional.size() > 1 &&
        !actions.contains(o->positional.at(1))) {
        *error = QStringLiteral("Unknown user action %1").arg(o->positional.at(1));
        return false;
    }
    // at(wanted) is the first surplus argument: for "user add ANA X" wanted is 3 and the message
    // names X.
    if (o->positional.size() > wanted) {
        *error = QStringLiteral("Unexpected argument: %1").arg(o->positional.at(wanted));
        return false;
    }
    return true;
}

// Reads one line only and leaves the rest of the input unread. getline() drops the newline but not
// the carriage return of a CRLF ending, which would otherwise become part of the credential. At
// end of input the result is empty, and the caller decides whether that is allowed.
QByteArray readCredential() {
    std::string line;
    std::getline(std::cin, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    return QByteArray::fromStdString(line);
}

// An option that is absent or empty gives the fallback. The numeric options have already passed
// parse(), so the throw guards a name that is missing from kNumberOptions; runServerCommand()
// turns it into exit code 1.
int intOption(const Options &o, const char *name, int fallback) {
    const QString v = o.values.value(QLatin1String(name));
    if (v.isEmpty())
        return fallback;
    bool ok = false;
    const int n = v.toInt(&ok);
    if (!ok || n < 0)
        throw RpcError(rpc::InvalidParams,
                       QStringLiteral("%1 must be a number").arg(QLatin1String(name)));
    return n;
}

// serve, init and the mailbox action all take the path from here, so that they agree on the key
// file when the option is left out.
QString secretKeyPath(const Options &o) {
    const QString given = o.values.value(QStringLiteral("--secret-key"));
    return given.isEmpty() ? SecretKeyFile::defaultPath() : given;
}

// Blocks until the listener ends. Exit code 2 means the address could not be used, 1 that the
// database or key does not fit this server.
int serve(const Options &o) {
    const QString listen = o.values.value(QStringLiteral("--listen"));
    // The last colon, because an IPv6 host has colons of its own: "[::1]:8080" splits at index 5
    // into "[::1]" and "8080". An empty host, as in ":8080", puts the colon at 0 and is refused.
    const int colon = listen.lastIndexOf(QLatin1Char(':'));
    bool portOk = false;
    const int port = colon > 0 ? listen.mid(colon + 1).toInt(&portOk) : 0;
    if (colon <= 0 || !portOk || port < 0 || port > 65535) {
        printErr(QStringLiteral("--listen needs HOST:PORT"));
        return 2;
    }
    QString host = listen.left(colon);
    // The brackets only mark off the IPv6 address from the port; the listener gets "::1" without
    // them.
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);

    ServerConfig config;
    config.threadCount = intOption(o, "--threads", 8);
    // The fallback is the value ServerConfig starts with, so the defaults for both timeouts stay
    // in one place.
    config.statementTimeoutMs = intOption(o, "--statement-timeout", config.statementTimeoutMs);
    config.sessionIdleSeconds = intOption(o, "--idle-timeout", config.sessionIdleSeconds);
    config.requireLaunchMarker = o.flags.contains(QStringLiteral("--require-launch-marker"));
    config.trace = o.flags.contains(QStringLiteral("--trace"));
    if (o.values.contains(QStringLiteral("--date-format")))
        config.shortDateFormat = o.values.value(QStringLiteral("--date-format"));
    // Refused before anything listens: the message names the file.
    config.secretKey = SecretKeyFile::load(secretKeyPath(o));

    Database db(o.values.value(QStringLiteral("--db")));
    const int version = Migrations::currentVersion(db);
    // Compared for equality: a database newer than this program is refused as well as an older
    // one.
    if (version != Migrations::latestVersion()) {
        printErr(QStringLiteral("The database is at schema version %1, this server needs %2: run "
                                "gnzelto-server init --db ... first")
                     .arg(version)
                     .arg(Migrations::latestVersion()));
        return 1;
    }
    // Found out here rather than at the first stored secret that a request would need.
    if (!Migrations::keyMatches(db, SecretColumns(config.secretKey))) {
        printErr(Migrations::keyMismatch(QFileInfo(secretKeyPath(o)).absoluteFilePath()));
        return 1;
    }
    if (db.engine() == Database::Engine::PostgreSQL) {
        // Client text logs in as the restricted role: refused before anything listens when the
        // role cannot log in or reaches beyond what client text may.
        try {
            // Besides checking the role, this sets the client login password on db, the same
            // object that the request handler uses below.
            ClientRole::verify(db, SecretColumns(config.secretKey));
        } catch (const platform::DatabaseError &e) {
            printErr(e.message());
            return 1;
        }
    }
    // One line per request: buffered, written out a few times a second and at the end.
    LogWriter log(stderr);
    RequestHandler handler(db, config);
    handler.setLogSink([&log](const QString &line) { log.write(line); });
    HttpListener listener(handler, config.threadCount);
    listener.setLogSink([&log](const QString &line) { log.write(line); });
    QString error;
    if (!listener.bind(host, port, o.values.value(QStringLiteral("--tls-cert")),
                       o.values.value(QStringLiteral("--tls-key")), &error)) {
        printErr(error);
        return 2;
    }
    // Installed once the address is bound; until then a signal ends the process in the default
    // way.
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    // Without this, writing to a connection that the client has closed would end the whole
    // process; ignored, the write fails with an error instead.
    std::signal(SIGPIPE, SIG_IGN);
    // Stops the listener on a signal, and expires idle sessions now and then.
    std::thread watcher([&] {
        // Starting at the present time makes the first pass expire sessions at once; later passes
        // follow 60 seconds after the previous one ended.
        auto nextExpiry = std::chrono::steady_clock::now();
        while (!g_stop.load()) {
            if (std::chrono::steady_clock::now() >= nextExpiry) {
                // An exception that left the thread's function would terminate the process, so a
                // failed expiry is logged and tried again a minute later.
                try {
                    if (const int n = handler.context().sessions.expireIdle())
                        log.write(QStringLiteral("expired %1 idle session(s)").arg(n));
                } catch (const std::exception &e) {
                    log.writeNow(QStringLiteral("session expiry failed: %1")
                                     .arg(platform::exceptionMessage(e)));
                }
                nextExpiry = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            }
            // Bounds how long a stop request waits when no expiry is running: about a tenth of a
            // second.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // Called from an ordinary thread, where it may lock and allocate, which the signal handler
        // may not.
        listener.stop();
    });
    // The port comes from the listener rather than from the option, since --listen also accepts
    // port 0.
    log.writeNow(QStringLiteral("gnzelto-server listening on %1:%2 (%3, %4 threads)")
                     .arg(host)
                     .arg(listener.port())
                     .arg(o.values.contains(QStringLiteral("--tls-cert")) ? QStringLiteral("https")
                                                                          : QStringLiteral("http"))
                     .arg(config.threadCount));
    listener.run();
    // run() may also return without a signal. The flag then lets the watcher leave its loop;
    // without it the join below would wait for ever.
    g_stop.store(true);
    watcher.join();
    log.writeNow(QStringLiteral("gnzelto-server stopped"));
    return 0;
}

// The key comes first because the migrations and the role's password both use it. Output goes to
// stdout and refusals to stderr with exit code 1.
int init(const Options &o) {
    const QString keyPath = secretKeyPath(o);
    bool created = false;
    ServerConfig config;
    config.secretKey = SecretKeyFile::loadOrCreate(keyPath, &created);
    if (created)
        std::printf("secret key file %s created\n",
                    QFile::encodeName(QFileInfo(keyPath).absoluteFilePath()).constData());
    Database db(o.values.value(QStringLiteral("--db")));
    ServerContext ctx(db, config);
    QList<int> applied;
    try {
        applied = Migrations::migrate(db, ctx.secrets);
        // Run after the migrations, and also when none were needed, so a wrong key file is
        // reported on a database that is already up to date.
        Migrations::checkKey(db, ctx.secrets);
        if (db.engine() == Database::Engine::PostgreSQL)
            ClientRole::verify(db, ctx.secrets);
    } catch (const SecretKeyMismatch &) {
        printErr(Migrations::keyMismatch(QFileInfo(keyPath).absoluteFilePath()));
        return 1;
    } catch (const platform::DatabaseError &e) {
        printErr(e.message());
        return 1;
    }
    // An empty list means that no migration was applied, which is shown as "(already)".
    std::printf("schema at version %d%s\n", Migrations::latestVersion(),
                applied.isEmpty() ? " (already)" : "");
    if (o.flags.contains(QStringLiteral("--demo"))) {
        const QByteArray setting = qgetenv("GNZELTO_DEMO_CREDENTIAL");
        // An empty variable counts the same as an unset one.
        const QByteArray credential = setting.isEmpty() ? QByteArrayLiteral("demo") : setting;
        const QList<DemoUser> users = DemoData::users(credential);
        DemoData::seed(db, ctx.credentials, ctx.secrets, users);
        std::printf("demo company 1 \"Quillon S.A.\" and 2 \"Servicios Andes Ltda.\" added\n");
        for (const DemoUser &u : users)
            std::printf("demo user %s (%s)%s, credential: %s\n", qPrintable(u.code),
                        u.name.toUtf8().constData(), u.admin ? ", administrator" : "",
                        u.credential.constData());
    }
    return 0;
}

int user(const Options &o) {
    // parse() lets "user" and "user add" through, as it refuses only surplus arguments; the
    // indexes below need all three.
    if (o.positional.size() < 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const QString action = o.positional[1];
    // Codes are compared in upper case: "ana" and "ANA" name the same user.
    const QString code = o.positional[2].trimmed().toUpper();
    if (code.isEmpty() || code.size() > 8) {
        printErr(QStringLiteral("A user code has 1 to 8 characters"));
        return 2;
    }
    Database db(o.values.value(QStringLiteral("--db")));
    // This context has a default configuration and so no key file behind it. That is enough for
    // add, passwd and disable; the mailbox action builds a second context with the key.
    ServerContext ctx(db, ServerConfig());
    if (action == QLatin1String("add") || action == QLatin1String("passwd")) {
        const QByteArray credential = readCredential();
        if (credential.isEmpty()) {
            printErr(QStringLiteral("No credential on standard input"));
            return 2;
        }
        if (action == QLatin1String("add")) {
            ctx.credentials.set(code, o.values.value(QStringLiteral("--name")), credential,
                                o.flags.contains(QStringLiteral("--admin")));
            if (o.values.contains(QStringLiteral("--company"))) {
                const QString type = o.values.value(QStringLiteral("--type"), QStringLiteral("C"));
                if (type != QLatin1String("C") && type != QLatin1String("D") &&
                    type != QLatin1String("A")) {
                    printErr(QStringLiteral("--type is C, D or A"));
                    return 2;
                }
                // Removing the row first lets the command be repeated for the same user and
                // company: the new type and flags replace the old ones instead of adding a second
                // row.
                db.exec(QStringLiteral("DELETE FROM gn_uempr WHERE cod_usua = ? AND cod_empr = ?"),
                        {code, intOption(o, "--company", 0)});
                db.exec(QStringLiteral("INSERT INTO gn_uempr (cod_usua, cod_empr, tip_usua, "
                                       "per_usua, blq_usua) VALUES (?, ?, ?, ?, 'N')"),
                        {code, intOption(o, "--company", 0), type,
                         o.values.value(QStringLiteral("--flags"), QStringLiteral("SS")).left(9)});
            }
            std::printf("user %s set\n", qPrintable(code));
            return 0;
        }
        // Changes an existing user only, where add goes through set(); a mistyped code is reported
        // and no user is created.
        if (!ctx.credentials.change(code, credential)) {
            printErr(QStringLiteral("No user %1").arg(code));
            return 1;
        }
        std::printf("credential of %s changed\n", qPrintable(code));
        return 0;
    }
    if (action == QLatin1String("mailbox")) {
        // The mailbox password is stored encrypted with the server's key; it is read from
        // standard input so that it never shows on a command line.
        const QString address = o.values.value(QStringLiteral("--address")).trimmed();
        if (address.isEmpty() || address.size() > 100) {
            printErr(QStringLiteral("--address is the mailbox address, 1 to 100 characters"));
            return 2;
        }
        const QString keyPath = secretKeyPath(o);
        ServerConfig config;
        try {
            // load(), not loadOrCreate(): a new key made here would not be the one the server
            // decrypts with.
            config.secretKey = SecretKeyFile::load(keyPath);
        } catch (const platform::Exception &e) {
            printErr(e.message());
            return 1;
        }
        ServerContext keyed(db, config);
        // A password encrypted under another key would be stored without complaint and be
        // unreadable to the server, so the key is compared before anything is written.
        if (!Migrations::keyMatches(db, keyed.secrets)) {
            printErr(Migrations::keyMismatch(QFileInfo(keyPath).absoluteFilePath()));
            return 1;
        }
        // An empty line is accepted here, unlike for add and passwd, because it is how a mailbox
        // password is cleared.
        const QString password = QString::fromUtf8(readCredential());
        QSqlQuery q = db.exec(
            QStringLiteral("UPDATE GN_USUAR SET USU_MBOX = ?, PAS_MBOX = ? WHERE COD_USUA = ?"),
            {address,
             keyed.secrets.encrypt(QStringLiteral("GN_USUAR"), QStringLiteral("PAS_MBOX"),
                                   password),
             code});
        // No row matches an unknown code, and the driver reports -1 when it cannot tell; neither
        // is taken as success.
        if (q.numRowsAffected() < 1) {
            printErr(QStringLiteral("No user %1").arg(code));
            return 1;
        }
        std::printf("mailbox of %s set\n", qPrintable(code));
        return 0;
    }
    if (action == QLatin1String("disable")) {
        if (!ctx.credentials.disable(code)) {
            printErr(QStringLiteral("No user %1").arg(code));
            return 1;
        }
        // The user's open sessions end too, not when they next go idle.
        const int ended = ctx.sessions.endSessionsOf(code);
        std::printf("user %s disabled, %d open session(s) ended\n", qPrintable(code), ended);
        return 0;
    }
    std::fputs(kUsage, stderr);
    return 2;
}

} // namespace

// Exit code 0 is success or help and 2 a command line that cannot be used; an exception from a
// command is printed and becomes 1.
int runServerCommand(const QStringList &arguments) {
    Options o;
    QString error;
    if (!parse(arguments, &o, &error)) {
        printErr(error);
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (o.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // value(0) gives an empty string when there are no arguments, where first() would be out of
    // range. In that case only the usage text is printed.
    const QString command = o.positional.value(0);
    if (command != QLatin1String("serve") && command != QLatin1String("init") &&
        command != QLatin1String("user")) {
        if (!command.isEmpty())
            printErr(QStringLiteral("Unknown command %1").arg(command));
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Asked for once here on behalf of all three commands, which read the option without checking
    // it.
    if (!o.values.contains(QStringLiteral("--db"))) {
        printErr(QStringLiteral("--db is required"));
        return 2;
    }
    try {
        if (command == QLatin1String("serve"))
            return serve(o);
        if (command == QLatin1String("init"))
            return init(o);
        return user(o);
    } catch (const RpcError &e) {
        printErr(e.message());
    } catch (const std::exception &e) {
        printErr(platform::exceptionMessage(e));
    }
    return 1;
}

} // namespace server
