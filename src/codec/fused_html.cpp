// HTML kernels in one loop each: a single-byte code page to HTML-escaped
// text (markup and line breaks escaped inline), and HTML with character
// references to a table-driven code page (references resolved inline).
#include <cstring>

#include "codec/ascii.h"
#include "codec/contexts.h"
#include "codec/from_html.h"
#include "codec/fused.h"
#include "codec/html_entities.h"
#include "codec/html_output.h"
#include "codec/table_codec.h"

namespace {

constexpr size_t kSlack = 16;  // scratch bytes of the 16-byte copies and 8-byte stores

// --- single-byte code page to HTML

// Each byte's output as the encoder writes it after anything but a line
// break, stored 8 bytes at once: "&#65533;" is the longest. The bytes of
// line breaks, whose output depends on the break before ("\r\n" gives one
// "<BR>"), go through the encoder's own rule with its state.
template <class Encoder>
class SingleByteToHtml final : public QZFusedKernel {
  public:
    SingleByteToHtml(const QZQZCharsetInputCtx& decoder, Encoder& encoder)
        : decoder(decoder), encoder(encoder), units(decoder.singleByteUnits()) {
        const unsigned char state = encoder.breakState();
        for (unsigned b = 0; b < 256; ++b) {
            char scratch[16] = {};
            encoder.setBreakState(0);
            length[b] = static_cast<unsigned char>(encoder.putUnit(scratch, units[b]) - scratch);
            std::memcpy(text[b], scratch, sizeof text[b]);
            isBreak[b] = encoder.breakState() != 0;
        }
        encoder.setBreakState(state);
        // The non-ASCII bytes written as themselves, if they end the range.
        while (copiedFrom > 0x80 && isCopied(copiedFrom - 1)) --copiedFrom;
    }

    // The text runs are copied as they are: the encoder must write each
    // ASCII byte that is not markup as itself.
    bool copiesText() const {
        for (unsigned b = 0; b < 0x80; ++b)
            if (!qzascii::IsMarkup(b) && !isCopied(b)) return false;
        return true;
    }

    bool ready() const override { return decoder.idle() && encoder.idle(); }

    const char* Run(ByteBuffer& out, const char* begin, const char* end) override {
        char* const start = out.tail(size_t(end - begin) * 8 + kSlack);
        char* o = start;
        const char* p = begin;
        unsigned char lastBreak = encoder.breakState();
#ifdef __SSE2__
        // Whole blocks of 16, without leaving the loop at each byte to
        // escape: the text before each one is copied 16 bytes at a time (the
        // next 16 input bytes are readable), the byte itself put alone.
        for (; end - p >= 32; p += 16) {
            unsigned stops =
                qzascii::TextStops(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), copiedFrom);
            const char* from = p;
            for (; stops; stops &= stops - 1) {
                const char* at = p + __builtin_ctz(stops);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
                if (at != from) lastBreak = 0;
                o = put(o + (at - from), static_cast<unsigned char>(*at), lastBreak);
                from = at + 1;
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
            if (from != p + 16) lastBreak = 0;
            o += p + 16 - from;
        }
#endif
        while (p != end) {
            const size_t run = qzascii::CopyText(p, size_t(end - p), o);
            if (run) lastBreak = 0;
            p += run;
            o += run;
            if (p == end) break;
            o = put(o, static_cast<unsigned char>(*p++), lastBreak);
        }
        encoder.setBreakState(lastBreak);
        out.commit(uint32_t(o - start));
        return end;
    }

  private:
    // Whether the encoder writes the byte as itself, as part of a text run.
    bool isCopied(unsigned b) const { return length[b] == 1 && text[b][0] == char(b) && !isBreak[b]; }

    // A byte that is not plain text; lastBreak is the encoder's break state
    // before and after it.
    char* put(char* o, unsigned char b, unsigned char& lastBreak) {
        if (isBreak[b]) {
            encoder.setBreakState(lastBreak);
            o = encoder.putUnit(o, units[b]);
            lastBreak = encoder.breakState();
            return o;
        }
        std::memcpy(o, text[b], 8);
        lastBreak = 0;
        return o + length[b];
    }

