#pragma once

#include <QStringList>

#include <cstdio>

namespace catalog {

/// `gnzelto-cli`: lists a company's groups and endpoints, or prints an endpoint's JSON request
/// template, through the catalog data module on a server connection (or the in-process local
/// server object on an SQLite file).
class CatalogCli {
public:
    /// Runs the command line (without the program name); returns the exit code. Results go to
    /// `out`, errors to `err`; the credential comes from GNZELTO_CREDENTIAL or the first line of
    /// `in`.
    static int run(const QStringList &arguments, std::FILE *in, std::FILE *out, std::FILE *err);
};

} // namespace catalog
