/*
 * Runs one catalog command from a command line, against a remote server or a database file opened
 * through an embedded server. The arguments are parsed first, then the credential is read, the
 * connection is opened and logged in, and a data module is set up on it with the user and company
 * before its queries open. Commands work through that module, whose current group and endpoint are
 * shared cursor state that listing and locating move. Helpers report trouble by throwing, and the
 * entry point turns this into one line of error text and an exit code.
 */
#include "catalog/cli/CatalogCli.h"

#include "catalog/CatalogInterop.h"
#include "catalog/TDtmGnZelto.h"
#include "catalog/export/CatalogExporter.h"
#include "catalog/export/ExportModel.h"
#include "catalog/interop/OpenApiReader.h"

#include "remote/EmbeddedServer.h"
#include "remote/SClientDataSet.h"
#include "remote/SDCOMConnection.h"
#include "remote/ServerObject.h"

#include "platform/core/Exception.h"
#include "platform/core/Variant.h"
#include "platform/db/Field.h"
#include "platform/rpc/ClassRegistry.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <memory>
#include <optional>

namespace catalog {

namespace {

using platform::Variant;

// Returned only when the arguments are not accepted. What fails after that, from the login to an
// answer outside 200 to 299, returns kFailure, and success returns 0.
constexpr int kUsageError = 2;
constexpr int kFailure = 1;

const char *usage() {
    return "usage: gnzelto-cli (--server URL | --embedded FILE) --user CODE [--company N] "
           "(list | template ENDPOINT | export --format openapi|postman|bruno|curl "
           "[--group N | --endpoint N] [--out PATH] [--with-secrets] | import --group N FILE | "
           "send ENDPOINT [--timeout SECONDS] | uses ENDPOINT)\n"
           "The credential is read from GNZELTO_CREDENTIAL or from the first line of standard "
           "input.\n";
}

// A group or endpoint of 0 means "not given", which is why the parser refuses an explicit 0 for
// --group and --endpoint. An export with both at 0 is not narrowed to either.
struct Options {
    QString server;
    QString embedded;
    QString user;
    int company = 1;
    QString command;
    int endpoint = 0;
    QString format;
    int group = 0;
    QString outPath;
    bool withSecrets = false;
    QString inPath;
    int timeoutSeconds = 30;
};

// Writes by byte count and not up to a terminator, so a NUL inside the text does not cut it short.
void write(std::FILE *to, const QString &text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), to);
}

/// A decimal 16-bit code: sign and digits only.
std::optional<int> code16(const QString &text) {
    bool ok = false;
    const int value = text.toInt(&ok);
    // toInt ignores surrounding blanks, so the comparison with the trimmed text is what refuses "
    // 12". The range is inclusive: -32768 passes and 32768 does not. The company code relies on
    // it, since it is later cast to qint16.
    if (!ok || text.trimmed() != text || value < -32768 || value > 32767)
        return std::nullopt;
    return value;
}

