// The explorer's exchange with API tools: exporting the selected endpoint, group or the whole
// company's catalog to OpenAPI, Postman, Bruno or cURL, and importing an OpenAPI document into
// the selected group.
#include "TFrmGnZelto.h"

#include "CatalogInterop.h"
#include "CatalogTree.h"
#include "TDtmGnZelto.h"

#include "catalog/export/CatalogExporter.h"
#include "catalog/interop/OpenApiReader.h"

#include "platform/core/Exception.h"
#include "platform/ui/Application.h"
#include "platform/ui/ModalDriver.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QSaveFile>

namespace catalog {

namespace {

// Goes through fromLatin1 in tell(), so it has to stay within Latin-1; accented text elsewhere in
// the file uses QStringLiteral or fromUtf8 instead.
constexpr char kCaption[] = "Intercambio";

// Holds the wait cursor for one scope. Qt keeps override cursors on a stack, so each set needs
// exactly one restore, and the destructor gives it on every way out, including an exception.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    // A copy would restore the cursor a second time and pop an override that belongs to someone
    // else.
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

void tell(const QString &text, platform::MessageIcon icon) {
    platform::MessageBoxSpec box;
    box.text = text;
    box.caption = QString::fromLatin1(kCaption);
    box.icon = icon;
    platform::showMessageBox(box);
}

// Writes the text as UTF-8 through QSaveFile, which fills a temporary file and puts it in place of
// the target only on commit. A file already at the path therefore keeps its old content when any
// step fails.
void saveFile(const QString &path, const QString &text) {
    QSaveFile file(path);
    const QByteArray bytes = text.toUtf8();
    // The order matters: open, write, commit, stopping at the first failure so that errorString()
    // describes that step. A short write counts as a failure, and leaving without a commit
    // discards the temporary file.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw platform::Exception(
            QStringLiteral("No se pudo escribir %1: %2").arg(path, file.errorString()));
}

/// A Bruno collection into a folder that is new or empty, so that no other collection's files
/// mix with it.
void saveFolder(const QString &path, const QList<QPair<QString, QString>> &files) {
    const QDir root(path);
    // A plain file at the path is refused as well as a folder with content. A path that does not
    // exist passes and is created by the loop below.
    if (QFileInfo(path).isFile() || (root.exists() && !root.isEmpty()))
        throw platform::Exception(
            QStringLiteral("La carpeta %1 ya existe y no está vacía: elija una nueva").arg(path));
    for (const auto &[relative, text] : files) {
        const QString full = root.filePath(relative);
        // The relative names may hold subfolders, so the parent of each file is made first:
        // "a/b.bru" needs "a" under the root. mkpath also succeeds when the folder is already
        // there, as for the second file of the same folder.
        if (!QDir().mkpath(QFileInfo(full).path()))
            throw platform::Exception(
                QStringLiteral("No se pudo crear la carpeta de %1").arg(full));
        saveFile(full, text);
    }
}

// What the save dialog and the messages need to know about one export format.
struct FormatInfo {
    const char *name;
    const char *suffix; ///< of the proposed file name
    // Holds UTF-8 with accents ("Colección"), so it is decoded with fromUtf8, while the name and
    // suffix are plain ASCII and go through QLatin1String.
    const char *filter;
};

// Picks the row by the numeric value of the ExchangeFormat, so the rows must stay in the order of
// its enumerators. The index is not checked: it has to be 0 to 3, and a new format needs its row
// here.
FormatInfo formatInfo(int format) {
    static const FormatInfo infos[] = {
        {"OpenAPI", ".openapi.json", "OpenAPI (*.json)"},
        {"Postman", ".postman_collection.json", "Colección Postman (*.json)"},
        {"Bruno", "-bruno", "Carpeta de colección Bruno (*)"},
        {"cURL", ".sh", "Script cURL (*.sh)"},
    };
    return infos[format];
}

} // namespace

