/*
 * Runs the module's exported functions through one opened library: identity strings, loading,
 * resizing by number and by text, unloading and loading again. QtTest runs the slots in
 * declaration order, and they depend on it, because they share m_lib, m_handle and the one window
 * that the first load creates. The resize slots act on that window, and some expect sizes left by
 * an earlier row. unloadAndLoadAgain destroys it, after which just the identity strings are asked
 * for before the library is closed.
 */
#include "ModuleLibrary.h"
#include "platform/core/Bstr.h"
#include "tests/remote/ServerProcess.h"
#include "tests/support/HostedModalDriver.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstring>

class TstModuleExports : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void identityBeforeLoad();
    void loadShowsTheMainWindow();
    void resizeSetsMaximumSize_data();
    void resizeSetsMaximumSize();
    void resizeLowersTheMinimum();
    void textResize();
    void badTextResizeChangesNothing_data();
    void badTextResizeChangesNothing();
    void unloadAndLoadAgain();
    void identityAfterUnload();
    void cleanupTestCase();

private:
    // Looks the window up by handle at each call instead of keeping a pointer, so after an unload
    // the answer is null rather than a dangling address.
    QWidget *mainWindow() const { return QWidget::find(m_handle); }
    GnWindowHandle loadW();

    ModuleLibrary m_lib;
    // Handle of the latest load. Unloading does not reset it, which lets unloadAndLoadAgain look
    // up the old value and expect no widget.
    GnWindowHandle m_handle = 0;
    QTemporaryDir m_dir;
    QString m_dbFile;
    // Held by pointer so that it can exist for the first load alone. The later slots need real
    // modal windows again.
    std::unique_ptr<testsupport::HostedModalDriver> m_driver;
};

void TstModuleExports::initTestCase() {
    QVERIFY2(m_lib.open(), qPrintable(m_lib.error));
    // The launch marker's stores are the test's own.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("config"))));
    qputenv("GNZELTO_SUITE_DIR", QFile::encodeName(m_dir.filePath(QStringLiteral("suite"))));
    // The embedded server's database, with the demo users; the start-up logs in on it.
    m_dbFile = m_dir.filePath(QStringLiteral("module.sqlite"));
    // Must come before the first load, which opens this file and logs in on it.
    ServerProcess::initFreshDatabase(QStringLiteral("sqlite"), m_dbFile);
}

GnWindowHandle TstModuleExports::loadW() {
    // The UTF-16 pointer passed below points into this string's buffer, so the string has to stay
    // alive until the load returns.
    const QString credential = QString::fromLatin1(ServerProcess::credential());
    return m_lib.loadW(0, u"SQLITE", u"", reinterpret_cast<const char16_t *>(m_dbFile.utf16()),
                       u"ADMIN", reinterpret_cast<const char16_t *>(credential.utf16()), u"1C", u"",
                       u"1.0;2026-12-22");
}

void TstModuleExports::identityBeforeLoad() {
    struct Case {
        // The types are taken from the GUID pair. The name and token functions fit the same table
        // because their signatures match.
        decltype(m_lib.guidNetW) w;
        decltype(m_lib.guidNet) bstr;
        const char *text;
    };
    const Case cases[] = {{m_lib.guidNetW, m_lib.guidNet, "{C6899716-ADE6-4EFB-B307-587F402AF57E}"},
                          {m_lib.nameNetW, m_lib.nameNet, "KGnZeltoBD.KGnZelto"},
                          {m_lib.publicTW, m_lib.publicT, "5be0c41d9a7f2e63"}};
    for (const Case &c : cases) {
        const char16_t *out = nullptr;
        // The wide variant hands out its result twice, as return value and through the pointer;
        // both must be the same address.
        const char16_t *first = c.w(&out);
        QCOMPARE(out, first);
        QCOMPARE(QString::fromUtf16(first), QLatin1String(c.text));
        QCOMPARE(c.w(nullptr), first); // the same address every time, with or without a variable

        GnBstr value = nullptr;
        c.bstr(&value);
        QVERIFY(value);
        std::uint32_t prefix = 0;
        // A BSTR keeps its length in bytes in the four bytes before the first character. The
        // 16-character token must give 32, since the terminating zero is not counted. memcpy reads
        // the number without casting the character pointer to an integer pointer.
        std::memcpy(&prefix, reinterpret_cast<const char *>(value) - 4, 4);
        QCOMPARE(prefix, std::uint32_t(2 * std::strlen(c.text)));
        QCOMPARE(value[std::strlen(c.text)], u'\0');
        QCOMPARE(platform::bstrToString(value), QLatin1String(c.text));
        // A second call releases the caller's previous value before storing the new one.
        c.bstr(&value);
        QCOMPARE(platform::bstrToString(value), QLatin1String(c.text));
        // The last value belongs to the caller, so it is freed here.
        platform::bstrFree(value);
        c.bstr(nullptr);
    }
}

