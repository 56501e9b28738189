// The process form's error display through the real error library: each kind of error reaches
// the library's window with its letter, message and class; out of memory is raised again, and a
// missing library or function is reported as the form's users see it.
#include "framework/ErrorDisplay.h"

#include "platform/core/Exception.h"
#include "platform/rpc/RpcError.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <new>
#include <stdexcept>

using framework::ErrorDisplay;

namespace {

// Hands ErrorDisplay::show one error of each kind and checks what the user would see. A test that
// expects a window first calls watchForErrorWindow, because show stays in the modal window until
// it is closed. The timer armed there fires inside that window's event loop, copies its texts into
// a Seen and presses the close button, which lets show return to the checks. Tests that expect no
// window call show directly and look at the raised exception or at the absence of a modal widget.
struct Seen {
    // Stays false when no window was read, so tests check it before they look at the texts.
    bool shown = false;
    QString title, kind, className, message, clipboard;
    QWidget *parent = nullptr;
};

/// Waits for the library's modal window, reads it, optionally saves its picture, and closes it
/// with its own button (the copy button first).
void watchForErrorWindow(Seen &seen, const QString &picture = QString()) {
    // The timer fires after this function has returned: picture is therefore captured by copy,
    // while seen is a reference and must outlive the window.
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, &seen, picture] {
        // Until the library's own window is the active modal one, the tick does nothing and the
        // next comes 10 ms later.
        QWidget *w = QApplication::activeModalWidget();
        if (!w || w->objectName() != QLatin1String("FrmWlxError"))
            return;
        // Stopped before the clicks so that no later tick handles the same window again;
        // deleteLater is needed because the timer is still emitting the signal that runs this
        // lambda.
        timer->stop();
        timer->deleteLater();
        seen.shown = true;
        seen.parent = w->parentWidget();
        seen.title = w->windowTitle();
        seen.kind = w->findChild<QLabel *>(QStringLiteral("LblTipo"))->text();
        seen.className = w->findChild<QLabel *>(QStringLiteral("LblClase"))->text();
        seen.message = w->findChild<QPlainTextEdit *>(QStringLiteral("MemMensaje"))->toPlainText();
        // The clipboard is filled by this click, so it has to come before the clipboard is read
        // and before the window is closed.
        QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("BtnCopiar")), Qt::LeftButton);
        seen.clipboard = QGuiApplication::clipboard()->text();
        if (!picture.isEmpty()) {
            const QString dir = qEnvironmentVariable("GNZELTO_BUILD_DIR") + "/screenshots";
            QDir().mkpath(dir);
            w->grab().save(dir + u'/' + picture);
        }
        // Closing ends the modal loop and lets show return, so nothing may use w after this.
        QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("BtnCerrar")), Qt::LeftButton);
    });
    timer->start();
}

} // namespace

using ErrorMaker = std::function<std::unique_ptr<std::exception>()>;
// A test table value must be copyable, which a unique_ptr is not; each row therefore stores a
// function that builds its error, and kinds() calls it.
Q_DECLARE_METATYPE(ErrorMaker)