    const QZQZCharsetInputCtx& decoder;
    Encoder& encoder;
    const unsigned short* units;
    char text[256][8];
    unsigned char length[256];
    bool isBreak[256];
    unsigned copiedFrom = 0x100;  // the blocks copy the bytes from it to 0xFF
};

template <class Encoder>
std::unique_ptr<QZFusedKernel> toHtml(const QZQZCharsetInputCtx& decoder, Encoder& encoder) {
    std::unique_ptr<SingleByteToHtml<Encoder>> kernel(new SingleByteToHtml<Encoder>(decoder, encoder));
    if (!kernel->copiesText()) return nullptr;
    return std::unique_ptr<QZFusedKernel>(std::move(kernel));
}

// --- HTML to a table-driven code page

// A character's bytes as the encoder writes them, zero-padded to 4: their
// count.
unsigned char encode(const QZQZCharsetOutputCtx& encoder, char (&bytes)[4], unsigned short unit) {
    char scratch[4] = {};
    const size_t n = size_t(encoder.putUnit(scratch, unit) - scratch);
    std::memcpy(bytes, scratch, sizeof bytes);
    return static_cast<unsigned char>(n);
}

// The named references by their name, ';' left out, each beside what the
// encoder writes for it, so that one load decides a reference. A name of up
// to 8 letters and digits is one 64-bit key, zero-padded: no name has a zero
// byte, so no two names share a key, and key 0 marks an empty slot. A key
// picks a bucket of two slots, read together and the matching one chosen
// without a branch. The 252 names fill no bucket of the 1024 beyond its two
// (should one, a full bucket spills into the next, which lookups follow).
class NameTable {
  public:
    struct Slot {
        uint64_t key;
        char bytes[4];          // the character as the encoder writes it
        unsigned char written;  // how many of them
        unsigned char length;   // the name's: a key padded with zero bytes is no name's
    };
    static_assert(sizeof(Slot) == 16, "a bucket is 32 bytes");

    static constexpr size_t kMaxName = 8;

    // A name's key: its bytes, the first one lowest.
    static uint64_t addToKey(uint64_t key, size_t n, unsigned char c) { return key | uint64_t(c) << (8 * n); }

    explicit NameTable(const QZQZCharsetOutputCtx& encoder) : slots() {
        for (const qzhtml::EntityName& e : qzhtml::kEntities) {
            const size_t n = std::strlen(e.name) - 1;  // without its ';'
            uint64_t key = 0;
            for (size_t k = 0; k < n; ++k) key = addToKey(key, k, static_cast<unsigned char>(e.name[k]));
            size_t s = 2 * bucketOf(key);
            while (slots[s].key) s = (s + 1) % (2 * kBuckets);
            slots[s].key = key;
            slots[s].written = encode(encoder, slots[s].bytes, e.codePoint);
            slots[s].length = static_cast<unsigned char>(n);
        }
    }

    // The name of n bytes (1 <= n <= kMaxName) with that key, or null.
    const Slot* find(uint64_t key, size_t n) const {
        for (size_t b = bucketOf(key);; b = (b + 1) % kBuckets) {
            const Slot* bucket = slots + 2 * b;
            const Slot* hit = bucket + (bucket[0].key != key);  // an index, not a branch
            if (hit->key == key) return hit->length == n ? hit : nullptr;
            if (!bucket[1].key) return nullptr;
        }
    }

  private:
    static constexpr size_t kBuckets = 1024;

    static size_t bucketOf(uint64_t key) { return size_t((key * 0x9E3779B97F4A7C15ull) >> 54); }

    alignas(32) Slot slots[2 * kBuckets];
};

bool isAlnum(unsigned char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

#ifdef __SSE2__
// Where the bytes of 64 stand: bit k for byte k.
struct Marks {
    uint64_t stops;       // '&' and the non-ASCII bytes: where a text run ends
    uint64_t semicolons;  // ';': where a reference ends
};

inline Marks marksOf(const unsigned char* p) {
    const __m128i amp = _mm_set1_epi8('&'), semicolon = _mm_set1_epi8(';');
    Marks marks = {0, 0};
    for (unsigned k = 0; k < 64; k += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
        const unsigned stops = unsigned(_mm_movemask_epi8(_mm_or_si128(bytes, _mm_cmpeq_epi8(bytes, amp))));
        marks.stops |= uint64_t(stops) << k;
        marks.semicolons |= uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, semicolon)))) << k;
    }
    return marks;
}
#endif