/// The options, or an error text.
QString parse(const QStringList &args, Options &o) {
    // One pass from left to right. Server, user and company options are accepted anywhere, but a
    // command's own options are recognised only after the command word: "export --format curl"
    // passes, while "--format curl export" stops at --format as an unexpected argument. When an
    // option is repeated, the last one counts.
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        // Takes the next argument and moves the loop index past it, so a value is not examined as
        // an option: "--user --company" makes "--company" the user code.
        const auto value = [&](QString &into) {
            if (i + 1 >= args.size())
                return false;
            into = args[++i];
            return true;
        };
        QString text;
        if (a == QLatin1String("--server")) {
            if (!value(o.server))
                return QStringLiteral("--server needs a URL");
        } else if (a == QLatin1String("--embedded")) {
            if (!value(o.embedded))
                return QStringLiteral("--embedded needs a file");
        } else if (a == QLatin1String("--user")) {
            if (!value(o.user))
                return QStringLiteral("--user needs a user code");
        } else if (a == QLatin1String("--company")) {
            if (!value(text) || !code16(text))
                return QStringLiteral("--company needs a company code");
            o.company = *code16(text);
        } else if (o.command == QLatin1String("export") && a == QLatin1String("--format")) {
            if (!value(o.format) ||
                !QStringList{QStringLiteral("openapi"), QStringLiteral("postman"),
                             QStringLiteral("bruno"), QStringLiteral("curl")}
                     .contains(o.format))
                return QStringLiteral("--format needs openapi, postman, bruno or curl");
        } else if (o.command == QLatin1String("export") && a == QLatin1String("--group")) {
            bool ok = false;
            // The comma expression stores the number and then yields the conversion's outcome, so
            // the test for 0 sees the new value. "abc" fails on the conversion and "0" on the last
            // test. Group codes are read as a full int, without the 16-bit limit that endpoint
            // codes have.
            if (!value(text) || (o.group = text.toInt(&ok), !ok) || o.group == 0)
                return QStringLiteral("--group needs a group code");
        } else if (o.command == QLatin1String("export") && a == QLatin1String("--endpoint")) {
            if (!value(text) || !code16(text) || *code16(text) == 0)
                return QStringLiteral("--endpoint needs an endpoint code");
            o.endpoint = *code16(text);
        } else if (o.command == QLatin1String("export") && a == QLatin1String("--out")) {
            if (!value(o.outPath) || o.outPath.isEmpty())
                return QStringLiteral("--out needs a path");
        } else if (o.command == QLatin1String("export") && a == QLatin1String("--with-secrets")) {
            o.withSecrets = true;
        } else if (o.command == QLatin1String("import") && a == QLatin1String("--group")) {
            bool ok = false;
            if (!value(text) || (o.group = text.toInt(&ok), !ok) || o.group == 0)
                return QStringLiteral("--group needs a group code");
        } else if (o.command == QLatin1String("send") && a == QLatin1String("--timeout")) {
            bool ok = false;
            if (!value(text) || (o.timeoutSeconds = text.toInt(&ok), !ok) || o.timeoutSeconds < 1 ||
                o.timeoutSeconds > 3600)
                return QStringLiteral("--timeout needs a number of seconds from 1 to 3600");
        } else if (o.command == QLatin1String("import") && o.inPath.isEmpty() &&
                   !a.startsWith(QLatin1String("--"))) {
            // The first bare word after import is the document's path. A second one no longer
            // matches this branch and is reported as unexpected.
            o.inPath = a;
        } else if (o.command.isEmpty() && a == QLatin1String("import")) {
            o.command = a;
        } else if (o.command.isEmpty() &&
                   (a == QLatin1String("send") || a == QLatin1String("uses"))) {
            o.command = a;
            // The code must follow the command word directly: "send 42 --timeout 5" is accepted,
            // "send --timeout 5 42" is not, because "--timeout" is no number.
            if (!value(text) || !code16(text) || *code16(text) == 0)
                return QStringLiteral("%1 needs an endpoint code").arg(a);
            o.endpoint = *code16(text);
        } else if (o.command.isEmpty() && a == QLatin1String("export")) {
            o.command = a;
        } else if (o.command.isEmpty() &&
                   (a == QLatin1String("list") || a == QLatin1String("template"))) {
            o.command = a;
            if (a == QLatin1String("template")) {
                if (!value(text) || !code16(text))
                    return QStringLiteral("template needs an endpoint code");
                o.endpoint = *code16(text);
            }
        } else {
            return QStringLiteral("unexpected argument: %1").arg(a);
        }
    }
    // The two are equal when both are missing and when both are given, so this one test demands
    // exactly one of them.
    if (o.server.isEmpty() == o.embedded.isEmpty())
        return QStringLiteral("give either --server or --embedded");
    if (o.user.isEmpty())
        return QStringLiteral("--user is required");
    if (o.command.isEmpty())
        return QStringLiteral("no command given");
    // Rules that involve more than one option wait for the end of the loop, because the options
    // may come in any order.
    if (o.command == QLatin1String("export")) {
        if (o.format.isEmpty())
            return QStringLiteral("export needs --format");
        if (o.group != 0 && o.endpoint != 0)
            return QStringLiteral("give either --group or --endpoint");
        if (o.format == QLatin1String("bruno") && o.outPath.isEmpty())
            return QStringLiteral("a Bruno collection is a folder: give --out FOLDER");
    }
    if (o.command == QLatin1String("import") && (o.group == 0 || o.inPath.isEmpty()))
        return QStringLiteral("import needs --group N and the document's file");
    return {};
}

