/*
 * Turns the registry tree into text and back. REGTEXT_parse goes line by line: a key line passes
 * through canonicalKeyPath and REGTEXT_addKey and becomes the current key, and the value lines
 * after it go through parseValueLine into that key. skipBlanks, parseQuoted and parseHexNumber
 * move the view they are given past what they read, so they must be called in the order of the
 * line's parts. REGTEXT_write picks for each value a form that reads back as the same type and
 * bytes.
 */
#include "platform/kernel/registry_text.h"

#include "platform/ascii_case.h"
#include "platform/little_endian.h"

#include <cstdio>

namespace {

constexpr DWORD kTypeString = 1;  // REG_SZ
constexpr DWORD kTypeBinary = 3;  // REG_BINARY
constexpr DWORD kTypeDword = 4;   // REG_DWORD

// The same names as rootOfPredefined gives in registry.cpp; a root added there but not here would
// be written to the file and then refused on reading.
const char* const kRootNames[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS"};

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void skipBlanks(std::string_view& s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
}

bool startsWith(std::string_view s, std::string_view prefix) {
    // substr stops at the end of s, so a text shorter than the prefix simply compares unequal.
    return s.substr(0, prefix.size()) == prefix;
}

// A quoted text at the start of s (s moves past it); false when unterminated or malformed.
bool parseQuoted(std::string_view& s, PlatformString* out) {
    if (s.empty() || s.front() != '"') return false;
    s.remove_prefix(1);
    out->clear();
    while (!s.empty()) {
        char c = s.front();
        s.remove_prefix(1);
        if (c == '"') return true;
        if (c != '\\') {
            out->push_back(c);
            continue;
        }
        if (s.empty()) return false;
        char escaped = s.front();
        s.remove_prefix(1);
        // An unknown escape refuses the whole text. \x needs two digits: \x41 gives 4 * 16 + 1 =
        // 65, the letter A.
        if (escaped == '\\' || escaped == '"') {
            out->push_back(escaped);
        } else if (escaped == 'x' && s.size() >= 2 && hexDigit(s[0]) >= 0 && hexDigit(s[1]) >= 0) {
            out->push_back(static_cast<char>(hexDigit(s[0]) * 16 + hexDigit(s[1])));
            s.remove_prefix(2);
        } else {
            return false;
        }
    }
    return false;
}

// At most eight hex digits; false when there are none or too many.
bool parseHexNumber(std::string_view& s, DWORD* value) {
    size_t digits = 0;
    DWORD result = 0;
    while (!s.empty() && hexDigit(s.front()) >= 0) {
        // Eight digits fill the 32 bits of a DWORD; a ninth would push the top ones out. The first
        // character that is no digit stays in s for the caller to check.
        if (++digits > 8) return false;
        result = result * 16 + static_cast<DWORD>(hexDigit(s.front()));
        s.remove_prefix(1);
    }
    *value = result;
    return digits > 0;
}

// Bytes of one or two digits with commas between them and blanks allowed around them: "1, 0a,ff"
// gives 1, 10 and 255. Nothing at all is an empty value, but after a comma a byte must follow.
bool parseHexBytes(std::string_view s, PlatformVector<BYTE>* out) {
    out->clear();
    skipBlanks(s);
    if (s.empty()) return true;
    for (;;) {
        skipBlanks(s);
        int high = s.empty() ? -1 : hexDigit(s.front());
        if (high < 0) return false;
        s.remove_prefix(1);
        int value = high;
        if (!s.empty() && hexDigit(s.front()) >= 0) {
            value = high * 16 + hexDigit(s.front());
            s.remove_prefix(1);
        }
        // Tested before the byte is added, so a value of exactly the limit passes.
        if (out->size() >= REGISTRY_VALUE_LIMIT) return false;
        out->push_back(static_cast<BYTE>(value));
        skipBlanks(s);
        if (s.empty()) return true;
        if (s.front() != ',') return false;
        s.remove_prefix(1);
    }
}

bool onlyBlanksLeft(std::string_view s) {
    skipBlanks(s);
    return s.empty();
}

// The line must not be empty; REGTEXT_parse only sends lines that start with @ or a quote. On
// false the value may be half filled and must be dropped.
bool parseValueLine(std::string_view line, RegistryValue* value) {
    if (line.front() == '@') {
        value->name.clear();
        line.remove_prefix(1);
    } else if (!parseQuoted(line, &value->name) || value->name.size() > kRegistryValueNameLimit) {
        return false;
    }
    skipBlanks(line);
    if (line.empty() || line.front() != '=') return false;
    line.remove_prefix(1);
    skipBlanks(line);
    if (!line.empty() && line.front() == '"') {
        PlatformString text;
        // The limit itself is refused here because the zero byte added below counts too: "ab" is
        // stored as the three bytes 61 62 00.
        if (!parseQuoted(line, &text) || !onlyBlanksLeft(line) || text.size() >= REGISTRY_VALUE_LIMIT) return false;
        value->type = kTypeString;
        value->data.assign(text.begin(), text.end());
        value->data.push_back(0);
        return true;
    }
    if (startsWith(line, "dword:")) {
        line.remove_prefix(6);
        DWORD number;
        if (!parseHexNumber(line, &number) || !onlyBlanksLeft(line)) return false;
        value->type = kTypeDword;
        // Lowest byte first, as LE_getU32 reads them when writing: dword:00000102 becomes 02 01 00
        // 00.
        value->data = {static_cast<BYTE>(number), static_cast<BYTE>(number >> 8), static_cast<BYTE>(number >> 16),
                       static_cast<BYTE>(number >> 24)};
        return true;
    }
    if (startsWith(line, "hex:")) {
        value->type = kTypeBinary;
        return parseHexBytes(line.substr(4), &value->data);
    }
    if (startsWith(line, "hex(")) {
        line.remove_prefix(4);
        // The type is in hex as well: hex(b): is type 11, REG_QWORD.
        if (!parseHexNumber(line, &value->type) || !startsWith(line, "):")) return false;
        return parseHexBytes(line.substr(2), &value->data);
    }
    return false;
}

// Checks a key path and gives its canonical spelling (root in capitals).
bool canonicalKeyPath(std::string_view path, PlatformString* out) {
    size_t cut = path.find('\\');
    const char* root = REGTEXT_rootName(path.substr(0, cut));
    if (!root) return false;
    *out = root;
    if (cut == std::string_view::npos) return true;
    std::string_view rest = path.substr(cut + 1);
    while (true) {
        size_t next = rest.find('\\');
        std::string_view part = rest.substr(0, next);
        // An empty part is refused here, while subKeyPath in registry.cpp skips it: "HKEY_USERS\"
        // fails on the empty part after its backslash.
        if (part.empty() || part.size() > 255) return false;
        for (char c : part) {
            if (static_cast<unsigned char>(c) < 32) return false;
        }
        *out += '\\';
        out->append(part.data(), part.size());
        if (next == std::string_view::npos) return true;
        rest = rest.substr(next + 1);
    }
}

void appendQuoted(PlatformString* out, std::string_view text) {
    *out += '"';
    for (char c : text) {
        // Without the cast, bytes from 128 up could be negative and be taken for control
        // characters; they are written as they are.
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') {
            *out += '\\';
            *out += c;
        } else if (u < 32 || u == 127) {
            // A line break becomes \x0a. It has to be escaped, since REGTEXT_parse cuts the text
            // at line breaks before it looks at quotes.
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\x%02x", u);
            *out += escaped;
        } else {
            *out += c;
        }
    }
    *out += '"';
}

void appendHexBytes(PlatformString* out, const PlatformVector<BYTE>& data) {
    for (size_t i = 0; i < data.size(); ++i) {
        char byte[4];
        std::snprintf(byte, sizeof(byte), "%02x", data[i]);
        if (i > 0) *out += ',';
        *out += byte;
    }
}

// The quoted form gives back exactly one zero byte, at the end. So 61 62 00 qualifies, while 61 62
// (no end) and 61 00 62 00 (a zero inside) must go out as hex(1) to keep their bytes.
bool isPlainString(const RegistryValue& value) {
    if (value.type != kTypeString || value.data.empty() || value.data.back() != 0) return false;
    for (size_t i = 0; i + 1 < value.data.size(); ++i) {
        if (value.data[i] == 0) return false;
    }
    return true;
}

}  // namespace

