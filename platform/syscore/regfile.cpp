/*
 * Converts between the bytes of a .reg file and lists of registry changes or keys, without
 * touching a hive itself. For reading, ParseRegFile decodes the bytes to UTF-8, joins continued
 * lines and feeds them in order to a Parser, which remembers the current section so that value
 * lines know their key. Things that cannot be imported are skipped with a warning, while malformed
 * input stops the parse and discards the changes gathered so far. For writing, FormatRegFile first
 * checks each key for what would not survive a later import, and builds output only when all pass.
 */
#include "syscore/regfile.h"

#include "keypath.h"
#include "text/cp1252.h"
#include "text/utf16le.h"
#include "text/utf8.h"

#include <cstdio>
#include <cstdlib>
#include <set>

namespace qzreg {
namespace {

const char kHeader4[] = "REGEDIT4";
const char kHeader5[] = "Windows Registry Editor Version 5.00";

// Carriage returns count as white space here, which is what lets CRLF files work although lines
// are split at the line feed alone.
std::string trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return std::string();
    std::size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// A value as the hives store it: UTF-8 when it is valid, else code page 1252.
std::string storedUtf8(const std::string& text) {
    return qzcp1252::StoredTextToUtf8(text.data(), text.size());
}

bool startsWith(const std::string& s, const char* prefix) {
    return s.compare(0, std::string(prefix).size(), prefix) == 0;
}

// The file as UTF-8 and its format. REGEDIT4 is code page 1252; a 5.00
// file is UTF-16LE with a byte-order mark (UTF-8 accepted as well).
bool decodeFile(const std::string& bytes, std::string& text, RegFormat& format) {
    // Set when the bytes gave no sound sign of being Unicode; a REGEDIT4 file is then read wholly
    // as code page 1252, even where its bytes happen to form valid UTF-8.
    bool eightBit = false;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        text = qzutf8::Utf8Of(qzutf16le::Decode(bytes.data() + 2, bytes.size() - 2));
    } else if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        text = bytes.substr(3);
        // A damaged UTF-8 file reads as code page 1252, like one without the mark.
        eightBit = !qzutf8::IsValidUtf8(text);
    } else {
        text = bytes;
        eightBit = true;
    }
    // Without a line feed, find gives npos and the whole text is taken as the header.
    std::string header = trim(text.substr(0, text.find('\n')));
    if (header == kHeader4)
        format = RegEdit4;
    else if (header == kHeader5)
        format = RegEdit5;
    else
        return false;
    // Whatever the marks say, the result is UTF-8: bytes that are not are
    // taken as code page 1252.
    text = eightBit && format == RegEdit4 ? qzutf8::Utf8Of(qzcp1252::ToUtf16(text)) : storedUtf8(text);
    return true;
}

// Physical lines, numbered from 1, with hex data continued by a final '\'
// joined into one.
std::vector<std::pair<int, std::string>> logicalLines(const std::string& text) {
    std::vector<std::pair<int, std::string>> lines;
    std::string pending;
    int number = 0;
    int first = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = trim(text.substr(start, end - start));
        start = end + 1;
        ++number;
        // Only hex data continues; elsewhere a final backslash stays part of the line.
        bool inHex = !pending.empty() || line.find("=hex") != std::string::npos;
        if (pending.empty()) first = number;
        bool continued = inHex && !line.empty() && line.back() == '\\';
        if (continued) line.pop_back();
        pending += line;
        if (!continued) {
            lines.emplace_back(first, pending);
            pending.clear();
        }
    }
    // A file that ends right after a continuation mark still yields its last entry.
    if (!pending.empty()) lines.emplace_back(first, pending);
    return lines;
}

// Names match exactly, case included; for an unknown one root keeps its previous value.
bool rootOf(const std::string& name, enumRegRoot& root) {
    if (name == "HKEY_CURRENT_USER" || name == "HKCU") {
        root = eRegRootUser;
        return true;
    }
    if (name == "HKEY_LOCAL_MACHINE" || name == "HKLM") {
        root = eRegRootMachine;
        return true;
    }
    return false;
}

// A quoted string starting at pos; pos ends past the closing quote.
bool quoted(const std::string& line, std::size_t& pos, std::string& out) {
    if (pos >= line.size() || line[pos] != '"') return false;
    out.clear();
    for (++pos; pos < line.size(); ++pos) {
        char c = line[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c == '\\' && pos + 1 < line.size()) c = line[++pos];
        out += c;
    }
    return false;
}