// A non-empty environment variable wins and leaves the input unread. Otherwise bytes are taken up
// to the first line feed or the end of input, and one trailing carriage return is dropped, so
// "abc\r\n" gives "abc". An empty line gives an empty credential, which is passed on to the login.
QString readCredential(std::FILE *in) {
    const QByteArray env = qgetenv("GNZELTO_CREDENTIAL");
    if (!env.isEmpty())
        return QString::fromUtf8(env);
    QByteArray line;
    for (int c = std::fgetc(in); c != EOF && c != '\n'; c = std::fgetc(in))
        line.append(static_cast<char>(c));
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

/// The connection, configured as the process form does for the protocol, logged in.
std::unique_ptr<remote::SDCOMConnection> connect(const Options &o, const QString &credential) {
    // Held by unique_ptr from the start, so a failed call or a refused login destroys the
    // connection while the exception travels up.
    auto conn = std::make_unique<remote::SDCOMConnection>();
    conn->SetName(QStringLiteral("DCOMCnction"));
    QString protocol = QStringLiteral("DCOM");
    if (!o.server.isEmpty()) {
        conn->SetComputerName(o.server);
        conn->SetServerGUID(QLatin1String(platform::ClassRegistry::RemoteServerClassId));
        conn->SetServerName(QLatin1String(platform::ClassRegistry::RemoteServerProgId));
        conn->Open();
    } else {
        protocol = QStringLiteral("SQLITE");
        // Must come before Open, which is then asked for the local server's class instead of the
        // remote one.
        remote::EmbeddedServer::Install();
        conn->SetComputerName(QString());
        conn->SetServerGUID(QLatin1String(platform::ClassRegistry::LocalServerClassId));
        conn->SetServerName(QLatin1String(platform::ClassRegistry::LocalServerProgId));
        conn->Open();
        QList<Variant> args{Variant(protocol), Variant(o.embedded)};
        // Names the database file to the embedded server. It needs the open connection and has to
        // come before the login below.
        conn->AppServer().Invoke(QStringLiteral("Set_Appserver"), args);
    }
    // The server receives these values by position, so their order and number are part of the
    // call. The last one is "DCOM" for a remote server and "SQLITE" for an embedded file.
    const Variant request =
        Variant::arrayOf({Variant(""), Variant(o.user), Variant(credential), Variant("C"),
                          Variant(std::int32_t(o.company)), Variant("KGnZelto"),
                          Variant("127.0.0.1"), Variant(protocol)});
    // A named list and not a temporary, because the third argument is read back after the call as
    // the reason for a refusal.
    QList<Variant> args{request, Variant::null(), Variant("")};
    const Variant result = conn->AppServer().Invoke(QStringLiteral("ProgramLogin"), args);
    // Any result but 0 is a refusal. If the server gave no reason, a general text takes its place.
    if (result.toInt() != 0) {
        const QString why = args.value(2).toString();
        throw platform::Exception(why.isEmpty() ? QStringLiteral("The login was refused") : why);
    }
    return conn;
}

QString field(remote::SClientDataSet *ds, const char *name) {
    return ds->FieldByName(QString::fromLatin1(name)).AsString();
}

// Prints a group as code, tab, name, and each of its endpoints on a line that starts with a tab,
// so the first character tells the two kinds apart. The walk moves the module's group and endpoint
// cursors.
QString list(TDtmGnZelto &dm) {
    QString out;
    remote::SClientDataSet *groups = dm.SClntGnGiapi;
    for (groups->First(); !groups->Eof(); groups->Next()) {
        out += field(groups, "COD_GRUP") + u'\t' + field(groups, "NMB_GRUP") + u'\n';
        // Opens the group's endpoints; the code -1 locates none, so nothing is put in edit mode.
        dm.LocalizeEndpointApis(-1);
        remote::SClientDataSet *endpoints = dm.SClntGnZelto;
        for (endpoints->First(); !endpoints->Eof(); endpoints->Next())
            out +=
                u'\t' + field(endpoints, "COD_ENDP") + u'\t' + field(endpoints, "NMB_ENDP") + u'\n';
    }
    return out;
}

/// Makes the endpoint current (its group first); false when the company has no such endpoint.
bool localize(TDtmGnZelto &dm, int endpoint) {
    // This check comes first so that an unknown code is refused without opening the endpoints of
    // group after group.
    if (dm.SClntInfoGnZelto
            ->Lookup(QStringLiteral("COD_ENDP"), Variant(endpoint), QStringLiteral("COD_ENDP"))
            .isNull())
        return false;
    remote::SClientDataSet *groups = dm.SClntGnGiapi;
    for (groups->First(); !groups->Eof(); groups->Next()) {
        dm.LocalizeEndpointApis(endpoint);
        remote::SClientDataSet *endpoints = dm.SClntGnZelto;
        // Locating may leave the cursor on another row or on an empty set, so the current code is
        // compared before the match is believed. On success both the group and the endpoint are
        // left current, which the template command builds on.
        if (!endpoints->IsEmpty() &&
            endpoints->FieldByName(QStringLiteral("COD_ENDP")).AsInteger() == endpoint)
            return true;
    }
    return false;
}

// QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
// leaves an existing file as it was. A short write counts as a failure too.
void saveFile(const QString &path, const QString &text) {
    QSaveFile file(path);
    const QByteArray bytes = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw platform::Exception(
            QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
}

/// Writes the export; the text for standard output, empty when it went to files.
QString exportCatalog(TDtmGnZelto &dm, const Options &o) {
    const ExportCatalog catalog = dm.LoadExportCatalog(o.group, o.endpoint);
    const SecretPolicy secrets = o.withSecrets ? SecretPolicy::Included : SecretPolicy::AsVariables;
    if (o.format == QLatin1String("bruno")) {
        // Built whole before anything is written, so a fault in the rows leaves no folder.
        const QList<QPair<QString, QString>> files = CatalogExporter::bruno(catalog, secrets);
        const QDir root(o.outPath);
        // A missing or empty folder is accepted; one with content is refused before the first file
        // is written, so an export does not mix with what is already there.
        if (root.exists() && !root.isEmpty())
            throw platform::Exception(
                QStringLiteral("the folder %1 exists and is not empty").arg(o.outPath));
        for (const auto &[path, text] : files) {
            const QString full = root.filePath(path);
            // Creates the parent folders of each file: with "out" as the root and "x/y.txt" as the
            // path, "out/x" is made first. mkpath also succeeds when the folder already exists.
            if (!QDir().mkpath(QFileInfo(full).path()))
                throw platform::Exception(
                    QStringLiteral("cannot create the folder of %1").arg(full));
            saveFile(full, text);
        }
        return {};
    }
    // The last branch needs no test, since the parser admits only four formats and bruno has
    // returned above. The OpenAPI writer takes no secret policy, so --with-secrets does not affect
    // that format.
    const QString text = o.format == QLatin1String("openapi") ? CatalogExporter::openApi(catalog)
                         : o.format == QLatin1String("postman")
                             ? CatalogExporter::postman(catalog, secrets)
                             : CatalogExporter::curl(catalog, secrets);
    if (o.outPath.isEmpty())
        return text;
    saveFile(o.outPath, text);
    return {};
}

} // namespace

// Parsing comes before the credential is read, so a wrong command line ends at once and does not
// wait for input.
int CatalogCli::run(const QStringList &arguments, std::FILE *in, std::FILE *out, std::FILE *err) {
    Options o;
    if (const QString error = parse(arguments, o); !error.isEmpty()) {
        write(err, QStringLiteral("gnzelto-cli: %1\n").arg(error));
        std::fputs(usage(), err);
        return kUsageError;
    }
    try {
        const QString credential = readCredential(in);
        // Declared before the data module, so it is destroyed after it: the module holds a plain
        // pointer to this connection and must not outlive it.
        std::unique_ptr<remote::SDCOMConnection> conn = connect(o, credential);
        TDtmGnZelto dm;
        dm.SetRemoteServer(conn.get());
        dm.SetUsuario(o.user);
        dm.SetEmpresa(static_cast<qint16>(o.company));
        // The server, user and company are set first because the queries open with them in force.
        dm.OpenDataQuerys();
        QString text;
        if (o.command == QLatin1String("list")) {
            text = list(dm);
        } else if (o.command == QLatin1String("export")) {
            text = exportCatalog(dm, o);
        } else if (o.command == QLatin1String("import")) {
            QFile file(o.inPath);
            if (!file.open(QIODevice::ReadOnly))
                throw platform::Exception(
                    QStringLiteral("cannot read %1: %2").arg(o.inPath, file.errorString()));
            // Reads at most one byte over the limit. A document that is too large can still be
            // told from one of exactly the limit, without loading a huge file whole.
            const QByteArray document = file.read(OpenApiReader::kMaxBytes + 1);
            text = CatalogInterop::importOpenApi(dm, o.group, document).text();
        } else if (o.command == QLatin1String("send")) {
            SendOptions options;
            options.timeoutMs = o.timeoutSeconds * 1000;
            // Connecting gets at most ten seconds of the total: --timeout 30 gives 30000 and 10000
            // milliseconds, --timeout 5 gives 5000 for both.
            options.connectTimeoutMs = std::min(options.timeoutMs, 10000);
            const SendResult result = CatalogInterop::send(dm, o.endpoint, options);
            // The answer is printed before its status is judged, so the text of a 404 still
            // reaches the output. The flush puts it ahead of the error line.
            write(out, result.text());
            std::fflush(out);
            if (result.status < 200 || result.status > 299) {
                write(err, QStringLiteral("gnzelto-cli: the endpoint answered with status %1\n")
                               .arg(result.status));
                return kFailure;
            }
            return 0;
        } else if (o.command == QLatin1String("uses")) {
            // The four texts go in through a single arg call, which fills them in one pass, so a
            // name that contains "%3" is not expanded again.
            for (const EndpointUse &u : CatalogInterop::uses(dm, o.endpoint))
                text += QStringLiteral("%1\t%2\t%3\t%4\t%5\n")
                            .arg(u.endpoint)
                            .arg(u.name, u.how, u.what, u.item);
        } else {
            if (!localize(dm, o.endpoint)) {
                write(err, QStringLiteral("gnzelto-cli: company %1 has no endpoint %2\n")
                               .arg(o.company)
                               .arg(o.endpoint));
                return kFailure;
            }
            // The elements opened are those of the current endpoint, so this has to follow
            // localize and precede the build.
            dm.OpenInfoDataElementsFromDataBase();
            text = dm.BuildJsonRequest();
        }
        // Reached only when the command has finished, so a failure on the way prints no partial
        // result. After an export to files the text is empty and nothing is written.
        write(out, text);
        std::fflush(out);
        return 0;
    } catch (const std::exception &e) {
        write(err, QStringLiteral("gnzelto-cli: %1\n").arg(QString::fromUtf8(e.what())));
        return kFailure;
    }
}

} // namespace catalog
