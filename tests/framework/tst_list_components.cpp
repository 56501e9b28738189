/*
 * Tests two containers. TKListComponents holds components, finds them by name, checks their class
 * and deletes them at its end. The export registry ties datasets to a title and a handler; it is
 * filled and emptied through static functions of TFrmCliAncestro and read through
 * gKDatasetToExport(). That registry is shared and outlives a single call, so the counts and
 * indexes in exportRegistry() depend on it being empty at the start and on the order of the steps.
 */
#include "framework/TFrmCliAncestro.h"
#include "framework/TKDatasetToExportList.h"
#include "framework/TKListComponents.h"
#include "platform/db/DataSet.h"

#include <QAction>
#include <QPointer>
#include <QTest>
#include <QTimer>

using framework::TFrmCliAncestro;
using framework::TKListComponents;

// The run-time component list and the export registry.
class TstListComponents : public QObject {
    Q_OBJECT

private slots:
    void itemByNameIgnoresCaseAndBlanks_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("found");
        QTest::newRow("blanks and case") << "  klngdefitandor  "
                                         << "KLngDefiTandor";
        QTest::newRow("exact") << "MnuParametrosDependInfo"
                               << "MnuParametrosDependInfo";
        // "KLngDefi" is only the beginning of a stored name. The whole name has to match, so
        // nothing is found; an empty second column stands for a null result.
        QTest::newRow("unknown") << "KLngDefi"
                                 << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void itemByNameIgnoresCaseAndBlanks() {
        QFETCH(QString, name);
        QFETCH(QString, found);
        TKListComponents list;
        auto *menu = new QAction;
        menu->setObjectName("MnuParametrosDependInfo");
        list.Add(menu);
        auto *language = new QObject;
        // The stored name has a leading blank as well, so blanks must be ignored on both sides of
        // the comparison.
        language->setObjectName(" KLngDefiTandor");
        // Add() returns the index of the new component, here 1 for the second one.
        QCOMPARE(list.Add(language), 1);
        QObject *item = list.ItemByName(name);
        QCOMPARE(item ? item->objectName().trimmed() : QString(), found);
    }

    void itemIsChecksTheClass() {
        TKListComponents list;
        auto *menu = new QAction;
        menu->setObjectName("MnuParametrosDependInfo");
        list.Add(menu);
        // Add() without an argument fills index 1 with a component that counts as a QObject but
        // not as a QAction.
        QCOMPARE(list.Add(), 1);
        QVERIFY(list.ItemIs("mnuparametrosdependinfo", QAction::staticMetaObject));
        // A base class counts as a match, since a QAction is also a QObject.
        QVERIFY(list.ItemIs("MnuParametrosDependInfo", QObject::staticMetaObject));
        QVERIFY(!list.ItemIs("MnuParametrosDependInfo", QTimer::staticMetaObject));
        QVERIFY(list.ItemIs(0, QAction::staticMetaObject));
        QVERIFY(!list.ItemIs(1, QAction::staticMetaObject));
        QVERIFY(list.ItemIs(1, QObject::staticMetaObject));
        // The list has indexes 0 and 1; an index past the end or below zero gives false.
        QVERIFY(!list.ItemIs(2, QObject::staticMetaObject));
        QVERIFY(!list.ItemIs(-1, QObject::staticMetaObject));
    }

    // The list frees what it holds; a component freed elsewhere leaves an empty slot.
    void ownsWhatItHolds() {
        // A QPointer becomes null when its object is deleted, which lets the test see who was
        // freed after the list is gone.
        QPointer<QObject> a = new QObject;
        QPointer<QObject> b = new QObject;
        b->setObjectName("B");
        QPointer<QObject> c = new QObject;
        c->setObjectName("B");
        {
            TKListComponents list;
            list.Add(a);
            list.Add(b);
            list.Add(c);
            // b and c share the name "B". With b gone, the search has to pass over the empty slot
            // 1 and reach c.
            delete b.data();
            QCOMPARE(list.ItemByName("b"), c.data());
            QCOMPARE(list.Item(1), nullptr);
        }
        QVERIFY(a.isNull());
        QVERIFY(c.isNull());
    }

    void exportRegistry() {
        platform::DataSet details("SClntGnZelto");
        details.SetCommandText("  Select * from GN_ZELTO \r\n");
        platform::DataSet header("SClntGnGiapi");
        QObject *sender = nullptr;
        TFrmCliAncestro::ExportarConDetalle_Agregar(&details, "  Endpoints ",
                                                    [&](QObject *s) { sender = s; });
        QVERIFY(framework::gKDatasetToExport());
        framework::TKDatasetToExportList &list = *framework::gKDatasetToExport();
        TFrmCliAncestro::ExportarConDetalle_Agregar(&header, "Grupos", {});
        // Registering the same dataset again adds no entry and does not replace the title: the
        // count stays 2 and the title stays "Endpoints".
        TFrmCliAncestro::ExportarConDetalle_Agregar(&details, "again", {});
        QCOMPARE(list.Count(), 2);
        QCOMPARE(list.IndexOf(&details), 0);
        QCOMPARE(list.IndexOf(&header), 1);
        QCOMPARE(list.Item(0).Titulo(), QString("Endpoints"));
        // The blanks before the command text and the blank and line break after it are removed.
        QCOMPARE(list.Item(0).SQLInicial(), QString("Select * from GN_ZELTO"));
        // The handler is still the one from the first registration, not the empty one passed with
        // "again".
        list.Item(0).OnBeforeExport()(&details);
        QCOMPARE(sender, &details);
        // The given titles come first, trimmed and without the blank one, followed by the
        // registered titles in their order of registration.
        QCOMPARE(list.Titulos({" Empresa ", "  ", "Grupo"}),
                 (QStringList{"Empresa", "Grupo", "Endpoints", "Grupos"}));

        TFrmCliAncestro::ExportarConDetalle_Eliminar(&details);
        QCOMPARE(list.Count(), 1);
        QCOMPARE(list.IndexOf(&details), -1);
        TFrmCliAncestro::ExportarConDetalle_Eliminar(&details); // not registered: nothing
        QCOMPARE(list.Count(), 1);
        {
            platform::DataSet gone("gone");
            TFrmCliAncestro::ExportarConDetalle_Agregar(&gone, "x", {});
        }
        // With details removed, header is at index 0 and this entry at 1. The entry outlives its
        // dataset and returns null for it.
        QCOMPARE(list.Item(1).DataSet(), nullptr); // freed datasets are not left dangling
        // A null pointer is never found, even though the entry at index 1 now holds a null
        // dataset.
        QCOMPARE(list.IndexOf(nullptr), -1);
    }
};

QTEST_MAIN(TstListComponents)
#include "tst_list_components.moc"
