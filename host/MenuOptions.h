#pragma once

#include <QString>
#include <QStringList>

namespace host {

/// The session the menu hands to a module, and how the menu itself runs.
struct MenuOptions {
    QString protocol;
    QString loginParam;
    QString server;
    QString user;
    QString credential;
    QString companyRights;
    QString startFilter;
    QString clientVersionDate;
    QString modulePath;
    QString screenshot;
    int screenshotDelayMs = 800;
};

/// Parses the command line (the credential is never an option). On a bad command line returns
/// false with the message in `error`; `--help` and `--version` print and exit inside.
bool parseMenuOptions(const QStringList &arguments, MenuOptions &options, QString &error);

/// Reads the credential from standard input: one line from a pipe or file, or a prompt without
/// echo on a terminal.
QString readCredential();

} // namespace host
