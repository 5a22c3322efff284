// HTML kernels in one loop each: a single-byte code page to HTML-escaped
// text (markup and line breaks escaped inline), and HTML with character
// references to a table-driven code page (references resolved inline).
#include <algorithm>
#include <cstring>

#include "codec/ascii.h"
#include "codec/contexts.h"
#include "codec/from_html.h"
#include "codec/fused.h"
#include "codec/html_entities.h"
#include "codec/html_output.h"
#include "codec/table_codec.h"
#include "codec/tables.h"

#if defined(__GNUC__) && defined(__x86_64__) && defined(__SSE2__)
#define I18N_HTML_AVX2 1
#include <immintrin.h>
// AVX2 with BMI1, BMI2 and POPCNT, which CPUs with AVX2 have.
#define I18N_HTML_AVX2_TARGET __attribute__((target("avx2,bmi,bmi2,popcnt")))
#define I18N_HTML_SSSE3_TARGET __attribute__((target("ssse3")))
#endif

namespace {

constexpr size_t kSlack = 16;  // scratch bytes of the 16-byte copies and 8-byte stores

// --- single-byte code page to HTML

#ifdef __SSE2__
// 1 when some bit of x is set, else 0.
inline size_t AnyBit(uint64_t x) { return size_t((x | (0 - x)) >> 63); }

// The stops of the 64 bytes at p, where a text run ends (markup, or a
// non-ASCII byte below copiedFrom, as qzascii::TextStops() finds them): bit
// k for p[k]. The finders keep their constants in registers, and their
// first() gives 64 for no stop. Baseline x86-64 here.
class Sse2Text {
  public:
    Sse2Text(const unsigned char*, unsigned copiedFrom) : copiedFrom(copiedFrom) {}

    uint64_t stops(const char* p) const {
        uint64_t stops = 0;
        for (unsigned k = 0; k < 64; k += 16)
            stops |= uint64_t(qzascii::TextStops(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)),
                                                 copiedFrom))
                     << k;
        return stops;
    }

    // Without a branch, which would mispredict at every other window.
    static size_t first(uint64_t stops) {
        return size_t(__builtin_ctzll(stops | uint64_t(1) << 63)) + (AnyBit(stops) ^ 1);
    }
    // 64 bytes held in registers, loaded and stored apart.
    struct Piece {
        __m128i v[4];
    };
    static Piece load(const char* from) {
        Piece piece;
        for (unsigned k = 0; k < 4; ++k)
            piece.v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from) + k);
        return piece;
    }
    static void store(char* o, const Piece& piece) {
        for (unsigned k = 0; k < 4; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(o) + k, piece.v[k]);
    }

  private:
    unsigned copiedFrom;
};
#endif

#ifdef I18N_HTML_AVX2
// The seven markup characters differ in their low nibble: one shuffle gives
// each byte the only markup character it could be, one compare tells if it
// is. `markup` holds them by nibble, bytes that match none elsewhere.
constexpr bool MarkupNibblesDiffer() {
    unsigned seen = 0;
    for (unsigned c = 0; c < 64; ++c)
        if ((qzascii::kMarkupMask >> c) & 1) {
            if (seen >> (c & 15) & 1) return false;
            seen |= 1u << (c & 15);
        }
    return !(seen & 1);  // nibble 0 holds the byte 1, which no byte of nibble 0 is
}
static_assert(MarkupNibblesDiffer(), "the markup characters must differ in their low nibble");

class Ssse3Text {
  public:
    I18N_HTML_SSSE3_TARGET Ssse3Text(const unsigned char* markup, unsigned copiedFrom)
        : markup(_mm_loadu_si128(reinterpret_cast<const __m128i*>(markup))),
          below(_mm_set1_epi8(static_cast<char>(copiedFrom & 0xFF))) {}

