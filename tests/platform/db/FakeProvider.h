/*
 * Implements the provider interface over rows held in memory, so dataset tests run without a
 * server. getRecords hands out the table, applyUpdates works a delta into a copy of the rows, and
 * execute only records its command and returns a preset number. These three calls check the
 * simulated connection first, so a call that raises records nothing. Tests set the table and the
 * fault switches directly and read the recorded calls back; makeEndpoints fills in four sample
 * rows.
 */
#pragma once

#include "platform/core/Exception.h"
#include "platform/db/DataProvider.h"
#include "platform/db/Params.h"

#include <QList>
#include <QMap>
#include <QString>

#include <functional>

// An in-memory provider: one table with a key, applying deltas the way the server does
// (key + original values of the changed columns must match, else the change fails).
class FakeProvider : public platform::DataProvider {
public:
    platform::DataPacket table;
    // Names that identify a row. They must be set before a Modify or Delete is applied: with no
    // key to compare, a Delete would match the first row.
    QStringList keyColumns;

    // Recorded calls.
    int getRecordsCalls = 0;
    // Overwritten by whichever of the three provider calls came last, so read it before the next
    // call.
    QString lastCommandText;
    QList<platform::Param> lastParams;
    // One entry per applyUpdates call, also when its changes fail, so size() counts the round
    // trips and last() is the latest delta sent.
    QList<QList<platform::DeltaChange>> applied;
    QList<int> maxErrorsSeen;

    // Faults.
    bool connectionDown = false;  // every call raises
    // The index is a position within one delta, not a row, and entries stay until the test removes
    // them. Once earlier changes have left the caller's log, the same index hits another change.
    // An empty message counts as no failure.
    QMap<int, QString> failIndex; // delta index -> error message
    int executeResult = 0;

    platform::DataPacket getRecords(const QString &commandText,
                                    const platform::Params &params) override {
        checkConnection();
        ++getRecordsCalls;
        record(commandText, params);
        return table;
    }

    platform::ApplyResult applyUpdates(const QString &commandText, const platform::Params &params,
                                       const QList<platform::DeltaChange> &delta,
                                       int maxErrors) override {
        checkConnection();
        record(commandText, params);
        applied.append(delta);
        maxErrorsSeen.append(maxErrors);
        platform::ApplyResult result;
        // Later changes see the effect of earlier ones in this copy, so a row inserted at index 0
        // can be modified at index 1.
        QList<QList<platform::Variant>> rows = table.rows;
        for (int i = 0; i < delta.size(); ++i) {
            QString message = failIndex.value(i);
            // A forced failure skips applyOne, leaving the rows untouched by that change. The loop
            // goes on after a failure, so errorCount covers the whole delta.
            if (message.isEmpty() && !applyOne(rows, delta[i]))
                message = QStringLiteral("the record was changed by another user");
            if (!message.isEmpty()) {
                ++result.errorCount;
                result.errors.append({i, message});
            }
        }
        // A negative limit means no limit. With maxErrors 0 and one failure among two changes, 1
        // <= 0 is false and the good change is dropped as well. The result lists just the failure,
        // so the caller has to repeat this test to know what was kept.
        if (maxErrors < 0 || result.errorCount <= maxErrors)
            table.rows = rows; // one transaction: kept only within the error limit
        return result;
    }

    int execute(const QString &commandText, const platform::Params &params) override {
        checkConnection();
        record(commandText, params);
        return executeResult;
    }

    // The position in table.fields is also the position in every row, so both must keep the same
    // order. An unknown name gives -1, and the row code in this class indexes with the result
    // directly: names in a delta and in keyColumns must exist in the table.
    int column(const QString &name) const {
        for (int i = 0; i < table.fields.size(); ++i) {
            if (table.fields[i].name == name)
                return i;
        }
        return -1;
    }

private:
    void checkConnection() {
        if (connectionDown)
            throw platform::Exception(QStringLiteral("Connection lost"));
    }

    void record(const QString &commandText, const platform::Params &params) {
        lastCommandText = commandText;
        lastParams.clear();
        for (const platform::Param &p : params)
            lastParams.append(p);
    }

    // A missing name gives an empty variant, which is not the same as a stored null; found tells a
    // missing name from a value that is itself empty.
    static platform::Variant valueOf(const QList<platform::FieldValue> &values, const QString &name,
                                     bool *found = nullptr) {
        for (const platform::FieldValue &v : values) {
            if (v.name == name) {
                if (found)
                    *found = true;
                return v.value;
            }
        }
        if (found)
            *found = false;
        return {};
    }

    // Delete matches on the key alone, Modify also on the fetched values of the columns it
    // changes. If someone else renamed the row, a delta that changes NMB_ENDP finds nothing, while
    // one that changes only URL_ENDP still goes through.
    int findRow(const QList<QList<platform::Variant>> &rows,
                const platform::DeltaChange &change) const {
        for (int r = 0; r < rows.size(); ++r) {
            bool match = true;
            for (const QString &k : keyColumns)
                match = match && rows[r][column(k)] == valueOf(change.original, k);
            for (const platform::FieldValue &v : change.values) {
                if (change.kind == platform::UpdateKind::Modify)
                    match = match && rows[r][column(v.name)] == valueOf(change.original, v.name);
            }
            if (match)
                return r;
        }
        return -1;
    }

    bool applyOne(QList<QList<platform::Variant>> &rows, const platform::DeltaChange &change) {
        switch (change.kind) {
        case platform::UpdateKind::Insert: {
            // Columns the delta leaves out stay null. An insert succeeds whatever its key, so a
            // duplicate-key refusal has to be set up through failIndex.
            QList<platform::Variant> row(table.fields.size(), platform::Variant::null());
            for (const platform::FieldValue &v : change.values)
                row[column(v.name)] = v.value;
            rows.append(row);
            return true;
        }
        case platform::UpdateKind::Modify: {
            const int r = findRow(rows, change);
            if (r < 0)
                return false;
            // Writes the listed columns alone, so what others changed in the remaining columns
            // survives.
            for (const platform::FieldValue &v : change.values)
                rows[r][column(v.name)] = v.value;
            return true;
        }
        case platform::UpdateKind::Delete: {
            const int r = findRow(rows, change);
            if (r < 0)
                return false;
            rows.removeAt(r);
            return true;
        }
        }
        // Reached for a kind outside the three cases; the caller counts it as a failed change.
        return false;
    }
};

// The endpoint table of the catalog, small: code, name, address.
inline FakeProvider *makeEndpoints(FakeProvider &p) {
    using platform::FieldType;
    using platform::Variant;
    // The rows below give their values in this order, with the key values as Int16 like their
    // fields.
    p.table.fields = {{"COD_EMPR", FieldType::Int16, 0, true},
                      {"COD_ENDP", FieldType::Int16, 0, true},
                      {"NMB_ENDP", FieldType::String, 20, true},
                      {"URL_ENDP", FieldType::String, 50, false}};
    p.keyColumns = {"COD_EMPR", "COD_ENDP"};
    p.table.rows = {
        {Variant(std::int16_t(3)), Variant(std::int16_t(1)), Variant("Pagos"),
         Variant("https://a")},
        {Variant(std::int16_t(3)), Variant(std::int16_t(2)), Variant("Nomina"), Variant::null()},
        {Variant(std::int16_t(3)), Variant(std::int16_t(3)), Variant("Ñandú Pagos"), Variant("x")},
        {Variant(std::int16_t(3)), Variant(std::int16_t(4)), Variant("pagos web"), Variant("y")},
    };
    // The address of the argument, which the caller still owns.
    return &p;
}
