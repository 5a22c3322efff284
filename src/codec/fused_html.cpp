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

// The named references by their name, ';' left out: a name of up to 8
// letters and digits is one 64-bit key, zero-padded (no name has a zero
// byte, so no two names share a key, and key 0 marks an empty slot). Open
// addressing over 2048 slots for the 252 names: sparse, so that most names
// are found at the first probe; the keys apart from the rest, so that the
// probed array stays small.
class EntityNames {
  public:
    static const EntityNames& instance() {
        static const EntityNames names;
        return names;
    }

    static constexpr size_t kMaxName = 8;

    // A name's key: its bytes, the first one lowest.
    static uint64_t addToKey(uint64_t key, size_t n, unsigned char c) { return key | uint64_t(c) << (8 * n); }

    // The position in qzhtml::kEntities of the name of n bytes
    // (n <= kMaxName) with that key, or -1 when there is no such name. The
    // length tells a name from input that pads a shorter one with zero bytes.
    int find(uint64_t key, size_t n) const {
        for (size_t s = slotOf(key);; s = (s + 1) % kSlots) {
            if (!keys[s]) return -1;
            if (keys[s] == key) return lengths[entities[s]] == n ? entities[s] : -1;
        }
    }

  private:
    static constexpr size_t kSlots = 2048;
    static_assert(qzhtml::kEntityCount <= 256, "an entity's position is one byte");

    EntityNames() : keys(), entities(), lengths() {
        for (unsigned i = 0; i < qzhtml::kEntityCount; ++i) {
            const char* name = qzhtml::kEntities[i].name;
            const size_t n = std::strlen(name) - 1;  // without its ';'
            uint64_t key = 0;
            for (size_t k = 0; k < n; ++k) key = addToKey(key, k, static_cast<unsigned char>(name[k]));
            size_t s = slotOf(key);
            while (keys[s]) s = (s + 1) % kSlots;
            keys[s] = key;
            entities[s] = static_cast<unsigned char>(i);
            lengths[i] = static_cast<unsigned char>(n);
        }
    }

    static size_t slotOf(uint64_t key) { return size_t((key * 0x9E3779B97F4A7C15ull) >> 53); }

    uint64_t keys[kSlots];
    unsigned char entities[kSlots];  // position in qzhtml::kEntities
    unsigned char lengths[qzhtml::kEntityCount];
};

bool isAlnum(unsigned char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

// Text between references is copied or looked up byte by byte; a reference
// the kernel reads whole (a known name or a number, ASCII up to its ';') is
// resolved as the reference decoder resolves it. Anything else from its '&'
// on — an unknown name, a reference cut by the end, a character that breaks
// it — goes to the stages, which pass or resolve it by their own rules.
class HtmlToTable final : public QZFusedKernel {
  public:
    HtmlToTable(const QZQZCharsetInputCtx& decoder, const QZFromHTMLCtx& filter,
                const QZQZCharsetOutputCtx& encoder)
        : decoder(decoder), filter(filter), encoder(encoder), names(EntityNames::instance()) {
        const unsigned short* units = decoder.singleByteUnits();
        for (unsigned b = 0; b < 256; ++b) {
            // A unit '&' opens a reference: the sentinel length 0.
            length[b] = units[b] == '&' ? 0 : encode(text[b], units[b]);
        }
        for (unsigned i = 0; i < qzhtml::kEntityCount; ++i)
            nameLength[i] = encode(nameText[i], qzhtml::kEntities[i].codePoint);
    }

    // The encoder keeps no state.
    bool ready() const override { return decoder.idle() && filter.idle(); }

    const char* Run(ByteBuffer& out, const char* begin, const char* end) override {
        // A reference of n bytes writes at most 6 ("??" for a supplementary
        // number, 3 bytes a character otherwise), text 3 bytes a byte.
        char* const start = out.tail(size_t(end - begin) * 3 + kSlack);
        char* o = start;
        const unsigned char* p = reinterpret_cast<const unsigned char*>(begin);
        const unsigned char* const e = reinterpret_cast<const unsigned char*>(end);
        while (p != e) {
            const size_t run = qzascii::CopyBefore(reinterpret_cast<const char*>(p), size_t(e - p), o, '&');
            p += run;
            o += run;
            if (p == e) break;
            const unsigned char b = *p;
            if (length[b]) {
                std::memcpy(o, text[b], 4);
                o += length[b];
                ++p;
                continue;
            }
            const size_t taken = reference(p, size_t(e - p), o);
            if (!taken) break;
            p += taken;
        }
        out.commit(uint32_t(o - start));
        return reinterpret_cast<const char*>(p);
    }

  private:
    // A character's bytes as the encoder writes them, zero-padded to 4.
    unsigned char encode(char (&bytes)[4], unsigned short unit) const {
        char scratch[4] = {};
        const size_t n = size_t(encoder.putUnit(scratch, unit) - scratch);
        std::memcpy(bytes, scratch, sizeof bytes);
        return static_cast<unsigned char>(n);
    }

    // The reference whose '&' is at p, written to o: its length, or 0 when
    // the stages must read it.
    size_t reference(const unsigned char* p, size_t avail, char*& o) const {
        if (avail > 1 && p[1] == '#') return number(p, avail, o);
        size_t n;
        uint64_t key;
        if (!nameAt(p, avail, &n, &key)) return 0;
        const int entity = names.find(key, n);
        if (entity < 0) return 0;
        std::memcpy(o, nameText[entity], 4);
        o += nameLength[entity];
        return n + 2;
    }

    // The name between the '&' at p and the first ';' within kMaxName + 1
    // bytes after it: its length and key. A name with other characters than
    // letters and digits is no entity's and fails the lookup.
    static bool nameAt(const unsigned char* p, size_t avail, size_t* n, uint64_t* key) {
#ifdef __SSE2__
        if (avail >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            // ';' at 2..9: names of 1 to 8 bytes.
            const unsigned semicolons =
                unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(';')))) & 0x3FC;
            if (!semicolons) return false;
            *n = unsigned(__builtin_ctz(semicolons)) - 1;
            uint64_t word;
            std::memcpy(&word, p + 1, 8);  // little-endian: the first byte lowest, as addToKey
            *key = *n == 8 ? word : word & ((uint64_t(1) << (8 * *n)) - 1);
            return true;
        }
#endif
        // Near the end: byte by byte, the key gathered in a register.
        size_t k = 1;
        uint64_t gathered = 0;
        for (; k < avail && k <= EntityNames::kMaxName && isAlnum(p[k]); ++k)
            gathered = EntityNames::addToKey(gathered, k - 1, p[k]);
        if (k == 1 || k == avail || p[k] != ';') return false;
        *n = k - 1;
        *key = gathered;
        return true;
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
    const EntityNames& names;
    char text[256][4];
    unsigned char length[256];               // 0: the byte stands for '&'
    char nameText[qzhtml::kEntityCount][4];  // each named reference's bytes
    unsigned char nameLength[qzhtml::kEntityCount];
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