    I18N_HTML_SSSE3_TARGET uint64_t stops(const char* p) const {
        uint64_t stops = 0;
        for (unsigned k = 0; k < 64; k += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
            // Signed, as TextStops() compares: the bytes from 0x80 are negative.
            const __m128i stop = _mm_or_si128(_mm_cmpeq_epi8(_mm_shuffle_epi8(markup, bytes), bytes),
                                              _mm_cmplt_epi8(bytes, below));
            stops |= uint64_t(unsigned(_mm_movemask_epi8(stop))) << k;
        }
        return stops;
    }

    using Piece = Sse2Text::Piece;
    static size_t first(uint64_t stops) { return Sse2Text::first(stops); }
    static Piece load(const char* from) { return Sse2Text::load(from); }
    static void store(char* o, const Piece& piece) { Sse2Text::store(o, piece); }

  private:
    __m128i markup, below;
};

class Avx2Text {
  public:
    I18N_HTML_AVX2_TARGET Avx2Text(const unsigned char* markup, unsigned copiedFrom)
        : markup(_mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(markup)))),
          below(_mm256_set1_epi8(static_cast<char>(copiedFrom & 0xFF))) {}

    I18N_HTML_AVX2_TARGET uint64_t stops(const char* p) const {
        uint64_t stops = 0;
        for (unsigned k = 0; k < 64; k += 32) {
            const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k));
            const __m256i stop = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(markup, bytes), bytes),
                                                 _mm256_cmpgt_epi8(below, bytes));
            stops |= uint64_t(unsigned(_mm256_movemask_epi8(stop))) << k;
        }
        return stops;
    }

    I18N_HTML_AVX2_TARGET static size_t first(uint64_t stops) { return size_t(_tzcnt_u64(stops)); }

    struct Piece {
        __m256i v[2];
    };
    I18N_HTML_AVX2_TARGET static Piece load(const char* from) {
        const __m256i* in = reinterpret_cast<const __m256i*>(from);
        return {{_mm256_loadu_si256(in), _mm256_loadu_si256(in + 1)}};
    }
    I18N_HTML_AVX2_TARGET static void store(char* o, const Piece& piece) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), piece.v[0]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o) + 1, piece.v[1]);
    }

  private:
    __m256i markup, below;
};
#endif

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
            breakAfter[b] = encoder.breakState();
        }
        encoder.setBreakState(state);
        // The non-ASCII bytes written as themselves, if they end the range.
        while (copiedFrom > 0x80 && isCopied(copiedFrom - 1)) --copiedFrom;
        markup[0] = 1;
        for (unsigned c = 1; c < 0x80; ++c)
            if (qzascii::IsMarkup(c)) markup[c & 15] = static_cast<unsigned char>(c);
#ifdef I18N_HTML_AVX2
        // The windows have no AVX-512 build: such CPUs run the AVX2 one.
        simd = std::min(qzfused::SimdLevel(), qzfused::Simd::Avx2);
        if (simd == qzfused::Simd::Avx2 &&
            !(__builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
              __builtin_cpu_supports("popcnt")))
            simd = qzfused::Simd::Ssse3;
#endif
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
        o = runWindows(p, end, o, lastBreak);
        for (; end - p >= 32; p += 16) o = block(p, o, lastBreak);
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
    bool isCopied(unsigned b) const { return length[b] == 1 && text[b][0] == char(b) && !breakAfter[b]; }

#ifdef __SSE2__
    // What a window reads: its 64 bytes, and a copy of 64 from past its last
    // byte when it has no stop.
    static constexpr ptrdiff_t kReach = 64 + 1 + 64;

    char* runWindows(const char*& p, const char* end, char* o, unsigned char& lastBreak) {
#ifdef I18N_HTML_AVX2
        if (simd == qzfused::Simd::Avx2) return windowsAvx2(p, end, o, lastBreak);
        if (simd == qzfused::Simd::Ssse3) return windowsSsse3(p, end, o, lastBreak);
#endif
        return windows<Sse2Text>(p, end, o, lastBreak);
    }

