/*
 * Lays out a fixed-size box of captions and values and fills it in when shown. The constructor
 * creates the labels, PGn_Acercade stores the caller's texts, and the show event centres the box
 * and runs FormShow, which copies those texts into the labels and reads the memory and disk
 * figures afresh. PGn_Acercade therefore has to be called before the box is shown; it is also the
 * only place that sets the notice label.
 */
#include "controls/TFrmGnAcerc.h"

#include "resources/Bitmaps.h"

#include "platform/ui/Application.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QStorageInfo>
#include <QVBoxLayout>

#include <cstdio>

namespace controls {

namespace {

// The width is also that of the banner, which spans the whole box. kFirstYear opens the year range
// in the notice.
constexpr int kWidth = 357;
constexpr int kHeight = 424;
constexpr int kFirstYear = 1998;

// Kilobytes of "MemTotal" and "MemAvailable" in /proc/meminfo; 0 when unknown.
std::pair<qint64, qint64> memoryKb() {
    QFile f(QStringLiteral("/proc/meminfo"));
    qint64 total = 0, available = 0;
    // Where the file cannot be opened, the zeros make the box show "0 KB" and "0 %".
    if (!f.open(QIODevice::ReadOnly))
        return {0, 0};
    // Read in one go, because files under /proc report a size of 0 and cannot be read by their
    // length.
    for (const QByteArray &line : f.readAll().split('\n')) {
        // simplified() folds the padding between name and number into one space, so "MemTotal:
        // 16384000 kB" splits into "MemTotal:", "16384000" and "kB".
        const QList<QByteArray> parts = line.simplified().split(' ');
        // Skips the empty piece after the last newline, which has no second part to read.
        if (parts.size() < 2)
            continue;
        if (parts[0] == "MemTotal:")
            total = parts[1].toLongLong();
        else if (parts[0] == "MemAvailable:")
            available = parts[1].toLongLong();
    }
    return {total, available};
}

// Uses Arial where it is installed and the system's general font elsewhere, at 8 points in both
// cases.
QFont boxFont() {
    const QString arial = QStringLiteral("Arial");
    QFont font = QFontDatabase::families().contains(arial, Qt::CaseInsensitive)
                     ? QFont(arial)
                     : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(8);
    return font;
}

} // namespace

TFrmGnAcerc::TFrmGnAcerc(QWidget *owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FrmGnAcerc"));
    setWindowTitle(QStringLiteral("Acerca de TANDOR HCM"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    // Set before any label exists: the children inherit it, and addValue builds the bold caption
    // font from it.
    setFont(boxFont());
    setFixedSize(kWidth, kHeight);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(6);

    auto *banner = new QLabel(this);
    banner->setObjectName(QStringLiteral("ImgBanner"));
    banner->setPixmap(
        resources::Bitmaps::picture(QStringLiteral("acerca_banner"), QSize(kWidth, 80)));
    banner->setFixedSize(kWidth, 80);
    layout->addWidget(banner);

    auto *warning = new QLabel(
        QStringLiteral("Advertencia: este programa está protegido por las leyes de derechos de "
                       "autor y por los tratados internacionales. Su reproducción o distribución "
                       "no autorizada, total o parcial, puede dar lugar a sanciones civiles y "
                       "penales, y será perseguida con todo el rigor que permita la ley."),
        this);
    warning->setObjectName(QStringLiteral("LblAdvertencia"));
    warning->setWordWrap(true);
    warning->setAlignment(Qt::AlignJustify | Qt::AlignTop);
    warning->setContentsMargins(12, 0, 12, 0);
    layout->addWidget(warning);

    auto *grid = new QGridLayout;
    grid->setContentsMargins(12, 4, 12, 4);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(3);
    // The value column takes the spare width, while the captions keep the width they need.
    grid->setColumnStretch(1, 1);
    // This text stays on show when no file name was given, because FormShow replaces it only
    // together with the file name.
    m_title = addValue(grid, 0, QStringLiteral("Título:"), QStringLiteral("LblTitulo"));
    m_title->setText(QStringLiteral("TANDOR HCM"));
    m_file = addValue(grid, 1, QStringLiteral("Nombre del Archivo:"), QStringLiteral("LblArchivo"));
    m_clientDate = addValue(grid, 2, QStringLiteral("Fecha Archivo Cliente:"),
                            QStringLiteral("LblFechaCliente"));
    m_clientVersion =
        addValue(grid, 3, QStringLiteral("Versión Cliente:"), QStringLiteral("LblVersionCliente"));
    m_serverDate = addValue(grid, 4, QStringLiteral("Fecha Archivo Servidor:"),
                            QStringLiteral("LblFechaServidor"));
    m_serverVersion = addValue(grid, 5, QStringLiteral("Versión Servidor:"),
                               QStringLiteral("LblVersionServidor"));
    m_memory =
        addValue(grid, 6, QStringLiteral("Memoria Sistema:"), QStringLiteral("LblMemoriaSistema"));
    m_memoryLoad =
        addValue(grid, 7, QStringLiteral("Memoria Usada:"), QStringLiteral("LblMemoriaUsada"));
    m_disk = addValue(grid, 8, QStringLiteral("Memoria:"), QStringLiteral("LblDisco"));
    layout->addLayout(grid);
    // Takes up the spare height, which keeps the location, notice and button at the bottom.
    layout->addStretch(1);

    auto *location = new QLabel(QStringLiteral("Bogotá D.C. - Colombia"), this);
    location->setObjectName(QStringLiteral("LblUbicacion"));
    location->setAlignment(Qt::AlignHCenter);
    layout->addWidget(location);
    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("LblAviso"));
    m_notice->setAlignment(Qt::AlignHCenter);
    layout->addWidget(m_notice);

    auto *close = new QPushButton(QStringLiteral("&Cerrar"), this);
    close->setObjectName(QStringLiteral("BtnCerrar"));
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignHCenter);
}

TFrmGnAcerc::~TFrmGnAcerc() = default;

// Adds one row and returns only the value label, for FormShow to fill later; the caption does not
// change and is reachable only by its object name, the value's name plus "Caption". Both labels
// get the dialog as parent here, since the grid joins the main layout after its rows are made.
QLabel *TFrmGnAcerc::addValue(QGridLayout *grid, int row, const QString &caption,
                              const QString &name) {
    auto *label = new QLabel(caption, this);
    label->setObjectName(name + QStringLiteral("Caption"));
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto *value = new QLabel(this);
    value->setObjectName(name);
    value->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Lets the user select a value with the mouse and copy it.
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(label, row, 0);
    grid->addWidget(value, row, 1);
    return value;
}

// Apart from the notice, nothing on the box changes here. The other texts reach their labels at
// the next FormShow, so a call on a box already open shows only a new notice until then.
void TFrmGnAcerc::PGn_Acercade(const QString &pApplicationName, const QString &pFileName,
                               const QString &pFechaCliente, const QString &pVersionCliente,
                               const QString &pFechaServidor, const QString &pVersionServidor) {
    FApplicationName = pApplicationName;
    FFileName = pFileName;
    FFechaCliente = pFechaCliente;
    FVersionCliente = pVersionCliente;
    FFechaServidor = pFechaServidor;
    FVersionServidor = pVersionServidor;
    m_notice->setText(noticeText());
}

// The digit grouping follows the default locale, so the separators differ between systems.
QString TFrmGnAcerc::totalMemoryText() {
    return QLocale().toString(memoryKb().first) + QStringLiteral(" KB");
}

QString TFrmGnAcerc::memoryLoadText() {
    const auto [total, available] = memoryKb();
    // Multiplies before dividing, as the integer ratio alone would drop to 0: a total of 16000000
    // with 10000000 available gives 600000000 / 16000000 = 37. The check on total avoids a
    // division by zero when the figures are unknown.
    const int load = total > 0 ? int((total - available) * 100 / total) : 0;
    return QStringLiteral("%1 %").arg(load);
}

QString TFrmGnAcerc::freeDiskText() {
    const QStorageInfo storage(QDir::currentPath());
    // Whole units of 1048576 bytes, rounded down: 1294000000 bytes give 1234. A file system that
    // cannot be queried counts as 0.
    const qint64 mb = storage.isValid() ? storage.bytesAvailable() / (1024 * 1024) : 0;
    return QLocale().toString(mb) + QStringLiteral(" MB libres");
}

QString TFrmGnAcerc::noticeText() {
    return QStringLiteral("© %1-%2 TandoR. Todos los derechos reservados.")
        .arg(kFirstYear)
        .arg(QDate::currentDate().year(), 4, 10, QLatin1Char('0'));
}

void TFrmGnAcerc::FormShow() {
    m_memory->setText(totalMemoryText());
    m_memoryLoad->setText(memoryLoadText());
    // The file name decides for both labels. Without one, the stored application name is ignored
    // and the path of the running program is shown in lower case.
    if (!FFileName.isEmpty()) {
        QString title = FApplicationName;
        // Keeps only what follows the last dash: "A - B - C" becomes "C" once trimmed. A name with
        // no dash is used whole.
        const qsizetype dash = title.lastIndexOf(u'-');
        if (dash >= 0)
            title = title.mid(dash + 1);
        m_title->setText(title.trimmed());
        m_file->setText(FFileName);
    } else {
        m_file->setText(QCoreApplication::applicationFilePath().toLower());
    }
    m_clientDate->setText(FFechaCliente);
    m_serverDate->setText(FFechaServidor);
    m_clientVersion->setText(FVersionCliente);
    m_serverVersion->setText(FVersionServidor);
    m_disk->setText(freeDiskText());
}

// Places the box in the part of the screen left free by panels and task bars. Its own centre is
// (178, 211), so an available area of 1920 x 1040 at the origin, centred at (959, 519), puts the
// corner at (781, 308).
void TFrmGnAcerc::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    // Centred on the screen.
    if (const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // Nothing may cross the event loop: a failure goes to the application's handler.
    if (platform::Application *app = platform::Application::instance())
        app->guard([this] { FormShow(); });
    else
        try {
            // Without an application object the failure's text goes to stderr, and labels not yet
            // filled keep their earlier text.
            FormShow();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "%s\n", e.what());
        }
}

} // namespace controls
