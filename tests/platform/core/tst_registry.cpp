/*
 * Exercises Registry, a store with Windows-style key paths and typed values, kept in one file
 * below XDG_CONFIG_HOME. init() points that variable at a fresh folder before each test, so a test
 * starts with an empty store and the Registry objects it creates share the same file. The program
 * also has a second role: started with GN_REGISTRY_WRITER set, main() runs runWriter() instead of
 * the tests. concurrentProcesses() starts three such copies of the program to compete for one
 * store and then checks what they left behind.
 */
#include "platform/core/Exception.h"
#include "platform/core/Registry.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using platform::Registry;

namespace {

// Three children with 40 writes each, plus the marker, give the 121 values counted in
// concurrentProcesses().
constexpr int kWritesPerProcess = 40;
const QString kClsidKey =
    QStringLiteral("Software\\Classes\\CLSID\\{C6899716-ADE6-4EFB-B307-587F402AF57E}\\ProgId");

// An empty result means that nothing was thrown; exceptions not derived from platform::Exception
// pass through and fail the test.
QString errorOf(const std::function<void()> &call) {
    try {
        call();
    } catch (const platform::Exception &e) {
        return e.message();
    }
    return QString();
}

// Child mode: one of several processes sharing the store named by XDG_CONFIG_HOME.
int runWriter(const QString &prefix) {
    // Runs before any QCoreApplication exists, since main() returns from here without creating
    // one.
    Registry reg;
    reg.openKey(QStringLiteral("Concurrent"), true);
    // Reads the marker and empties it in one step. The first child gets "token" and the others get
    // an empty string; a separate read and write would let two of them see the token.
    const QString taken = reg.exchangeString(QStringLiteral("Marker"), QString());
    // Standard output is how the child reports its result: the parent searches it for
    // "taken=token".
    std::printf("taken=%s\n", qPrintable(taken));
    // The prefix keeps the names of the processes apart, so a value missing later means that one
    // process overwrote another's work. Each value equals its index, which lets the parent check
    // the content too.
    for (int i = 0; i < kWritesPerProcess; ++i)
        reg.writeInteger(prefix + QString::number(i), i);
    return 0;
}

} // namespace

class TstRegistry : public QObject {
    Q_OBJECT
private slots:
    void init();
    void storeLocation();
    void launchMarker();
    void keyPaths();
    void valueTypes();
    void awkwardNamesAndValues();
    void deleting();
    void twoInstances();
    void concurrentProcesses();

private:
    // Held by pointer so that init() can replace it; replacing it deletes the previous test's
    // folder.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// QtTest calls this before every test function. The variable has to be set before a Registry is
// created, because the default store path is derived from it, and child processes inherit it.
void TstRegistry::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    qputenv("XDG_CONFIG_HOME", m_dir->path().toUtf8());
}

void TstRegistry::storeLocation() {
    QCOMPARE(Registry::defaultStoreFile(), m_dir->filePath(QStringLiteral("gnzelto/registry.ini")));
    QCOMPARE(Registry().storeFile(), Registry::defaultStoreFile());
    // HOME is put back at the end because init() does not set it; XDG_CONFIG_HOME needs no such
    // care.
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", m_dir->path().toUtf8());
    // A relative value is passed over, and the path falls back to .config below HOME.
    qputenv("XDG_CONFIG_HOME", "not/absolute");
    QCOMPARE(Registry::defaultStoreFile(),
             m_dir->filePath(QStringLiteral(".config/gnzelto/registry.ini")));
    qputenv("HOME", home);
}

