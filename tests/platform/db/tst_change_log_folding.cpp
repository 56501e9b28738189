/*
 * Replays short edit scripts against a RowStore and a ChangeLog, then compares the log with the
 * entries that should remain after folding. Session changes the store and reports the change to
 * the log step by step, and renders both as strings so that a failed comparison is readable. One
 * table of scripts feeds both tests: the first checks the entries, the second undoes them and
 * compares the rows with those of a Session that ran no steps.
 */
#include "platform/db/ChangeLog.h"
#include "platform/db/RowStore.h"

#include <QTest>

using namespace platform;

namespace {

// Three fetched rows (ids 1..3, values "f1".."f3") edited by steps, as a dataset edits them:
// "insert <index>" (value "new"), "modify <index> <value>", "delete <index>".
struct Session {
    RowStore store;
    ChangeLog log;

    Session() {
        store.codec().setLayout({FieldType::String});
        for (int i = 0; i < 3; ++i)
            store.insert(i, {Variant(QStringLiteral("f%1").arg(i + 1))});
    }

    void run(const QStringList &steps) {
        for (const QString &step : steps) {
            const QStringList w = step.split(u' ');
            const int index = w.value(1).toInt();
            if (w[0] == u"insert") {
                log.recordInsert(store.insert(index, {Variant(QStringLiteral("new"))}));
            } else if (w[0] == u"modify") {
                // Copied before replace overwrites them, because the log needs the values from
                // before the change. The new values come through the callback, which reads the
                // store when it is called. The id is looked up after the replace, so replacing a
                // row must keep its id.
                const QList<Variant> original = store.values(index);
                store.replace(index, {Variant(w.value(2))});
                log.recordModify(store.id(index), original, [&] { return store.values(index); });
            } else {
                // Must be read before the erase, after which the index means another row or none.
                // Row 0 has nothing in front of it and gets 0, which cannot be mistaken for a row
                // because the ids start at 1.
                const std::uint32_t before = index > 0 ? store.id(index - 1) : 0;
                log.recordDelete(store.id(index), store.values(index), before);
                store.erase(index);
            }
        }
    }

    // Shows the original value of a modified or deleted row, not its present one: after "modify 1
    // x" the text is "modify 2 f2", since index 1 holds id 2.
    QStringList entries() const {
        QStringList out;
        for (const ChangeEntry &e : log.entries()) {
            const QString id = QString::number(e.rowId);
            if (e.kind == UpdateKind::Insert)
                out << QStringLiteral("insert %1").arg(id);
            else if (e.kind == UpdateKind::Modify)
                out << QStringLiteral("modify %1 %2").arg(id, e.original.value(0).toString());
            else
                out << QStringLiteral("delete %1 %2 after %3")
                           .arg(id, e.original.value(0).toString())
                           .arg(e.predecessorId);
        }
        return out;
    }

    QStringList rows() const {
        QStringList out;
        for (int i = 0; i < store.size(); ++i)
            out << QStringLiteral("%1:%2")
                       .arg(store.id(i))
                       .arg(store.values(i).value(0).toString());
        return out;
    }
};

} // namespace

// The change log on its own: how later changes of a row fold into its entry, and that undoing
// the log, entry by entry or all at once, gives back the fetched rows.
class TstChangeLogFolding : public QObject {
    Q_OBJECT

private slots:
    void folding_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("insert then modify stays an insert")
            << QStringList{"insert 3", "modify 3 x"} << QStringList{"insert 4"};
        QTest::newRow("insert, modify, delete leaves nothing")
            << QStringList{"insert 0", "modify 0 x", "delete 0"} << QStringList{};
        QTest::newRow("modify keeps the first original")
            << QStringList{"modify 1 x", "modify 1 y"} << QStringList{"modify 2 f2"};
        QTest::newRow("modify back to fetched drops out")
            << QStringList{"modify 1 x", "modify 1 f2"} << QStringList{};
        // The row holds x when it is deleted, yet the entry carries f2 from before the first step.
        QTest::newRow("modify then delete sends the fetched row")
            << QStringList{"modify 1 x", "delete 1"} << QStringList{"delete 2 f2 after 1"};
        QTest::newRow("first row deleted has no predecessor")
            << QStringList{"delete 0"} << QStringList{"delete 1 f1 after 0"};
        // Index 2 is id 3 and index 0 is id 1. The third step folds into the entry of id 3 and
        // leaves it in first place.
        QTest::newRow("rows keep the order of their first change")
            << QStringList{"modify 2 x", "modify 0 y", "modify 2 z"}
            << QStringList{"modify 3 f3", "modify 1 f1"};
        // The insert's entry goes from before the modify's: the modify must still be found.
        QTest::newRow("a dropped entry moves later ones")
            << QStringList{"insert 3", "modify 0 x", "delete 3", "modify 0 f1"} << QStringList{};
        // With the insert of id 4 gone, the modify of id 1 is the one entry left, and the last
        // step turns it into a delete that keeps f1.
        QTest::newRow("a dropped entry keeps later ones")
            << QStringList{"insert 3", "modify 0 x", "delete 3", "delete 0"}
            << QStringList{"delete 1 f1 after 0"};
    }
    void folding() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, expected);
        Session s;
        s.run(steps);
        QCOMPARE(s.entries(), expected);
        QCOMPARE(s.log.size(), expected.size());
    }

    void undoGivesBackFetchedRows_data() { folding_data(); }
    void undoGivesBackFetchedRows() {
        QFETCH(QStringList, steps);
        const QStringList fetched = Session().rows();
        Session all, oneByOne;
        all.run(steps);
        oneByOne.run(steps);
        all.store.undoAll(all.log.entries());
        QCOMPARE(all.rows(), fetched);
        // The loop below undoes the newest entry first. Its counter is signed, so an empty log
        // starts at -1 and the body does not run. The current index goes along with each undo and
        // must still point at a row at the end.
        int current = oneByOne.store.empty() ? -1 : 0;
        for (qsizetype i = oneByOne.log.size() - 1; i >= 0; --i)
            oneByOne.store.undo(oneByOne.log.at(i), current);
        QCOMPARE(oneByOne.rows(), fetched);
        QVERIFY(current >= 0 && current < fetched.size());
    }
};

QTEST_GUILESS_MAIN(TstChangeLogFolding)
#include "tst_change_log_folding.moc"
