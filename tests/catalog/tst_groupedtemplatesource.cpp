/*
 * Checks that a request template renders to the same JSON whether its source looks up children one
 * parent at a time or has grouped all the rows beforehand. Two hand-written tables pin down the
 * order of children and the limits of 16-bit item numbers. Random tables then go through both
 * kinds of source, with the text of the per-query source as the reference for the grouped one.
 * Each random case draws its data from one seeded generator, so adding or moving a draw changes
 * what every seed produces.
 */
#include "catalog/template/GroupedTemplateSource.h"
#include "catalog/template/JsonRequestBuilder.h"
#include "tests/catalog/TemplateTable.h"

#include <QRandomGenerator>
#include <QTest>

#include <nlohmann/json.hpp>

#include <algorithm>

using catalog::GroupedTemplateSource;
using catalog::JsonRequestBuilder;
using catalog::TemplateItem;
using Items = QList<TemplateItem>;

namespace {

// Codes divisible by 3 have no name, so among the codes 1 to 9 drawn below, 3, 6 and 9 act as
// endpoints the directory lacks. The other names contain quotes, which the builder has to escape.
QString directoryName(qint16 code) {
    return code % 3 == 0 ? QString() : QStringLiteral("Endpoint \"%1\"").arg(code);
}

QString randomText(QRandomGenerator &rng) {
    // Mixes characters that JSON must escape (quote, backslash, controls) with ones that may stay
    // as they are, such as the slash and ñ.
    static constexpr char16_t alphabet[] = u"abcXYZ 09\"\\\t\r\n\x01\x1f/ñ";
    QString text;
    const int length = rng.bounded(6);
    // std::size counts the literal's terminating zero; subtracting one keeps NUL out of the texts.
    for (int i = 0; i < length; ++i)
        text += QChar(alphabet[rng.bounded(int(std::size(alphabet)) - 1)]);
    return text;
}

// A structure as users (and stale or inconsistent data) can leave it: parents that are arrays,
// extended elements, anything, or missing; loops; repeated item numbers; a table order that is
// not the item order.
Items randomStructure(QRandomGenerator &rng, int count, bool repeatedNumbers) {
    // S and A are listed twice to come up twice as often, so on average 3 rows in 8 can hold
    // children.
    static const QStringList types = {"S", "I", "F", "D", "S", "A", "A", "X"};
    Items items;
    QList<qint16> parents;
    for (int i = 0; i < count; ++i) {
        // About one row in ten takes the number of an earlier row. The test for i > 0 comes first
        // because bounded(i) needs at least one row to pick from.
        const qint16 sec = repeatedNumbers && i > 0 && rng.bounded(10) == 0
                               ? items.at(rng.bounded(i)).SEC_ITEM
                               : qint16(i);
        Row row(sec, randomText(rng), types.at(rng.bounded(int(types.size()))));
        if (row.item.TYP_DATA == u"A" || row.item.TYP_DATA == u"X")
            parents.append(sec);
        switch (rng.bounded(4)) {
        case 0:
            break;
        case 1:
            row.value(randomText(rng));
            break;
        case 2:
            // The upper bound is exclusive, so codes run from 1 to 9. Half of these rows carry no
            // calculated name and depend on directoryName().
            row.endpoint(qint16(rng.bounded(1, 10)),
                         rng.bounded(2) ? std::optional<QString>(randomText(rng)) : std::nullopt);
            if (rng.bounded(4) == 0)
                row.value(randomText(rng));
            break;
        default:
            row.use(rng.bounded(2) ? QStringLiteral("N") : QStringLiteral("S"));
        }
        items.append(row);
    }
    // Parents are set in a second pass so that a row can land under a later one or under itself,
    // which is how loops arise. Of the 20 picks, 0 to 7 leave the row at the top level, 8 to 17
    // choose an array or extended element, 18 takes any row and 19 a number from count to count +
    // 4, which no row has.
    for (TemplateItem &item : items) {
        const int pick = rng.bounded(20);
        if (pick < 8 || parents.isEmpty())
            continue;
        if (pick == 19)
            item.SEC_ITCT = qint16(count + rng.bounded(5)); // no such parent
        else if (pick == 18)
            item.SEC_ITCT = items.at(rng.bounded(int(items.size()))).SEC_ITEM;
        else
            item.SEC_ITCT = parents.at(rng.bounded(int(parents.size())));
    }
    std::shuffle(items.begin(), items.end(), rng);
    return items;
}

} // namespace

class TstGroupedTemplateSource : public QObject {
    Q_OBJECT
private slots:
    void childrenKeepTheServerOrder();
    void extremeItemNumbers();
    void sameTextAsOneQueryPerParent_data();
    void sameTextAsOneQueryPerParent();
};

void TstGroupedTemplateSource::childrenKeepTheServerOrder() {
    // The table holds the children in an order that is not the item order.
    TableSource table(rows({Row(4, "c", "S").value("3").parent(0), Row(0, "a", "A"),
                            Row(2, "x", "S").value("1").parent(0), Row(1, "b", "S").value("2"),
                            Row(3, "y", "S").value("2").parent(0)}));
    GroupedTemplateSource grouped(table.allRows());
    QCOMPARE(grouped.childrenOf(0).size(), 3);
    QCOMPARE(grouped.childrenOf(0).at(0).SEC_ITEM, qint16(4));
    QCOMPARE(grouped.childrenOf(0).at(1).SEC_ITEM, qint16(2));
    QCOMPARE(grouped.childrenOf(0).at(2).SEC_ITEM, qint16(3));
    // Row 1 exists but is a scalar without children, which gives an empty list.
    QVERIFY(grouped.childrenOf(1).isEmpty());
    const QString expected = QStringLiteral("{\r\n\t\"a\":[\r\n\t\t{\r\n\t\t\t\"c\":\"3\",\r\n"
                                            "\t\t\t\"x\":\"1\",\r\n\t\t\t\"y\":\"2\"\r\n\t\t}\r\n"
                                            "\r\n\t]\r\n,\r\n\t\"b\":\"2\"\r\n}");
    QCOMPARE(JsonRequestBuilder(grouped).buildJsonRequest(), expected);
    QCOMPARE(JsonRequestBuilder(table).buildJsonRequest(), expected);
}