// Text between references is copied or looked up byte by byte; a reference
// the kernel reads whole (a known name or a number, ASCII up to its ';') is
// resolved as the reference decoder resolves it. Anything else from its '&'
// on — an unknown name, a reference cut by the end, a character that breaks
// it — goes to the stages, which pass or resolve it by their own rules.
class HtmlToTable final : public QZFusedKernel {
  public:
    HtmlToTable(const QZQZCharsetInputCtx& decoder, const QZFromHTMLCtx& filter,
                const QZQZCharsetOutputCtx& encoder)
        : decoder(decoder), filter(filter), encoder(encoder), names(encoder) {
        const unsigned short* units = decoder.singleByteUnits();
        for (unsigned b = 0; b < 256; ++b) {
            // A unit '&' opens a reference: the sentinel length 0.
            length[b] = units[b] == '&' ? 0 : encode(encoder, text[b], units[b]);
        }
    }

    // The encoder keeps no state.
    bool ready() const override { return decoder.idle() && filter.idle(); }

    const char* Run(ByteBuffer& out, const char* begin, const char* end) override {
        // A reference of n bytes writes at most 6 ("??" for a supplementary
        // number, 3 bytes a character otherwise), text 3 bytes a byte.
        char* const start = out.tail(size_t(end - begin) * 3 + kSlack);
        const unsigned char* p = reinterpret_cast<const unsigned char*>(begin);
        const unsigned char* const e = reinterpret_cast<const unsigned char*>(end);
        char* o = start;
#ifdef __SSE2__
        o = runWindows(p, e, o);
#endif
        while (p != e) {
            const size_t run = qzascii::CopyBefore(reinterpret_cast<const char*>(p), size_t(e - p), o, '&');
            p += run;
            o += run;
            if (p == e) break;
            const size_t taken = stop(p, size_t(e - p), o, semicolonsAt(p, size_t(e - p)));
            if (!taken) break;
            p += taken;
        }
        out.commit(uint32_t(o - start));
        return reinterpret_cast<const char*>(p);
    }

  private:
#ifdef __SSE2__
    // The stops of a window's first 48 bytes are taken from one scan of its
    // 64, with the ';' that end their names: no byte is looked at twice to
    // find the next reference. The text after each stop is copied 64 bytes
    // at once, past the next stop in the window, which the next copy then
    // overwrites.
    static constexpr size_t kWindow = 64, kStarts = 48;
    // What a window may read: a reference starting before byte 48 (a number
    // is at most 3 + kMaxDigits + 1 bytes) and the 64 bytes after it.
    static constexpr size_t kReach = kStarts + 4 + QZFromHTMLCtx::kMaxDigits + kWindow;

    // From p on while kReach bytes are left, to the first stop the stages
    // must take: the output's end.
    char* runWindows(const unsigned char*& p, const unsigned char* e, char* o) const {
        while (size_t(e - p) >= kReach) {
            const Marks marks = marksOf(p);
            std::memcpy(o, p, kWindow);
            size_t done = 0;  // the window's bytes converted
            // A stop is one byte or a whole reference, whose letters, digits
            // and ';' are no stops: each stop is the next one's text start.
            for (uint64_t stops = marks.stops & ((uint64_t(1) << kStarts) - 1); stops; stops &= stops - 1) {
                const size_t at = size_t(__builtin_ctzll(stops));
                o += at - done;
                const size_t taken = stop(p + at, size_t(e - p) - at, o, marks.semicolons >> at);
                if (!taken) {
                    p += at;
                    return o;
                }
                done = at + taken;
                std::memcpy(o, p + done, kWindow);
            }
            // A reference may end past byte 48; the text up to it is copied.
            const size_t next = done > kStarts ? done : kStarts;
            o += next - done;
            p += next;
        }
        return o;
    }
#endif

    // Bit k set for a ';' at p[k], k < 16, when 16 bytes are left.
    static uint64_t semicolonsAt(const unsigned char* p, size_t avail) {
#ifdef __SSE2__
        if (avail >= 16)
            return unsigned(_mm_movemask_epi8(
                _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi8(';'))));
#endif
        (void)p;
        (void)avail;
        return 0;
    }

    // The byte at p, written to o: its length (1, or a reference's), or 0
    // when the stages must read it. With 16 bytes left, `semicolons` has bit
    // k set for a ';' at p[k], k up to kMaxName + 1.
    size_t stop(const unsigned char* p, size_t avail, char*& o, uint64_t semicolons) const {
        const unsigned char b = *p;
        if (length[b]) {
            std::memcpy(o, text[b], 4);
            o += length[b];
            return 1;
        }
        if (avail > 1 && p[1] == '#') return number(p, avail, o);
#ifdef __SSE2__
        if (avail >= 16) return named(p, semicolons, o);
#endif
        return namedNearEnd(p, avail, o);
    }