void TstRegistry::launchMarker() {
    // Two objects on the same store play the two sides: menu leaves a marker and module picks it
    // up.
    Registry module;
    // No key yet: the marker source counts as empty, and nothing is created by looking.
    QVERIFY(!module.openKey(QStringLiteral("CoSymUndoAsq"), false));
    QVERIFY(!QFile::exists(module.storeFile()));

    Registry menu;
    QVERIFY(menu.openKey(QStringLiteral("CoSymUndoAsq"), true));
    menu.writeString(QStringLiteral("CusVerK"), QStringLiteral("session 42"));

    // Both the key and the value were written with capitals, so lookups must ignore letter case.
    QVERIFY(module.openKey(QStringLiteral("cosymundoasq"), false));
    QCOMPARE(module.readString(QStringLiteral("cusverk")), QStringLiteral("session 42"));
    // Writing an empty string clears the marker but keeps the value. Since readString() also
    // returns an empty string for a missing value, only valueExists() can tell the two apart.
    module.writeString(QStringLiteral("CusVerK"), QString());
    QCOMPARE(module.readString(QStringLiteral("CusVerK")), QString());
    QVERIFY(module.valueExists(QStringLiteral("CusVerK")));

    // Taking the marker in one step hands it out once.
    menu.writeString(QStringLiteral("CusVerK"), QStringLiteral("again"));
    QCOMPARE(module.exchangeString(QStringLiteral("CusVerK"), QString()), QStringLiteral("again"));
    QCOMPARE(module.exchangeString(QStringLiteral("CusVerK"), QString()), QString());
}

void TstRegistry::keyPaths() {
    Registry reg;
    // Creating the deepest key also brings its parents into being, which the keyExists() calls
    // below rely on.
    QVERIFY(reg.openKey(kClsidKey, true));
    reg.writeString(QString(), QStringLiteral("KGnZeltoBD.KGnZelto")); // the default value
    // With the key closed, the current path is the root, so the following relative paths start
    // there.
    reg.closeKey();
    QVERIFY(reg.currentPath().isEmpty());

    QVERIFY(reg.keyExists(QStringLiteral("Software\\Classes"))); // parents exist
    QVERIFY(reg.keyExists(kClsidKey.toLower()));
    // "Software\Class" is the beginning of an existing name but no key itself; matching must go by
    // whole path parts.
    QVERIFY(!reg.keyExists(QStringLiteral("Software\\Class")));
    // A leading backslash starts from the root whatever key is open; doubled and trailing
    // backslashes are dropped.
    QVERIFY(reg.openKey(QStringLiteral("\\Software\\\\Classes\\"), false));
    QVERIFY(reg.openKey(QStringLiteral("CLSID"), false)); // relative to the open key
    QCOMPARE(reg.keyNames(), QStringList{"{C6899716-ADE6-4EFB-B307-587F402AF57E}"});
    QVERIFY(reg.keyExists(QStringLiteral("{C6899716-ADE6-4EFB-B307-587F402AF57E}\\ProgId")));
    // A failed openKey() leaves the open key as it was, as the next line checks.
    QVERIFY(!reg.openKey(QStringLiteral("Missing"), false));
    QCOMPARE(reg.currentPath(), QStringLiteral("Software\\Classes\\CLSID"));
    QVERIFY(reg.openKey(QStringLiteral("{c6899716-ade6-4efb-b307-587f402af57e}\\progid"), false));
    QCOMPARE(reg.readString(QString()), QStringLiteral("KGnZeltoBD.KGnZelto"));
    // The default value is listed under its empty name.
    QCOMPARE(reg.valueNames(), QStringList{QString()});
    QVERIFY(reg.openKey(QStringLiteral("\\"), false));
    QCOMPARE(reg.keyNames(), QStringList{"Software"});

    // The root holds keys only.
    QVERIFY(!errorOf([&] { reg.writeString(QStringLiteral("x"), QStringLiteral("y")); }).isEmpty());
}

