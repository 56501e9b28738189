/*
 * Holds one SOAP message object as a row of slots described at run time by a SoapRecordType, and
 * moves it to and from XML. Setters go through slot, which checks name and kind and marks the
 * element assigned; getters go through find, which does not raise. writeElements turns the
 * assigned slots into child elements, and read builds a record from such elements through the same
 * setters, so incoming values meet the same checks. Both descend into nested records.
 */
#include "SoapRecord.h"

#include "platform/core/Exception.h"

#include <pugixml.hpp>

namespace notes {

// The state of one element. The kind in the type's definition decides which value member counts,
// and enum values share text. nil has a meaning only while assigned is true.
struct SoapRecord::Slot {
    bool assigned = false;
    bool nil = false;
    qint64 integer = 0;
    QString text;
    QByteArray bytes;
    std::unique_ptr<SoapRecord> record;
};

namespace {

// Names are matched exactly, including case, and -1 stands for an unknown one. The index is good
// for both type.elements and m_slots.
int indexOf(const SoapRecordType &t, const QString &name) {
    for (int i = 0; i < t.elements.size(); ++i)
        if (t.elements.at(i).name == name)
            return i;
    return -1;
}

std::string qualified(const QString &prefix, const QString &name) {
    return (prefix.isEmpty() ? name : prefix + QLatin1Char(':') + name).toStdString();
}

// Drops the prefix, so "b:ID" and "ID" both give "ID"; a sender may choose its prefixes freely.
QString localName(const char *name) {
    const QString n = QString::fromUtf8(name);
    const qsizetype colon = n.indexOf(QLatin1Char(':'));
    return colon < 0 ? n : n.mid(colon + 1);
}

bool nilAttribute(const pugi::xml_node &n) {
    for (const pugi::xml_attribute a : n.attributes())
        if (localName(a.name()) == QLatin1String("nil"))
            return QString::fromUtf8(a.value()) == QLatin1String("true");
    return false;
}

} // namespace

// Makes one slot per element in the same order, which is what lets indexOf serve both lists. The
// type is kept by pointer, so it must outlive the record and its element list must not change.
SoapRecord::SoapRecord(const SoapRecordType &type) : m_type(&type) {
    for (qsizetype i = 0; i < type.elements.size(); ++i)
        m_slots.push_back(std::make_unique<Slot>());
}

// Defined here because Slot is complete only in this file, and destroying m_slots needs the
// complete type.
SoapRecord::~SoapRecord() = default;

// The checks come before the change, so a refused call leaves the record as it was. A successful
// call already marks the element assigned and not nil, so setters must check their value before
// calling it.
SoapRecord::Slot &SoapRecord::slot(const QString &element, SoapKind kind) {
    const int i = indexOf(*m_type, element);
    if (i < 0)
        throw platform::Exception(
            QStringLiteral("%1 has no element %2").arg(m_type->xmlName, element));
    if (m_type->elements.at(i).kind != kind)
        throw platform::Exception(
            QStringLiteral("%1.%2 holds another kind of value").arg(m_type->xmlName, element));
    Slot &s = *m_slots[std::size_t(i)];
    s.assigned = true;
    s.nil = false;
    return s;
}

// Gives null for an unknown name instead of raising. The getters turn that into 0, an empty value
// or null, and they do not compare kinds.
const SoapRecord::Slot *SoapRecord::find(const QString &element) const {
    const int i = indexOf(*m_type, element);
    return i < 0 ? nullptr : m_slots[std::size_t(i)].get();
}

void SoapRecord::setInteger(const QString &element, qint64 value) {
    const int i = indexOf(*m_type, element);
    // Elements that are unknown or of another kind are treated as Int32 here and are then refused
    // by slot. For a true Int32, 3000000000 raises below, while an Int64 element takes it.
    const SoapKind k = i >= 0 && m_type->elements.at(i).kind == SoapKind::Int64 ? SoapKind::Int64
                                                                                : SoapKind::Int32;
    if (k == SoapKind::Int32 && (value < INT32_MIN || value > INT32_MAX))
        throw platform::Exception(
            QStringLiteral("%1.%2 is a 32-bit integer").arg(m_type->xmlName, element));
    slot(element, k).integer = value;
}

void SoapRecord::setText(const QString &element, const QString &value) {
    slot(element, SoapKind::Text).text = value;
}

void SoapRecord::setBytes(const QString &element, const QByteArray &value) {
    slot(element, SoapKind::Bytes).bytes = value;
}

void SoapRecord::setEnum(const QString &element, const QString &value) {
    const int i = indexOf(*m_type, element);
    if (i >= 0 && !m_type->elements.at(i).enumValues.contains(value))
        throw platform::Exception(
            QStringLiteral("%1 is not a value of %2.%3").arg(value, m_type->xmlName, element));
    slot(element, SoapKind::Enum).text = value;
}

void SoapRecord::setRecord(const QString &element, std::unique_ptr<SoapRecord> value) {
    const int i = indexOf(*m_type, element);
    // Types are compared by address, so the value must have been built from the very
    // SoapRecordType object that the element points to, not from an equal copy.
    if (i >= 0 && value && &value->type() != m_type->elements.at(i).record)
        throw platform::Exception(
            QStringLiteral("%1.%2 holds another record type").arg(m_type->xmlName, element));
    Slot &s = slot(element, SoapKind::Record);
    // A null pointer is assigned as nil. This keeps the rule that an assigned record that is not
    // nil has an object, on which writeElements relies.
    s.nil = !value;
    s.record = std::move(value);
}

void SoapRecord::setNil(const QString &element) {
    const int i = indexOf(*m_type, element);
    if (i < 0)
        throw platform::Exception(
            QStringLiteral("%1 has no element %2").arg(m_type->xmlName, element));
    const SoapKind k = m_type->elements.at(i).kind;
    if (k != SoapKind::Text && k != SoapKind::Bytes && k != SoapKind::Record)
        throw platform::Exception(
            QStringLiteral("%1.%2 cannot be nil").arg(m_type->xmlName, element));
    Slot &s = slot(element, k);
    // Must come after slot, which clears nil. An earlier text or byte value stays in its slot, but
    // writeElements looks at nil first and does not write it.
    s.nil = true;
    s.record.reset();
}

bool SoapRecord::isAssigned(const QString &element) const {
    const Slot *s = find(element);
    return s && s->assigned;
}
bool SoapRecord::isNil(const QString &element) const {
    const Slot *s = find(element);
    return s && s->assigned && s->nil;
}
qint64 SoapRecord::integer(const QString &element) const {
    const Slot *s = find(element);
    return s ? s->integer : 0;
}
QString SoapRecord::text(const QString &element) const {
    const Slot *s = find(element);
    return s ? s->text : QString();
}
QByteArray SoapRecord::bytes(const QString &element) const {
    const Slot *s = find(element);
    return s ? s->bytes : QByteArray();
}
const SoapRecord *SoapRecord::record(const QString &element) const {
    const Slot *s = find(element);
    return s ? s->record.get() : nullptr;
}

// Elements come out in the order of the type, not in the order of the setter calls. The prefix is
// asked for once per record, so a nested record of another namespace gets its own.
void SoapRecord::writeElements(pugi::xml_node &parent, const PrefixOf &prefixOf) const {
    const QString prefix = prefixOf(m_type->ns);
    for (int i = 0; i < m_type->elements.size(); ++i) {
        const SoapElementDef &def = m_type->elements.at(i);
        const Slot &s = *m_slots[std::size_t(i)];
        if (!s.assigned)
            continue;
        pugi::xml_node e = parent.append_child(qualified(prefix, def.name).c_str());
        if (s.nil) {
            e.append_attribute("xsi:nil") = "true";
            continue;
        }
        switch (def.kind) {
        case SoapKind::Int32:
        case SoapKind::Int64:
            e.text().set(QByteArray::number(s.integer).constData());
            break;
        case SoapKind::Text:
        case SoapKind::Enum:
            e.text().set(s.text.toUtf8().constData());
            break;
        case SoapKind::Bytes:
            e.text().set(s.bytes.toBase64().constData());
            break;
        case SoapKind::Record:
            // The pointer is set here: setRecord with null and setNil both mark the slot nil, and
            // that case has left above.
            s.record->writeElements(e, prefixOf);
            break;
        }
    }
}

// Unknown elements are skipped, absent ones stay unassigned, and of a repeated element the last
// one wins. Bad numbers and enum values raise and end the whole reading.
std::unique_ptr<SoapRecord> SoapRecord::read(const SoapRecordType &type,
                                             const pugi::xml_node &node) {
    auto r = std::make_unique<SoapRecord>(type);
    for (const pugi::xml_node child : node.children()) {
        if (child.type() != pugi::node_element)
            continue;
        const QString name = localName(child.name());
        const int i = indexOf(type, name);
        if (i < 0)
            continue;
        const SoapElementDef &def = type.elements.at(i);
        // The nil mark counts for the three kinds that setNil accepts. A number or enum carrying
        // it is read by its text, so an empty integer raises.
        if (nilAttribute(child) && (def.kind == SoapKind::Text || def.kind == SoapKind::Bytes ||
                                    def.kind == SoapKind::Record)) {
            r->setNil(name);
            continue;
        }
        const QString value = QString::fromUtf8(child.text().get()).trimmed();
        switch (def.kind) {
        case SoapKind::Int32:
        case SoapKind::Int64: {
            bool ok = false;
            const qint64 n = value.toLongLong(&ok);
            if (!ok)
                throw platform::Exception(QStringLiteral("%1.%2: \"%3\" is not an integer")
                                              .arg(type.xmlName, name, value));
            // setInteger adds the range check: 2147483648 parses as a 64-bit number but raises for
            // an Int32 element.
            r->setInteger(name, n);
            break;
        }
        case SoapKind::Text:
            // Texts are taken with their outer blanks, unlike the trimmed value used for the other
            // kinds.
            r->setText(name, QString::fromUtf8(child.text().get()));
            break;
        case SoapKind::Enum:
            r->setEnum(name, value);
            break;
        case SoapKind::Bytes:
            r->setBytes(name, QByteArray::fromBase64(value.toLatin1()));
            break;
        case SoapKind::Record:
            // An element without children gives an empty record, which differs from a nil one.
            // def.record must be set for this kind.
            r->setRecord(name, read(*def.record, child));
            break;
        }
    }
    return r;
}

} // namespace notes
