// The gnzelto-server command line: bad command lines are refused with exit code 2 and a message
// before anything is opened; help goes to standard output with exit code 0.
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The path comes from the environment when a row runs. With GNZELTO_BUILD_DIR unset it becomes
// /bin/gnzelto-server, so the variable has to be set for the test to reach the built program.
QString serverProgram() {
    return qEnvironmentVariable("GNZELTO_BUILD_DIR") + QStringLiteral("/bin/gnzelto-server");
}

} // namespace

// Qt Test pairs the two slots by name: commandLines runs once for each row that commandLines_data
// adds, and each run starts a fresh server process.
class TestServerCommandLine : public QObject {
    Q_OBJECT

private slots:
    void commandLines_data();
    void commandLines();

private:
    // Shared by all rows and removed with the test object. A never.db left by one row would
    // therefore fail the rows after it too.
    QTemporaryDir m_dir;
};

void TestServerCommandLine::commandLines_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message"); // on standard error (standard output for help)
    QTest::addColumn<bool>("usage");      // the usage text follows
    // A database none of these may open: the test checks that none was created.
    const QString db = QStringLiteral("sqlite:") + m_dir.filePath(QStringLiteral("never.db"));
    // An empty message matches any output, so this row rests on the exit code and the usage text
    // alone.
    QTest::newRow("nothing") << QStringList{} << 2 << QString() << true;
    QTest::newRow("unknown command") << QStringList{QStringLiteral("start")} << 2
                                     << QStringLiteral("Unknown command start") << true;
    QTest::newRow("unknown option")
        << QStringList{QStringLiteral("serve"), QStringLiteral("--db"), db,
                       QStringLiteral("--port"), QStringLiteral("1")}
        << 2 << QStringLiteral("Unknown option 'port'") << true;
    QTest::newRow("option without its value")
        << QStringList{QStringLiteral("init"), QStringLiteral("--db")} << 2
        << QStringLiteral("Missing value after '--db'") << true;
    QTest::newRow("no database") << QStringList{QStringLiteral("init"), QStringLiteral("--demo")}
                                 << 2 << QStringLiteral("--db is required") << false;
    QTest::newRow("surplus argument")
        << QStringList{QStringLiteral("init"), QStringLiteral("--db"), db, QStringLiteral("demo")}
        << 2 << QStringLiteral("Unexpected argument: demo") << true;
    QTest::newRow("not a number") << QStringList{QStringLiteral("serve"),
                                                 QStringLiteral("--db"),
                                                 db,
                                                 QStringLiteral("--listen"),
                                                 QStringLiteral("127.0.0.1:0"),
                                                 QStringLiteral("--threads"),
                                                 QStringLiteral("many")}
                                  << 2 << QStringLiteral("--threads must be a number") << true;
    // The value is joined to its option with an equals sign because -5 on its own begins with a
    // dash and could be read as another option.
    QTest::newRow("negative number")
        << QStringList{QStringLiteral("serve"),
                       QStringLiteral("--db"),
                       db,
                       QStringLiteral("--listen"),
                       QStringLiteral("127.0.0.1:0"),
                       QStringLiteral("--idle-timeout=-5")}
        << 2 << QStringLiteral("--idle-timeout must be a number") << true;
    QTest::newRow("listen without a port")
        << QStringList{QStringLiteral("serve"), QStringLiteral("--db"), db,
                       QStringLiteral("--listen"), QStringLiteral("localhost")}
        << 2 << QStringLiteral("--listen needs HOST:PORT") << false;
    QTest::newRow("user without a code")
        << QStringList{QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("--db"), db}
        << 2 << QString() << true;
    QTest::newRow("unknown user action")
        << QStringList{QStringLiteral("user"), QStringLiteral("remove"), QStringLiteral("ANA"),
                       QStringLiteral("--db"), db}
        << 2 << QStringLiteral("Unknown user action remove") << true;
    // ABCDEFGHI has nine characters, one more than the limit in the message.
    QTest::newRow("user code too long")
        << QStringList{QStringLiteral("user"), QStringLiteral("disable"),
                       QStringLiteral("ABCDEFGHI"), QStringLiteral("--db"), db}
        << 2 << QStringLiteral("A user code has 1 to 8 characters") << false;
    // Exit code 0 makes the test look for the usage text on standard output instead of standard
    // error.
    QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0 << QString() << true;
    QTest::newRow("help word") << QStringList{QStringLiteral("help")} << 0 << QString() << true;
    QTest::newRow("help of a command")
        << QStringList{QStringLiteral("serve"), QStringLiteral("-h")} << 0 << QString() << true;
}

void TestServerCommandLine::commandLines() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QFETCH(bool, usage);
    QVERIFY(m_dir.isValid());
    QProcess p;
    p.start(serverProgram(), arguments);
    // Closing the input gives the server end of file at once, so it cannot sit waiting for
    // something to be typed.
    p.closeWriteChannel();
    // This is also false when the program could not be started, so a wrong path fails here and not
    // at the exit code.
    QVERIFY(p.waitForFinished(60000));
    // The exit code means something only after a normal exit, so a crash has to be ruled out
    // first.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    QCOMPARE(p.exitCode(), exitCode);
    const QString &shown = exitCode == 0 ? out : err;
    QVERIFY2(shown.contains(message), qPrintable(err));
    // Compared in both directions: a row with usage false, such as "no database", fails if the
    // usage text is printed.
    QCOMPARE(shown.contains(QLatin1String("usage:\n  gnzelto-server serve")), usage);
    // A refusal must leave standard output empty, so that a script reading it never takes an error
    // for a result.
    if (exitCode != 0)
        QVERIFY2(out.isEmpty(), qPrintable(out));
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("never.db"))));
}

// Gives the program a main with a QCoreApplication, so no display is needed. The moc file included
// after it holds the meta-object code through which the slots are found.
QTEST_GUILESS_MAIN(TestServerCommandLine)
#include "tst_ServerCommandLine.moc"