void TstRegistry::valueTypes() {
    Registry reg;
    QVERIFY(reg.openKey(QStringLiteral("Types"), true));
    reg.writeInteger(QStringLiteral("Count"), -12);
    // Digits stored as text stay text: readInteger() on this value throws below and does not
    // convert it.
    reg.writeString(QStringLiteral("Name"), QStringLiteral("42"));
    QCOMPARE(reg.readInteger(QStringLiteral("count")), -12);
    QCOMPARE(errorOf([&] { reg.readString(QStringLiteral("Count")); }),
             QStringLiteral("Invalid data type for 'Count'"));
    QCOMPARE(errorOf([&] { reg.readInteger(QStringLiteral("Name")); }),
             QStringLiteral("Invalid data type for 'Name'"));
    // The two readers treat a missing value differently: readInteger() throws, while readString()
    // gives an empty string.
    QCOMPARE(errorOf([&] { reg.readInteger(QStringLiteral("Nothing")); }),
             QStringLiteral("Failed to get data for 'Nothing'"));
    QCOMPARE(reg.readString(QStringLiteral("Nothing")), QString());
    QVERIFY(!reg.valueExists(QStringLiteral("Nothing")));
    // A value written into the store by hand, without a type, is text.
    {
        // The block ends before the next read, which closes the file and writes out the appended
        // lines. A key is a section, and its values are name=value lines.
        QFile f(reg.storeFile());
        QVERIFY(f.open(QIODevice::Append));
        f.write("[CoSymUndoAsq]\nCusVerK=by hand\n");
    }
    Registry hand;
    QVERIFY(hand.openKey(QStringLiteral("CoSymUndoAsq"), false));
    QCOMPARE(hand.readString(QStringLiteral("CusVerK")), QStringLiteral("by hand"));
    // A value changes type when written with the other kind.
    reg.writeString(QStringLiteral("Count"), QStringLiteral("many"));
    QCOMPARE(reg.readString(QStringLiteral("Count")), QStringLiteral("many"));
}

void TstRegistry::awkwardNamesAndValues() {
    // The key, value names and values are full of characters that carry meaning in an INI file,
    // such as brackets, semicolons, equals signs and line breaks. Each has to come back exactly as
    // written.
    const QString key = QStringLiteral("Odd]Key;#=\\Sub [x]");
    const QStringList names = {"a=b", ";comment", "#hash", "[sect]", " padded ", "100%", "@", "\\"};
    const QStringList values = {"line1\nline2\r\n[EVIL]\nx=1",
                                "  blanks  ",
                                "%0041",
                                "ñandú €",
                                "=",
                                "",
                                ";",
                                "sz:dword:1"};
    {
        // The writer is gone before a second object reads, so the result has to come from the
        // store and not from the writer's memory.
        Registry writer;
        QVERIFY(writer.openKey(key, true));
        for (int i = 0; i < names.size(); ++i)
            writer.writeString(names[i], values[i]);
    }
    Registry reader;
    QVERIFY(reader.openKey(key, false));
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(reader.readString(names[i]), values[i]);
    // Names come back in the order in which they were written.
    QCOMPARE(reader.valueNames(), names);
    // The first value contains a line that looks like a section header; it must remain part of the
    // value and not create a key.
    QVERIFY(!reader.keyExists(QStringLiteral("\\EVIL")));
    QVERIFY(reader.openKey(QStringLiteral("\\Odd]Key;#="), false));
    QCOMPARE(reader.keyNames(), QStringList{"Sub [x]"});
}

