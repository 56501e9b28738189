#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace pugi {
class xml_node;
}

namespace notes {

struct SoapRecordType;

/// The kinds of value an element of a message type holds.
enum class SoapKind { Int32, Int64, Text, Bytes, Record, Enum };

struct SoapElementDef {
    QString name;
    SoapKind kind;
    const SoapRecordType *record = nullptr; ///< Record: its type
    QStringList enumValues;                 ///< Enum: the values
};

/// A message type: its XML type name, the namespace its elements live in, its elements in order.
struct SoapRecordType {
    QString xmlName;   ///< "T_SALIDA"
    QString className; ///< "T_SALIDA2": the type class; the element class has the XML name
    QString ns;
    QList<SoapElementDef> elements;
};

/// One object of a message type. Every element is optional and is written only after a setter
/// assigned it (texts, bytes and records may be assigned nil); nested records are owned.
class SoapRecord {
public:
    explicit SoapRecord(const SoapRecordType &type);
    virtual ~SoapRecord();
    SoapRecord(const SoapRecord &) = delete;
    SoapRecord &operator=(const SoapRecord &) = delete;

    const SoapRecordType &type() const noexcept { return *m_type; }

    /// Setters raise platform::Exception for an element the type lacks or of another kind.
    void setInteger(const QString &element, qint64 value);
    void setText(const QString &element, const QString &value);
    void setBytes(const QString &element, const QByteArray &value);
    void setEnum(const QString &element, const QString &value);
    void setRecord(const QString &element, std::unique_ptr<SoapRecord> value);
    void setNil(const QString &element);

    bool isAssigned(const QString &element) const;
    bool isNil(const QString &element) const;
    qint64 integer(const QString &element) const;
    QString text(const QString &element) const;
    QByteArray bytes(const QString &element) const;
    const SoapRecord *record(const QString &element) const;

    /// The prefix bound to a namespace in the document being written.
    using PrefixOf = std::function<QString(const QString &ns)>;
    /// Appends the assigned elements under `parent`, each qualified with its type's namespace.
    void writeElements(pugi::xml_node &parent, const PrefixOf &prefixOf) const;
    /// Reads the elements found under `node` by local name.
    static std::unique_ptr<SoapRecord> read(const SoapRecordType &type, const pugi::xml_node &node);

private:
    struct Slot;
    Slot &slot(const QString &element, SoapKind kind);
    const Slot *find(const QString &element) const;

    const SoapRecordType *m_type;
    std::vector<std::unique_ptr<Slot>> m_slots;
};

} // namespace notes