// Adds the submenu to PopupMenuCatalogo, which must exist by then, and keeps the actions in
// members because exportAs() reads and clears the two checkable ones.
void TFrmGnZelto::createExchangeMenu() {
    Intercambio1 = PopupMenuCatalogo->addMenu(QStringLiteral("&Intercambio"));
    Intercambio1->setObjectName(QStringLiteral("Intercambio1"));
    ExportarOpenAPI = addCommand(
        Intercambio1, "ExportarOpenAPI", QStringLiteral("Exportar a &OpenAPI..."),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), &TFrmGnZelto::ExportarOpenAPIClick);
    ExportarPostman = addCommand(
        Intercambio1, "ExportarPostman", QStringLiteral("Exportar a &Postman..."),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P), &TFrmGnZelto::ExportarPostmanClick);
    ExportarBruno = addCommand(
        Intercambio1, "ExportarBruno", QStringLiteral("Exportar a &Bruno..."),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B), &TFrmGnZelto::ExportarBrunoClick);
    ExportarCurl =
        addCommand(Intercambio1, "ExportarCurl", QStringLiteral("Exportar a c&URL..."),
                   QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_U), &TFrmGnZelto::ExportarCurlClick);
    Intercambio1->addSeparator();
    // Two choices for the next export only: each is cleared once an export is written, so that
    // secrets are never written by a choice made for an earlier one.
    const auto option = [this](const char *name, const QString &caption, const QString &tip) {
        // The form owns the action, since adding an existing action to a menu does not hand over
        // ownership. No handler is connected: exportAs() reads the check state when an export
        // runs.
        auto *action = new QAction(caption, this);
        action->setObjectName(QString::fromLatin1(name));
        action->setCheckable(true);
        action->setToolTip(tip);
        Intercambio1->addAction(action);
        return action;
    };
    ExportarEmpresa = option("ExportarEmpresa", QStringLiteral("Todo el catálogo de la &empresa"),
                             QStringLiteral("La próxima exportación lleva todos los grupos"));
    IncluirSecretos = option("IncluirSecretos", QStringLiteral("Incluir &secretos"),
                             QStringLiteral("La próxima exportación lleva contraseñas y tokens "
                                            "en claro en lugar de variables"));
    // A QMenu does not show the tooltips of its actions by default, and the two options explain
    // their effect there.
    Intercambio1->setToolTipsVisible(true);
    Intercambio1->addSeparator();
    ImportarOpenAPI =
        addCommand(Intercambio1, "ImportarOpenAPI", QStringLiteral("&Importar OpenAPI al grupo..."),
                   QKeySequence(Qt::CTRL | Qt::Key_I), &TFrmGnZelto::ImportarOpenAPIClick);
}

// The four export handlers differ only in the format they pass on; the choice of scope, the dialog
// and the error handling are shared in exportAs().
void TFrmGnZelto::ExportarOpenAPIClick() {
    exportAs(ExchangeFormat::OpenApi);
}
void TFrmGnZelto::ExportarPostmanClick() {
    exportAs(ExchangeFormat::Postman);
}
void TFrmGnZelto::ExportarBrunoClick() {
    exportAs(ExchangeFormat::Bruno);
}
void TFrmGnZelto::ExportarCurlClick() {
    exportAs(ExchangeFormat::Curl);
}

