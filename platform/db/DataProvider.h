#pragma once

#include "platform/db/DataPacket.h"

#include <QList>
#include <QString>

namespace platform {

class Params;

/// The source of a dataset's rows and the sink of its change log. The remote layer implements it
/// over the wire (provider.getRecords / applyUpdates / execute); tests use an in-memory one.
/// Every operation may raise (a lost connection, a database error); the dataset then leaves its
/// rows and change log as they were.
class DataProvider {
public:
    virtual ~DataProvider();

    virtual DataPacket getRecords(const QString &commandText, const Params &params) = 0;
    /// Applies the delta in one transaction. With maxErrors >= 0 and more errors than that,
    /// nothing is kept; -1 means no limit. Returns the errors of the refused changes.
    virtual ApplyResult applyUpdates(const QString &commandText, const Params &params,
                                     const QList<DeltaChange> &delta, int maxErrors) = 0;
    /// Runs a command without a result; returns the rows affected.
    virtual int execute(const QString &commandText, const Params &params) = 0;
};

} // namespace platform
