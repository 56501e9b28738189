/*
 * Runs Qt tests on platform::IniFile with real files in a temporary folder: lookup, listings,
 * number reading, edits, encodings and names that must be refused. init() writes the fixture anew
 * before each test, so edits in one do not reach the next. Changes stay in memory until
 * updateFile() writes them. Tests that save then compare the raw bytes, because lines that were
 * not edited must keep their spacing, order and line ends, which reading values back would not
 * show.
 */
#include "platform/core/Exception.h"
#include "platform/core/IniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using platform::IniFile;

namespace {

// A settings file as the suite's tools leave them: CRLF, comments, odd spacing, repeated names.
const char kFixture[] = "; written by hand\r\n"
                        "orphan=before any section\r\n"
                        "[CORREO]\r\n"
                        "; mail server\r\n"
                        "SERVIDOR = smtp.example.org \r\n"
                        "Port=587\r\n"
                        "USETLS=S\r\n"
                        "port=25\r\n"
                        "\r\n"
                        "  [ Ayudas ]  \r\n"
                        "GN=c:\\Tandor\\Ayuda\\gnzelto.chm\r\n"
                        "FORMULA=a=b+c\r\n"
                        "no equals sign here\r\n"
                        "=no key\r\n"
                        "\r\n"
                        "[correo]\r\n"
                        "SERVIDOR=hidden.example.org\r\n"
                        "EXTRA=hidden\r\n";

// A file that cannot be opened gives an empty array, the same as an empty file; the expected bytes
// here are never empty, so that still fails a comparison.
QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Opened without text mode, so the CRLF ends reach the disk as given. QVERIFY returns from this
// helper alone: the test is marked as failed, but its caller runs on. The file is closed, and so
// flushed, when f goes out of scope.
void writeAll(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

class TstIniFile : public QObject {
    Q_OBJECT
private slots:
    void init();
    void reading_data();
    void reading();
    void listings();
    void integers_data();
    void integers();
    void rewriteKeepsEverythingElse();
    void eraseAndDelete();
    void missingFile();
    void windows1252AndBom();
    void refusedNames_data();
    void refusedNames();
    void savedQueryRoundTrip();

private:
    // One folder serves the whole run and goes with the test object, so tests that make further
    // files use names of their own.
    QTemporaryDir m_dir;
    QString m_path;
};

// Qt Test calls this before each test function and each data row. Opening for writing empties the
// old file, so nothing of an earlier edit is left.
void TstIniFile::init() {
    QVERIFY(m_dir.isValid());
    m_path = m_dir.filePath(QStringLiteral("Textos.ini"));
    writeAll(m_path, kFixture);
}

void TstIniFile::reading_data() {
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    // The line in the file has blanks around the equals sign and at its end; none of them belong
    // to the key or the value.
    QTest::newRow("trimmed value") << "CORREO"
                                   << "SERVIDOR"
                                   << "smtp.example.org";
    QTest::newRow("case-insensitive names") << "correo"
                                            << "servidor"
                                            << "smtp.example.org";
    // Port=587 and port=25 are the same key, as case does not count, and the upper one is read.
    QTest::newRow("first repeated key wins") << "CORREO"
                                             << "PORT"
                                             << "587";
    // [correo] further down repeats [CORREO]. It is not merged into it, so its EXTRA key is not
    // found.
    QTest::newRow("first repeated section wins") << "Correo"
                                                 << "EXTRA"
                                                 << "<default>";
    QTest::newRow("blanks inside the header") << "AYUDAS"
                                              << "gn"
                                              << "c:\\Tandor\\Ayuda\\gnzelto.chm";
    // The line is split at its first equals sign, which leaves a=b+c whole.
    QTest::newRow("value holding =") << "AYUDAS"
                                     << "FORMULA"
                                     << "a=b+c";
    // An empty section name does not reach the lines above the first header.
    QTest::newRow("keys before any section are not read") << ""
                                                          << "orphan"
                                                          << "<default>";
    QTest::newRow("comment is no key") << "CORREO"
                                       << "; mail server"
                                       << "<default>";
    QTest::newRow("missing key") << "CORREO"
                                 << "USEASSL"
                                 << "<default>";
    QTest::newRow("missing section") << "NADA"
                                     << "SERVIDOR"
                                     << "<default>";
}

void TstIniFile::reading() {
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    const IniFile ini(m_path);
    QCOMPARE(ini.readString(section, key, QStringLiteral("<default>")), expected);
    // The default doubles as the sign for a missing key, so no row may use it as a real value.
    // valueExists() has to agree with readString() on what is there.
    QCOMPARE(ini.valueExists(section, key), expected != QLatin1String("<default>"));
}

void TstIniFile::listings() {
    const IniFile ini(m_path);
    // Names keep the file's spelling and order, and the repeated section is listed once.
    QCOMPARE(ini.readSections(), QStringList({"CORREO", "Ayudas"}));
    QCOMPARE(ini.readSection(QStringLiteral("correo")),
             QStringList({"SERVIDOR", "Port", "USETLS"}));
    // The lines are put together from the trimmed parts, so the blanks of the SERVIDOR line are
    // gone, and the second port is left out.
    QCOMPARE(ini.readSectionValues(QStringLiteral("CORREO")),
             QStringList({"SERVIDOR=smtp.example.org", "Port=587", "USETLS=S"}));
    QVERIFY(ini.sectionExists(QStringLiteral("ayudas")));
    QVERIFY(!ini.sectionExists(QStringLiteral("AYUDA")));
    QVERIFY(ini.readSection(QStringLiteral("AYUDA")).isEmpty());
}

void TstIniFile::integers_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected"); // -1 is the default
    QTest::newRow("decimal") << "587" << 587;
    QTest::newRow("blanks") << "  25  " << 25;
    QTest::newRow("negative") << "-7" << -7;
    // Both the dollar sign and 0x mark hexadecimal: $1F is 16 + 15 = 31.
    QTest::newRow("hex dollar") << "$1F" << 31;
    QTest::newRow("hex 0x") << "0xff" << 255;
    // The whole text must be a number; the leading 25 is not taken by itself.
    QTest::newRow("trailing letters") << "25a" << -1;
    QTest::newRow("fraction") << "1.5" << -1;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("sign alone") << "-" << -1;
    // This does not fit a 32-bit int and gives the default, not a wrapped or clamped number.
    QTest::newRow("too large") << "99999999999" << -1;
    QTest::newRow("flag letter") << "S" << -1;
}

void TstIniFile::integers() {
    QFETCH(QString, text);
    QFETCH(int, expected);
    IniFile ini(m_path);
    // updateFile() is not called, so the reads below show that a change is visible before it is
    // saved.
    ini.writeString(QStringLiteral("N"), QStringLiteral("V"), text);
    QCOMPARE(ini.readInteger(QStringLiteral("N"), QStringLiteral("V"), -1), expected);
    // A number other than zero counts as true, and text that is no number, such as S, falls back
    // to the default, which is true here.
    QCOMPARE(ini.readBool(QStringLiteral("N"), QStringLiteral("V"), true),
             expected == -1 || expected != 0);
}

void TstIniFile::rewriteKeepsEverythingElse() {
    IniFile ini(m_path);
    // Just the value of the first matching line changes: the spelling Port and the later port=25
    // stay as they were.
    ini.writeString(QStringLiteral("correo"), QStringLiteral("port"), QStringLiteral("2525"));
    // A new key goes below the last key of its section and above the blank line that ends it.
    ini.writeString(QStringLiteral("CORREO"), QStringLiteral("USEASSL"), QStringLiteral("S"));
    // A section that does not exist yet is added at the end of the file with its header.
    ini.writeBool(QStringLiteral("Nueva"), QStringLiteral("Activa"), true);
    // NUM lands after FORMULA, the last proper key, and so above the two lines that are no valid
    // entries.
    ini.writeInteger(QStringLiteral("AYUDAS"), QStringLiteral("NUM"), -3);
    QVERIFY(ini.isModified());
    ini.updateFile();
    QVERIFY(!ini.isModified());
    // The added lines end in CRLF as well, following the file they are added to.
    const QByteArray expected = "; written by hand\r\n"
                                "orphan=before any section\r\n"
                                "[CORREO]\r\n"
                                "; mail server\r\n"
                                "SERVIDOR = smtp.example.org \r\n"
                                "Port=2525\r\n"
                                "USETLS=S\r\n"
                                "port=25\r\n"
                                "USEASSL=S\r\n"
                                "\r\n"
                                "  [ Ayudas ]  \r\n"
                                "GN=c:\\Tandor\\Ayuda\\gnzelto.chm\r\n"
                                "FORMULA=a=b+c\r\n"
                                "NUM=-3\r\n"
                                "no equals sign here\r\n"
                                "=no key\r\n"
                                "\r\n"
                                "[correo]\r\n"
                                "SERVIDOR=hidden.example.org\r\n"
                                "EXTRA=hidden\r\n"
                                "[Nueva]\r\n"
                                "Activa=1\r\n";
    QCOMPARE(readAll(m_path), expected);
    // Writing what is already there changes nothing.
    IniFile again(m_path);
    // The comparison goes by the trimmed value, so the odd spacing of this line does not count as
    // a change and is not tidied up.
    again.writeString(QStringLiteral("CORREO"), QStringLiteral("SERVIDOR"),
                      QStringLiteral("smtp.example.org"));
    QVERIFY(!again.isModified());
    QCOMPARE(again.readInteger(QStringLiteral("correo"), QStringLiteral("PORT")), 2525);
    QVERIFY(again.readBool(QStringLiteral("nueva"), QStringLiteral("activa")));
}

void TstIniFile::eraseAndDelete() {
    IniFile ini(m_path);
    // Deleting a repeated key removes every copy, so no older value surfaces.
    ini.deleteKey(QStringLiteral("CORREO"), QStringLiteral("PORT"));
    QVERIFY(!ini.valueExists(QStringLiteral("CORREO"), QStringLiteral("port")));
    // Both [CORREO] and the later [correo] go, with their comments and blank lines; otherwise the
    // second would come to light and the check below would fail.
    ini.eraseSection(QStringLiteral("CORREO"));
    QVERIFY(!ini.sectionExists(QStringLiteral("correo")));
    ini.deleteKey(QStringLiteral("NADA"), QStringLiteral("X")); // harmless
    ini.updateFile();
    QCOMPARE(readAll(m_path), QByteArray("; written by hand\r\n"
                                         "orphan=before any section\r\n"
                                         "  [ Ayudas ]  \r\n"
                                         "GN=c:\\Tandor\\Ayuda\\gnzelto.chm\r\n"
                                         "FORMULA=a=b+c\r\n"
                                         "no equals sign here\r\n"
                                         "=no key\r\n"
                                         "\r\n"));
    // Unwritten changes are dropped by a reload.
    ini.writeString(QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("Z"));
    ini.reload();
    QVERIFY(!ini.sectionExists(QStringLiteral("X")));
}

void TstIniFile::missingFile() {
    const QString path = m_dir.filePath(QStringLiteral("help.ini"));
    IniFile ini(path);
    // A file that does not exist reads as an empty one and is no error.
    QVERIFY(ini.readSections().isEmpty());
    QCOMPARE(ini.readString(QStringLiteral("AYUDAS"), QStringLiteral("GN")), QString());
    ini.writeString(QStringLiteral("AYUDAS"), QStringLiteral("GN"), QStringLiteral("gn.chm"));
    ini.updateFile();
    // With no existing lines to follow, a new file gets plain line feeds.
    QCOMPARE(readAll(path), QByteArray("[AYUDAS]\nGN=gn.chm\n"));

    // Opening and changing succeed even though the folder is missing; the error comes from
    // updateFile(), when the disk is touched.
    IniFile nowhere(m_dir.filePath(QStringLiteral("no/such/dir/x.ini")));
    nowhere.writeString(QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"));
    try {
        nowhere.updateFile();
        QFAIL("writing into a missing folder must fail");
    } catch (const platform::InOutError &e) {
        // The message must name the path, so that the user can tell which file failed.
        QVERIFY2(e.message().contains(QStringLiteral("no/such/dir/x.ini")),
                 qPrintable(e.message()));
    }
}

void TstIniFile::windows1252AndBom() {
    const QString ansi = m_dir.filePath(QStringLiteral("ansi.ini"));
    // In Windows-1252 these bytes are ñ, the euro sign and a pair of curly quotes. The literal is
    // split after \xF1 because a hex escape takes every hex digit that follows and would swallow
    // the a.
    writeAll(ansi, "[SQL]\nNOM_EMPL=Pe\xF1"
                   "a \x80 \x93x\x94\n");
    IniFile ini(ansi);
    const QString expected = QStringLiteral("Peña € “x”");
    QCOMPARE(ini.readString(QStringLiteral("SQL"), QStringLiteral("NOM_EMPL")), expected);
    ini.writeString(QStringLiteral("SQL"), QStringLiteral("OTRO"), QStringLiteral("ñ"));
    ini.updateFile();
    // Saving turns the whole file into UTF-8, the old value too, so that two encodings are never
    // mixed in one file.
    QCOMPARE(readAll(ansi),
             QByteArray("[SQL]\nNOM_EMPL=") + expected.toUtf8() + "\nOTRO=\xC3\xB1\n");
    // The converted file must now be recognised as UTF-8; read as Windows-1252, ñ would come out
    // as two characters.
    QCOMPARE(IniFile(ansi).readString(QStringLiteral("SQL"), QStringLiteral("NOM_EMPL")), expected);

    const QString bom = m_dir.filePath(QStringLiteral("bom.ini"));
    // The three leading bytes are the UTF-8 byte order mark. If they were taken as part of the
    // first line, the [A] header would not be found.
    writeAll(bom, "\xEF\xBB\xBF[A]\nB=\xC3\xA1\n");
    IniFile withBom(bom);
    QCOMPARE(withBom.readString(QStringLiteral("a"), QStringLiteral("b")), QStringLiteral("á"));
    withBom.writeString(QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("1"));
    withBom.updateFile();
    // The mark is written back once, at the start, and the text after it stays UTF-8.
    QCOMPARE(readAll(bom), QByteArray("\xEF\xBB\xBF[A]\nB=\xC3\xA1\nC=1\n"));
}

void TstIniFile::refusedNames_data() {
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    // Written as it is, the part after the line feed would be read back as a section header.
    QTest::newRow("value with line feed") << "SQL"
                                          << "A"
                                          << "x\n[EVIL]";
    QTest::newRow("value with carriage return") << "SQL"
                                                << "A"
                                                << "x\ry=1";
    // This would come back as key A with the value B=x, as lines are split at the first equals
    // sign.
    QTest::newRow("key with =") << "SQL"
                                << "A=B"
                                << "x";
    QTest::newRow("key with line break") << "SQL"
                                         << "A\nB"
                                         << "x";
    QTest::newRow("key like a header") << "SQL"
                                       << "[B]"
                                       << "x";
    QTest::newRow("key like a comment") << "SQL"
                                        << ";B"
                                        << "x";
    // Names are trimmed, so a blank leaves no key at all.
    QTest::newRow("empty key") << "SQL"
                               << " "
                               << "x";
    QTest::newRow("section with ]") << "S]Q"
                                    << "A"
                                    << "x";
    QTest::newRow("empty section") << ""
                                   << "A"
                                   << "x";
}

void TstIniFile::refusedNames() {
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    IniFile ini(m_path);
    QVERIFY_THROWS_EXCEPTION(platform::Exception, ini.writeString(section, key, value));
    // The refusal comes before anything is changed, so a later save cannot write half an edit.
    QVERIFY(!ini.isModified());
}

void TstIniFile::savedQueryRoundTrip() {
    const QString path = m_dir.filePath(QStringLiteral("SQL001.kqb"));
    IniFile ini(path);
    // The value starts with >= and so holds an equals sign itself. The line splits at the one
    // right after the key, which lets the criterion come back whole.
    ini.writeString(QStringLiteral("SQL"), QStringLiteral("GN_ZELTO.COD_ENDP"),
                    QStringLiteral(">= '01/02/2024'"));
    ini.writeString(QStringLiteral("SQL"), QStringLiteral("NMB_ENDP"), QStringLiteral("'cliente'"));
    ini.writeString(QStringLiteral("ORDER"), QStringLiteral("0"),
                    QStringLiteral("COD_ENDP - DESC"));
    ini.writeString(QStringLiteral("ORDER"), QStringLiteral("1"), QStringLiteral("NMB_ENDP - ASC"));
    ini.updateFile();
    // A second object reads the file from disk, so the checks do not see values still held by the
    // first.
    const IniFile back(path);
    // Quotes are part of a criterion and stay.
    QCOMPARE(back.readString(QStringLiteral("SQL"), QStringLiteral("NMB_ENDP")),
             QStringLiteral("'cliente'"));
    QCOMPARE(back.readString(QStringLiteral("sql"), QStringLiteral("gn_zelto.cod_endp")),
             QStringLiteral(">= '01/02/2024'"));
    // The keys come back in the order they were written, which keeps the sort columns in sequence.
    QCOMPARE(back.readSectionValues(QStringLiteral("ORDER")),
             QStringList({"0=COD_ENDP - DESC", "1=NMB_ENDP - ASC"}));
}

// No display is needed here either, since just a QCoreApplication is started.
QTEST_GUILESS_MAIN(TstIniFile)
#include "tst_inifile.moc"