// Settles the scope, asks for the path, builds and writes the export, then reports the outcome.
// Without a data module or a connection it returns silently, and so does a cancelled dialog.
void TFrmGnZelto::exportAs(ExchangeFormat format) {
    if (!m_dm || !DCOMCnction->Connected())
        return;
    // What is exported: the whole company when asked or when no node is selected, otherwise the
    // selected endpoint or group.
    QTreeWidgetItem *node = VirtualStringTree->currentItem();
    // The tree can keep a current item that is no longer selected; that counts as no selection and
    // leads to the whole company.
    if (node && !node->isSelected())
        node = nullptr;
    const TRecInfoEndpoint *endpoint = CatalogTree::endpointOf(node);
    const TRecInfoGrupo *group = CatalogTree::groupOf(node);
    // Both codes left at 0 ask LoadExportCatalog() for the whole company; a group code alone
    // narrows it to the group, and both together to one endpoint.
    int groupCode = 0;
    int endpointCode = 0;
    QString what;
    QString base;
    // The company option wins over any selection. The endpoint is tested before the group, so a
    // node that gives both is exported as the endpoint.
    if (ExportarEmpresa->isChecked() || (!endpoint && !group)) {
        what = QStringLiteral("El catálogo de la empresa %1").arg(companyInForce());
        base = QStringLiteral("catalogo-%1").arg(companyInForce());
    } else if (endpoint) {
        groupCode = endpoint->CodGrup;
        endpointCode = endpoint->CodEndp;
        what = QStringLiteral("El endpoint %1").arg(endpointCode);
        base = QStringLiteral("endpoint-%1").arg(endpointCode);
    } else {
        groupCode = group->CodGrup;
        what = QStringLiteral("El grupo %1").arg(groupCode);
        base = QStringLiteral("grupo-%1").arg(groupCode);
    }
    const FormatInfo info = formatInfo(int(format));

    QFileDialog dialog(this, QStringLiteral("Exportar a %1").arg(QLatin1String(info.name)));
    dialog.setObjectName(QStringLiteral("SvDlgIntercambio"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // AnyFile accepts a name that does not exist yet, which the Bruno format needs for its new
    // folder.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QString::fromUtf8(info.filter));
    // Group 20 is proposed as "grupo-20.openapi.json" for OpenAPI and as "grupo-20-bruno" for
    // Bruno.
    dialog.selectFile(base + QLatin1String(info.suffix));
    if (platform::runModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().constFirst();
    const SecretPolicy secrets =
        IncluirSecretos->isChecked() ? SecretPolicy::Included : SecretPolicy::AsVariables;
    try {
        // Lives inside the try block so that the normal cursor is back before either message box
        // opens.
        const BusyCursor busy;
        // The whole export is built before anything is written: a fault leaves no file.
        const ExportCatalog catalog = m_dm->LoadExportCatalog(groupCode, endpointCode);
        switch (format) {
        case ExchangeFormat::OpenApi:
            // This writer takes no secret policy, so the secrets option has no bearing on the
            // OpenAPI format.
            saveFile(path, CatalogExporter::openApi(catalog));
            break;
        case ExchangeFormat::Postman:
            saveFile(path, CatalogExporter::postman(catalog, secrets));
            break;
        case ExchangeFormat::Curl:
            saveFile(path, CatalogExporter::curl(catalog, secrets));
            break;
        case ExchangeFormat::Bruno:
            saveFolder(path, CatalogExporter::bruno(catalog, secrets));
            break;
        }
    } catch (const std::exception &e) {
        tell(QStringLiteral("No se exportó a %1: %2")
                 .arg(QLatin1String(info.name), platform::exceptionMessage(e)),
             platform::MessageIcon::Error);
        return;
    }
    // Reached only after a successful write. A cancelled or failed export leaves both choices
    // ticked, so a retry still follows them.
    ExportarEmpresa->setChecked(false);
    IncluirSecretos->setChecked(false);
    // The three texts go into a single arg() call, which replaces the markers in one pass; chained
    // calls would also replace a "%2" found inside an earlier text.
    tell(QStringLiteral("%1 se exportó a %2 en %3")
             .arg(what, QLatin1String(info.name), QDir::toNativeSeparators(path)),
         platform::MessageIcon::Information);
}

// Reads the chosen file, hands its bytes to CatalogInterop::importOpenApi() and shows the report.
// The report is declared before the try block because the summary after it needs it.
void TFrmGnZelto::ImportarOpenAPIClick() {
    QTreeWidgetItem *node = selectedGroupNode();
    if (!node || !m_dm || !DCOMCnction->Connected())
        return;
    const int group = CatalogTree::groupOf(node)->CodGrup;
    QFileDialog dialog(this, QStringLiteral("Importar OpenAPI al grupo %1").arg(group));
    dialog.setObjectName(QStringLiteral("OpnDlgOpenAPI"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QStringLiteral("OpenAPI (*.json *.yaml *.yml)"),
                           QStringLiteral("Todos los archivos (*)")});
    if (platform::runModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().constFirst();
    ImportReport report;
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw platform::Exception(
                QStringLiteral("No se pudo leer el archivo: %1").arg(file.errorString()));
        // Turns away a file already known to be too large before reading it.
        if (file.size() > OpenApiReader::kMaxBytes)
            throw platform::Exception(
                QStringLiteral("El archivo pasa de %1 bytes").arg(OpenApiReader::kMaxBytes));
        // Asks for one byte more than the limit, so a file that grew since the size check, or
        // whose size is not reported, shows up as kMaxBytes + 1 and is refused, while exactly
        // kMaxBytes passes.
        const QByteArray document = file.read(OpenApiReader::kMaxBytes + 1);
        if (document.size() > OpenApiReader::kMaxBytes)
            throw platform::Exception(
                QStringLiteral("El archivo pasa de %1 bytes").arg(OpenApiReader::kMaxBytes));
        const BusyCursor busy;
        report = CatalogInterop::importOpenApi(*m_dm, group, document);
    } catch (const std::exception &e) {
        tell(QStringLiteral("No se importó %1 al grupo %2: %3")
                 .arg(QDir::toNativeSeparators(path))
                 .arg(group)
                 .arg(platform::exceptionMessage(e)),
             platform::MessageIcon::Error);
        // A failed import leaves the tree as it is; only a successful one refreshes the group's
        // node.
        return;
    }
    RefreshGroupNode(node);
    node->setExpanded(true);
    QString text = QStringLiteral("Importado al grupo %1: %2 creados, %3 actualizados, %4 sin "
                                  "cambios")
                       .arg(group)
                       .arg(report.created.size())
                       .arg(report.updated.size())
                       .arg(report.unchanged.size());
    for (const QString &note : report.notes)
        text += QStringLiteral("\n") + note;
    tell(text, platform::MessageIcon::Information);
}

} // namespace catalog
