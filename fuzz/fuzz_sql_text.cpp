// The SQL text lexer: reading its own positional text again finds the same statements and
// words, no markers, and the same text once more.
#include "FuzzSupport.h"

#include "server/core/SqlText.h"

#include <cstdint>
#include <string_view>

using fuzzsupport::violated;

namespace {

QString withoutEnd(QString s) {
    while (!s.isEmpty() && (s.back().isSpace() || s.back() == u';'))
        s.chop(1);
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const QString text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    const server::SqlText first = server::SqlText::parse(text);

    if (first.statementCount < 0 || first.statementCount > text.size())
        violated("a statement count beyond the text", bytes);
    if (first.markers.size() > first.positional.count(u'?'))
        violated("a marker without its placeholder", bytes);
    for (const QString &m : first.markers)
        if (m.isEmpty())
            violated("an empty marker name", bytes);
    // (Not compared letter by letter: Unicode case mappings do not undo each other.)
    if (first.words.isEmpty() != first.firstKeyword.isEmpty())
        violated("a first keyword without words, or words without one", bytes);

    const server::SqlText again = server::SqlText::parse(first.positional);
    if (again.statementCount != first.statementCount)
        violated("the statement count changed on the positional text", bytes);
    if (again.words != first.words || again.firstKeyword != first.firstKeyword)
        violated("the words changed on the positional text", bytes);
    if (!again.markers.isEmpty())
        violated("the positional text still has markers", bytes);
    // Blanks and semicolons left where final semicolons were cut are no change.
    if (withoutEnd(again.positional) != withoutEnd(first.positional))
        violated("the positional text is not stable", bytes);
    return 0;
}