PlatformString REGTEXT_lower(std::string_view text) {
    PlatformString result(text.data(), text.size());
    for (char& c : result) c = PLATFORM_toLowerAscii(c);
    return result;
}

const char* REGTEXT_rootName(std::string_view name) {
    for (const char* root : kRootNames) {
        if (PLATFORM_equalsIgnoringCase(root, name)) return root;
    }
    return nullptr;
}

RegistryKeyRecord& REGTEXT_addKey(RegistryTree* tree, std::string_view path) {
    size_t end = 0;
    RegistryKeyRecord* record = nullptr;
    // Adds one prefix a round: for HKEY_USERS\A\B that is HKEY_USERS, then HKEY_USERS\A, then the
    // whole path, whose record is returned.
    while (true) {
        end = path.find('\\', end);
        std::string_view prefix = path.substr(0, end);
        RegistryKeyRecord& entry = (*tree)[REGTEXT_lower(prefix)];
        // A key that exists keeps the spelling it was first given.
        if (entry.path.empty()) entry.path.assign(prefix.data(), prefix.size());
        record = &entry;
        if (end == std::string_view::npos) break;
        ++end;
    }
    return *record;
}

size_t REGTEXT_parse(std::string_view text, RegistryTree* tree) {
    RegistryKeyRecord* current = nullptr;
    size_t lineNumber = 0;
    size_t firstDamaged = 0;
    auto damaged = [&]() {
        if (firstDamaged == 0) firstDamaged = lineNumber;
    };
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++lineNumber;
        // Lets a file with Windows line ends be read too.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        skipBlanks(line);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            // The last bracket is taken, because a key name may itself contain one. What follows
            // it is ignored.
            size_t close = line.rfind(']');
            PlatformString path;
            // Cleared first, so the values below a refused key do not land in the key before it.
            current = nullptr;
            if (close != std::string_view::npos && canonicalKeyPath(line.substr(1, close - 1), &path)) {
                current = &REGTEXT_addKey(tree, path);
            } else {
                damaged();
            }
            continue;
        }
        // Values under a key that was refused go with it: its line was named already.
        if (!current && firstDamaged != 0) continue;
        // A value line ahead of the first key line has no key to go to and counts as damaged.
        if (!current || (line.front() != '@' && line.front() != '"')) {
            damaged();
            continue;
        }
        RegistryValue value;
        if (parseValueLine(line, &value)) {
            // Of two lines for the same name, in whatever case, the later one wins. A key section
            // that comes twice adds to the same key.
            current->values[REGTEXT_lower(value.name)] = std::move(value);
        } else {
            damaged();
        }
    }
    return firstDamaged;
}

