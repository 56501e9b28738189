// The suite's error display library: PGnMostrarError shows an error in a modal window with its
// kind, message and class, and a button that copies the whole report to the clipboard.
#include "include/WlxError.h"
#include "suite/SuiteVersion.h"

#include "platform/ui/ModalDriver.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <cstdio>
#include <exception>

// Emits this library's one exported GnVersionInfo record. The internal name must be a string
// literal, because the macro joins it into the file name "libWlxError.so".
GN_SUITE_VERSION_INFO("Presentación de errores", "WlxError");

namespace {

// Caller text is UTF-16 that must end in a zero unit, as no length is passed. Null becomes an
// empty string, so optional arguments need no checks elsewhere.
QString textOf(const char16_t *s) {
    return s ? QString::fromUtf16(s) : QString();
}

// The comparison is exact, so a code in another case or an unlisted one such as "X" falls through
// to the plain "Error".
QString kindDescription(const QString &kind) {
    if (kind == QLatin1String("R"))
        return QStringLiteral("Recursos del sistema agotados");
    if (kind == QLatin1String("D"))
        return QStringLiteral("Error de base de datos");
    if (kind == QLatin1String("C"))
        return QStringLiteral("Error de conversión de datos");
    if (kind == QLatin1String("G"))
        return QStringLiteral("Error general");
    return QStringLiteral("Error");
}

QStyle::StandardPixmap kindIcon(const QString &kind) {
    // Only "G" and "X" get the critical icon; the other codes, unknown ones included, get the
    // warning icon.
    return kind == QLatin1String("G") || kind == QLatin1String("X") ? QStyle::SP_MessageBoxCritical
                                                                    : QStyle::SP_MessageBoxWarning;
}

/// The error window: kind, class and message, "&Copiar" and "&Cerrar".
class ErrorWindow : public QDialog {
public:
    ErrorWindow(QWidget *owner, const QString &title, const QString &kind, const QString &message,
                const QString &className)
        : QDialog(owner) {
        setObjectName(QStringLiteral("FrmWlxError"));
        // Set before the report is built below, which reads the title back through windowTitle().
        setWindowTitle(title.isEmpty() ? QStringLiteral("TandoR") : title);
        setMinimumSize(460, 240);
        resize(520, 280);

        auto *icon = new QLabel(this);
        icon->setObjectName(QStringLiteral("ImgTipo"));
        icon->setPixmap(style()->standardIcon(kindIcon(kind)).pixmap(48, 48));
        icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

        // Kind "D" reads "D - Error de base de datos". Both values go into one arg call, so a "%2"
        // inside the kind is not taken for a placeholder.
        auto *kindLabel =
            new QLabel(QStringLiteral("%1 - %2").arg(kind, kindDescription(kind)), this);
        kindLabel->setObjectName(QStringLiteral("LblTipo"));
        QFont bold = kindLabel->font();
        bold.setBold(true);
        kindLabel->setFont(bold);
        // Without a class name the label is still created, only empty, so the grid keeps the same
        // rows.
        auto *classLabel = new QLabel(
            className.isEmpty() ? QString() : QStringLiteral("Clase: ") + className, this);
        classLabel->setObjectName(QStringLiteral("LblClase"));
        classLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

        // A plain text editor shows markup in the message literally and scrolls when the message
        // is long.
        auto *text = new QPlainTextEdit(message, this);
        text->setObjectName(QStringLiteral("MemMensaje"));
        text->setReadOnly(true);

        auto *buttons = new QDialogButtonBox(this);
        // ActionRole does not close the dialog, so the window stays open after copying.
        auto *copy = buttons->addButton(QStringLiteral("&Copiar"), QDialogButtonBox::ActionRole);
        copy->setObjectName(QStringLiteral("BtnCopiar"));
        auto *close = buttons->addButton(QStringLiteral("C&errar"), QDialogButtonBox::RejectRole);
        close->setObjectName(QStringLiteral("BtnCerrar"));
        // Enter closes the window instead of overwriting the clipboard.
        close->setDefault(true);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

        // The report is the title, a "Tipo:" line, a "Clase:" line only when a class is known,
        // then the message. The message is appended rather than passed through arg, so percent
        // signs in it stay as they are.
        m_report = QStringLiteral("%1\nTipo: %2\n").arg(windowTitle(), kindLabel->text());
        if (!className.isEmpty())
            m_report += QStringLiteral("Clase: %1\n").arg(className);
        m_report += message;
        connect(copy, &QPushButton::clicked, this,
                [this] { QGuiApplication::clipboard()->setText(m_report); });

        auto *grid = new QGridLayout(this);
        grid->addWidget(icon, 0, 0, 3, 1);
        grid->addWidget(kindLabel, 0, 1);
        grid->addWidget(classLabel, 1, 1);
        grid->addWidget(text, 2, 1);
        grid->addWidget(buttons, 3, 0, 1, 2);
        grid->setColumnStretch(1, 1);
        grid->setRowStretch(2, 1);
    }

private:
    // Text for the clipboard, complete before the window is shown and unchanged afterwards.
    QString m_report;
};

} // namespace

extern "C" __attribute__((visibility("default"))) void
PGnMostrarError(uintptr_t owner, const char16_t *title, const char16_t *kind, int32_t reserved,
                const GnErrorObject *error) {
    Q_UNUSED(reserved);
    try {
        // Widgets need a QApplication; having no application object, or one without widget
        // support, takes the console path.
        if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
            // No windows in this process: the report goes to standard error.
            std::fprintf(stderr, "%s\n", qPrintable(error ? textOf(error->message) : textOf(kind)));
            return;
        }
        QString message, className;
        // The caller states the size of its structure. A smaller one is not read, and the window
        // then opens with an empty message and no class.
        if (error && error->size >= sizeof(GnErrorObject)) {
            message = textOf(error->message);
            className = textOf(error->className);
        }
        // find() knows only widgets of this process. A foreign or stale id gives null, and the
        // dialog then opens without an owner.
        QWidget *parent = owner ? QWidget::find(static_cast<WId>(owner)) : nullptr;
        ErrorWindow window(parent ? parent->window() : nullptr, textOf(title), textOf(kind),
                           message, className);
        // Through the seam of modal windows: a host's (or a test's) driver installed on the
        // application receives it by name.
        platform::runModal(window);
    } catch (const std::exception &e) {
        // Nothing crosses the library's border.
        std::fprintf(stderr, "WlxError: %s\n", e.what());
    }
}
