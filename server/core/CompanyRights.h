#pragma once

#include <QList>
#include <QString>

namespace server {

class Database;

/// A user's rights on one company, as gn_uempr keeps them: the user-type letter, the flags
/// after it and the blocked mark.
struct CompanyRight {
    int company = 0;
    QString name;
    QString type;
    QString flags;
    bool blocked = false;

    /// The rights text of the login reply: company code, type letter, flags.
    QString rightsText() const { return QString::number(company) + type + flags; }
    /// Whether the user may work on the company at all: not blocked, with a type letter, and
    /// for type "C" with its second flag present (the client's access rule). A session never
    /// reads or writes the rows of a company without access.
    bool grantsAccess() const;
};

/// The user's rights on every company, by company code.
QList<CompanyRight> companyRights(Database &db, const QString &user);
/// The companies the user may work on.
QList<int> companiesWithAccess(Database &db, const QString &user);

} // namespace server