// The numbers span -32768 to 32767, a distance of 65535 that does not fit in 16 bits, so index
// arithmetic has to be done in a wider type. Row -5 is its own parent.
void TstGroupedTemplateSource::extremeItemNumbers() {
    // Item numbers are any 16-bit values; the parents are indexed over the range the rows use.
    const Items table = rows({Row(-32768, "low", "A"), Row(32767, "high", "X"),
                              Row(1, "a", "S").parent(32767), Row(2, "b", "S").parent(-32768),
                              Row(3, "c", "S").parent(32767), Row(-5, "d", "S").parent(-5)});
    GroupedTemplateSource grouped(table);
    QCOMPARE(grouped.childrenOf(32767).size(), 2);
    QCOMPARE(grouped.childrenOf(32767).at(1).NMB_ITEM, QStringLiteral("c"));
    QCOMPARE(grouped.childrenOf(-32768).at(0).NMB_ITEM, QStringLiteral("b"));
    QCOMPARE(grouped.childrenOf(-5).at(0).NMB_ITEM, QStringLiteral("d"));
    // No row is numbered 0 although it lies inside the range, while row 1 exists and has no
    // children; both answers are empty.
    QVERIFY(grouped.childrenOf(0).isEmpty());
    QVERIFY(grouped.childrenOf(1).isEmpty());
    QCOMPARE(grouped.elementRows().size(), table.size());

    TableSource perQuery(table);
    QCOMPARE(JsonRequestBuilder(grouped).buildJsonRequest(),
             JsonRequestBuilder(perQuery).buildJsonRequest());
    // Without any parent, or any row, there is no range to index, and a lookup must still return
    // an empty list.
    GroupedTemplateSource noParents(rows({Row(0, "a", "S")}));
    QVERIFY(noParents.childrenOf(0).isEmpty());
    QVERIFY(GroupedTemplateSource(Items{}).childrenOf(-32768).isEmpty());
}

void TstGroupedTemplateSource::sameTextAsOneQueryPerParent_data() {
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("repeatedNumbers");
    QTest::addColumn<bool>("stale");
    const int counts[] = {1, 5, 20, 60, 200, 600};
    quint32 seed = 20261222;
    for (int count : counts) {
        // Bit 0 of the variant turns on repeated numbers and bit 1 stale elements. With 6 sizes, 4
        // variants and 3 repeats there are 72 cases, each with its own seed.
        for (int variant = 0; variant < 4; ++variant) {
            const bool repeatedNumbers = variant & 1;
            const bool stale = variant & 2;
            for (int repeat = 0; repeat < 3; ++repeat, ++seed)
                QTest::addRow("%d rows%s%s #%d", count, repeatedNumbers ? ", repeated numbers" : "",
                              stale ? ", stale elements" : "", repeat)
                    << seed << count << repeatedNumbers << stale;
        }
    }
}

void TstGroupedTemplateSource::sameTextAsOneQueryPerParent() {
    QFETCH(quint32, seed);
    QFETCH(int, count);
    QFETCH(bool, repeatedNumbers);
    QFETCH(bool, stale);
    QRandomGenerator rng(seed);
    const Items table = randomStructure(rng, count, repeatedNumbers);
    // A stale element dataset: some rows show no parent although the table has one.
    Items elements = table;
    if (stale) {
        for (TemplateItem &item : elements) {
            if (rng.bounded(4) == 0)
                item.SEC_ITCT.reset();
        }
    }

    TableSource perQuery(elements, table);
    GroupedTemplateSource grouped(elements, perQuery.allRows());
    // Reset after allRows(), so that the count covers only what the builder asks for.
    perQuery.queries = 0;
    const JsonRequestBuilder a(perQuery, directoryName);
    const JsonRequestBuilder b(grouped, directoryName);

    const QString text = a.buildJsonRequest();
    QCOMPARE(b.buildJsonRequest(), text);
    QVERIFY2(nlohmann::json::accept(text.toStdString()), qPrintable(text));
    // Each expanded element opens one object with two tabs and a brace, and costs one query. An
    // object cut at a loop opens the same way but holds only the marker and costs none: an array
    // inside itself gives two braces, one marker and one query. Data cannot imitate either
    // pattern, because tabs and quotes are escaped in it.
    const int expansions = int(text.count(u"\t\t{\r\n")) - int(text.count(u"\"$ciclo\":"));
    QCOMPARE(perQuery.queries, expansions);

    // Asks for every array and extended element directly, which also covers those the whole
    // template never reaches, such as orphans and closed loops.
    for (const TemplateItem &item : table) {
        if (item.TYP_DATA != u"A" && item.TYP_DATA != u"X")
            continue;
        const QString nested = a.getJSonFromExtendedType(item.SEC_ITEM);
        QCOMPARE(b.getJSonFromExtendedType(item.SEC_ITEM), nested);
        QVERIFY2(nlohmann::json::accept(nested.toStdString()), qPrintable(nested));
    }
}

QTEST_GUILESS_MAIN(TstGroupedTemplateSource)
#include "tst_groupedtemplatesource.moc"
