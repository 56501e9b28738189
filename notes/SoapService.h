#pragma once

#include "SoapRecord.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

namespace notes {

/// An argument of an operation: a text, an unqualified byte array, or a record qualified with
/// the data-contract namespace.
struct SoapArgDef {
    enum class Kind { Text, Bytes, Record };
    QString name;
    Kind kind;
    const SoapRecordType *record = nullptr;
};

struct SoapOperationDef {
    enum class Result { None, Record, Bytes, Int32 };
    QString name;
    QList<SoapArgDef> args;
    Result result = Result::None;
    const SoapRecordType *resultType = nullptr;
    /// The body is the message type itself, sent and returned ("parameters").
    const SoapRecordType *message = nullptr;
};

/// A SOAP 1.1 contract in document style: its service namespace, data-contract namespace and
/// operations in order; the action of an operation is "<service ns>/<interface>/<operation>".
struct SoapInterfaceDef {
    QString name;
    QString unit;
    QString serviceNs;
    QString dataContractNs;
    QList<SoapOperationDef> operations;
    QList<const SoapRecordType *> types;

    const SoapOperationDef *operation(const QString &name) const;
    QString soapAction(const QString &operation) const;
};

/// The module's SOAP runtime: the interfaces registered while the module is loaded.
class SoapRegistry {
public:
    static void add(const SoapInterfaceDef *iface);
    static void remove(const SoapInterfaceDef *iface);
    /// The registered interface of that name, or null.
    static const SoapInterfaceDef *find(const QString &name);
    static QList<const SoapInterfaceDef *> interfaces();
};

/// One argument's value for a call.
struct SoapArgValue {
    QString text;
    QByteArray bytes;
    const SoapRecord *record = nullptr;
    bool nil = false;
};

/// What a call gave back. Web-service wrappers never raise: a failure is a code and a text.
struct SoapReply {
    int code = 0; ///< 0 success, 1 failure
    QString error;
    std::unique_ptr<SoapRecord> record; ///< a record result, or the message sent back
    QByteArray bytes;
    bool nil = false;
    qint32 integer = 0;
};

class SoapClient {
public:
    /// The request envelope of an operation: the arguments in order (or, for a message
    /// operation, `message` as the body).
    static QByteArray envelope(const SoapInterfaceDef &iface, const SoapOperationDef &op,
                               const QList<SoapArgValue> &args, const SoapRecord *message);
    /// Reads a response envelope (a fault gives code 1 and its text).
    static SoapReply readResponse(const SoapInterfaceDef &iface, const SoapOperationDef &op,
                                  const QByteArray &response);
    /// Posts the envelope to the service at `url` over libcurl (TLS verified) and reads the reply.
    static SoapReply call(const QString &url, const SoapInterfaceDef &iface,
                          const QString &operation, const QList<SoapArgValue> &args = {},
                          const SoapRecord *message = nullptr);
};

} // namespace notes