#ifdef __SSE2__
    // The name after the '&' at p, up to the first ';' within kMaxName + 1
    // bytes of it; 16 bytes from p are readable. A name with other characters
    // than letters and digits is no entity's and fails the lookup.
    size_t named(const unsigned char* p, uint64_t semicolons, char*& o) const {
        const unsigned ends = unsigned(semicolons >> 2) & 0xFF;  // ';' at 2..9: names of 1 to 8 bytes
        if (!ends) return 0;
        const size_t n = size_t(__builtin_ctz(ends)) + 1;
        uint64_t word;
        std::memcpy(&word, p + 1, 8);  // little-endian: the first byte lowest, as addToKey
        return put(names.find(word & (~uint64_t(0) >> (64 - 8 * n)), n), n, o);
    }
#endif

    // Near the end: byte by byte, the key gathered in a register.
    size_t namedNearEnd(const unsigned char* p, size_t avail, char*& o) const {
        size_t k = 1;
        uint64_t key = 0;
        for (; k < avail && k <= NameTable::kMaxName && isAlnum(p[k]); ++k)
            key = NameTable::addToKey(key, k - 1, p[k]);
        if (k == 1 || k == avail || p[k] != ';') return 0;
        return put(names.find(key, k - 1), k - 1, o);
    }

    // The character of the name of n bytes found, if it was: the
    // reference's length.
    static size_t put(const NameTable::Slot* name, size_t n, char*& o) {
        if (!name) return 0;
        std::memcpy(o, name->bytes, 4);
        o += name->written;
        return n + 2;
    }

    // "&#" decimal digits ";" or "&#x" (or "&#X") hexadecimal digits ";".
    // The value is clamped while it is read and then mapped as the reference
    // decoder maps it: U+0000, surrogates and values beyond Unicode to
    // U+FFFD, a supplementary character to a surrogate pair.
    size_t number(const unsigned char* p, size_t avail, char*& o) const {
        const bool hex = avail > 2 && (p[2] | 0x20) == 'x';
        size_t n = hex ? 3 : 2;
        const size_t first = n;
        uint32_t value = 0;
        const size_t last = first + QZFromHTMLCtx::kMaxDigits;  // a digit beyond is no reference's
        for (int digit; n < avail && n <= last && (digit = qzhtml::digitValue(p[n], hex)) >= 0; ++n)
            value = qzhtml::addDigit(value, unsigned(digit), hex);
        if (n == first || n == avail || n > last || p[n] != ';') return 0;
        value = qzhtml::referencedCharacter(value);
        if (value >= 0x10000) {
            o = encoder.putUnit(o, qzutf8::highSurrogateOf(value));
            o = encoder.putUnit(o, qzutf8::lowSurrogateOf(value));
        } else {
            o = encoder.putUnit(o, static_cast<unsigned short>(value));
        }
        return n + 1;
    }

    const QZQZCharsetInputCtx& decoder;
    const QZFromHTMLCtx& filter;
    const QZQZCharsetOutputCtx& encoder;
    const NameTable names;
    char text[256][4];
    unsigned char length[256];  // 0: the byte stands for '&'
};

std::unique_ptr<QZFusedKernel> fromHtml(const QZCompositeInputCtx& composite, QZOutputCtx* encoder) {
    const auto* table = dynamic_cast<const QZQZCharsetInputCtx*>(composite.decoder());
    const auto* filter = dynamic_cast<const QZFromHTMLCtx*>(composite.filter());
    const auto* target = dynamic_cast<const QZQZCharsetOutputCtx*>(encoder);
    // ASCII must be itself on both sides for the text runs to be copied.
    if (!table || !filter || !target || !table->singleByteUnits() || !target->encodesAscii()) return nullptr;
    return std::unique_ptr<QZFusedKernel>(new HtmlToTable(*table, *filter, *target));
}

}  // namespace

std::unique_ptr<QZFusedKernel> qzfused::Html(QZInputCtx* decoder, QZOutputCtx* encoder) {
    if (const auto* composite = dynamic_cast<const QZCompositeInputCtx*>(decoder))
        return fromHtml(*composite, encoder);
    const auto* table = dynamic_cast<const QZQZCharsetInputCtx*>(decoder);
    if (!table || !table->singleByteUnits() || HasSurrogate(table->singleByteUnits())) return nullptr;
    if (auto* target = dynamic_cast<QZQZCharsetHTMLOutputCtx*>(encoder)) return toHtml(*table, *target);
    if (auto* utf8 = dynamic_cast<QZUTF8HTMLOutputCtx*>(encoder)) return toHtml(*table, *utf8);
    return nullptr;
}