#ifdef I18N_HTML_AVX2
    I18N_HTML_AVX2_TARGET char* windowsAvx2(const char*& p, const char* end, char* o,
                                            unsigned char& lastBreak) {
        return windows<Avx2Text>(p, end, o, lastBreak);
    }
    I18N_HTML_SSSE3_TARGET char* windowsSsse3(const char*& p, const char* end, char* o,
                                              unsigned char& lastBreak) {
        return windows<Ssse3Text>(p, end, o, lastBreak);
    }
#endif

    // The stops a window takes one fixed way, whatever their number, so that
    // no branch depends on it (one that did mispredicted at every other
    // window): most windows of prose hold no more.
    static constexpr size_t kFewStops = 2;

    // Windows of 64 bytes, in runs of kRun: a run without stops (text with
    // little markup) is copied whole. Windows with stops write scratch past
    // their output, and where the output is a few bytes ahead of the input
    // in its page the next loads would wait for those stores (the addresses
    // alike modulo 4096). A branch at each window would mispredict in
    // prose; one at each run rarely does. The loop works on locals, which
    // stay in registers (the byte stores could alias the caller's).
    static constexpr size_t kRun = 8;

    template <class Cpu>
    __attribute__((always_inline)) char* windows(const char*& from, const char* end, char* o,
                                                 unsigned char& state) {
        const Cpu cpu(markup, copiedFrom);
        const char* p = from;
        unsigned char lastBreak = state;
        while (end - p >= kReach + 64 * ptrdiff_t(kRun - 1)) {
            uint64_t stops[kRun], any = 0;
            for (size_t k = 0; k < kRun; ++k) any |= stops[k] = cpu.stops(p + 64 * k);
            if (!any) {
                for (size_t k = 0; k < kRun; ++k) Cpu::store(o + 64 * k, Cpu::load(p + 64 * k));
                p += 64 * kRun;
                o += 64 * kRun;
                lastBreak = 0;
                continue;
            }
            for (size_t k = 0; k < kRun; ++k, p += 64) o = window<Cpu>(p, o, stops[k], lastBreak);
        }
        for (; end - p >= kReach; p += 64) o = window<Cpu>(p, o, cpu.stops(p), lastBreak);
        from = p;
        state = lastBreak;
        return o;
    }

    // The window at p with those stops. Those with more than kFewStops, or
    // with one right after another or after a break before the window
    // (where the break rule may drop a "<BR>"), go block by block.
    template <class Cpu>
    __attribute__((always_inline)) char* window(const char* p, char* o, uint64_t stops,
                                                unsigned char& lastBreak) {
        uint64_t more = stops;
        for (size_t k = 0; k < kFewStops; ++k) more &= more - 1;
        if (more | (stops & (stops << 1 | (lastBreak != 0)))) {
            for (size_t k = 0; k < 64; k += 16) o = block(p + k, o, lastBreak);
            return o;
        }
        // Each break in such a window writes a "<BR>".
        lastBreak = breakAfter[static_cast<unsigned char>(p[63])];
        return fewStops<Cpu>(p, o, stops);
    }

    // The window at p with up to kFewStops stops: the text is copied in
    // pieces, each written over what the stop before it wrote past its end,
    // and that over what the piece before wrote. A stop missing stands at
    // 64, outside the window, and adds nothing. The loads come before the
    // stores, so that none waits for a store to an address alike modulo
    // 4096.
    template <class Cpu>
    __attribute__((always_inline)) char* fewStops(const char* p, char* o, uint64_t stops) const {
        const typename Cpu::Piece first = Cpu::load(p);
        typename Cpu::Piece pieces[kFewStops];
        uint64_t words[kFewStops];
        char *wordAt[kFewStops], *pieceAt[kFewStops];
        size_t more = 0;  // the output's bytes beyond the input's so far
        for (size_t slot = 0; slot < kFewStops; ++slot, stops &= stops - 1) {
            const size_t at = Cpu::first(stops);
            const unsigned char b = static_cast<unsigned char>(p[at]);
            // No branch for a stop missing either (a conditional compiles to one).
            const size_t present = 0 - AnyBit(stops);
            std::memcpy(&words[slot], text[b], 8);
            wordAt[slot] = o + at + more;
            more += (length[b] - 1u) & present;
            pieceAt[slot] = o + at + 1 + more;
            pieces[slot] = Cpu::load(p + at + 1);
        }
        Cpu::store(o, first);
        for (size_t slot = 0; slot < kFewStops; ++slot) {
            std::memcpy(wordAt[slot], &words[slot], 8);
            Cpu::store(pieceAt[slot], pieces[slot]);
        }
        return o + 64 + more;
    }

    // The 16 bytes at p, the 16 after them readable: the text before each
    // stop copied 16 bytes at a time, the stop itself put alone.
    __attribute__((always_inline)) char* block(const char* p, char* o, unsigned char& lastBreak) {
        unsigned stops = qzascii::TextStops(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), copiedFrom);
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
        return o + (p + 16 - from);
    }