PlatformString REGTEXT_write(const RegistryTree& tree) {
    PlatformString out = "; Vantrel registry, written by the program. Edit it only while the program is not running.\n";
    for (const auto& entry : tree) {
        const RegistryKeyRecord& key = entry.second;
        bool isRoot = key.path.find('\\') == PlatformString::npos;
        // An empty root needs no section, as ensureLoaded adds the roots itself. Other empty keys
        // are written, or they would be gone after the next read.
        if (isRoot && key.values.empty()) continue;
        out += "\n[";
        out += key.path;
        out += "]\n";
        for (const auto& named : key.values) {
            const RegistryValue& value = named.second;
            if (value.name.empty()) {
                out += '@';
            } else {
                appendQuoted(&out, value.name);
            }
            out += '=';
            if (isPlainString(value)) {
                // The last zero byte is left out; parseValueLine puts it back.
                appendQuoted(&out,
                             std::string_view(reinterpret_cast<const char*>(value.data.data()), value.data.size() - 1));
            } else if (value.type == kTypeDword && value.data.size() == 4) {
                // Only four bytes fit this form: 03 00 00 00 gives dword:00000003. A REG_DWORD of
                // another size goes out as hex(4) below.
                char number[16];
                const DWORD v = LE_getU32(value.data.data());
                std::snprintf(number, sizeof(number), "dword:%08x", v);
                out += number;
            } else {
                if (value.type == kTypeBinary) {
                    out += "hex:";
                } else {
                    // At the most "hex(", eight digits, "):" and the closing zero, 15 characters
                    // in all.
                    char prefix[24];
                    std::snprintf(prefix, sizeof(prefix), "hex(%x):", value.type);
                    out += prefix;
                }
                appendHexBytes(&out, value.data);
            }
            out += '\n';
        }
    }
    return out;
}