class TstErrorDisplay : public QObject {
    Q_OBJECT

private slots:
    void kinds_data() {
        QTest::addColumn<ErrorMaker>("make");
        QTest::addColumn<QString>("letter");
        QTest::addColumn<QString>("className");
        auto row = [](const char *name, ErrorMaker make, const char *letter, const char *cls) {
            QTest::newRow(name) << make << QString::fromLatin1(letter) << QString::fromLatin1(cls);
        };
        row(
            "out of resources",
            [] {
                return std::make_unique<platform::OutOfResources>(
                    "No quedan manejadores de ventana");
            },
            "R", "EOutOfResources");
        row(
            "database",
            [] { return std::make_unique<platform::DatabaseError>("Field 'COD_GRUP' not found"); },
            "D", "EDatabaseError");
        // For an RpcError the code decides the letter: -32010 gives D like a local database error,
        // while -32003 further down gives X with the same class and the same Kind.
        row(
            "database failure on the server",
            [] {
                return std::make_unique<platform::RpcError>(platform::RpcError::Kind::Remote,
                                                            "no such column: X", -32010);
            },
            "D", "ERpcError");
        row(
            "conversion",
            [] {
                return std::make_unique<platform::ConversionError>(
                    "'x' is not a valid integer value");
            },
            "C", "EConvertError");
        row(
            "general", [] { return std::make_unique<platform::Exception>("KGNZELTO0001:Falta"); },
            "X", "Exception");
        row(
            "input/output", [] { return std::make_unique<platform::InOutError>("Disco lleno"); },
            "X", "EInOutError");
        row(
            "other server refusal",
            [] {
                return std::make_unique<platform::RpcError>(platform::RpcError::Kind::Remote,
                                                            "statement not allowed", -32003);
            },
            "X", "ERpcError");
        // An error from outside the platform hierarchy falls under X too, and its class is shown
        // with its qualified C++ name.
        row(
            "standard library", [] { return std::make_unique<std::out_of_range>("vector"); }, "X",
            "std::out_of_range");
    }
    void kinds() {
        QFETCH(ErrorMaker, make);
        QFETCH(QString, letter);
        QFETCH(QString, className);
        // Every error arrives as std::exception, so letter and class must come from its run-time
        // type. This pointer keeps ownership; show only gets the raw pointer.
        const std::unique_ptr<std::exception> error = make();
        QWidget form;
        form.setObjectName("FrmGnZelto");
        form.show();
        ErrorDisplay display;
        Seen seen;
        // One row saves a picture: the class test leaves out the ERpcError row, which also has the
        // letter D.
        watchForErrorWindow(seen,
                            letter == "D" && className == "EDatabaseError" ? "wlxerror.png" : "");
        display.show(&form, "Catálogo de APIs", error.get());
        QVERIFY(seen.shown);
        QVERIFY(display.libraryLoaded());
        QCOMPARE(seen.parent, &form);
        QCOMPARE(seen.title, QString("Catálogo de APIs"));
        // Only the start, such as "R - ", is compared; the wording after it is left open.
        QVERIFY2(seen.kind.startsWith(letter + " - "), qPrintable(seen.kind));
        QCOMPARE(seen.className, "Clase: " + className);
        QCOMPARE(seen.message, platform::exceptionMessage(*error));
        QVERIFY(seen.clipboard.contains(seen.message));
        QVERIFY(seen.clipboard.contains(className));
    }

    // A null error with a null parent still opens the window: the letter is G, and the class label
    // is empty, without even its "Clase: " prefix.
    void noErrorObject() {
        ErrorDisplay display;
        Seen seen;
        watchForErrorWindow(seen);
        display.show(nullptr, "Catálogo de APIs", nullptr);
        QVERIFY(seen.shown);
        QVERIFY(seen.kind.startsWith("G - "));
        QCOMPARE(seen.className, QString());
        QCOMPARE(seen.message, QString());
    }

    void outOfMemoryIsRaisedAgain() {
        ErrorDisplay display;
        // Set here so that the check after the catch can prove show removed the override cursor
        // before it raised the error again.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const platform::OutOfMemory oom("Out of memory.");
        try {
            display.show(nullptr, "t", &oom);
            // Reached only if show returns normally, which would mean the error was swallowed.
            QFAIL("out of memory was not raised again");
        } catch (const platform::OutOfMemory &e) {
            QCOMPARE(e.message(), QString("Out of memory."));
        }
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        // The standard type is raised again as well, and neither call may leave a window open.
        const std::bad_alloc bad;
        QVERIFY_THROWS_EXCEPTION(std::bad_alloc, display.show(nullptr, "t", &bad));
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }

    // The failure to load replaces the error that was to be shown. It comes out of show, not the
    // constructor, which stands outside the try block.
    void libraryMissing() {
        ErrorDisplay display("WlxNoExiste.dll");
        const platform::Exception error("lo que falló");
        try {
            display.show(nullptr, "t", &error);
            QFAIL("no failure");
        } catch (const platform::Exception &e) {
            QCOMPARE(e.message(), QString("No se ha sido posible cargar la librería de Errores: "
                                          "WlxNoExiste.dll."));
        }
        QVERIFY(!display.libraryLoaded());
        // The library that is named by default is the suite's.
        QCOMPARE(QString(ErrorDisplay::LibraryName), QString("WlxError.dll"));
    }

    void libraryWithoutTheFunctionShowsNothing() {
        // The notes print library loads but has no PGnMostrarError.
        ErrorDisplay display("WlxNota.dll");
        const platform::Exception error("lo que falló");
        display.show(nullptr, "t", &error);
        // A loaded library sets this case apart from the missing one: show returns quietly instead
        // of raising.
        QVERIFY(display.libraryLoaded());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }
};

QTEST_MAIN(TstErrorDisplay)
#include "tst_error_display.moc"