#endif

    // A byte that is not plain text; lastBreak is the encoder's break state
    // before and after it.
    char* put(char* o, unsigned char b, unsigned char& lastBreak) {
        if (breakAfter[b]) {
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
    unsigned char breakAfter[256];  // the break state after the byte, put after anything but a break
    unsigned copiedFrom = 0x100;    // the blocks copy the bytes from it to 0xFF
    unsigned char markup[16] = {};  // the markup characters by their low nibble
#ifdef I18N_HTML_AVX2
    qzfused::Simd simd = qzfused::Simd::Baseline;
#endif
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
// byte, so no two names share a key, and key 0 marks an empty slot. The
// multiplier of the hash was chosen so that the 252 names take 252 different
// hashes of the 2048: a lookup reads one slot and probes no further. Each
// hash has a second slot, where the kernel keeps a numeric reference it
// meets ("#8364" is a key too).
class NameTable {
  public:
    struct Slot {
        uint64_t key;
        char bytes[4];          // the character as the encoder writes it
        unsigned char written;  // how many of them
        unsigned char length;   // the name's: a key padded with zero bytes is no name's
    };

    static constexpr size_t kMaxName = 8;

    // A name's key: its bytes, the first one lowest.
    static uint64_t addToKey(uint64_t key, size_t n, unsigned char c) { return key | uint64_t(c) << (8 * n); }

    explicit NameTable(const QZQZCharsetOutputCtx& encoder) : slots() {
        for (const qzhtml::EntityName& e : qzhtml::kEntities) {
            const size_t n = std::strlen(e.name) - 1;  // without its ';'
            uint64_t key = 0;
            for (size_t k = 0; k < n; ++k) key = addToKey(key, k, static_cast<unsigned char>(e.name[k]));
            Slot& slot = slots[slotOf(key, false)];
            slot.key = key;
            slot.written = encode(encoder, slot.bytes, e.codePoint);
            slot.length = static_cast<unsigned char>(n);
        }
    }

    // The name of n bytes (1 <= n <= kMaxName) with that key, or null.
    const Slot* find(uint64_t key, size_t n) const {
        const Slot& slot = slots[slotOf(key, false)];
        return matches(slot, key, n) ? &slot : nullptr;
    }

    static size_t slotOf(uint64_t key, bool number) {
        return size_t((key * 0xB80E3725B51EAE07ull) >> 53) * 2 + number;
    }
    static bool matches(const Slot& slot, uint64_t key, size_t n) {
        return slot.key == key && slot.length == n;
    }
    const Slot& at(size_t slot) const { return slots[slot]; }
    Slot& at(size_t slot) { return slots[slot]; }

  private:
    static constexpr size_t kHashes = 2048;

    Slot slots[2 * kHashes];
};

// The bytes of a name of n bytes in a little-endian word.
constexpr uint64_t kNameBytes[NameTable::kMaxName + 1] = {
    0, 0xFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF, 0xFFFFFFFFFF, 0xFFFFFFFFFFFF, 0xFFFFFFFFFFFFFF, ~uint64_t(0)};

bool isAlnum(unsigned char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

#ifdef __SSE2__
// What the windows of the HTML kernel need of a CPU: where the text runs of
// 64 bytes end, those ends listed, and 64-byte copies. Baseline x86-64 here.
struct Sse2Window {
    // Bit k set for a '&' or a non-ASCII byte at p[k], k < 64.
    static uint64_t stops(const unsigned char* p) {
        const __m128i amp = _mm_set1_epi8('&');
        uint64_t stops = 0;
        for (unsigned k = 0; k < 64; k += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
            stops |= uint64_t(unsigned(_mm_movemask_epi8(_mm_or_si128(bytes, _mm_cmpeq_epi8(bytes, amp)))))
                     << k;
        }
        return stops;
    }

    // The positions of the bits of `stops` plus `base`, written to out: how
    // many. Four are written without a branch, as many as most 64 bytes of
    // text hold; the positions past the count are scratch.
    static size_t list(uint64_t stops, size_t base, unsigned char* out) {
        size_t n = 0;
        for (size_t k = 0; k < 4; ++k) {
            // Bit 63 keeps the scratch ones defined once the bits run out.
            out[k] = static_cast<unsigned char>(base + size_t(__builtin_ctzll(stops | uint64_t(1) << 63)));
            n += stops != 0;
            stops &= stops - 1;
        }
        for (; stops; stops &= stops - 1)
            out[n++] = static_cast<unsigned char>(base + size_t(__builtin_ctzll(stops)));
        return n;
    }

    static void copy(char* o, const unsigned char* from) { std::memcpy(o, from, 64); }

    // The first n bytes of a little-endian word, n <= 8.
    static uint64_t firstBytes(uint64_t word, size_t n) { return word & kNameBytes[n]; }
};
#endif

#ifdef I18N_HTML_AVX2
// The same with AVX2.
struct Avx2Window {
    I18N_HTML_AVX2_TARGET static uint64_t stops(const unsigned char* p) {
        const __m256i amp = _mm256_set1_epi8('&');
        uint64_t stops = 0;
        for (unsigned k = 0; k < 64; k += 32) {
            const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k));
            stops |= uint64_t(unsigned(
                         _mm256_movemask_epi8(_mm256_or_si256(bytes, _mm256_cmpeq_epi8(bytes, amp)))))
                     << k;
        }
        return stops;
    }

    // TZCNT of no bits is defined: no bit 63 needed for the scratch ones.
    I18N_HTML_AVX2_TARGET static size_t list(uint64_t stops, size_t base, unsigned char* out) {
        const size_t n = size_t(_mm_popcnt_u64(stops));
        for (size_t k = 0; k < 4; ++k) {
            out[k] = static_cast<unsigned char>(base + _tzcnt_u64(stops));
            stops = _blsr_u64(stops);
        }
        for (size_t k = 4; stops; ++k) {
            out[k] = static_cast<unsigned char>(base + _tzcnt_u64(stops));
            stops = _blsr_u64(stops);
        }
        return n;
    }

    I18N_HTML_AVX2_TARGET static uint64_t firstBytes(uint64_t word, size_t n) {
        return _bzhi_u64(word, unsigned(8 * n));
    }

    I18N_HTML_AVX2_TARGET static void copy(char* o, const unsigned char* from) {
        const __m256i* in = reinterpret_cast<const __m256i*>(from);
        __m256i* to = reinterpret_cast<__m256i*>(o);
        _mm256_storeu_si256(to, _mm256_loadu_si256(in));
        _mm256_storeu_si256(to + 1, _mm256_loadu_si256(in + 1));
    }
};
#endif

// Text between references is copied, its non-ASCII bytes looked up one by
// one; a reference the kernel reads whole (a known name or a number, ASCII
// up to its ';') is resolved as the reference decoder resolves it. Anything
// else from its '&' on — an unknown name, a reference cut by the end, a
// character that breaks it — goes to the stages, which pass or resolve it by
// their own rules.
class HtmlToTable final : public QZFusedKernel {
  public:
    HtmlToTable(const QZQZCharsetInputCtx& decoder, const QZFromHTMLCtx& filter,
                const QZQZCharsetOutputCtx& encoder)
        : decoder(decoder),
          filter(filter),
          encoder(encoder),
          index(encoder.encodingIndex()),
          entries(encoder.encodingEntries()),
          // A strict encoder writes no fallback: those go its own way.
          oneByteMask(3u << 24 | (encoder.isStrict() ? qztable::kFallbackBit : 0)),
          names(encoder) {
        const unsigned short* units = decoder.singleByteUnits();
        for (unsigned b = 0; b < 256; ++b) {
            // A unit '&' opens a reference: the sentinel length 0.
            length[b] = units[b] == '&' ? 0 : encode(encoder, text[b], units[b]);
        }
#ifdef I18N_HTML_AVX2
        avx2 = qzfused::SimdLevel() >= qzfused::Simd::Avx2 && __builtin_cpu_supports("bmi") &&
               __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
#endif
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
#ifdef I18N_HTML_AVX2
        o = avx2 ? runWindows32(p, e, o) : runWindows(p, e, o);
#elif defined(__SSE2__)
        o = runWindows(p, e, o);
#endif
        while (p != e) {
            const size_t run = qzascii::CopyBefore(reinterpret_cast<const char*>(p), size_t(e - p), o, '&');
            p += run;
            o += run;
            if (p == e) break;
            const size_t taken = stop(p, size_t(e - p), o);
            if (!taken) break;
            p += taken;
        }
        out.commit(uint32_t(o - start));
        return reinterpret_cast<const char*>(p);
    }

  private:
#ifdef __SSE2__
    // Windows of 256 bytes (a position is one byte): their stops are listed
    // first, from one scan, so that the loop over them ends once a window
    // rather than once a stop. The text before each stop is copied 64 bytes
    // at a time, which may write past it: the stop's own bytes then
    // overwrite them.
    static constexpr size_t kStarts = 256, kCopy = 64;
    // What a window reads past its last stop: the reference it opens (a
    // number is at most 3 + kMaxDigits + 1 bytes) and a copy from its end.
    static constexpr size_t kTail = 4 + QZFromHTMLCtx::kMaxDigits + kCopy, kReach = kStarts + kTail;

    // From p on, to the first stop the stages must take or the last kTail
    // bytes: the output's end. Whole windows while kReach bytes are left,
    // then one that takes the stops up to the tail. The loops work on
    // locals, which stay in registers (the byte stores could alias the
    // caller's pointer).
    template <class Cpu>
    __attribute__((always_inline)) char* windows(const unsigned char*& from, const unsigned char* e,
                                                 char* o) {
        const unsigned char* p = from;
        bool more = true;
        while (more && size_t(e - p) >= kReach) more = window<Cpu>(p, e, o, kStarts);
        if (more && size_t(e - p) > kTail) window<Cpu>(p, e, o, size_t(e - p) - kTail);
        from = p;
        return o;
    }

    char* runWindows(const unsigned char*& from, const unsigned char* e, char* o) {
        return windows<Sse2Window>(from, e, o);
    }

#ifdef I18N_HTML_AVX2
    I18N_HTML_AVX2_TARGET char* runWindows32(const unsigned char*& from, const unsigned char* e, char* o) {
        return windows<Avx2Window>(from, e, o);
    }
#endif

    // The n bytes of text at from, copied to o (and scratch bytes up to a
    // multiple of kCopy after them).
    template <class Cpu>
    __attribute__((always_inline)) static void copyText(char* o, const unsigned char* from, size_t n) {
        Cpu::copy(o, from);
        for (size_t k = kCopy; k < n; k += kCopy) Cpu::copy(o + k, from + k);
    }

    // The window at p, whose stops before `starts` (at most kStarts) it
    // takes: false at a stop the stages must take, p then at it.
    template <class Cpu>
    __attribute__((always_inline)) bool window(const unsigned char*& p, const unsigned char* e, char*& o,
                                               size_t starts) {
        unsigned char list[kStarts + 4];
        size_t count = 0;
        for (size_t k = 0; k < starts; k += 64) {
            uint64_t stops = Cpu::stops(p + k);
            if (starts - k < 64) stops &= (uint64_t(1) << (starts - k)) - 1;
            count += Cpu::list(stops, k, list + count);
        }
        size_t done = 0;  // the window's bytes converted
        // A stop is one byte or a whole reference, whose letters, digits
        // and ';' are no stops: each stop is the next one's text start.
        for (size_t i = 0; i < count; ++i) {
            const size_t at = list[i];
            copyText<Cpu>(o, p + done, at - done);
            o += at - done;
            const size_t taken = length[p[at]]
                                     ? putByte(p[at], o)
                                     : reference<Cpu>(p + at, size_t(e - p) - at, semicolons16(p + at), o);
            if (!taken) {
                p += at;
                return false;
            }
            done = at + taken;
        }
        // A reference may end past the window; the text up to its end is
        // copied.
        const size_t next = done > starts ? done : starts;
        copyText<Cpu>(o, p + done, next - done);
        o += next - done;
        p += next;
        return true;
    }
#endif

#ifdef __SSE2__
    // Bit k set for a ';' at p[k], k < 16.
    static uint64_t semicolons16(const unsigned char* p) {
        return unsigned(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi8(';'))));
    }
