/*
 * Dispatches the remote calls of a session by method name and writes their results back into the
 * caller's argument list. A session first goes through ProgramLogin, which checks the credential
 * under a throttle, picks a company and records both in the session store; AsignaEmpresa can
 * change that company later. Generic is a second dispatcher inside the first: it looks a function
 * up in a static table, runs it and packs an error text and the results into one array. Wrong
 * arguments raise RpcError, while a refused login or a failed Generic function is reported through
 * the return value and the reply.
 */
#include "RemoteMethods.h"

#include "CompanyRights.h"
#include "Database.h"
#include "DocumentNumbering.h"
#include "LogField.h"
#include "ProviderService.h"
#include "ProviderSpec.h"
#include "RpcError.h"
#include "ServerContext.h"

#include "platform/core/Exception.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSqlQuery>

#ifndef GNZELTO_VERSION
// Used when the build defines no version. The macro must be a string literal, because
// QStringLiteral works on the literal itself.
#define GNZELTO_VERSION "0.0.0"
#endif

namespace server {

using platform::Variant;

namespace {

// One text serves both an empty user and a failed credential check, so the reply does not tell
// which of them happened.
QString kRefused() {
    return QStringLiteral("Usuario o credencial no válidos");
}

// Marked noreturn so that the code after a call may rely on the check that led to it, and so that
// a catch block can end with it.
[[noreturn]] void badArgs(const QString &method, const QString &why) {
    throw RpcError(rpc::InvalidParams, QStringLiteral("%1: %2").arg(method, why));
}

// Checks only the minimum, so surplus arguments pass. It has to run before args is indexed, since
// QList does not grow on access.
void needArgs(const QString &method, const QList<Variant> &args, int n) {
    if (args.size() < n)
        badArgs(method, QStringLiteral("%1 arguments expected, %2 given").arg(n).arg(args.size()));
}

// Only arrays are refused; other values, numbers included, are converted to text.
QString textArg(const QString &method, const Variant &v, const char *what) {
    if (v.isArray())
        badArgs(method, QStringLiteral("%1 must be a text").arg(QLatin1String(what)));
    return platform::varToStr(v);
}

// The time is fixed by the first call and returned unchanged by later ones, which makes it the
// zero point of the uptime in InfoServidor.
qint64 startSeconds() {
    static const qint64 t = QDateTime::currentSecsSinceEpoch();
    return t;
}

} // namespace

QString serverVersion() {
    return QStringLiteral(GNZELTO_VERSION);
}

// On Linux /proc/self/exe is a link to the running executable, so the date is that of the program
// file. If the link cannot be resolved, the link path itself is used.
QDateTime serverFileDate() {
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    const QFileInfo target(self.symLinkTarget().isEmpty() ? self.filePath() : self.symLinkTarget());
    return target.lastModified();
}

RemoteMethods::RemoteMethods(ServerContext &context) : m_ctx(context) {
    // Called for its side effect: it starts the uptime clock now rather than at the first
    // InfoServidor request.
    startSeconds();
}

// Only answers the question; invoke() does not ask it, so the caller has to do so before
// dispatching for a session that has not logged in.
bool RemoteMethods::allowedBeforeLogin(const QString &method) {
    return method == QLatin1String("Set_Appserver") || method == QLatin1String("ProgramLogin");
}

// Method names must match exactly, letter case included, unlike the function names inside Generic.
// The same args list is input and output: the methods overwrite elements of it in place.
Variant RemoteMethods::invoke(const Session &s, const QString &method, QList<Variant> &args) {
    if (method == QLatin1String("Set_Appserver"))
        return setAppserver(s, args);
    if (method == QLatin1String("ProgramLogin"))
        return programLogin(s, args);
    if (method == QLatin1String("ActualizarSalidas"))
        return actualizarSalidas(s, args);
    if (method == QLatin1String("AsignaEmpresa"))
        return asignaEmpresa(s, args);
    if (method == QLatin1String("Generic"))
        return generic(s, args);
    if (method == QLatin1String("BuscarFechaServidor"))
        return Variant(QDateTime::currentDateTime());
    throw RpcError(rpc::MethodNotFound, QStringLiteral("Unknown remote method: %1").arg(method));
}

Variant RemoteMethods::setAppserver(const Session &s, QList<Variant> &args) {
    const QString m = QStringLiteral("Set_Appserver");
    needArgs(m, args, 2);
    const QString protocol = textArg(m, args[0], "the protocol");
    // The address is not stored; the call is made only to refuse an array in that position.
    textArg(m, args[1], "the server address");
    // This server is already what the session reaches; the protocol is kept for the records.
    m_ctx.sessions.setProtocol(s.id, protocol);
    return Variant();
}

// Reads the user, credential, company, program and protocol from elements 1, 2, 4, 5 and 7 of the
// request. The outcome goes to three places: args[1] gets the reply array, args[2] the message,
// and the return value is 1 for a refusal or 0 or 2 after a login.
Variant RemoteMethods::programLogin(const Session &s, QList<Variant> &args) {
    const QString m = QStringLiteral("ProgramLogin");
    needArgs(m, args, 3);
    const Variant request = args[0];
    if (!request.isArray() || request.count() < 8)
        badArgs(m, QStringLiteral("the request must be an array of 8 elements"));
    // Elements are addressed from the array's own lower bound: in an array that runs from 1 to 8
    // the user is element 2.
    const int lo = request.lowBound();
    // The normalised name is used from here on for the throttle, the credential check, the company
    // rights and the session, so " ana" and "ANA" count as one user. The credential below is left
    // exactly as sent.
    const QString user = textArg(m, request.at(lo + 1), "the user").trimmed().toUpper();
    const QByteArray secret = textArg(m, request.at(lo + 2), "the credential").toUtf8();
    int company = 0;
    try {
        // A missing company counts as 0, which is no error: the selection below falls back to the
        // user's first company if 0 is not among them.
        company = request.at(lo + 4).isEmptyOrNull() ? 0 : request.at(lo + 4).toInt();
    } catch (const platform::Exception &) {
        badArgs(m, QStringLiteral("the company must be an integer"));
    }
    const QString program = textArg(m, request.at(lo + 5), "the program");
    const QString protocol = textArg(m, request.at(lo + 7), "the protocol");

    // Common exit of the refusals: it clears the login mark of the session's row, empties the
    // reply (bounds 0 to -1 hold no elements) and returns 1, so a refusal is an ordinary answer
    // and not an RPC error.
    auto refuse = [&](const QString &message) {
        m_ctx.db.run(QStringLiteral("UPDATE gn_sesio SET ind_logi = 0 WHERE obj_iden = ?"), {s.id});
        args[1] = Variant::array(0, -1);
        args[2] = Variant(message);
        return Variant(std::int32_t(1));
    };

    // The attempt is reserved before the credential is checked, and its outcome is then reported
    // with failed() or succeeded(). A new exit between the two must report one as well.
    const LoginThrottle::Attempt attempt = m_ctx.throttle.reserve(user);
    if (!attempt.allowed) {
        m_ctx.logLine(
            QStringLiteral("login blocked for user %1: too many failures").arg(logField(user)));
        // Seconds are rounded up to whole minutes: 60 gives 119 / 60 = 1 and 61 gives 120 / 60 =
        // 2, so the user is not told to come back too early.
        return refuse(QStringLiteral("Demasiados intentos fallidos. Intente de nuevo en %1 "
                                     "minuto(s).")
                          .arg((attempt.waitSeconds + 59) / 60));
    }
    // An empty user fails without reaching verify(), but is still reported to the throttle as a
    // failure.
    if (user.isEmpty() || !m_ctx.credentials.verify(user, secret)) {
        m_ctx.throttle.failed(user, attempt);
        m_ctx.logLine(QStringLiteral("login refused for user %1 (attempt %2 of the window)")
                          .arg(logField(user))
                          .arg(attempt.number));
        return refuse(kRefused());
    }
    m_ctx.throttle.succeeded(user);

    // The requested company wins if the user has a row for it; otherwise the first row is taken.
    // chosen points into this list, so the list must outlive it, and it stays null only when the
    // user has no companies at all.
    const QList<CompanyRight> companies = companyRights(m_ctx.db, user);
    const CompanyRight *chosen = nullptr;
    for (const CompanyRight &c : companies)
        if (c.company == company)
            chosen = &c;
    if (!chosen && !companies.isEmpty())
        chosen = &companies.first();

    // Parallel lists: the name at a position belongs to the code at the same position, so both
    // must be filled in the same loop.
    QStringList codes, names;
    for (const CompanyRight &c : companies) {
        codes << QString::number(c.company);
        // The list is comma-separated: a comma inside a name would shift every later name.
        names << QString(c.name).replace(QLatin1Char(','), QLatin1Char(' '));
    }
    // The session works on the chosen company only when the user has access to it; otherwise
    // on none (company 0 has no rows) until AsignaEmpresa names one with access.
    const int sessionCompany = chosen && chosen->grantsAccess() ? chosen->company : 0;
    // The login goes through even with company 0; a blocked or absent company is told to the
    // client in the reply, not by a refusal.
    m_ctx.sessions.logIn(s.id, user, sessionCompany, program, protocol);

    const QString format = m_ctx.config.shortDateFormat;
    // Sixteen elements, 0 to 15, read by position: a new value needs a new index, as moving an
    // existing one would change its meaning for the client. Elements 3 and 4 go together, the text
    // being filled only when the flag is true.
    Variant reply = Variant::array(0, 15);
    reply.set(0, Variant(m_ctx.db.engineCode()));
    reply.set(1, Variant(m_ctx.db.databaseName()));
    reply.set(2, Variant(m_ctx.db.serverName()));
    reply.set(3, Variant(chosen && chosen->blocked
                             ? QStringLiteral("El acceso al programa %1 está bloqueado para el "
                                              "usuario %2.")
                                   .arg(program.trimmed(), user)
                             : QString()));
    reply.set(4, Variant(chosen && chosen->blocked));
    reply.set(5, Variant(false));
    reply.set(6, Variant(!companies.isEmpty()));
    reply.set(7, Variant(codes.join(QLatin1Char(','))));
    reply.set(8, Variant(names.join(QLatin1Char(','))));
    reply.set(9, Variant(serverVersion()));
    reply.set(10, Variant(serverFileDate().toString(format)));
    reply.set(11, Variant(chosen ? chosen->rightsText() : QString()));
    reply.set(12, Variant(std::int32_t(0)));
    reply.set(13, Variant(format));
    reply.set(14, Variant(std::int16_t(m_ctx.config.threadCount)));
    reply.set(15, Variant(m_ctx.config.trace));
    args[1] = reply;
    args[2] = Variant(QString());
    // Both values follow a completed login; 2 differs from 0 only in telling the client that the
    // configuration requires a launch marker.
    return Variant(std::int32_t(m_ctx.config.requireLaunchMarker ? 2 : 0));
}

Variant RemoteMethods::actualizarSalidas(const Session &s, QList<Variant> &args) {
    const QString m = QStringLiteral("ActualizarSalidas");
    needArgs(m, args, 1);
    const QString program = textArg(m, args[0], "the program").trimmed();
    // The user comes from the session and not from the caller. The program name is cut to 30
    // characters, and the time is stored as milliseconds since the epoch.
    m_ctx.db.run(QStringLiteral("INSERT INTO gn_salid (obj_iden, fec_sali, cod_usua, nom_prog) "
                                "VALUES (?, ?, ?, ?)"),
                 {s.id, QDateTime::currentMSecsSinceEpoch(), s.user, program.left(30)});
    return Variant();
}

Variant RemoteMethods::asignaEmpresa(const Session &s, QList<Variant> &args) {
    const QString m = QStringLiteral("AsignaEmpresa");
    needArgs(m, args, 1);
    const Variant a = args[0];
    int company = 0;
    try {
        // The company may come as a plain value or as the first element of an array; an empty
        // array becomes an empty value and is refused below.
        const Variant v = a.isArray() ? (a.count() > 0 ? a.at(a.lowBound()) : Variant()) : a;
        if (v.isEmptyOrNull() || v.isArray())
            badArgs(m, QStringLiteral("a company code is required"));
        company = v.toInt();
    } catch (const platform::Exception &) {
        badArgs(m, QStringLiteral("the company must be an integer"));
    }
    // The rights are read from the database on each call, so a change made since the login counts
    // here. A refusal leaves the session on the company it had.
    if (!companiesWithAccess(m_ctx.db, s.user).contains(company))
        throw RpcError(rpc::RemoteMethodFailure,
                       QStringLiteral("El usuario %1 no tiene acceso a la empresa %2")
                           .arg(s.user)
                           .arg(company));
    m_ctx.sessions.setCompany(s.id, company);
    return Variant();
}

// The table behind Generic. A function receives the request elements after its name and returns
// only its results; it reports failure by throwing platform::Exception, whose message becomes the
// error text. Whatever must hold for the session, such as the company match, is checked inside the
// function itself, apart from adminOnly.
const QList<GenericFunction> &RemoteMethods::genericFunctions() {
    static const QList<GenericFunction> list{
        {QStringLiteral("FechaServidor"), false,
         [](ServerContext &, const Session &, const QList<Variant> &) {
             return QList<Variant>{Variant(QDateTime::currentDateTime())};
         }},
        {QStringLiteral("InfoServidor"), true,
         [](ServerContext &ctx, const Session &, const QList<Variant> &) {
             auto q = ctx.db.run(QStringLiteral("SELECT COUNT(*) FROM gn_sesio"));
             const qint64 sessions = q->next() ? q->value(0).toLongLong() : 0;
             return QList<Variant>{
                 Variant(serverVersion()), Variant(QDateTime::currentDateTime()),
                 Variant(ctx.db.engineCode()),
                 Variant(std::int64_t(QDateTime::currentSecsSinceEpoch() - startSeconds())),
                 Variant(std::int64_t(sessions))};
         }},
        {QStringLiteral("ExpirarSesiones"), true,
         [](ServerContext &ctx, const Session &, const QList<Variant> &) {
             return QList<Variant>{Variant(std::int32_t(ctx.sessions.expireIdle()))};
         }},
        // The sender of an alert mail: the user's name, mailbox and mailbox password, trimmed.
        // The password is a secret: handed only to the session of the mailbox's own user, and
        // never to client text. Argument: the user code (compared without letter case). Reply:
        // whether the user has a row, then the three values.
        {QStringLiteral("BuzonCorreo"), false,
         [](ServerContext &ctx, const Session &s, const QList<Variant> &in) {
             if (in.size() != 1 || in.at(0).isArray())
                 throw platform::Exception(QStringLiteral("BuzonCorreo needs the user code"));
             const QString user = platform::varToStr(in.at(0)).trimmed();
             // Checked before the table is read. The query then binds the session's user and not
             // the argument, so the row can only be the caller's own.
             if (user.compare(s.user, Qt::CaseInsensitive) != 0)
                 throw platform::Exception(
                     QStringLiteral("El buzón de correo del usuario %1 solo se entrega a la "
                                    "sesión de ese usuario")
                         .arg(user));
             QSqlQuery q = ctx.db.exec(QStringLiteral("SELECT NOM_USUA, USU_MBOX, PAS_MBOX FROM "
                                                      "GN_USUAR WHERE UPPER(COD_USUA) = UPPER(?)"),
                                       {s.user});
             // A user without a row is not an error: the reply keeps its four values, with false
             // and three empty texts.
             if (!q.next())
                 return QList<Variant>{Variant(false), Variant(QString()), Variant(QString()),
                                       Variant(QString())};
             // NULL means no password was stored, so there is nothing to decrypt. The table and
             // column names passed to decrypt() must stay those of the stored value.
             const QVariant stored = q.value(2);
             const QString password =
                 stored.isNull()
                     ? QString()
                     : ctx.secrets.decrypt(QStringLiteral("GN_USUAR"), QStringLiteral("PAS_MBOX"),
                                           stored.toString());
             return QList<Variant>{Variant(true), Variant(q.value(0).toString().trimmed()),
                                   Variant(q.value(1).toString().trimmed()),
                                   Variant(password.trimmed())};
         }},
        // The next number of a document kind of the session's company, taken and advanced in one
        // transaction. Arguments: company, document kind, the document's date. Reply: the number
        // or the read's code (-1, 0, -2, -3).
        {QStringLiteral("TomarConsecutivo"), false,
         [](ServerContext &ctx, const Session &s, const QList<Variant> &in) {
             if (in.size() != 3 || in.at(2).isArray())
                 throw platform::Exception(QStringLiteral(
                     "TomarConsecutivo needs the company, the document kind and the date"));
             const int company = in.at(0).toInt16();
             const int document = in.at(1).toInt16();
             // Compared before take() runs, so a call for another company does not advance a
             // number.
             if (company != s.company)
                 throw platform::Exception(
                     QStringLiteral("La empresa %1 no es la empresa de la sesión").arg(company));
             return QList<Variant>{Variant(std::int32_t(
                 DocumentNumbering::take(ctx.db, company, document, in.at(2).toDateTime())))};
         }},
        // An endpoint and its request structure go together or not at all: the two deletes run
        // in one transaction, so a failure between them cannot leave an endpoint without its
        // structure. Arguments: company, endpoint. Reply: the endpoint rows deleted.
        {QStringLiteral("EliminarEndpoint"), false,
         [](ServerContext &ctx, const Session &s, const QList<Variant> &in) {
             if (in.size() != 2)
                 throw platform::Exception(
                     QStringLiteral("EliminarEndpoint needs the company and the endpoint"));
             const int company = in.at(0).toInt16();
             const int endpoint = in.at(1).toInt16();
             if (company != s.company)
                 throw platform::Exception(
                     QStringLiteral("La empresa %1 no es la empresa de la sesión").arg(company));
             const QVariantList key{company, endpoint};
             // From here each path must end in commit() or rollback(). The catch takes every
             // exception type, undoes the deletes and throws again, so that generic() can still
             // report the error.
             ctx.db.begin();
             try {
                 ctx.db.run(QStringLiteral("Delete from GN_DEAPI Where COD_EMPR = ? and "
                                           "COD_ENDP = ?"),
                            key);
                 auto q = ctx.db.run(
                     QStringLiteral("Delete from GN_ZELTO Where COD_EMPR = ? and COD_ENDP = ?"),
                     key);
                 // Read before finish(), since a finished query no longer reports its row count.
                 // Only the endpoint delete is counted; 0 means no such endpoint and is still
                 // committed as a success.
                 const int deleted = q->numRowsAffected();
                 q->finish();
                 ctx.db.commit();
                 return QList<Variant>{Variant(std::int32_t(deleted))};
             } catch (...) {
                 ctx.db.rollback();
                 throw;
             }
         }},
        // Changes of several providers applied together (an import of endpoints with their
        // request structure): all of them or none. Arguments: provider name and delta text,
        // repeated. Reply: nothing after the error text.
        {QStringLiteral("AplicarCambios"), false,
         [](ServerContext &ctx, const Session &s, const QList<Variant> &in) {
             if (in.isEmpty() || in.size() % 2 != 0)
                 throw platform::Exception(
                     QStringLiteral("AplicarCambios needs pairs of provider and changes"));
             QList<std::pair<const ProviderSpec *, std::string>> deltas;
             // Steps over pairs: four elements give two deltas, applied in the order received. All
             // names are resolved before anything is applied, so an unknown provider changes
             // nothing. The pointers refer to the static provider list and outlive the call.
             for (qsizetype i = 0; i < in.size(); i += 2) {
                 const QString name = platform::varToStr(in.at(i));
                 const ProviderSpec *p = findProvider(name);
                 if (!p)
                     throw platform::Exception(QStringLiteral("Unknown provider: %1").arg(name));
                 deltas.append({p, platform::varToStr(in.at(i + 1)).toStdString()});
             }
             ProviderService(ctx).applyTogether(s, deltas);
             return QList<Variant>{};
         }},
    };
    return list;
}

// The return value is 0 for success and 1 for failure, and args[1] receives an array whose element
// 0 is the error text, empty on success. A malformed request raises RpcError instead.
Variant RemoteMethods::generic(const Session &s, QList<Variant> &args) {
    const QString m = QStringLiteral("Generic");
    needArgs(m, args, 2);
    const Variant request = args[0];
    if (!request.isArray() || request.count() < 1)
        badArgs(m, QStringLiteral("the request must be an array holding the function name"));
    const QString name = textArg(m, request.at(request.lowBound()), "the function name").trimmed();
    QList<Variant> in;
    // A request of "EliminarEndpoint", 1, 7 passes on 1 and 7. Counting from the lower bound keeps
    // this right for arrays that do not start at 0.
    for (int i = request.lowBound() + 1; i <= request.highBound(); ++i)
        in << request.at(i);

    auto reply = [&](const QString &error, const QList<Variant> &out) {
        QList<Variant> all{Variant(error)};
        all += out;
        args[1] = Variant::arrayOf(all, 0);
    };
    for (const GenericFunction &f : genericFunctions()) {
        if (f.name.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // Decided before the function runs, so a refused caller triggers none of its effects.
        if (f.adminOnly && !m_ctx.credentials.isAdmin(s.user)) {
            reply(QStringLiteral("La función %1 requiere un usuario administrador").arg(f.name),
                  {});
            return Variant(std::int32_t(1));
        }
        try {
            // run() finishes before reply() writes anything, so a function that throws leaves no
            // partial result in args[1].
            reply(QString(), f.run(m_ctx, s, in));
            return Variant(std::int32_t(0));
        } catch (const platform::Exception &e) {
            reply(e.message(), {});
            return Variant(std::int32_t(1));
        }
    }
    // Unlike an unknown method in invoke(), an unknown function is an ordinary failed reply.
    reply(QStringLiteral("Función remota desconocida: %1").arg(name), {});
    return Variant(std::int32_t(1));
}

} // namespace server
