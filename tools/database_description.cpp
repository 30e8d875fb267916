// The database description of a jsonl dump, through nlohmann::json (one line per dump, so the
// full parse costs nothing that matters), and its application by load.
#include "database_description.h"

#include <nlohmann/json.hpp>

#include "keys.h"
#include "maintenance_tool.h"
#include "record_text.h"
#include "tool_support.h"

namespace tarn::tool {

namespace {

// The value of the "tarn" member that marks a description line. descriptionLine writes it, and
// parseDescriptionLine accepts a line only when that member equals it.
constexpr const char* kDescriptionTag = "database";

// Compares everything but name and inUse. Duplicates count only as zero or nonzero, so a stored
// flag and the 1 a parsed line sets agree. descriptionConflict calls it only once the names
// already match.
bool sameDefinition(const client::IndexInfo& a, const client::IndexInfo& b) {
    return a.type == b.type && a.mode == b.mode && (a.duplicates != 0) == (b.duplicates != 0) &&
           a.position == b.position && a.length == b.length;
}

// Gives text such as "integer at 5, length 8, mode 0, unique", one for each side of a conflict
// message.
std::string definitionText(const client::IndexInfo& index) {
    return concat(indexTypeName(index.type), " at ", number(index.position), ", length ", number(index.length),
                  ", mode ", number(index.mode), index.duplicates ? ", duplicates" : ", unique");
}

// First asks only the length. A false there with no error pending means the database holds no user
// data, which succeeds with *has false and *data empty. The second call may report a smaller size,
// so the vector is trimmed to it. DBFERR_NOMEMORY is the one error that sends the loop round
// again, at most five times in all.
bool readUserData(DBFHANDLE handle, bool* has, std::vector<uint8_t>* data) {
    // Another user may replace the data between asking its length and reading it: try again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        int64_t length = 0;
        // Cleared so that the error read after a false return comes from this call alone.
        dbfClearError();
        if (!dbfGetUserData(handle, nullptr, &length)) {
            *has = false;
            data->clear();
            return dbfGetError() == DBFERR_NONE;
        }
        data->assign(static_cast<size_t>(length), 0);
        int64_t size = length;
        // A zero length needs no second read, yet *has is still true, so empty user data stays
        // distinct from none.
        if (length == 0 || dbfGetUserData(handle, data->data(), &size)) {
            *has = true;
            data->resize(static_cast<size_t>(size));
            return true;
        }
        if (dbfGetError() != DBFERR_NOMEMORY) return false;
    }
    return false;
}

}  // namespace

// Reset first, so no field survives from an earlier use. The first engine call that fails stops
// the rest with its error pending, and the user data is read last.
bool describeDatabase(DBFHANDLE handle, DatabaseDescription* description) {
    *description = {};
    if (!dbfProperty(handle, DBFPROP_VERSION, &description->version) ||
        !dbfProperty(handle, DBFPROP_CAPACITY, &description->capacity) ||
        !client::listIndexes(handle, &description->indexes))
        return false;
    return readUserData(handle, &description->hasUserData, &description->userData);
}

// ordered_json keeps the members in this order, so every description line reads the same.
// "userData" appears only when the database has some; empty data gives an empty base64 string.
std::string descriptionLine(const DatabaseDescription& description) {
    nlohmann::ordered_json line;
    line["tarn"] = kDescriptionTag;
    line["version"] = description.version;
    line["capacity"] = description.capacity;
    line["indexes"] = nlohmann::ordered_json::array();
    for (const client::IndexInfo& index : description.indexes) {
        nlohmann::ordered_json entry;
        entry["name"] = index.name;
        entry["type"] = indexTypeName(index.type);
        entry["mode"] = index.mode;
        entry["duplicates"] = index.duplicates != 0;
        entry["position"] = index.position;
        entry["length"] = index.length;
        line["indexes"].push_back(entry);
    }
    if (description.hasUserData)
        line["userData"] = encodeBase64(description.userData.data(), description.userData.size());
    // Names are the engine's bytes: code-page text is kept byte for byte, not refused as UTF-8.
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Two string checks run before any parse. The first non-blank character must be '{', and the text
// must hold "tarn" in quotes. A record line in the dump's shape fails the second check and is
// never parsed here. Any value of "tarn" passes, because parseDescriptionLine judges the value.
bool isDescriptionLine(const std::string& line) {
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '{' || line.find("\"tarn\"") == std::string::npos) return false;
    // Without exceptions, bad JSON yields a discarded value rather than a throw.
    nlohmann::json value = nlohmann::json::parse(line, nullptr, false);
    return !value.is_discarded() && value.is_object() && value.contains("tarn");
}