#endif

    // The byte b, not one that opens a reference: its length, 1.
    size_t putByte(unsigned char b, char*& o) const {
        std::memcpy(o, text[b], 4);
        o += length[b];
        return 1;
    }

    // The byte at p, written to o: its length (1, or a reference's), or 0
    // when the stages must read it.
    size_t stop(const unsigned char* p, size_t avail, char*& o) {
        if (length[*p]) return putByte(*p, o);
#ifdef __SSE2__
        if (avail >= 16) return reference<Sse2Window>(p, avail, semicolons16(p), o);
#endif
        if (avail > 1 && p[1] == '#') return number(p, avail, o);
        return namedNearEnd(p, avail, o);
    }

#ifdef __SSE2__
    // "&#", 1 to 7 decimal digits and ';', the digits read at once, 16
    // bytes from p readable; any other number the long way.
    size_t decimal(const unsigned char* p, size_t avail, char*& o) const {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned ends = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(';'))) >> 3) &
                              0x7F;  // ';' at 3..9
        const unsigned digits = unsigned(_mm_movemask_epi8(_mm_and_si128(
            _mm_cmpgt_epi8(bytes, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(bytes, _mm_set1_epi8('9' + 1)))));
        const size_t n = size_t(__builtin_ctz(ends | 0x80));  // digits after the first
        const unsigned wanted = ((2u << n) - 1) << 2;
        if (!ends || (digits & wanted) != wanted) return number(p, avail, o);
        uint64_t word;
        std::memcpy(&word, p + 2, 8);
        // The digits in the high bytes, the first highest, zeros before them:
        // pairs, then fours, then the eight summed at once.
        uint64_t x = ((word - 0x3030303030303030ull) & kNameBytes[n + 1]) << (8 * (7 - n));
        x = x * 10 + (x >> 8);
        x = ((x & 0x000000FF000000FFull) * (100 + (1000000ull << 32)) +
             ((x >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32))) >>
            32;
        putNumber(uint32_t(x), o);
        return n + 4;
    }