// An empty list gives no bytes and succeeds. A comma at the very end is accepted, but an empty
// item between commas, as in 01,,02, is an error.
bool hexBytes(const std::string& list, std::string& out) {
    out.clear();
    std::size_t pos = 0;
    while (pos < list.size()) {
        std::size_t comma = list.find(',', pos);
        if (comma == std::string::npos) comma = list.size();
        std::string item = trim(list.substr(pos, comma - pos));
        pos = comma + 1;
        if (item.empty() && comma == list.size()) break;
        char* end = nullptr;
        unsigned long v = std::strtoul(item.c_str(), &end, 16);
        if (item.empty() || item.size() > 2 || *end || v > 0xFF) return false;
        out += static_cast<char>(v);
    }
    return true;
}

// haveKey, root and key carry over from a section line to the value lines below it, so lines must
// arrive in file order. In section and value, false means stop with an error already recorded,
// while true also covers lines skipped with a warning.
struct Parser {
    RegFormat format;
    RegParseResult result;
    bool haveKey = false;  // the current section is one we import
    enumRegRoot root = eRegRootUser;
    std::string key;

    // Returns false so that a caller can record the error and stop in one return statement.
    bool fail(int line, const std::string& why) {
        result.ok = false;
        result.error = "line " + std::to_string(line) + ": " + why;
        return false;
    }
    void warn(int line, const std::string& why) {
        result.warnings.push_back("line " + std::to_string(line) + ": " + why);
    }

    bool section(int number, const std::string& line) {
        std::size_t close = line.rfind(']');
        if (close == std::string::npos) return fail(number, "missing ']'");
        bool remove = line.size() > 1 && line[1] == '-';
        // For [-HKCU\A\B] the closing bracket is at index 10, so 8 characters from index 2 are
        // taken: HKCU\A\B. That splits into root HKCU and key A\B.
        std::string path = line.substr(remove ? 2 : 1, close - (remove ? 2 : 1));
        std::size_t slash = path.find('\\');
        std::string rootName = path.substr(0, slash);
        // Cleared before the early returns, so that values under a skipped section are not added
        // to the key before it.
        haveKey = false;
        if (!rootOf(rootName, root)) {
            warn(number, "root " + rootName + " skipped");
            return true;
        }
        key = slash == std::string::npos ? std::string() : path.substr(slash + 1);
        // Expansion serves only to see whether a component remains; the change keeps the key as
        // the file spells it, placeholder included.
        if (ExpandKey(key.c_str()).empty()) {
            warn(number, "a root itself is not a key; skipped");
            return true;
        }
        // Values listed under a deleted key are skipped with a warning.
        haveKey = !remove;
        result.changes.push_back(Change{remove ? Change::DeleteKey : Change::CreateKey, root, key, "", ""});
        return true;
    }

    // False has two meanings here: bad hex, with result.ok cleared, or a type that is not text,
    // with only a warning. The caller tells them apart by result.ok.
    bool textOfHex(int number, const std::string& type, const std::string& data, std::string& text) {
        std::string bytes;
        if (!hexBytes(data, bytes)) return fail(number, "bad hex data");
        if (type != "hex(1)" && type != "hex(2)") {
            warn(number, "value of type " + type + " skipped (values are text)");
            return false;
        }
        // The same text has different bytes in the two formats: A with its terminator is
        // 41,00,00,00 in version 5.00 but 41,00 in REGEDIT4.
        std::u16string units =
            format == RegEdit5 ? qzutf16le::Decode(bytes.data(), bytes.size()) : qzcp1252::ToUtf16(bytes);
        // Drops the terminator and whatever follows it; without one, find gives npos and all units
        // stay.
        units = units.substr(0, units.find(u'\0'));
        text = qzutf8::Utf8Of(units);
        return true;
    }

