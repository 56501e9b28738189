#pragma once

#include <QDateTime>

namespace server {

class Database;

/// Document numbers taken on the server: the counter of a document kind is read and advanced in
/// one transaction, so two sessions taking numbers of the same kind at once never get the same
/// one. The result uses the codes of the client's read of a number: the number taken, -1 for an
/// unknown document kind, 0 for a kind not numbered by the system, -2 when the period's counter
/// has passed its limit (nothing is advanced), -3 when there is no counter for the kind or the
/// period. A counter's limit of 0 (or none) means no limit.
class DocumentNumbering {
public:
    /// Raises DatabaseError when the database fails; the transaction is then rolled back.
    static int take(Database &db, int company, int document, const QDateTime &date);
};

} // namespace server
