/*
 * Puts the library, ICU (by two routes) and iconv behind the Converter interface. Constructors do
 * the set-up once and throw std::runtime_error if a conversion cannot be opened; Convert then
 * reuses the open handles. The ICU and iconv classes write into a vector that only grows and
 * return a view into it, so a result also dies with its converter. The classes are private to this
 * source, and callers get them through the Make functions at the end.
 */
#include "peers.h"

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include <iconv.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>

#include "i18n/i18n.h"

namespace bench {
namespace {

// Output room for any workload: an HTML reference is at most 8 bytes per
// input byte.
size_t roomFor(size_t n) { return n * 8 + 64; }

class Library final : public Converter {
  public:
    Library(const char* source, int sourceMode, const char* target, int targetMode)
        : from(QZCharset::Create(source)),
          to(QZCharset::Create(target)),
          transform(QZTransform::Create(from.get(), sourceMode, to.get(), targetMode)),
          transformer(QZPCharTransformer::Create(transform.get())) {
        // An unsupported pair or mode ends here, so Convert can dereference transformer without a
        // test.
        if (!transformer)
            throw std::runtime_error(std::string("library: no transform ") + source + " -> " + target);
    }

    std::string_view Convert(const char* in, size_t n) override {
        const char* result = (*transformer)(in, in + n);
        // The length is read after the call and passed on explicitly, so zero bytes in the result
        // do not cut it short.
        return {result, transformer->size()};
    }

  private:
    // Declaration order matters: members are built from top to bottom, and transform and
    // transformer are made from raw pointers to the ones above. Destruction runs in reverse, so
    // the users go before what they point to.
    std::unique_ptr<QZCharset> from, to;
    std::unique_ptr<QZTransform> transform;
    std::unique_ptr<QZPCharTransformer> transformer;
};

class Icu final : public Converter {
  public:
    Icu(const char* source, const char* target, Unencodable how) {
        // ICU calls do nothing once status holds a failure, so one test after both opens covers
        // them.
        UErrorCode status = U_ZERO_ERROR;
        from = ucnv_open(source, &status);
        to = ucnv_open(target, &status);
        if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU: ") + u_errorName(status));
        ucnv_setFallback(to, true);
        // Replaces the converter's own substitution character, which would otherwise appear for
        // text without a mapping. In Reference mode the callback set below takes over: U+0141, if
        // it has no mapping, becomes "&#321;".
        ucnv_setSubstChars(to, "?", 1, &status);
        if (how == Unencodable::Reference)
            ucnv_setFromUCallBack(to, UCNV_FROM_U_CALLBACK_ESCAPE, UCNV_ESCAPE_XML_DEC, nullptr, nullptr,
                                  &status);
        if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU: ") + u_errorName(status));
    }
    ~Icu() override {
        ucnv_close(from);
        ucnv_close(to);
    }

    std::string_view Convert(const char* in, size_t n) override {
        if (out.size() < roomFor(n)) out.resize(roomFor(n));
        UErrorCode status = U_ZERO_ERROR;
        char* target = out.data();
        const char* source = in;
        // Both pivot pointers start at the beginning, which marks the UTF-16 buffer as empty. ICU
        // refills it as often as needed, so its size does not limit the text.
        UChar* pivotSource = pivot;
        UChar* pivotTarget = pivot;
        // The two true arguments are reset and flush: nothing carries over from the previous text,
        // and no partial character is held back for the next.
        ucnv_convertEx(to, from, &target, out.data() + out.size(), &source, in + n, pivot, &pivotSource,
                       &pivotTarget, pivot + kPivot, true, true, &status);
        if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU: ") + u_errorName(status));
        return {out.data(), size_t(target - out.data())};
    }

  private:
    static constexpr size_t kPivot = 1024;  // what ucnv_convert() itself uses
    UConverter* from = nullptr;
    UConverter* to = nullptr;
    UChar pivot[kPivot];
    std::vector<char> out;
};

// ICU's other route: the whole text to UTF-16 and on, each half a single
// call (ucnv_toUChars or u_strFromUTF8, then u_strToUTF8 or ucnv_fromUChars).
class IcuPivot final : public Converter {
  public:
    // A null converter marks a UTF-8 side, which Convert hands to the u_str functions instead.
    IcuPivot(const char* source, const char* target) {
        UErrorCode status = U_ZERO_ERROR;
        if (!isUtf8(source)) from = ucnv_open(source, &status);
        if (!isUtf8(target)) to = ucnv_open(target, &status);
        if (to) {
            ucnv_setFallback(to, true);
            ucnv_setSubstChars(to, "?", 1, &status);
        }
        if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU: ") + u_errorName(status));
    }
    ~IcuPivot() override {
        // ucnv_close accepts null, so the UTF-8 side needs no test.
        ucnv_close(from);
        ucnv_close(to);
    }

