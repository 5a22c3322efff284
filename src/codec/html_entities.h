// The character entity references of HTML 4.01 (its Latin-1, symbol and
// special sets: 252 names) and the lookup structure the reference decoder
// walks one character at a time.
//
// Lookup: a first-letter table for 'A'..'z' leads to a names-table record
// when only one name starts with the letter, or to a trie node otherwise.
// A node lists its children sorted by character; a child is again a record
// (one name left: the rest is compared against the stored name), a node, or
// a terminal ';' for the few names that are prefixes of longer ones
// ("sup;" / "sup2;"). Stopping at the first unique prefix keeps the trie small.
#ifndef I18N_CODEC_HTML_ENTITIES_H
#define I18N_CODEC_HTML_ENTITIES_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "text/hex.h"
#include "text/utf8.h"

namespace qzhtml {

// Numeric references, read alike by the reference decoder and the fused
// kernel. The value saturates just beyond Unicode while it is read, so a
// long run of digits cannot wrap round to a harmless-looking character.
constexpr uint32_t kBeyondUnicode = 0x110000;
inline int digitValue(uint32_t ch, bool hex) {
    if (hex) return qzhex::DigitValue(ch);
    return ch >= '0' && ch <= '9' ? int(ch - '0') : -1;
}
inline uint32_t addDigit(uint32_t value, unsigned digit, bool hex) {
    value = value * (hex ? 16 : 10) + digit;
    return value > kBeyondUnicode ? kBeyondUnicode : value;
}
// As HTML5 reads numbers: U+0000, surrogates and values beyond Unicode are
// U+FFFD.
inline uint32_t referencedCharacter(uint32_t value) {
    return value != 0 && qzutf8::isScalarValue(value) ? value : qzutf8::kReplacement;
}

struct EntityName {
    const char* name;  // with its terminating ';', without the '&'
    unsigned short codePoint;
};

constexpr unsigned kEntityCount = 252;
// Sorted by the bytes of the name, the terminating ';' included.
extern const EntityName kEntities[kEntityCount];

enum class Link : uint8_t { None, Record, Node, Terminal };

struct Step {
    Link kind;
    unsigned short ch;  // the character leading here (unused in the first-letter table)
    uint32_t target;    // record index, node index, or the code point of a terminal
};

struct NameRecord {
    unsigned short codePoint;
    int32_t length;    // characters of the name, ';' included
    const char* name;  // the whole name, first letter and ';' included
};

class EntityIndex {
  public:
    static constexpr unsigned short kFirst = 'A';
    static constexpr unsigned short kLast = 'z';

    static const EntityIndex& instance();

    // ch must be within kFirst..kLast.
    const Step& firstLetter(unsigned short ch) const { return letters[ch - kFirst]; }
    // The child of `node` for ch, or null.
    const Step* child(uint32_t node, unsigned short ch) const;
    const NameRecord& record(uint32_t index) const { return records[index]; }

    size_t recordCount() const { return records.size(); }
    size_t nodeCount() const { return nodes.size(); }
    size_t childCount() const { return children.size(); }

  private:
    struct Node {
        uint32_t first;
        uint32_t count;
    };

    EntityIndex();
    Step linkFor(unsigned begin, unsigned end, unsigned depth);

    Step letters[kLast - kFirst + 1];
    std::vector<Node> nodes;
    std::vector<Step> children;
    std::vector<NameRecord> records;
};

}  // namespace qzhtml

#endif
