// The extended-characters notation and the key-for-record rule.
#include "client/keys.h"

#include <vector>

namespace tarn::client {

std::string expandExtendedCharacters(std::string_view keys) {
    std::string text(keys);
    // Each pass works on the text produced by the earlier passes, so a byte produced by one token
    // can begin a later one. For example, "<<60>70>" becomes "<<70>" and then "<" followed by the
    // byte 70. "<07>" is never matched and stays as written.
    for (int n = 0; n <= 255; ++n) {
        // Appended piece by piece: gcc 12 reports a false -Wrestrict for literal + string at -O3.
        std::string token = "<";
        token += std::to_string(n);
        token += '>';
        std::string replaced;
        size_t start = 0;
        size_t found;
        bool any = false;
        while ((found = text.find(token, start)) != std::string::npos) {
            replaced.append(text, start, found - start);
            replaced.push_back(static_cast<char>(n));
            start = found + token.size();
            any = true;
        }
        // A pass with no match leaves the text untouched.
        if (!any) continue;
        replaced.append(text, start, std::string::npos);
        text = std::move(replaced);
    }
    return text;
}

std::string effectiveKeys(const LayoutState& state) {
    return state.extendedCharacters ? expandExtendedCharacters(state.keys) : state.keys;
}

std::string keyForRecord(std::string_view keys, int64_t record) {
    // A record number of zero or below falls through to the whole text.
    if (record >= 1) {
        int64_t piece = 1;
        size_t start = 0;
        while (true) {
            // Blanks split the keys into pieces, so two blanks in a row give an empty piece. For
            // example, "a b c" gives "b" for record 2 and the whole "a b c" for record 4.
            const size_t blank = keys.find(' ', start);
            if (piece == record)
                return std::string(keys.substr(start, blank == std::string_view::npos ? blank : blank - start));
            if (blank == std::string_view::npos) break;
            start = blank + 1;
            ++piece;
        }
    }
    return std::string(keys);
}

std::string recordKey(const LayoutState& state, int64_t record) { return keyForRecord(effectiveKeys(state), record); }

}  // namespace tarn::client