    bool value(int number, const std::string& line) {
        std::size_t pos = 0;
        std::string name;
        // The @ stands for the value with the empty name. Reading line[0] relies on ParseRegFile
        // having skipped empty lines.
        if (line[0] == '@') {
            pos = 1;
        } else if (!quoted(line, pos, name)) {
            return fail(number, "unterminated value name");
        }
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
        if (pos >= line.size() || line[pos] != '=') return fail(number, "'=' expected");
        std::string data = trim(line.substr(pos + 1));
        // Checked after the name and the equals sign but before the data, so a skipped section may
        // hold unknown data, yet a broken name in it still ends the import.
        if (!haveKey) {
            warn(number, "value outside an imported key skipped");
            return true;
        }
        Change change{Change::SetValue, root, key, name, ""};
        if (data == "-") {
            change.kind = Change::DeleteValue;
        } else if (!data.empty() && data[0] == '"') {
            std::size_t p = 0;
            // The closing quote must be the last character, so a remark after the string is an
            // error.
            if (!quoted(data, p, change.text) || p != data.size()) return fail(number, "bad string value");
        } else if (startsWith(data, "dword:")) {
            std::string digits = data.substr(6);
            char* end = nullptr;
            unsigned long v = std::strtoul(digits.c_str(), &end, 16);
            if (digits.empty() || digits.size() > 8 || *end) return fail(number, "bad dword value");
            // Values are text, so the number is kept in decimal: dword:0000001f becomes 31.
            change.text = std::to_string(v);
        } else if (startsWith(data, "hex")) {
            std::size_t colon = data.find(':');
            if (colon == std::string::npos) return fail(number, "bad hex value");
            // A skipped type leaves result.ok true and parsing goes on; bad hex has cleared it and
            // parsing stops.
            if (!textOfHex(number, data.substr(0, colon), data.substr(colon + 1), change.text))
                return result.ok;
        } else {
            return fail(number, "unknown value data");
        }
        result.changes.push_back(change);
        return true;
    }
};

// The inverse of quoted: the two characters escaped here are the ones it would otherwise take as
// an escape or as the end.
void appendQuoted(std::string& out, const std::string& text) {
    out += '"';
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
}

bool needsHex(const std::string& text) {
    // The unsigned type matters: where char is signed, the bytes of non-ASCII UTF-8 text would be
    // negative and count as controls.
    for (unsigned char c : text)
        if (c < 0x20) return true;  // line breaks and controls cannot stand in a quoted string
    return false;
}

// column is the width already used on the line. Each byte counts as three, two digits and a comma,
// and past 76 the line breaks after the comma with the backslash that logicalLines joins on. The
// last byte gets neither comma nor break.
void appendHex(std::string& out, const std::string& bytes, std::size_t column) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(bytes[i]));
        out += hex;
        column += 3;
        if (i + 1 < bytes.size()) {
            out += ',';
            if (column > 76) {
                out += "\\\r\n  ";
                column = 2;
            }
        }
    }
}

// Bytes as an error message shows them: controls escaped, on one line.
std::string printable(const std::string& bytes) {
    std::string out;
    // Bytes from 0x80 up pass unchanged, so UTF-8 text stays readable; a tab shows as \x09.
    for (unsigned char c : bytes) {
        if (c >= 0x20) {
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
        }
    }
    return out;
}

// A key path in UTF-8, each component on its own as the settings read
// sub-key names: a UTF-8 parent keeps its form under a child that is not.
std::string storedPath(const std::string& path) {
    std::string text;
    for (std::size_t start = 0;;) {
        std::size_t end = path.find('\\', start);
        text += storedUtf8(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return text;
        text += '\\';
        start = end + 1;
    }
}

bool fitsCp1252(const std::string& utf8) {
    std::size_t lost = 0;
    // Only the count of characters that did not fit is wanted; the converted text is dropped.
    qzcp1252::FromUtf16(qzutf8::Utf16Of(utf8), &lost);
    return lost == 0;
}

// Names that differ as stored but read alike (one in UTF-8, the other in
// code page 1252 bytes) would import as one.
bool readsLikeAnother(std::set<std::string>& seen, const std::string& name) {
    // Also records the name for later checks. Being folded, names that differ only in case count
    // as alike.
    return !seen.insert(qzreg_detail::Fold(name)).second;
}

// Why a key cannot be written so that importing gives it back; empty when
// it can. A line break would end the line that holds it, a zero character
// ends a string value. paths holds the keys checked before.
std::string unexportable(RegFormat format, const KeyEntry& key, std::set<std::string>& paths) {
    const auto holdsBreak = [](const std::string& s) {
        // The explicit length 2 is needed, as a plain literal would end at the zero and leave only
        // the line feed to search for.
        return s.find_first_of(std::string("\n\0", 2)) != std::string::npos;
    };
    if (holdsBreak(key.path)) return "the key name holds a line break or a zero character";
    // The comparison also catches empty components, since A\\B would come back as A\B.
    if (ExpandKey(key.path.c_str()) != key.path) return "the key path would be read as a placeholder";
    const bool cp1252 = format == RegEdit4;
    const std::string path = storedPath(key.path);
    if (cp1252 && !fitsCp1252(path))
        return "the key name has characters code page 1252 cannot hold (use version 5.00)";
    if (readsLikeAnother(paths, path)) return "the key path reads like another key's";
    // Value names need to be distinct only within their key, so this set starts anew for each one,
    // while paths spans the whole export.
    std::set<std::string> names;
    for (const Value& value : key.values) {
        const std::string name = "value \"" + printable(value.name) + "\"";
        if (holdsBreak(value.name)) return name + ": the name holds a line break or a zero character";
        const std::string valueName = storedUtf8(value.name);
        if (readsLikeAnother(names, valueName)) return name + ": the name reads like another value's";
        if (value.text.find('\0') != std::string::npos) return name + ": the text holds a zero character";
        if (cp1252 && !(fitsCp1252(valueName) && fitsCp1252(storedUtf8(value.text))))
            return name + ": characters code page 1252 cannot hold (use version 5.00)";
    }
    return std::string();
}

}  // namespace