#endif

#ifdef __SSE2__
    // The reference whose '&' is at p, 16 bytes from p readable. What lies
    // between the '&' and the first ';' within kMaxName + 1 bytes of it is a
    // key, a name's or a number's ("#8364", "#xEF"), looked up alike: the
    // numbers met so far are kept beside the names, so that a number met
    // again costs one lookup like a name, and no branch tells the two apart
    // before it. A key with other characters than a name's or a number's is
    // no entity's and fails the lookup.
    template <class Cpu>
    __attribute__((always_inline)) size_t reference(const unsigned char* p, size_t avail, uint64_t semicolons,
                                                    char*& o) {
        const unsigned ends = unsigned(semicolons >> 2) & 0xFF;  // ';' at 2..9: keys of 1 to 8 bytes
        if (!ends) return p[1] == '#' ? longNumber(p, avail, o) : 0;
        const size_t n = size_t(__builtin_ctz(ends)) + 1;
        uint64_t word;
        std::memcpy(&word, p + 1, 8);  // little-endian: the first byte lowest, as addToKey
        const uint64_t key = Cpu::firstBytes(word, n);
        const NameTable::Slot& found = names.at(NameTable::slotOf(key, p[1] == '#'));
        if (NameTable::matches(found, key, n)) return put(&found, n, o);
        char* const end = p[1] == '#' ? newNumber(p, avail, key, n, o) : nullptr;
        if (!end) return 0;
        o = end;
        return n + 2;
    }

    // A number of more than 7 characters, out of line like newNumber().
    size_t longNumber(const unsigned char* p, size_t avail, char*& o) const {
        char* end = o;  // o's address is not taken: it stays in a register
        const size_t taken = number(p, avail, end);
        o = end;
        return taken;
    }

    // The number of key `key` (its n bytes after the '&' at p) read, written
    // at o and kept in its slot if its bytes fit one: the output's new end,
    // or null when it is no reference. Out of line, so that the callers' o
    // stays in a register.
    __attribute__((noinline)) char* newNumber(const unsigned char* p, size_t avail, uint64_t key, size_t n,
                                              char* o) {
        char bytes[8];
        char* end = bytes;
        if (!decimal(p, avail, end)) return nullptr;
        const size_t written = size_t(end - bytes);
        NameTable::Slot& slot = names.at(NameTable::slotOf(key, true));
        if (written <= 4) {
            slot.key = key;
            std::memcpy(slot.bytes, bytes, 4);
            slot.written = static_cast<unsigned char>(written);
            slot.length = static_cast<unsigned char>(n);
        }
        std::memcpy(o, bytes, written);
        return o + written;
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
        putNumber(value, o);
        return n + 1;
    }

    void putNumber(uint32_t value, char*& o) const {
        value = qzhtml::referencedCharacter(value);
        if (value >= 0x10000) {
            o = encoder.putUnit(o, qzutf8::highSurrogateOf(value));
            o = encoder.putUnit(o, qzutf8::lowSurrogateOf(value));
        } else {
            o = putUnit(o, static_cast<unsigned short>(value));
        }
    }

    // As the encoder writes a unit: a character of one byte from the table
    // the kernel holds the pointers to, anything else by the encoder.
    char* putUnit(char* o, unsigned short unit) const {
        const uint32_t entry = qztable::encodeEntry(index, entries, unit);
        if ((entry & oneByteMask) != uint32_t(1) << 24) return encoder.putUnit(o, unit);
        *o = char(entry);
        return o + 1;
    }

    const QZQZCharsetInputCtx& decoder;
    const QZFromHTMLCtx& filter;
    const QZQZCharsetOutputCtx& encoder;
    const unsigned int* const index;  // the encoder's tables
    const unsigned int* const entries;
    const uint32_t oneByteMask;  // the bits of an entry that tell one byte to write as it is
    NameTable names;             // and the numbers met
    char text[256][4];
    unsigned char length[256];  // 0: the byte stands for '&'
#ifdef I18N_HTML_AVX2
    bool avx2 = false;
#endif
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
