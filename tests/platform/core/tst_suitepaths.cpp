/*
 * Checks how SuitePaths finds the suite folder and how it maps Windows paths below \Tandor into
 * it. initTestCase() creates the folder once and names it in GNZELTO_SUITE_DIR, and the mapping
 * tests rely on that setting, so folderSetting() has to restore it after trying the other sources.
 * Refused paths are checked in both forms: tryMap() returns an empty result, map() throws
 * InOutError.
 */
#include "platform/core/Exception.h"
#include "platform/core/SuitePaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using platform::SuitePaths;

class TstSuitePaths : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void folderSetting();
    void mapping_data();
    void mapping();
    // Has to come after mapping(), and QtTest runs the slots in the order declared here. Once
    // Help.INI exists, rows that expect /Version/help.ini would get /Version/Help.INI.
    void letterCaseOfExistingEntries();

private:
    QTemporaryDir m_dir;
    QString m_suite;
};

void TstSuitePaths::initTestCase() {
    QVERIFY(m_dir.isValid());
    m_suite = m_dir.filePath(QStringLiteral("suite"));
    QVERIFY(QDir().mkpath(m_suite));
    qputenv("GNZELTO_SUITE_DIR", m_suite.toUtf8());
}

void TstSuitePaths::folderSetting() {
    QCOMPARE(SuitePaths::suiteFolder(), m_suite);
    // No folder named sub was created, yet the result is the plain suite path: dot-dot and the
    // trailing slash are removed from the setting.
    qputenv("GNZELTO_SUITE_DIR", (m_suite + QStringLiteral("/sub/../")).toUtf8());
    QCOMPARE(SuitePaths::suiteFolder(), m_suite);

    const QByteArray home = qgetenv("HOME");
    // With the direct setting gone, XDG_DATA_HOME comes next, and .local/share below HOME is the
    // last choice.
    qunsetenv("GNZELTO_SUITE_DIR");
    qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toUtf8());
    QCOMPARE(SuitePaths::suiteFolder(), m_dir.filePath(QStringLiteral("data/gnzelto/suite")));
    // A relative XDG folder is ignored, as the base-directory rules say.
    qputenv("HOME", m_dir.path().toUtf8());
    qputenv("XDG_DATA_HOME", "relative/data");
    QCOMPARE(SuitePaths::suiteFolder(),
             m_dir.filePath(QStringLiteral(".local/share/gnzelto/suite")));
    qunsetenv("XDG_DATA_HOME");
    QCOMPARE(SuitePaths::suiteFolder(),
             m_dir.filePath(QStringLiteral(".local/share/gnzelto/suite")));
    // Both variables go back to their earlier values; the following tests compare against m_suite.
    qputenv("HOME", home);
    qputenv("GNZELTO_SUITE_DIR", m_suite.toUtf8());
}

// Expected values begin with a slash because mapping() appends them to m_suite.
void TstSuitePaths::mapping_data() {
    QTest::addColumn<QString>("windowsPath");
    QTest::addColumn<QString>("expected"); // relative to the suite folder; empty: refused
    QTest::newRow("help settings") << "c:\\Tandor\\Version\\help.ini"
                                   << "/Version/help.ini";
    QTest::newRow("upper-case drive and folder") << "C:\\TANDOR\\Version\\Textos.ini"
                                                 << "/Version/Textos.ini";
    QTest::newRow("folder keeps its separator") << "c:\\Tandor\\Consultas\\"
                                                << "/Consultas/";
    QTest::newRow("doubled separators") << "c:\\\\Tandor\\\\Consultas\\\\TFrmGnZelto\\SQL001.kqb"
                                        << "/Consultas/TFrmGnZelto/SQL001.kqb";
    QTest::newRow("forward slashes") << "c:/tandor/Version/help.ini"
                                     << "/Version/help.ini";
    QTest::newRow("no drive") << "\\Tandor\\Version\\help.ini"
                              << "/Version/help.ini";
    // The drive letter does not count; what matters is that Tandor is the first folder.
    QTest::newRow("other drive") << "d:\\Tandor\\x.ini"
                                 << "/x.ini";
    QTest::newRow("dot parts") << "c:\\Tandor\\.\\Version\\.\\help.ini"
                               << "/Version/help.ini";
    QTest::newRow("suite folder itself") << "c:\\Tandor\\"
                                         << "/";
    // Dot-dot is refused here, not resolved.
    QTest::newRow("dot-dot") << "c:\\Tandor\\..\\etc\\passwd"
                             << "";
    QTest::newRow("dot-dot deeper") << "c:\\Tandor\\Consultas\\TFrm\\..\\..\\..\\x.kqb"
                                    << "";
    // Two levels down and two up would end in the suite folder itself, still inside, and yet it is
    // refused. So a dot-dot part is enough for refusal, wherever the path would lead.
    QTest::newRow("dot-dot in a saved query name") << "c:\\Tandor\\Consultas\\TFrm\\../../x.kqb"
                                                   << "";
    QTest::newRow("outside the suite") << "c:\\Windows\\win.ini"
                                       << "";
    QTest::newRow("Tandor not first") << "c:\\data\\Tandor\\x.ini"
                                      << "";
    QTest::newRow("relative") << "Version\\help.ini"
                              << "";
    QTest::newRow("posix absolute") << "/etc/passwd"
                                    << "";
    QTest::newRow("empty") << ""
                           << "";
    // The folder name must match as a whole; sharing its first letters is not enough.
    QTest::newRow("similar folder name") << "c:\\Tandor2\\x.ini"
                                         << "";
}

void TstSuitePaths::mapping() {
    QFETCH(QString, windowsPath);
    QFETCH(QString, expected);
    if (expected.isEmpty()) {
        QVERIFY(!SuitePaths::tryMap(windowsPath));
        try {
            SuitePaths::map(windowsPath);
            QFAIL("the path must be refused");
        } catch (const platform::InOutError &e) {
            // The message has to name the suite folder, so the reader learns where files are
            // expected.
            QVERIFY(e.message().contains(m_suite));
        }
    } else {
        QCOMPARE(SuitePaths::map(windowsPath), m_suite + expected);
    }
}

void TstSuitePaths::letterCaseOfExistingEntries() {
    QVERIFY(QDir().mkpath(m_suite + QStringLiteral("/Version")));
    QFile f(m_suite + QStringLiteral("/Version/Help.INI"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // The entries on disk decide the spelling: VERSION becomes Version and help.ini becomes
    // Help.INI, which matters where file names are case-sensitive.
    QCOMPARE(SuitePaths::map(QStringLiteral("C:\\TANDOR\\VERSION\\help.ini")),
             m_suite + QStringLiteral("/Version/Help.INI"));
    // Below a missing entry the spelling is kept as given.
    QCOMPARE(SuitePaths::map(QStringLiteral("c:\\Tandor\\version\\Nuevo\\Uno.kqb")),
             m_suite + QStringLiteral("/Version/Nuevo/Uno.kqb"));
}

QTEST_GUILESS_MAIN(TstSuitePaths)
#include "tst_suitepaths.moc"