RegParseResult ParseRegFile(const std::string& bytes) {
    Parser parser;
    parser.result.ok = true;
    std::string text;
    if (!decodeFile(bytes, text, parser.format)) {
        parser.result.ok = false;
        parser.result.error = "not a .reg file (no REGEDIT4 or version 5.00 header)";
        return parser.result;
    }
    std::vector<std::pair<int, std::string>> lines = logicalLines(text);
    for (std::size_t i = 1; i < lines.size(); ++i) {  // the first line is the header
        int number = lines[i].first;
        const std::string& line = lines[i].second;
        if (line.empty() || line[0] == ';') continue;
        bool ok = line[0] == '[' ? parser.section(number, line) : parser.value(number, line);
        if (!ok) break;
    }
    // Callers get all changes or none, so a file with an error halfway is not half applied; the
    // warnings remain.
    if (!parser.result.ok) parser.result.changes.clear();
    return parser.result;
}

RegFormatResult FormatRegFile(RegFormat format, enumRegRoot root, const std::vector<KeyEntry>& keys) {
    std::string rootName = root == eRegRootMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
    std::set<std::string> paths;
    // A separate pass before any output: one key that cannot be exported fails the whole call, and
    // the error names it.
    for (const KeyEntry& key : keys) {
        std::string why = unexportable(format, key, paths);
        if (!why.empty())
            return RegFormatResult{false, rootName + "\\" + printable(key.path) + ": " + why, std::string()};
    }
    std::u16string out = qzutf8::Utf16Of(std::string(format == RegEdit5 ? kHeader5 : kHeader4) + "\r\n\r\n");
    for (const KeyEntry& key : keys) {
        std::u16string section = qzutf8::Utf16Of("[" + rootName + "\\" + storedPath(key.path) + "]\r\n");
        for (const Value& value : key.values) {
            std::string line;
            if (value.name.empty())
                line = "@";
            else
                appendQuoted(line, storedUtf8(value.name));
            line += '=';
            const std::string text = storedUtf8(value.text);
            // In version 5.00 the text a, tab, b becomes hex(1):61,00,09,00,62,00,00,00, whose
            // last pair is the terminator that textOfHex cuts off again.
            if (needsHex(value.text)) {
                line += "hex(1):";
                const std::u16string terminated = qzutf8::Utf16Of(text) + u'\0';
                const std::string bytes = format == RegEdit5 ? qzutf16le::Encode(terminated)
                                                             : qzcp1252::FromUtf16(terminated, nullptr);
                // The name and type already on the line count towards its width, so a long name
                // makes the first break come sooner.
                appendHex(line, bytes, line.size());
            } else {
                appendQuoted(line, text);
            }
            section += qzutf8::Utf16Of(line) + u"\r\n";
        }
        out += section + u"\r\n";
    }
    // The text is encoded once, at the end. Version 5.00 gets the FF FE mark by which decodeFile
    // recognises UTF-16LE; REGEDIT4 has no mark, and unexportable has already refused characters
    // its code page lacks.
    return RegFormatResult{
        true, std::string(),
        format == RegEdit5 ? "\xFF\xFE" + qzutf16le::Encode(out) : qzcp1252::FromUtf16(out, nullptr)};
}

}  // namespace qzreg