// Checks members in reading order and returns the first problem found. After a failure
// *description keeps whatever was read before it, so callers must go by the returned text. For
// example, "version":2 stops at the version message.
std::string parseDescriptionLine(const std::string& line, DatabaseDescription* description) {
    *description = {};
    nlohmann::json value = nlohmann::json::parse(line, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return "not a JSON object";
    auto text = [&](const nlohmann::json& object, const char* name, std::string* out) {
        auto member = object.find(name);
        if (member == object.end() || !member->is_string()) return false;
        *out = member->get<std::string>();
        return true;
    };
    // Only JSON integers qualify: 8.0 parses as a float and fails. A value out of [low, high] is
    // still stored in *out before the false.
    auto integer = [&](const nlohmann::json& object, const char* name, int64_t low, int64_t high, int64_t* out) {
        auto member = object.find(name);
        if (member == object.end() || !member->is_number_integer()) return false;
        *out = member->get<int64_t>();
        return *out >= low && *out <= high;
    };
    std::string tag;
    if (!text(value, "tarn", &tag) || tag != kDescriptionTag) return "\"tarn\" is not \"database\"";
    if (!integer(value, "version", 0, INT32_MAX, &description->version)) return "no format \"version\"";
    if (description->version != 1)
        return concat("a database of format version ", number(description->version),
                      ", which this tool does not know (it writes version 1)");
    // A capacity sizes the new file's record table: at most what the engine's table can hold.
    if (!integer(value, "capacity", 0, int64_t(1) << 40, &description->capacity))
        return "\"capacity\" is not a record count";
    auto indexes = value.find("indexes");
    if (indexes == value.end() || !indexes->is_array()) return "\"indexes\" is not a list";
    if (indexes->size() > 16) return "more than 16 indexes";
    for (size_t i = 0; i < indexes->size(); ++i) {
        const nlohmann::json& entry = (*indexes)[i];
        // Messages count entries from 1, so the third entry is "index 3".
        const std::string which = concat("index ", number(static_cast<int64_t>(i + 1)));
        if (!entry.is_object()) return which + " is not an object";
        client::IndexInfo index;
        std::string type;
        int64_t mode = 0, position = 0, length = 0;
        if (!text(entry, "name", &index.name) || index.name.empty() || index.name.size() > 127)
            return which + " has no name of 1 to 127 characters";
        // 5 is one past the last type indexTypeName names (0 to 4). It therefore stays 5 when
        // "type" is missing, is not a string, or names no known type.
        index.type = 5;
        if (text(entry, "type", &type))
            for (uint8_t t = 0; t < 5; ++t)
                if (type == indexTypeName(t)) index.type = t;
        if (index.type == 5) return concat(which, " (", index.name, ") has no known \"type\"");
        if (!integer(entry, "mode", 0, 255, &mode))
            return concat(which, " (", index.name, ") has no \"mode\" 0 to 255");
        // Both must be integers of at least 1; no upper bound is checked here.
        if (!integer(entry, "position", 1, INT64_MAX, &position) || !integer(entry, "length", 1, INT64_MAX, &length))
            return concat(which, " (", index.name, ") has no key field (\"position\" and \"length\" from 1)");
        auto duplicates = entry.find("duplicates");
        if (duplicates == entry.end() || !duplicates->is_boolean())
            return concat(which, " (", index.name, ") has no \"duplicates\" true or false");
        index.mode = static_cast<uint8_t>(mode);
        index.duplicates = duplicates->get<bool>() ? 1 : 0;
        index.inUse = 1;
        index.position = position;
        index.length = length;
        description->indexes.push_back(index);
    }
    auto userData = value.find("userData");
    if (userData != value.end()) {
        // An empty string decodes to no bytes, so "userData":"" gives hasUserData with an empty
        // vector, the form descriptionLine writes for empty data.
        if (!userData->is_string() || !decodeBase64(userData->get_ref<const std::string&>(), &description->userData))
            return "\"userData\" is not base64";
        description->hasUserData = true;
    }
    return {};
}

// False only when the database cannot be described; otherwise true, with *conflict empty when
// nothing clashes. Stored names are compared with the normalised form of each dump name. An index
// found on only one side is no conflict. The first clashing index returns at once, so user data is
// not compared then. User data clashes only when both sides have some and the bytes differ.
bool descriptionConflict(DBFHANDLE handle, const DatabaseDescription& description, std::string* conflict) {
    conflict->clear();
    DatabaseDescription existing;
    if (!describeDatabase(handle, &existing)) return false;
    for (const client::IndexInfo& wanted : description.indexes) {
        for (const client::IndexInfo& index : existing.indexes) {
            if (index.name != normalisedIndexName(wanted.name) || sameDefinition(index, wanted)) continue;
            *conflict = concat("its index ", index.name, " is ", definitionText(index), ", the dump's is ",
                               definitionText(wanted));
            return true;
        }
    }
    if (description.hasUserData && existing.hasUserData && existing.userData != description.userData)
        *conflict = concat("its user data (", number(static_cast<int64_t>(existing.userData.size())),
                           " bytes) differs from the dump's (",
                           number(static_cast<int64_t>(description.userData.size())), " bytes)");
    return true;
}

// Relies on descriptionConflict having run first. Any index whose name already exists is skipped
// without comparing definitions, and existing user data is kept as it is. Each name joins *created
// right after its index is made, so on failure the list still holds the ones made before.
bool applyDescription(DBFHANDLE handle, const DatabaseDescription& description, const char* key,
                      std::vector<std::string>* created, std::string* failed) {
    for (const client::IndexInfo& index : description.indexes) {
        dbfClearError();
        if (dbfIsIndex(handle, index.name.c_str())) continue;  // defined alike: kept current by the appends
        if (!dbfIndexCreate(handle, index.name.c_str(), index.position, index.length, index.type, index.mode,
                            index.duplicates, key)) {
            *failed = concat("creating the index ", index.name);
            return false;
        }
        created->push_back(index.name);
    }
    if (!description.hasUserData) return true;
    bool has = false;
    std::vector<uint8_t> data;
    if (!readUserData(handle, &has, &data)) {
        *failed = "reading the user data";
        return false;
    }
    if (has) return true;  // equal to the dump's: descriptionConflict refused any other
    // Empty user data from the dump is still passed with a valid address and a size of zero.
    static const uint8_t none = 0;
    if (!dbfSetUserData(handle, description.userData.empty() ? &none : description.userData.data(),
                        static_cast<int64_t>(description.userData.size()))) {
        *failed = "writing the user data";
        return false;
    }
    return true;
}

}  // namespace tarn::tool