    std::string_view Convert(const char* in, size_t n) override {
        // UTF-8 never gives more UTF-16 units than it has bytes (four bytes give two units); the
        // extra unit leaves room for a terminating zero.
        if (units.size() < n + 1) units.resize(n + 1);
        if (out.size() < roomFor(n)) out.resize(roomFor(n));
        UErrorCode status = U_ZERO_ERROR;
        int32_t count = 0, written = 0;
        if (from)
            count = ucnv_toUChars(from, units.data(), int32_t(units.size()), in, int32_t(n), &status);
        else
            u_strFromUTF8(units.data(), int32_t(units.size()), &count, in, int32_t(n), &status);
        // If the first half failed, status makes this half a no-op, so the single test below
        // reports errors from both.
        if (to)
            written = ucnv_fromUChars(to, out.data(), int32_t(out.size()), units.data(), count, &status);
        else
            u_strToUTF8(out.data(), int32_t(out.size()), &written, units.data(), count, &status);
        if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU: ") + u_errorName(status));
        return {out.data(), size_t(written)};
    }

  private:
    // The match is exact: "utf-8" in lower case would take the converter route.
    static bool isUtf8(const char* name) { return std::string(name) == "UTF-8"; }
    UConverter* from = nullptr;
    UConverter* to = nullptr;
    std::vector<UChar> units;
    std::vector<char> out;
};

class Iconv final : public Converter {
  public:
    Iconv(const char* source, const char* target, Unencodable how) : how(how) {
        std::string to(target);
        // With //TRANSLIT iconv approximates what the target lacks. Reference mode leaves it off,
        // so that such a character stops iconv with EILSEQ and Convert can write the reference.
        if (how == Unencodable::Substitute) to += "//TRANSLIT";
        cd = iconv_open(to.c_str(), source);
        // iconv_open reports failure as -1, not as null.
        if (cd == iconv_t(-1)) throw std::runtime_error(std::string("iconv: ") + source + " -> " + target);
        if (how == Unencodable::Reference) {
            // What a caller needs to write a reference for an unencodable
            // input byte: its code point.
            iconv_t decode = iconv_open("UTF-32LE", source);
            // One entry per byte value, so Reference presupposes a source with one byte per
            // character. For windows-1252, byte 0x80 gives 0x20AC, later written as "&#8364;".
            for (unsigned b = 0; b < 256; ++b) {
                char byte = char(b);
                // Stays in place when the byte decodes to nothing. UTF-32LE writes no byte order
                // mark, so the four bytes land in cp as its value on a little-endian machine.
                uint32_t cp = 0xFFFD;
                char* i = &byte;
                char* o = reinterpret_cast<char*>(&cp);
                size_t il = 1, ol = 4;
                iconv(decode, &i, &il, &o, &ol);
                codePoint[b] = cp;
            }
            iconv_close(decode);
        }
    }
    ~Iconv() override { iconv_close(cd); }

    std::string_view Convert(const char* in, size_t n) override {
        if (out.size() < roomFor(n)) out.resize(roomFor(n));
        // Returns the reused descriptor to its initial shift state, whatever the last text left
        // behind.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* source = const_cast<char*>(in);
        size_t sourceLeft = n;
        char* target = out.data();
        size_t targetLeft = out.size();
        // On an error iconv has already moved the pointers and counts past everything converted,
        // so source stands at the character that stopped it and the next round resumes after it.
        while (sourceLeft && iconv(cd, &source, &sourceLeft, &target, &targetLeft) == size_t(-1)) {
            if (errno != EILSEQ) break;
            // An unencodable character: its reference (or "?"), and on.
            int written = how == Unencodable::Reference
                              ? std::snprintf(target, targetLeft, "&#%u;",
                                              codePoint[static_cast<unsigned char>(*source)])
                              : std::snprintf(target, targetLeft, "?");
            // snprintf's count leaves out the terminating zero, so the next output overwrites that
            // zero.
            target += written;
            targetLeft -= size_t(written);
            ++source;
            --sourceLeft;
        }
        // A null input flushes: a target with shift states gets its closing sequence, which must
        // come before the length is taken.
        iconv(cd, nullptr, nullptr, &target, &targetLeft);
        return {out.data(), size_t(target - out.data())};
    }

  private:
    iconv_t cd;
    Unencodable how;
    // Filled only in Reference mode; Convert does not read it otherwise.
    uint32_t codePoint[256] = {};
    std::vector<char> out;
};

}  // namespace

std::unique_ptr<Converter> MakeLibrary(const char* source, int sourceMode, const char* target,
                                       int targetMode) {
    return std::unique_ptr<Converter>(new Library(source, sourceMode, target, targetMode));
}
std::unique_ptr<Converter> MakeIcu(const char* source, const char* target, Unencodable how) {
    return std::unique_ptr<Converter>(new Icu(source, target, how));
}
std::unique_ptr<Converter> MakeIcuPivot(const char* source, const char* target) {
    // No Unencodable parameter here: what a non-UTF-8 target cannot hold becomes "?".
    return std::unique_ptr<Converter>(new IcuPivot(source, target));
}
std::unique_ptr<Converter> MakeIconv(const char* source, const char* target, Unencodable how) {
    return std::unique_ptr<Converter>(new Iconv(source, target, how));
}

}  // namespace bench