void TstRegistry::deleting() {
    Registry reg;
    QVERIFY(reg.openKey(QStringLiteral("A\\B\\C"), true));
    reg.writeString(QStringLiteral("v"), QStringLiteral("1"));
    // The leading backslash matters: with A\B\C open, a relative A\B2 would be created below C.
    QVERIFY(reg.openKey(QStringLiteral("\\A\\B2"), true));
    QVERIFY(reg.openKey(QStringLiteral("\\A\\B"), false));
    reg.writeString(QStringLiteral("w"), QStringLiteral("2"));

    // Found despite the other letter case; the second call returns false because the value is
    // already gone.
    QVERIFY(reg.deleteValue(QStringLiteral("W")));
    QVERIFY(!reg.deleteValue(QStringLiteral("w")));
    QVERIFY(reg.valueNames().isEmpty());
    QVERIFY(reg.keyExists(QStringLiteral("\\A\\B"))); // a key without values stays

    // Deletes A\B together with its child C while A\B is the open key. The current path then falls
    // back to the root, so the checks below can use paths without a leading backslash.
    QVERIFY(reg.deleteKey(QStringLiteral("\\a\\b")));
    QVERIFY(reg.currentPath().isEmpty()); // the open key went with it
    QVERIFY(!reg.keyExists(QStringLiteral("A\\B")));
    QVERIFY(!reg.keyExists(QStringLiteral("A\\B\\C")));
    QVERIFY(reg.keyExists(QStringLiteral("A\\B2"))); // a prefix of the name is not a parent
    QVERIFY(!reg.deleteKey(QStringLiteral("A\\B")));
}

// Both objects open the key before either writes, then take turns. If one wrote back its own older
// picture of the store, it would drop the other's values; instead both see all 20.
void TstRegistry::twoInstances() {
    Registry first, second;
    QVERIFY(first.openKey(QStringLiteral("Shared"), true));
    QVERIFY(second.openKey(QStringLiteral("Shared"), false));
    for (int i = 0; i < 10; ++i) {
        first.writeInteger(QStringLiteral("f%1").arg(i), i);
        second.writeInteger(QStringLiteral("s%1").arg(i), i);
    }
    QCOMPARE(first.valueNames().size(), 20);
    QCOMPARE(second.readInteger(QStringLiteral("f9")), 9);
    QCOMPARE(first.readInteger(QStringLiteral("s9")), 9);
}

void TstRegistry::concurrentProcesses() {
    Registry reg;
    QVERIFY(reg.openKey(QStringLiteral("Concurrent"), true));
    // The marker has to be in place before the first child starts, or no child could take it.
    reg.writeString(QStringLiteral("Marker"), QStringLiteral("token"));

    const QStringList prefixes = {"one_", "two_", "three_"};
    std::vector<std::unique_ptr<QProcess>> children;
    for (const QString &prefix : prefixes) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // This variable switches the started copy to writer mode; without it the child would run
        // the whole test suite again.
        env.insert(QStringLiteral("GN_REGISTRY_WRITER"), prefix);
        p->setProcessEnvironment(env);
        // All three start before the first wait below, so that their writes can overlap.
        p->start(QCoreApplication::applicationFilePath(), {});
        children.push_back(std::move(p));
    }
    int tokens = 0;
    for (auto &p : children) {
        // Allows up to two minutes for each child, since the writers may have to wait for one
        // another.
        QVERIFY(p->waitForFinished(120000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
        const QByteArray out = p->readAllStandardOutput();
        if (out.contains("taken=token"))
            ++tokens;
    }
    QCOMPARE(tokens, 1); // the marker went to exactly one process

    // No process lost another's writes.
    QCOMPARE(reg.valueNames().size(), 1 + kWritesPerProcess * int(prefixes.size()));
    for (const QString &prefix : prefixes)
        for (int i = 0; i < kWritesPerProcess; ++i)
            QCOMPARE(reg.readInteger(prefix + QString::number(i)), i);
    // The lock file must not outlive the processes that used the store.
    QVERIFY(!QFile::exists(reg.storeFile() + QStringLiteral(".lock")));
}

int main(int argc, char **argv) {
    // Tested before anything else, so a child only writes and exits. runWriter() starts no
    // processes itself, which keeps the chain one level deep.
    if (qEnvironmentVariableIsSet("GN_REGISTRY_WRITER"))
        return runWriter(qEnvironmentVariable("GN_REGISTRY_WRITER"));
    // Needed by concurrentProcesses(), which asks it for the path of the program to start again.
    QCoreApplication app(argc, argv);
    TstRegistry test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_registry.moc"
