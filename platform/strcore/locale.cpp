/*
 * Turns a locale name into a collation tag, and the tag into an ICU collator that the locale owns
 * as its collate facet. Construction runs the name through collationTag, and only a non-empty tag
 * goes on to makeCollate. The same parser answers is_well_formed_name, so both agree on what a
 * good name is. Comparisons work directly on UTF-8 bytes. A facet pointer taken from a locale is
 * valid only while that locale lives.
 */
#include "strcore/strcore.h"

#include <unicode/ucol.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) { return isAlpha(c) || isDigit(c); }

// An empty string fails, so a missing part can't pass for lack of characters to check.
bool all(const std::string& s, bool (*pred)(char)) {
    for (char c : s)
        if (!pred(c)) return false;
    return !s.empty();
}

// Two letters, as in "FR", or three digits, as in "419".
bool isRegion(const std::string& t) {
    return (t.size() == 2 && all(t, isAlpha)) || (t.size() == 3 && all(t, isDigit));
}

// "1996" passes because it starts with a digit; "Latn" does not, so it is accepted only where a
// script may stand.
bool isVariant(const std::string& t) {
    return all(t, isAlnum) && ((t.size() >= 5 && t.size() <= 8) || (t.size() == 4 && isDigit(t[0])));
}

// An empty suffix fails, which makes "fr." and "fr@" malformed. The '=' is for modifiers such as
// "@collation=phonebook".
bool isSuffix(const char* p, const char* e, bool allowEquals) {
    if (p == e) return false;
    for (; p < e; ++p)
        if (!isAlnum(*p) && *p != '-' && *p != '_' && !(allowEquals && *p == '=')) return false;
    return true;
}

// The language-script-region-variants part of a name, or empty when the
// name is malformed. A POSIX ".codeset" and "@modifier" are checked and
// dropped: they do not select collation rules.
std::string collationTag(const char* name) {
    if (!name) return std::string();
    const char* end = name + std::strlen(name);
    const char* at = std::strchr(name, '@');
    if (at && !isSuffix(at + 1, end, true)) return std::string();
    const char* tagEnd = at ? at : end;
    // The codeset ends at the '@', so the modifier is cut off first: "de_DE.UTF-8@euro" shrinks to
    // "de_DE.UTF-8", then to "de_DE".
    const char* dot = static_cast<const char*>(std::memchr(name, '.', static_cast<size_t>(tagEnd - name)));
    if (dot && !isSuffix(dot + 1, tagEnd, false)) return std::string();
    if (dot) tagEnd = dot;

    std::string tag;
    int position = 0;  // 0 language, 1 script allowed, 2 region allowed, 3 variants only
    const char* p = name;
    while (true) {
        const char* q = p;
        while (q < tagEnd && *q != '_' && *q != '-') ++q;
        std::string part(p, q);
        // The position only moves forward, which fixes the order of the parts. "zh-Hant-TW" goes
        // 0, 1, 2, 3, while "fr_1996_FR" fails because a region can't follow a variant.
        if (position == 0) {
            if (!(part.size() >= 2 && part.size() <= 3 && all(part, isAlpha))) return std::string();
            position = 1;
        } else if (position == 1 && part.size() == 4 && all(part, isAlpha)) {
            position = 2;
        } else if (position <= 2 && isRegion(part)) {
            position = 3;
        } else if (isVariant(part)) {
            position = 3;
        } else {
            return std::string();  // also an empty part: "fr_", "fr__FR"
        }
        // Either separator comes out as '_'; letter case is kept as given.
        if (!tag.empty()) tag += '_';
        tag += part;
        if (q == tagEnd) break;
        p = q + 1;
    }
    return tag;
}

// Owns the collator passed to it and closes it on destruction, so a collator must not be shared
// between two of these.
class IcuCollate : public qz_collate {
  public:
    explicit IcuCollate(UCollator* collator) : m_collator(collator) {}
    ~IcuCollate() override { ucol_close(m_collator); }

    int compare(const char* begin1, const char* end1, const char* begin2, const char* end2) const override {
        int32_t n1 = rangeLength(begin1, end1);
        int32_t n2 = rangeLength(begin2, end2);
        UErrorCode status = U_ZERO_ERROR;
        // An empty range may come with null pointers, so "" stands in for it.
        UCollationResult r =
            ucol_strcollUTF8(m_collator, n1 ? begin1 : "", n1, n2 ? begin2 : "", n2, &status);
        // The interface has no way to report an error, so a failed ICU call still yields an order.
        if (U_FAILURE(status)) return byteOrder(begin1, n1, begin2, n2);
        return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
    }

  private:
    static int32_t rangeLength(const char* begin, const char* end) {
        if (!begin || !end || end <= begin) return 0;
        // ICU takes 32-bit lengths; texts beyond 2 GiB compare on their first 2 GiB.
        return end - begin > INT32_MAX ? INT32_MAX : static_cast<int32_t>(end - begin);
    }

    // Compares the common length first, then puts the shorter text first: "ab" sorts before "abc".
    static int byteOrder(const char* a, int32_t na, const char* b, int32_t nb) {
        int r = std::memcmp(na ? a : "", nb ? b : "", static_cast<size_t>(na < nb ? na : nb));
        if (r == 0) r = na < nb ? -1 : (na > nb ? 1 : 0);
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }

    UCollator* m_collator;
};

// One collator for the tag; names ICU has no rules for get the root order.
qz_collate* makeCollate(const std::string& tag) {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open(tag.c_str(), &status);
    if (U_FAILURE(status)) {
        // ICU calls return at once when the status already holds a failure, so it must be cleared
        // before the second open.
        status = U_ZERO_ERROR;
        collator = ucol_open("", &status);
    }
    // The null goes into the facet table as an empty entry, and get_facet then returns null.
    if (U_FAILURE(status) || !collator) return nullptr;
    return new IcuCollate(collator);
}

}  // namespace

// A constant initializer, so locales built during static initialization already see it. It must
// stay below kFacetCount, since build() indexes the table with it unchecked.
const std::size_t qz_collate::id = 0;

qz_locale::facet::~facet() {}
qz_collate::~qz_collate() {}

qz_locale::qz_locale(const char* name) : m_name(name) { build(); }

qz_locale::qz_locale(const qz_utf8string& name) : m_name(name) { build(); }

// The entries must be null before anything else happens: the destructor deletes whatever they
// hold, and a malformed name leaves them untouched.
void qz_locale::build() {
    for (facet*& f : m_facets) f = nullptr;
    std::string tag = collationTag(m_name.c_str());
    if (!tag.empty()) m_facets[qz_collate::id] = makeCollate(tag);
}

// Deletes through facet's virtual destructor, which is how IcuCollate gets to close its collator.
qz_locale::~qz_locale() {
    for (facet* f : m_facets) delete f;
}

const qz_locale::facet* qz_locale::get_facet(std::size_t index) const {
    return index < kFacetCount ? m_facets[index] : nullptr;
}

bool qz_locale::is_well_formed_name(const char* name) { return !collationTag(name).empty(); }
