/*
 * Lists the libraries named in a settings file, or in a built-in list, that the loader can really
 * load, with the version and date of each. Each show event runs the same path: libraryNames gives
 * the names, getLibraryInfo loads each one, and LeerVersionArchivo reads the version record the
 * library exports. The results become rows of an in-memory table, which the grid shows through the
 * data source and the model. The table's fields and the grid's widths both come from kColumns, so
 * the constructor must add the fields and attach the model before FormCreate runs.
 */
#include "framework/TDlgDependInfo.h"

#include "controls/DataSetModel.h"

#include "include/GnVersionInfo.h"
#include "platform/core/Exception.h"
#include "platform/core/FormatSettings.h"
#include "platform/core/IniFile.h"
#include "platform/core/Library.h"
#include "platform/core/SuitePaths.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"

#include "platform/ui/Application.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>

#include <cstdio>

#include <cstring>

namespace framework {

namespace {

// One entry describes both a table field (name, size, label) and the width of the grid section at
// the same index.
struct Column {
    const char *name;
    int size;
    const char *label;
    int width;
};
// The order counts twice: fields are added in it and widths are applied by index. The names must
// match the literals passed to FieldByName in MostrarInfoDependencias.
constexpr Column kColumns[] = {{"LIB_NOMB", 255, "Nombre", 140},
                               {"LIB_FILE", 1024, "Ruta", 205},
                               {"LIB_VERS", 80, "Versión", 78},
                               {"LIB_FECH", 80, "Fecha", 147}};

// Texts in a version record may be null pointers; these become null strings instead of reaching
// fromUtf8.
QString utf8(const char *s) {
    return s ? QString::fromUtf8(s) : QString();
}

} // namespace

QStringList TDlgDependInfo::defaultLibraryNames() {
    return {QStringLiteral("WlxParams.dll"), QStringLiteral("WlxError.dll"),
            QStringLiteral("WlxNota.dll")};
}

QStringList TDlgDependInfo::libraryNames() {
    const QString file = platform::SuitePaths::map(QLatin1String(SettingsPath));
    const platform::IniFile ini(file);
    const QString section = QStringLiteral("LIBRERIAS");
    // Only a missing section brings the defaults. A section that exists but holds no usable value
    // gives an empty list, and the dialog then shows no rows.
    if (!ini.sectionExists(section))
        return defaultLibraryNames();
    QStringList names;
    for (const QString &key : ini.readSection(section)) {
        // Key names play no part, only their values. Blank values are dropped, but a library named
        // under two keys is listed twice.
        const QString name = ini.readString(section, key).trimmed();
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

TDlgDependInfo::TDlgDependInfo(QWidget *owner) : QDialog(owner) {
    setObjectName(QStringLiteral("DlgDependInfo"));
    setWindowTitle(QStringLiteral("Librerías Vinculadas"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    resize(613, 160);
    // 629 by 194 with the tool window's frame.
    setMinimumSize(613, 160);

    m_table = new platform::DataSet(QStringLiteral("cdsMain"), this);
    for (const Column &c : kColumns)
        m_table->AddField(QLatin1String(c.name), platform::FieldType::String, c.size)
            .SetDisplayLabel(QString::fromUtf8(c.label));
    m_source = new platform::DataSource(this);
    m_source->setObjectName(QStringLiteral("DtsMain"));
    m_source->SetDataSet(m_table);

    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("DbgMain"));
    // The model belongs to the grid, while the table and the source belong to the dialog; the
    // destructor depends on this split.
    m_model = new controls::DataSetModel(m_grid);
    m_model->setDataSource(m_source);
    m_grid->setModel(m_model);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->verticalHeader()->setDefaultSectionSize(18);
    m_grid->verticalHeader()->setFixedWidth(12);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_grid);
    // Comes last because it creates the data set from the fields added above and sizes the
    // sections of the grid.
    FormCreate();
}

TDlgDependInfo::~TDlgDependInfo() {
    // Child objects are deleted by the base destructors, after this body. Detaching first means
    // the model no longer refers to the source, whichever of the two is deleted first.
    m_model->setDataSource(nullptr);
}

void TDlgDependInfo::FormCreate() {
    if (m_table->Active())
        m_table->Close();
    m_table->CreateDataSet();
    m_table->EmptyDataSet();
    // Section c takes the width of entry c, so the model's columns are expected in the order of
    // the fields.
    for (int c = 0; c < int(std::size(kColumns)); ++c)
        m_grid->horizontalHeader()->resizeSection(c, kColumns[c].width);
}

// Runs on every show event, so reopening the dialog centres it again and rereads the settings and
// the libraries.
void TDlgDependInfo::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    if (QWidget *owner = parentWidget())
        move(owner->window()->geometry().center() - rect().center());
    // Nothing may cross the event loop: a failure goes to the application's handler.
    if (platform::Application *app = platform::Application::instance())
        app->guard([this] { MostrarInfoDependencias(); });
    else
        try {
            MostrarInfoDependencias();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "%s\n", e.what());
        }
}

void TDlgDependInfo::MostrarInfoDependencias() {
    // Rows of an earlier show go first; without this each show would append the whole list again.
    m_table->EmptyDataSet();
    for (const QString &name : libraryNames()) {
        // An empty Ruta is how getLibraryInfo reports a library that could not be loaded; such
        // names are skipped without a message.
        const TDependInfo info = getLibraryInfo(name);
        if (info.Ruta.trimmed().isEmpty())
            continue;
        // A record left in edit or insert state is discarded, so that Append starts from browse
        // state.
        if (m_table->State() != platform::DataSetState::Browse)
            m_table->Cancel();
        m_table->Append();
        m_table->FieldByName(QStringLiteral("LIB_NOMB")).SetAsString(info.FileName);
        m_table->FieldByName(QStringLiteral("LIB_FILE")).SetAsString(info.Ruta);
        m_table->FieldByName(QStringLiteral("LIB_VERS")).SetAsString(info.Version);
        m_table->FieldByName(QStringLiteral("LIB_FECH")).SetAsString(info.Fecha);
        m_table->Post();
    }
    m_table->First();
    // Widths the user has dragged are lost here, as each refill returns to those of kColumns.
    for (int c = 0; c < int(std::size(kColumns)); ++c)
        m_grid->horizontalHeader()->resizeSection(c, kColumns[c].width);
}

TDependInfo TDlgDependInfo::getLibraryInfo(const QString &FileName) {
    TDependInfo info;
    platform::Library lib = platform::Library::load(FileName);
    if (!lib.isLoaded())
        return info;
    // The path comes from the loaded library, not from the name asked for. A library found at
    // "/opt/app/libWlxError.so" gives FileName "libWlxError.so" and Ruta "/opt/app/".
    const QFileInfo file(lib.fileName());
    // The file the loader took (on this platform "WlxError.dll" is "libWlxError.so").
    info.FileName = file.fileName();
    info.Ruta = QDir::toNativeSeparators(file.absolutePath()) + QDir::separator();
    try {
        // A local record keeps a failed read away from info: the two fields are copied only after
        // LeerVersionArchivo returns. Ruta ends in a separator, so joining it with FileName gives
        // the full path.
        TEXEVersionData data;
        LeerVersionArchivo(info.Ruta + info.FileName, data);
        info.Version = data.FileVersion;
        info.Fecha = data.DateModified;
    } catch (const platform::Exception &) {
        // Listed without version and date.
    }
    return info;
}

void TDlgDependInfo::LeerVersionArchivo(const QString &path, TEXEVersionData &data) {
    platform::Library lib = platform::Library::load(QFileInfo(path).absoluteFilePath());
    if (!lib.isLoaded())
        throw platform::Exception(lib.errorString());
    // The record and everything it points to belong to the library, so the texts are copied into
    // QStrings while lib is still in scope.
    const auto *record = static_cast<const GnVersionRecord *>(lib.symbol(GN_VERSION_INFO_SYMBOL));
    if (!record)
        throw platform::Exception(lib.errorString());
    // The signature is tested before the counts and pointers of the record are used.
    if (record->signature != GN_VERSION_INFO_SIGNATURE || record->recordVersion < 1)
        throw platform::Exception(QStringLiteral("%1 is not a version record in %2")
                                      .arg(QLatin1String(GN_VERSION_INFO_SYMBOL), lib.fileName()));
    if (record->translationCount == 0 || !record->translations)
        throw platform::Exception(
            QStringLiteral("The version record of %1 has no translation").arg(lib.fileName()));
    const GnVersionTranslation &t = record->translations[0];
    // Block names are the language and the code page as four hexadecimal digits each: 0x0409 and
    // 0x04b0 give "040904b0". Only the first translation is used, and the comparison below is
    // case-sensitive, so a block name must be in lower case to match.
    const QString block = QStringLiteral("%1%2")
                              .arg(t.language, 4, 16, QLatin1Char('0'))
                              .arg(t.codePage, 4, 16, QLatin1Char('0'))
                              .toLower();
    const GnVersionBlock *strings = nullptr;
    // There is no break, so the last of several blocks with the same name wins. Without a match
    // strings stays null and every text below comes out empty.
    for (uint32_t i = 0; record->blocks && i < record->blockCount; ++i)
        if (utf8(record->blocks[i].name) == block)
            strings = &record->blocks[i];
    // Returns the first entry with that exact name, or a null string when the block or the entry
    // is missing.
    auto value = [&](const char *name) {
        for (uint32_t i = 0; strings && strings->strings && i < strings->stringCount; ++i) {
            const GnVersionString &s = strings->strings[i];
            if (s.name && std::strcmp(s.name, name) == 0)
                return utf8(s.value);
        }
        return QString();
    };
    data.CompanyName = value("CompanyName");
    data.FileDescription = value("FileDescription");
    data.FileVersion = value("FileVersion");
    data.InternalName = value("InternalName");
    data.LegalCopyright = value("LegalCopyright");
    data.LegalTrademarks = value("LegalTrademarks");
    data.OriginalFileName = value("OriginalFileName");
    data.ProductName = value("ProductName");
    data.ProductVersion = value("ProductVersion");
    data.Comments = value("Comments");
    data.PrivateBuild = value("PrivateBuild");
    data.SpecialBuild = value("SpecialBuild");
    // The date comes from the file system, not from the record. The exceptions above leave before
    // this point, so a library without a usable record gets no date either.
    const QFileInfo file(lib.fileName());
    if (file.exists())
        data.DateModified = platform::FormatSettings::global().dateTimeToStr(file.lastModified());
}

} // namespace framework
