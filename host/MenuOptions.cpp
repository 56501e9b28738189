/*
 * Turns the command line into session options and reads the credential separately, from standard
 * input, which keeps it out of the process's argument list. The parser reports bad input as text
 * for the caller to show, while help and version end the process. The two functions share no
 * state: the caller stores the credential in the options itself.
 */
#include "MenuOptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <string>

#include <termios.h>
#include <unistd.h>

namespace host {

// Fields are filled after the syntax and stray arguments have been checked, but the delay is
// validated last. On false the options may therefore be partly filled and should not be used. The
// credential field is left alone.
bool parseMenuOptions(const QStringList &arguments, MenuOptions &o, QString &error) {
    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral("The suite's menu: loads a module, hands it the session and embeds its "
                       "window.\nThe credential is read from standard input."));
    p.addHelpOption();
    p.addVersionOption();
    // The value is passed on as typed; it is not compared with the listed names here.
    const QCommandLineOption protocol(
        QStringLiteral("protocol"),
        QStringLiteral("Connection protocol: DCOM (remote server), "
                       "SQLITE, HTTP or HTTPS (local server object)."),
        QStringLiteral("name"), QStringLiteral("SQLITE"));
    const QCommandLineOption server(
        QStringLiteral("server"),
        QStringLiteral("Application server: a URL or host[:port] for DCOM, HTTP and HTTPS; the "
                       "database file for SQLITE."),
        QStringLiteral("address"));
    const QCommandLineOption login(QStringLiteral("login-param"),
                                   QStringLiteral("Login parameter handed to the server."),
                                   QStringLiteral("text"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("User code."),
                                  QStringLiteral("code"));
    const QCommandLineOption rights(
        QStringLiteral("company-rights"),
        QStringLiteral("Company code, user type letter (C, D or A) and permission flags."),
        QStringLiteral("text"), QStringLiteral("1C"));
    const QCommandLineOption filter(QStringLiteral("start-filter"),
                                    QStringLiteral("Start-up filter condition."),
                                    QStringLiteral("text"));
    // The default is built during this call, so the application version must be set beforehand.
    // Version 2.1 on 5 March gives "2.1;05/03/" followed by the year.
    const QCommandLineOption version(
        QStringLiteral("client-version"),
        QStringLiteral("Client version and date, \"version;date\"."), QStringLiteral("text"),
        QStringLiteral("%1;%2").arg(QCoreApplication::applicationVersion(),
                                    QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"))));
    // The default is looked up beside the executable, so the working directory does not matter.
    const QCommandLineOption module(
        QStringLiteral("module"), QStringLiteral("Path of the module to load."),
        QStringLiteral("file"),
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("CGnZelto.vzpk")));
    const QCommandLineOption shot(QStringLiteral("screenshot"),
                                  QStringLiteral("Save a picture of the frame after start-up to "
                                                 "FILE and exit."),
                                  QStringLiteral("file"));
    const QCommandLineOption delay(QStringLiteral("screenshot-delay"),
                                   QStringLiteral("Milliseconds to wait before the picture."),
                                   QStringLiteral("ms"), QStringLiteral("800"));
    p.addOptions({protocol, server, login, user, rights, filter, version, module, shot, delay});
    // Unlike process(), parse() neither prints nor exits on an unknown option or a missing value.
    if (!p.parse(arguments)) {
        error = p.errorText();
        return false;
    }
    // parse() leaves these two options to the caller. Neither show call returns, and both are
    // tested before stray arguments, so "--help extra" still prints the help.
    if (p.isSet(QStringLiteral("help")))
        p.showHelp(0);
    if (p.isSet(QStringLiteral("version")))
        p.showVersion();
    if (!p.positionalArguments().isEmpty()) {
        error =
            QStringLiteral("Unexpected argument: %1 (the credential is read from standard input)")
                .arg(p.positionalArguments().constFirst());
        return false;
    }
    o.protocol = p.value(protocol);
    o.server = p.value(server);
    o.loginParam = p.value(login);
    o.user = p.value(user);
    o.companyRights = p.value(rights);
    o.startFilter = p.value(filter);
    o.clientVersionDate = p.value(version);
    o.modulePath = p.value(module);
    o.screenshot = p.value(shot);
    bool ok = false;
    o.screenshotDelayMs = p.value(delay).toInt(&ok);
    // "abc", "800ms" and numbers beyond the range of int clear ok; -1 converts but is refused; 0
    // is accepted.
    if (!ok || o.screenshotDelayMs < 0) {
        error = QStringLiteral("--screenshot-delay needs a number of milliseconds");
        return false;
    }
    return true;
}

// Returns one line without its line ending. Input that ends before any text gives an empty string.
QString readCredential() {
    std::string line;
    if (isatty(STDIN_FILENO)) {
        // The prompt goes to standard error, leaving standard output free of it, and is flushed
        // because it has no newline.
        std::fprintf(stderr, "Contraseña: ");
        std::fflush(stderr);
        termios saved{};
        const bool haveTerm = tcgetattr(STDIN_FILENO, &saved) == 0;
        if (haveTerm) {
            termios quiet = saved;
            // Only echo is switched off; line editing keeps working, so the user can still correct
            // a typing error before Enter.
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            // TCSAFLUSH also discards what was typed before the prompt, so it cannot become part
            // of the credential.
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        }
        std::getline(std::cin, line);
        if (haveTerm)
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The user's Enter was not echoed, so the cursor is moved to the next line here.
        std::fprintf(stderr, "\n");
    } else {
        std::getline(std::cin, line);
    }
    // A line ending in CR LF arrives as "abc\r" because getline removes only the LF. One CR is
    // dropped; spaces are kept as part of the credential.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
}

} // namespace host
