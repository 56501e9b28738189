#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QTableView;

namespace platform {
class DataSet;
class DataSource;
} // namespace platform

namespace controls {
class DataSetModel;
}

namespace framework {

/// A library as the linked-library dialog lists it.
struct TDependInfo {
    QString FileName;
    QString Ruta; ///< the folder it was loaded from, with a trailing separator
    QString Version;
    QString Fecha;
};

/// The version data of a file: the standard texts of its version record, in this order, and the
/// file's last-write time.
struct TEXEVersionData {
    QString CompanyName;
    QString FileDescription;
    QString FileVersion;
    QString InternalName;
    QString LegalCopyright;
    QString LegalTrademarks;
    QString OriginalFileName;
    QString ProductName;
    QString ProductVersion;
    QString Comments;
    QString PrivateBuild;
    QString SpecialBuild;
    QString DateModified;
};

/// "Librerías Vinculadas": for each of the suite's run-time libraries that can be loaded, its
/// file, the folder it is loaded from, its file version and its file date.
class TDlgDependInfo : public QDialog {
    Q_OBJECT

public:
    /// The libraries listed, a setting: the values of section "LIBRERIAS" of
    /// "Version/Librerias.ini" under the suite folder, in file order; the suite's own
    /// libraries when the file or the section is missing.
    static constexpr const char *SettingsPath = "c:\\Tandor\\Version\\Librerias.ini";
    static QStringList libraryNames();
    static QStringList defaultLibraryNames();

    explicit TDlgDependInfo(QWidget *owner = nullptr);
    ~TDlgDependInfo() override;

    /// Fills the table: one row per library of the list that can be loaded, first row current.
    void MostrarInfoDependencias();
    /// The library loaded by name (its file name, folder and version data); all empty when it
    /// cannot be loaded, version and date empty when its version data cannot be read.
    static TDependInfo getLibraryInfo(const QString &FileName);
    /// Reads the version record of the library at `path` into `data`. Raises
    /// platform::Exception with the loader's text when the file has no version record.
    static void LeerVersionArchivo(const QString &path, TEXEVersionData &data);

    platform::DataSet &cdsMain() const noexcept { return *m_table; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormCreate();

    platform::DataSet *m_table = nullptr;
    platform::DataSource *m_source = nullptr;
    QTableView *m_grid = nullptr;
    controls::DataSetModel *m_model = nullptr;
};

} // namespace framework
