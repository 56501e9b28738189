#pragma once

#include "platform/core/Variant.h"
#include "platform/db/DataSet.h"
#include "platform/db/FieldType.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

class RowCodec;
class RowStore;

/// The search behind Locate and Lookup: the key values are prepared once per search, so the scan
/// reads the stored rows in place (texts as UTF-8, with an ASCII fast path; Qt's case folding
/// only for non-ASCII text).
class Locator {
public:
    explicit Locator(LocateOptions options) : m_options(options) {}

    /// Adds a key column: its column in the stored rows, its type and the value searched for.
    void addKey(int column, FieldType type, const Variant &key);
    /// The value for key `index` of `keyCount`: `keyValues` is one value for one key (or an
    /// array of one), else a variant array with one value per key.
    static Variant keyOf(const Variant &keyValues, int index, int keyCount);

    /// Index of the first row that matches every key; -1 when none does.
    int find(const RowStore &rows) const;

    /// The names of a ';'-separated field list, trimmed, empty names left out.
    static QStringList fieldNames(const QString &list);

private:
    struct KeyMatcher {
        int column = 0;
        bool text = false;
        bool keyNull = false;
        bool partial = false;
        bool caseInsensitive = false;
        bool matchAll = false;
        QString keyText;
        std::string keyUtf8; // folded to lower case when the key is ASCII and case is ignored
        bool keyAscii = false;
        bool keyNeedsNonAscii = false;
        std::size_t keyChars = 0;
        Variant keyValue;

        bool matches(const RowCodec &codec, const std::byte *row) const;
    };

    LocateOptions m_options;
    std::vector<KeyMatcher> m_matchers;
};

} // namespace platform
