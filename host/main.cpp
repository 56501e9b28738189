// gnzelto-menu: the suite's menu stand-in. Wires options, the frame and the module together.
#include "MenuFrame.h"
#include "MenuOptions.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>

// Exit codes: 2 for a bad command line, 1 when the module does not start or the picture is not
// saved, otherwise the event loop's result.
int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("gnzelto-menu"));
    // Must precede option parsing, which builds the default client version from it.
    QApplication::setApplicationVersion(QStringLiteral(GNZELTO_VERSION));

    host::MenuOptions options;
    QString error;
    if (!host::parseMenuOptions(QApplication::arguments(), options, error)) {
        std::fprintf(stderr, "gnzelto-menu: %s\n", qPrintable(error));
        return 2;
    }
    // Read before the frame is built, because the frame keeps its own copy of the options.
    options.credential = host::readCredential();

    host::MenuFrame frame(options);
    frame.show();
    if (!frame.startModule()) {
        std::fprintf(stderr, "gnzelto-menu: %s\n", qPrintable(frame.errorString()));
        return 1;
    }

    if (!options.screenshot.isEmpty()) {
        // The captured locals outlive the timer's callback, since it runs inside exec() below.
        QTimer::singleShot(options.screenshotDelayMs, &frame, [&] {
            const QString path = QFileInfo(options.screenshot).absoluteFilePath();
            QDir().mkpath(QFileInfo(path).absolutePath());
            const bool saved = frame.grab().save(path, "PNG");
            if (saved)
                std::printf("gnzelto-menu: screenshot written to %s\n", qPrintable(path));
            else
                std::fprintf(stderr, "gnzelto-menu: cannot write %s\n", qPrintable(path));
            frame.stopModule();
            QApplication::exit(saved ? 0 : 1);
        });
    }
    const int rc = QApplication::exec();
    // After a close or a screenshot this repeats an earlier stop and finds nothing left to unload.
    frame.stopModule();
    return rc;
}
