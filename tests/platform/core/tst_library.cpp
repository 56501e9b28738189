/*
 * Checks how Library turns Windows library names into Linux ones, where it looks for them, what it
 * reports on failure and how it behaves after a move or an unload. The loading tests depend on
 * helper libraries lying beside the test program and in its libs folder, whose exported functions
 * return fixed numbers that prove the right file was reached. Failures are read from isLoaded()
 * and errorString(), not caught as exceptions.
 */
#include "platform/core/Library.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using platform::Library;

namespace {

// Only its address is used, as a sample of code that lives in the program itself.
int functionOfTheTest() {
    return 1;
}

QString testFolder() {
    return QCoreApplication::applicationDirPath();
}

} // namespace

class TstLibrary : public QObject {
    Q_OBJECT
private slots:
    void platformNames_data();
    void platformNames();
    void moduleFolderFirst();
    void searchIsAnchoredInTheCallingModule();
    void systemSearch();
    void failures();
    void moveAndUnload();
    void moduleFileNames();
};

// The .dll ending, in either case, triggers the rewriting: it becomes .so, and lib goes before the
// base name unless it is there already, so /opt/suite/WlxNota.dll gives /opt/suite/libWlxNota.so.
// Names without that ending come back unchanged.
void TstLibrary::platformNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("suite library") << "WlxParams.dll"
                                   << "libWlxParams.so";
    QTest::newRow("upper-case extension") << "WLXERROR.DLL"
                                          << "libWLXERROR.so";
    QTest::newRow("lib prefix kept once") << "libfoo.dll"
                                          << "libfoo.so";
    QTest::newRow("folder kept") << "/opt/suite/WlxNota.dll"
                                 << "/opt/suite/libWlxNota.so";
    QTest::newRow("shared object as is") << "libm.so.6"
                                         << "libm.so.6";
    QTest::newRow("bare name as is") << "WlxParams"
                                     << "WlxParams";
}

void TstLibrary::platformNames() {
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(Library::platformFileName(name), expected);
}

void TstLibrary::moduleFolderFirst() {
    // The test library is on no search path; it is found next to the test program.
    Library lib = Library::load(QStringLiteral("GnTstPlugin.dll"));
    QVERIFY2(lib.isLoaded(), qPrintable(lib.errorString()));
    // fileName() gives the full path of the file found, although only a bare Windows name was
    // asked for.
    QCOMPARE(lib.fileName(), testFolder() + QStringLiteral("/libGnTstPlugin.so"));
    // A lookup by name carries no type, so the signature given here must match the exported
    // function.
    auto answer = lib.function<int (*)()>("gn_tst_answer");
    QVERIFY(answer);
    QCOMPARE(answer(), 42);
    // The way back, from a code address to the file that holds it, must agree with the path
    // recorded when loading.
    QCOMPARE(Library::moduleFileName(reinterpret_cast<const void *>(answer)), lib.fileName());
    // Letter case does not matter in the module's folder, as on Windows.
    Library again = Library::load(QStringLiteral("GNTSTPLUGIN.DLL"));
    QVERIFY2(again.isLoaded(), qPrintable(again.errorString()));
}

void TstLibrary::searchIsAnchoredInTheCallingModule() {
    Library nested = Library::load(testFolder() + QStringLiteral("/libs/libGnTstNested.so"));
    QVERIFY2(nested.isLoaded(), qPrintable(nested.errorString()));
    // The pointer leads into the nested library's code, so nested has to stay loaded while it is
    // called.
    auto call = nested.function<int (*)(const char *)>("gn_tst_call_sibling");
    QVERIFY(call);
    // The name is handed to code inside libs/, and 7 comes back only if the sibling was found from
    // there. The same name fails below when the test program asks, which shows that the caller's
    // module decides.
    QCOMPARE(call("GnTstSibling.dll"), 7);
    // From the test program's folder the sibling is not found.
    const Library fromHere = Library::load(QStringLiteral("GnTstSibling.dll"));
    QVERIFY(!fromHere.isLoaded());
}

void TstLibrary::systemSearch() {
    Library m = Library::load(QStringLiteral("libm.so.6"));
    QVERIFY2(m.isLoaded(), qPrintable(m.errorString()));
    QVERIFY(m.symbol("cos"));
    QVERIFY(m.fileName().startsWith(u'/')); // the loader's own path, not just the name
}

void TstLibrary::failures() {
    const Library missing = Library::load(QStringLiteral("NoSuchLibrary.dll"));
    QVERIFY(!missing.isLoaded());
    // The message must hold both the name asked for and the file name derived from it.
    QVERIFY2(missing.errorString().contains(QStringLiteral("NoSuchLibrary.dll")) &&
                 missing.errorString().contains(QStringLiteral("libNoSuchLibrary.so")),
             qPrintable(missing.errorString()));

    Library lib = Library::load(QStringLiteral("GnTstPlugin.dll"));
    QVERIFY(!lib.symbol("gn_tst_missing"));
    QVERIFY2(lib.errorString().contains(QStringLiteral("gn_tst_missing")),
             qPrintable(lib.errorString()));

    // A file that is no library: the loader's reason is passed on.
    QTemporaryDir dir;
    const QString broken = dir.filePath(QStringLiteral("libBroken.so"));
    QFile f(broken);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not an ELF file");
    // Closing writes out the buffered bytes, so the loader meets the finished file.
    f.close();
    const Library bad = Library::load(broken);
    QVERIFY(!bad.isLoaded());
    // The path alone would not pass: more than 30 further characters must carry the reason.
    QVERIFY2(bad.errorString().contains(broken) && bad.errorString().size() > broken.size() + 30,
             qPrintable(bad.errorString()));
    QVERIFY(!Library::load(QString()).isLoaded());
}

void TstLibrary::moveAndUnload() {
    Library a = Library::load(QStringLiteral("GnTstPlugin.dll"));
    QVERIFY(a.isLoaded());
    Library b = std::move(a);
    // The source of a move stays usable as an unloaded library: it answers false and gives null
    // symbols, just as b does after unload().
    QVERIFY(!a.isLoaded());
    QVERIFY(b.isLoaded());
    QVERIFY(!a.symbol("gn_tst_answer"));
    b.unload();
    QVERIFY(!b.isLoaded());
    QVERIFY(!b.symbol("gn_tst_answer"));
    b.unload(); // twice is harmless
}

void TstLibrary::moduleFileNames() {
    QCOMPARE(Library::moduleFileName(reinterpret_cast<const void *>(&functionOfTheTest)),
             QCoreApplication::applicationFilePath());
    QVERIFY(Library::moduleFileName(nullptr).isEmpty());
    // qVersion lives in QtCore, so its address leads to another module than the program;
    // contains() leaves room for a version after .so.
    const QString qtCore = Library::moduleFileName(reinterpret_cast<const void *>(&qVersion));
    QVERIFY2(qtCore.contains(QStringLiteral("libQt6Core.so")), qPrintable(qtCore));
}

QTEST_GUILESS_MAIN(TstLibrary)
#include "tst_library.moc"
