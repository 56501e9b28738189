#include "catalog/cli/CatalogCli.h"

#include <QCoreApplication>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    return catalog::CatalogCli::run(args, stdin, stdout, stderr);
}
