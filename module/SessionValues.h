#pragma once

#include <QString>

namespace gnmodule {

/// The session handed over by the host's load call, read by the start-up of the main form. The
/// values keep their contents until the library is released.
struct SessionValues {
    QString gStProtocol;
    QString gStLoginParam;
    QString gStServerComputer;
    QString gStUserCode;
    QString gStUserCredential;
    QString gStCompanyRights;
    QString gStStartFilter;
    QString gStClientVersion;
    QString gStClientDate;
    QString gStServerGuid;
    QString gStServerProgId;
    QString gStServerGuidNet;
    QString gStServerNameNet;
    QString gStServerPublicToken;
};

SessionValues &sessionValues();

// Identities of the application-server objects, as zero-terminated UTF-16 constants whose
// addresses the identity exports hand out.
inline constexpr char16_t kServerGuid[] = u"{1B788F33-A32C-4DDB-9B88-642B7137445C}";
inline constexpr char16_t kServerProgId[] = u"KGnZelto.KGnZeltoDmr";
inline constexpr char16_t kServerGuidNet[] = u"{C6899716-ADE6-4EFB-B307-587F402AF57E}";
inline constexpr char16_t kServerNameNet[] = u"KGnZeltoBD.KGnZelto";
inline constexpr char16_t kServerPublicToken[] = u"5be0c41d9a7f2e63";

/// Reduces the start-up filter in place: of its words and double-quoted phrases, keeps the first
/// one (in text order) that begins with "AND", or nothing.
void ReduceStartFilter(QString &filter);

/// Splits the client's "version;date" argument: the version is the text before the first ";",
/// the date the text between the first and a second ";". Without any ";" both are empty.
void SplitClientVersion(const QString &argument, QString &version, QString &date);

/// Fills the session values from the load arguments 2 to 9, as the load export does before it
/// creates the windows.
void StoreSessionArguments(const QString &protocol, const QString &loginParam,
                           const QString &serverComputer, const QString &userCode,
                           const QString &userCredential, const QString &companyRights,
                           const QString &startFilter, const QString &clientVersionDate);

} // namespace gnmodule
