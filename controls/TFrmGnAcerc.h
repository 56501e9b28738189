#pragma once

#include <QDialog>
#include <QString>

class QGridLayout;
class QLabel;

namespace controls {

/// The about box, "Acerca de TANDOR HCM": the process title and program, client and server
/// versions and dates, memory and disk figures. Created for one use, shown modally, freed.
class TFrmGnAcerc : public QDialog {
    Q_OBJECT

public:
    explicit TFrmGnAcerc(QWidget *owner = nullptr);
    ~TFrmGnAcerc() override;

    /// Keeps the texts the box shows and sets the notice label.
    void PGn_Acercade(const QString &pApplicationName, const QString &pFileName,
                      const QString &pFechaCliente, const QString &pVersionCliente,
                      const QString &pFechaServidor, const QString &pVersionServidor);

    /// The show-time filling of the values (the show event runs it).
    void FormShow();

    /// The memory figures as the box writes them: total physical memory ("16.384.000 KB") and
    /// the memory load ("37 %"), from /proc/meminfo.
    static QString totalMemoryText();
    static QString memoryLoadText();
    /// The free space of the current folder's file system ("1.234 MB libres").
    static QString freeDiskText();
    /// The notice with its year range ending in the current year.
    static QString noticeText();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLabel *addValue(QGridLayout *grid, int row, const QString &caption, const QString &name);

    QString FApplicationName;
    QString FFileName;
    QString FFechaCliente;
    QString FVersionCliente;
    QString FFechaServidor;
    QString FVersionServidor;

    QLabel *m_title = nullptr;
    QLabel *m_file = nullptr;
    QLabel *m_clientDate = nullptr;
    QLabel *m_clientVersion = nullptr;
    QLabel *m_serverDate = nullptr;
    QLabel *m_serverVersion = nullptr;
    QLabel *m_memory = nullptr;
    QLabel *m_memoryLoad = nullptr;
    QLabel *m_disk = nullptr;
    QLabel *m_notice = nullptr;
};

} // namespace controls
