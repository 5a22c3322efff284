// strcore: the product family's UTF-8 and UCS-2 string types and its locale
// object with a collation facet.
#ifndef STRCORE_STRCORE_H
#define STRCORE_STRCORE_H

#include <cstddef>
#include <iosfwd>
#include <string>

#define STRCORE_API __attribute__((visibility("default")))

class ucs2string;

// UTF-8 text. Every conversion from UTF-16 writes well-formed UTF-8: a
// surrogate pair becomes one 4-byte sequence, a lone surrogate U+FFFD.
class STRCORE_API qz_utf8string {
  public:
    static const std::size_t npos = static_cast<std::size_t>(-1);

    qz_utf8string() {}
    qz_utf8string(const char* text);  // zero-terminated; null is empty
    qz_utf8string(const char* bytes, std::size_t length);
    explicit qz_utf8string(const std::string& bytes) : m_text(bytes) {}
    qz_utf8string(const ucs2string& text);
    explicit qz_utf8string(const char16_t* ucs2);        // zero-terminated; null is empty
    explicit qz_utf8string(const unsigned short* ucs2);  // zero-terminated; null is empty

    qz_utf8string& operator=(const ucs2string& text);
    qz_utf8string& operator=(const char* text);
    qz_utf8string& assign(const char* bytes, std::size_t length);

    qz_utf8string& operator+=(const qz_utf8string& other) {
        m_text += other.m_text;
        return *this;
    }
    qz_utf8string& operator+=(const char* text);
    qz_utf8string& operator+=(char byte) {
        m_text += byte;
        return *this;
    }

    const char* c_str() const { return m_text.c_str(); }
    std::size_t length() const { return m_text.size(); }
    std::size_t size() const { return m_text.size(); }
    bool empty() const { return m_text.empty(); }
    const std::string& str() const { return m_text; }
    // Columns the text takes at a terminal, for aligning tables: East Asian
    // wide and fullwidth characters take two, combining marks, format and
    // control characters none, every other character one.
    std::size_t columns() const;

    // Compares the bytes [pos, pos + n) of this text with all of other's,
    // as unsigned bytes: a strict weak order in which 0 means equal bytes.
    // A pos past the end compares as the empty text.
    int compare_helper(const qz_utf8string& other, std::size_t pos = 0, std::size_t n = npos) const;

  private:
    std::string m_text;
};

STRCORE_API qz_utf8string operator+(const qz_utf8string& a, const qz_utf8string& b);
STRCORE_API qz_utf8string operator+(const qz_utf8string& a, const char* b);
STRCORE_API qz_utf8string operator+(const char* a, const qz_utf8string& b);
STRCORE_API std::ostream& operator<<(std::ostream& os, const qz_utf8string& text);

inline bool operator<(const qz_utf8string& a, const qz_utf8string& b) { return a.compare_helper(b) < 0; }
inline bool operator==(const qz_utf8string& a, const qz_utf8string& b) { return a.str() == b.str(); }
inline bool operator!=(const qz_utf8string& a, const qz_utf8string& b) { return !(a == b); }

// UTF-16 text (code units; supplementary characters as surrogate pairs).
// Ill-formed UTF-8 given to it decodes each maximal ill-formed subpart to
// one U+FFFD.
class STRCORE_API ucs2string {
  public:
    static const std::size_t npos = static_cast<std::size_t>(-1);

    ucs2string() {}
    ucs2string(const qz_utf8string& text);
    ucs2string(const char16_t* units, std::size_t length) : m_units(units, length) {}
    explicit ucs2string(const std::u16string& units) : m_units(units) {}

    ucs2string& assign(const unsigned char* utf8);  // zero-terminated; null is empty
    ucs2string& assign(const char* utf8, std::size_t length);

    const char16_t* c_str() const { return m_units.c_str(); }
    const char16_t* data() const { return m_units.data(); }
    std::size_t length() const { return m_units.size(); }
    std::size_t size() const { return m_units.size(); }
    bool empty() const { return m_units.empty(); }
    const std::u16string& str() const { return m_units; }

    // Exact code-unit comparison of [pos, pos + n) with all of other's.
    int compare_helper(const ucs2string& other, std::size_t pos = 0, std::size_t n = npos) const;

  private:
    std::u16string m_units;
};

inline bool operator==(const ucs2string& a, const ucs2string& b) { return a.str() == b.str(); }
inline bool operator!=(const ucs2string& a, const ucs2string& b) { return !(a == b); }

// A locale made from a name such as "fr_FR" or "zh-Hant-TW" (language,
// optional script, region and variants, separated by '_' or '-', with an
// optional ".codeset" and "@modifier" that do not change collation). It owns
// an indexed table of facets. A well-formed name gets a collate facet at
// qz_collate::id (root order when no rules exist for the name); an empty or
// malformed name gets none.
class STRCORE_API qz_locale {
  public:
    class STRCORE_API facet {
      public:
        virtual ~facet();

      protected:
        facet() {}

      private:
        facet(const facet&);
        facet& operator=(const facet&);
    };

    explicit qz_locale(const char* name);
    explicit qz_locale(const qz_utf8string& name);
    ~qz_locale();

    const qz_utf8string& name() const { return m_name; }

    // The facet stored at index, or null when the index is past the table
    // or its entry is empty.
    const facet* get_facet(std::size_t index) const;
    std::size_t facet_count() const { return kFacetCount; }

    static bool is_well_formed_name(const char* name);

  private:
    qz_locale(const qz_locale&);
    qz_locale& operator=(const qz_locale&);
    void build();

    static const std::size_t kFacetCount = 1;
    qz_utf8string m_name;
    facet* m_facets[kFacetCount];
};

// Collation of UTF-8 text by the locale's rules. The comparison is safe to
// call from several threads at once.
class STRCORE_API qz_collate : public qz_locale::facet {
  public:
    static const std::size_t id;  // index of this facet in a locale's table

    // Out of line, so that the class's vtable and type information live in
    // the library alone, whatever the compiler of its users.
    ~qz_collate();

    // Compares [begin1, end1) with [begin2, end2): below 0, 0 or above 0.
    // An end before its begin is an empty range; ill-formed UTF-8 sorts as
    // U+FFFD.
    virtual int compare(const char* begin1, const char* end1, const char* begin2, const char* end2) const = 0;

  protected:
    qz_collate() {}
};

#endif