void TstModuleExports::loadShowsTheMainWindow() {
    // Resizing before any load has no window to act on and does nothing.
    m_lib.cambiarTamano(600, 800);
    // The start-up's messages, if any, are recorded instead of shown.
    m_driver = std::make_unique<testsupport::HostedModalDriver>();
    m_handle = loadW();
    // Zero is the value of a failed load.
    QVERIFY(m_handle != 0);
    QWidget *w = mainWindow();
    QVERIFY(w);
    QCOMPARE(w->objectName(), QStringLiteral("FrmGnZelto"));
    QVERIFY(w->isVisible());
    // The start-up ran through without a message.
    QCOMPARE(m_driver->texts(), QStringList());
    // Ends the recording of messages. badTextResizeChangesNothing looks for a real modal window,
    // which would not appear while messages are recorded instead of shown.
    m_driver.reset();
    QVERIFY(w->windowFlags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(w->size(), QSize(803, 547));
    // A fresh window has no upper limit, so limits seen in the later slots come from the resize
    // calls.
    QCOMPARE(w->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    // The data module and the capture dialog exist beside it.
    QVERIFY(QApplication::topLevelWidgets().contains(w));
    bool capture = false;
    for (QWidget *top : QApplication::topLevelWidgets())
        capture |= top->objectName() == QLatin1String("Captura");
    QVERIFY(capture);
}

// The functions take the height first. The maximum height is the given height less 18 and the
// maximum width the given width less 2, so 600 and 800 give 582 and 798. A result of zero or less
// lifts the limit.
void TstModuleExports::resizeSetsMaximumSize_data() {
    QTest::addColumn<bool>("heightOnly");
    QTest::addColumn<int>("alto");
    QTest::addColumn<int>("ancho");
    QTest::addColumn<int>("maxHeight");
    QTest::addColumn<int>("maxWidth");
    const int none = QWIDGETSIZE_MAX;
    QTest::newRow("600 x 800") << false << 600 << 800 << 582 << 798;
    // The height-only rows leave the width alone, so the 798 expected here is still that of the
    // first row. Reordering the rows, or running one by itself, changes what they find.
    QTest::newRow("height only") << true << 418 << 0 << 400 << 798;
    QTest::newRow("18 means unlimited") << true << 18 << 0 << none << 798;
    QTest::newRow("below 18 also unlimited") << true << 5 << 0 << none << 798;
    QTest::newRow("2 wide means unlimited") << false << 100 << 2 << 82 << none;
    // Subtracting 18 from the smallest int would overflow, and must end as no limit. The width
    // gives 2147483645, which is positive and so stays a limit.
    QTest::newRow("extremes do not overflow")
        << false << int(-2147483647 - 1) << 2147483647 << none << 2147483645;
}

void TstModuleExports::resizeSetsMaximumSize() {
    QFETCH(bool, heightOnly);
    QFETCH(int, alto);
    QFETCH(int, ancho);
    QFETCH(int, maxHeight);
    QFETCH(int, maxWidth);
    QWidget *w = mainWindow();
    QVERIFY(w);
    if (heightOnly) {
        m_lib.cambiarAltura(alto);
    } else {
        m_lib.cambiarTamano(alto, ancho);
    }
    QCOMPARE(w->maximumHeight(), maxHeight);
    // Qt caps a widget's maximum at QWIDGETSIZE_MAX, so the expected 2147483645 is capped in the
    // same way before comparing.
    QCOMPARE(w->maximumWidth(), std::min(maxWidth, QWIDGETSIZE_MAX));
}

void TstModuleExports::resizeLowersTheMinimum() {
    QWidget *w = mainWindow();
    // Width 300, height 400. The next call allows a height of 218 - 18 = 200, below this minimum,
    // so the minimum must drop to 200. The allowed width of 900 is above 300, so the minimum width
    // stays.
    w->setMinimumSize(300, 400);
    m_lib.cambiarTamano(218, 902);
    QCOMPARE(w->maximumHeight(), 200);
    QCOMPARE(w->minimumHeight(), 200);
    QCOMPARE(w->maximumWidth(), 900);
    QCOMPARE(w->minimumWidth(), 300);
    // Lifting the limit leaves the lowered minimum as it is.
    m_lib.cambiarAltura(18);
    QCOMPARE(w->maximumHeight(), QWIDGETSIZE_MAX);
    QCOMPARE(w->minimumHeight(), 200);
    // The later slots use the same window, so the minimum is taken off again.
    w->setMinimumSize(0, 0);
}

void TstModuleExports::textResize() {
    m_lib.cambiarTamanoW(u"600", u"800");
    QCOMPARE(mainWindow()->maximumHeight(), 582);
    QCOMPARE(mainWindow()->maximumWidth(), 798);
}

void TstModuleExports::badTextResizeChangesNothing_data() {
    QTest::addColumn<QString>("alto");
    QTest::addColumn<QString>("ancho");
    QTest::addColumn<QString>("bad");
    QTest::newRow("bad height") << "abc"
                                << "900"
                                << "abc";
    // The height is valid here and would give 682. It must not be applied when the width fails.
    QTest::newRow("bad width") << "700"
                               << "9x"
                               << "9x";
    // A leading blank is refused, not trimmed.
    QTest::newRow("blank") << " 700"
                           << "900"
                           << " 700";
    QTest::newRow("hex") << "700"
                         << "0x10"
                         << "0x10";
    QTest::newRow("empty") << ""
                           << "900"
                           << "";
    // Digits alone, but above 2147483647, so it does not fit an int.
    QTest::newRow("overflow") << "3000000000"
                              << "900"
                              << "3000000000";
}

void TstModuleExports::badTextResizeChangesNothing() {
    QFETCH(QString, alto);
    QFETCH(QString, ancho);
    QFETCH(QString, bad);
    QWidget *w = mainWindow();
    // Sets a known state of 582 by 798. The valid halves of the rows, 700 and 900, would give 682
    // and 898, so a partial change would show.
    m_lib.cambiarTamano(600, 800);

    // The error reaches the suite's error display, a modal window: read and close it.
    QString shown;
    QTimer poll;
    // The resize call below does not return while the error window is open, but that window's
    // event loop still runs this timer. Without it the call would wait for a user.
    connect(&poll, &QTimer::timeout, this, [&] {
        QWidget *w = QApplication::activeModalWidget();
        if (w && w->objectName() == QLatin1String("FrmWlxError")) {
            // Joins the first letter of the type label and the message, as in C:'abc' is not a
            // valid integer value.
            shown = w->findChild<QLabel *>(QStringLiteral("LblTipo"))->text().left(1) + u':' +
                    w->findChild<QPlainTextEdit *>(QStringLiteral("MemMensaje"))->toPlainText();
            w->close();
        }
    });
    poll.start(10);
    m_lib.cambiarTamanoW(reinterpret_cast<const char16_t *>(alto.utf16()),
                         reinterpret_cast<const char16_t *>(ancho.utf16()));
    poll.stop();
    QCOMPARE(shown, QStringLiteral("C:'%1' is not a valid integer value").arg(bad));
    QCOMPARE(w->maximumHeight(), 582);
    QCOMPARE(w->maximumWidth(), 798);
}

void TstModuleExports::unloadAndLoadAgain() {
    // A QPointer turns null when its widget is deleted, so the check below proves destruction and
    // not mere hiding.
    QPointer<QWidget> first = mainWindow();
    m_lib.unload();
    QVERIFY(first.isNull());
    m_lib.unload(); // nothing left: skipped without error
    m_lib.cambiarAltura(600);

    // The length-prefixed load does the same as the zero-terminated one.
    const testsupport::HostedModalDriver driver;
    const QString args[] = {"SQLITE",
                            "",
                            m_dbFile,
                            "ADMIN",
                            QString::fromLatin1(ServerProcess::credential()),
                            "1C",
                            R"(X "AND COD_GRUP = 1")",
                            "1;2"};
    GnBstr b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = platform::bstrAlloc(args[i]);
    // The eight strings are freed right after the call, before the window is looked at: they stay
    // the caller's, and the loaded window has to work without them.
    m_handle = m_lib.load(0, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]);
    for (GnBstr s : b)
        platform::bstrFree(s);
    QVERIFY(m_handle != 0);
    QVERIFY(mainWindow());
    QCOMPARE(driver.texts(), QStringList());
    // Neither the old window's limit nor the resize made while nothing was loaded carries over to
    // the new window.
    QCOMPARE(mainWindow()->maximumHeight(), QWIDGETSIZE_MAX);
    m_lib.unload();
    QVERIFY(!QWidget::find(m_handle));
}

void TstModuleExports::identityAfterUnload() {
    // The library is still open, so the identity functions must answer though no window is loaded.
    QCOMPARE(QString::fromUtf16(m_lib.nameNetW(nullptr)), QStringLiteral("KGnZeltoBD.KGnZelto"));
    GnBstr value = nullptr;
    m_lib.publicT(&value);
    QCOMPARE(platform::bstrToString(value), QStringLiteral("5be0c41d9a7f2e63"));
    platform::bstrFree(value);
}

void TstModuleExports::cleanupTestCase() {
    m_lib.close();
}

QTEST_MAIN(TstModuleExports)
#include "tst_moduleexports.moc"
