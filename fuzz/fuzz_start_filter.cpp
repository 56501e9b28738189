// The start-up filter: of its words and quoted phrases the first that begins with AND, or
// nothing; and the client's "version;date" argument.
#include "FuzzSupport.h"

#include "module/SessionValues.h"

#include "platform/core/TextUtils.h"

#include <cstdint>
#include <string_view>

using fuzzsupport::violated;

// Checks properties that must hold for any input instead of comparing with expected results; a
// broken one is reported with the raw bytes that caused it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    // Malformed UTF-8 becomes replacement characters here, so later checks compare with the
    // decoded text, not with the bytes.
    const QString input = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));

    // The reduction edits its argument in place; input stays untouched for the containment check.
    QString filter = input;
    gnmodule::ReduceStartFilter(filter);
    if (!filter.isEmpty()) {
        if (!platform::upperAscii(filter).startsWith(QLatin1String("AND")))
            violated("the filter kept does not begin with AND", bytes);
        if (!input.contains(filter))
            violated("the filter kept is not part of the text", bytes);
        if (filter != platform::trim(filter))
            violated("the filter kept is not trimmed", bytes);
    }

    QString version, date;
    gnmodule::SplitClientVersion(input, version, date);
    // Only a prefix has to match: for "5;6;7", version "5" and date "6" pass, and the text from
    // the second semicolon on is not compared.
    const qsizetype semicolon = input.indexOf(u';');
    if (semicolon < 0) {
        if (!version.isEmpty() || !date.isEmpty())
            violated("a version or date without a semicolon", bytes);
    } else if (!input.startsWith(version + u';' + date) || version.contains(u';') ||
               date.contains(u';')) {
        violated("version and date are not the text around the semicolons", bytes);
    }
    return 0;
}
