#include "os/codepage.h"

#include <iconv.h>

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "jotter/jotter.h"
#include "os/acp.h"
#include "text/utf8.h"

namespace qzos {
namespace {

const char* const kUnits = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? "UTF-16LE" : "UTF-16BE";
const iconv_t kNone = reinterpret_cast<iconv_t>(-1);
// Bounds one iconv call, so that output room is reserved in pieces.
constexpr size_t kStep = size_t(1) << 20;

// The Windows code pages whose "CP<n>" glibc does not know, by the names it
// knows them by.
std::string aliasOf(unsigned codePage) {
    switch (codePage) {
        case 932:
            return "WINDOWS-31J";
        case 936:
            return "GBK";
        case 949:
            return "UHC";
        case 950:
            return "BIG5";
        case 10000:
            return "MACINTOSH";
        case 20127:
            return "ANSI_X3.4-1968";
        case 20866:
            return "KOI8-R";
        case 21866:
            return "KOI8-U";
        case 20932:
        case 51932:
            return "EUC-JP";
        case 51949:
            return "EUC-KR";
        case 54936:
            return "GB18030";
        case 28603:
            return "ISO-8859-13";
        case 28605:
            return "ISO-8859-15";
        case 65001:
            return "UTF-8";
        default:
            if (codePage >= 28591 && codePage <= 28599) return "ISO-8859-" + std::to_string(codePage - 28590);
            return "";
    }
}

iconv_t openPage(unsigned codePage, bool toUnits) {
    for (const std::string& n : {"CP" + std::to_string(codePage), aliasOf(codePage)}) {
        if (n.empty()) continue;
        iconv_t cd = toUnits ? iconv_open(kUnits, n.c_str()) : iconv_open(n.c_str(), kUnits);
        if (cd != kNone) return cd;
    }
    return kNone;
}

// One error record per code page and process for a code page nothing
// converts: the text is then read and written as 1252.
void reportUnavailable(unsigned codePage) {
    static std::mutex lock;
    static std::set<unsigned> reported;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!reported.insert(codePage).second) return;
    }
    Jotter::Logger log(Jotter::Error, __FILE__, __LINE__, __PRETTY_FUNCTION__);
    if (std::ostream* os = log.stream())
        *os << "code page " << codePage
            << " cannot be converted on this system; windows-1252 is used instead";
}

// Opens `requested` (0: the ANSI code page). Falls back to 1252, and to
// ISO-8859-1, which glibc converts without any loadable module.
void* openConverter(unsigned requested, bool toUnits, unsigned* page, bool* opened) {
    *page = requested ? requested : GetACP();
    iconv_t cd = openPage(*page, toUnits);
    *opened = cd != kNone;
    if (cd == kNone) {
        reportUnavailable(*page);
        *page = 1252;
        cd = openPage(1252, toUnits);
    }
    if (cd == kNone) cd = toUnits ? iconv_open(kUnits, "ISO-8859-1") : iconv_open("ISO-8859-1", kUnits);
    return cd;
}

void writeQuestionMark(ByteBuffer& out, uint32_t, void*) { out.append('?'); }

// glibc's converters of 1255 and 1258 hold a base letter back to join it
// with a combining mark that follows into one precomposed character, which
// Windows does not do. These are the bytes of their marks (1255: the points
// U+05B0-U+05C2 and the punctuation among them).
std::bitset<256> marksOf(unsigned codePage) {
    std::bitset<256> marks;
    if (codePage == 1255)
        for (unsigned b = 0xC0; b <= 0xD2; ++b) marks.set(b);
    if (codePage == 1258)
        for (unsigned b : {0xCC, 0xD2, 0xDE, 0xEC, 0xF2}) marks.set(b);
    return marks;
}

// Writes out a base character such a converter holds, so that it keeps its
// place before what follows.
void releaseHeld(iconv_t cd, UnitBuffer& out) {
    const uint32_t room = 8;
    char* dst = reinterpret_cast<char*>(out.tail(room));
    size_t dstLeft = room * sizeof(unsigned short);
    iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    out.commit(room - uint32_t(dstLeft / sizeof(unsigned short)));
}

}  // namespace

bool CodePageAvailable(unsigned codePage) {
    iconv_t cd = openPage(codePage, true);
    if (cd == kNone) return false;
    iconv_close(cd);
    return true;
}

// ---- decoding -------------------------------------------------------------

CodePageDecoder::CodePageDecoder(unsigned codePage) : cd(openConverter(codePage, true, &page, &opened)) {
    marks = marksOf(page);
}

CodePageDecoder::~CodePageDecoder() {
    if (cd != kNone) iconv_close(cd);
}

void CodePageDecoder::reset() {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    pendingSize = 0;
}

// Converts what it can of [in, in + size): an undecodable byte gives U+FFFD
// and decoding goes on after it; stops before a cut sequence. Returns the
// number of bytes consumed.
size_t CodePageDecoder::run(UnitBuffer& out, const char* in, size_t size) {
    if (marks.none()) return convert(out, in, size);
    // Single-byte code pages: converted up to each mark, the letter held
    // before it released first, so that the two are never joined.
    size_t done = 0;
    while (done < size) {
        size_t end = done + 1;
        while (end < size && !marks[static_cast<unsigned char>(in[end])]) ++end;
        convert(out, in + done, end - done);
        releaseHeld(cd, out);
        done = end;
    }
    return size;
}

size_t CodePageDecoder::convert(UnitBuffer& out, const char* in, size_t size) {
    char* src = const_cast<char*>(in);
    size_t left = size;
    while (left) {
        // No code page here gives more than one code unit per byte, except
        // for a character glibc held back; E2BIG covers that rare case.
        const uint32_t room = uint32_t(std::min(left, kStep) + 4);
        char* dst = reinterpret_cast<char*>(out.tail(room));
        size_t dstLeft = room * sizeof(unsigned short);
        size_t r = iconv(cd, &src, &left, &dst, &dstLeft);
        out.commit(room - uint32_t(dstLeft / sizeof(unsigned short)));
        if (r != size_t(-1) || errno == EINVAL) break;
        if (errno != E2BIG) {  // EILSEQ
            replace(out);
            ++src;
            --left;
        }
    }
    return size - left;
}

// Completes the sequence held from the last chunk, one byte at a time, so
// that the bytes are judged exactly as they would be in one piece.
void CodePageDecoder::drain(UnitBuffer& out, const char** in, size_t* size) {
    while (pendingSize && *size) {
        pending[pendingSize++] = **in;
        ++*in;
        --*size;
        size_t used = run(out, pending, pendingSize);
        std::memmove(pending, pending + used, pendingSize - used);
        pendingSize = static_cast<unsigned char>(pendingSize - used);
        if (pendingSize == sizeof pending) {  // longer than any character: not one
            replace(out);
            std::memmove(pending, pending + 1, --pendingSize);
        }
    }
}

void CodePageDecoder::decode(UnitBuffer& out, const char* begin, const char* end) {
    const char* p = begin;
    size_t size = size_t(end - begin);
    if (pendingSize) drain(out, &p, &size);
    if (!size) return;
    for (;;) {
        size_t used = run(out, p, size);
        p += used;
        size -= used;
        if (size < sizeof pending) break;
        replace(out);  // longer than any character: not one
        ++p;
        --size;
    }
    std::memcpy(pending, p, size);
    pendingSize = static_cast<unsigned char>(size);
}

// The U+FFFD of an undecodable byte.
void CodePageDecoder::replace(UnitBuffer& out) {
    releaseHeld(cd, out);
    out.append(qzutf8::kReplacement);
}

void CodePageDecoder::flush(UnitBuffer& out) {
    releaseHeld(cd, out);
    if (pendingSize) out.append(qzutf8::kReplacement);
}

// ---- encoding -------------------------------------------------------------

CodePageEncoder::CodePageEncoder(unsigned codePage) : cd(openConverter(codePage, false, &page, &opened)) {}

CodePageEncoder::~CodePageEncoder() {
    if (cd != kNone) iconv_close(cd);
}

void CodePageEncoder::reset() {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    highPending = false;
}

// Converts [in, in + count), which does not end in a high surrogate.
void CodePageEncoder::run(ByteBuffer& out, const unsigned short* in, size_t count, UnencodableWriter writer,
                          void* user) {
    const unsigned short* p = in;
    const unsigned short* const end = in + count;
    // After an unencodable character glibc redoes the conversion of the whole
    // input it was given up to that point, so input comes in small windows
    // after a failure, doubling while conversion succeeds.
    size_t window = kStep;
    while (p < end) {
        size_t take = std::min(size_t(end - p), window);
        if (take < size_t(end - p) && qzutf8::isHighSurrogate(p[take - 1])) ++take;  // never cut a pair
        // Two bytes per code unit at most (a double-byte character, or a
        // base letter and a combining mark in 1258).
        const uint32_t room = uint32_t(take * 2 + 8);
        char* src = reinterpret_cast<char*>(const_cast<unsigned short*>(p));
        size_t left = take * sizeof(unsigned short);
        char* dst = out.tail(room);
        size_t dstLeft = room;
        size_t r = iconv(cd, &src, &left, &dst, &dstLeft);
        out.commit(room - uint32_t(dstLeft));
        p = reinterpret_cast<const unsigned short*>(src);
        if (r != size_t(-1)) {
            window = std::min(window * 2, kStep);
            continue;
        }
        if (errno == E2BIG) continue;
        // Unencodable, or a lone surrogate (EILSEQ; EINVAL only for a cut
        // pair, which callers keep back).
        writer(out, qzutf8::takeScalar(p, end), user);
        window = 16;
    }
}

void CodePageEncoder::encode(ByteBuffer& out, const unsigned short* begin, const unsigned short* end,
                             UnencodableWriter writer, void* user) {
    if (!writer) writer = writeQuestionMark;
    const unsigned short* p = begin;
    if (highPending && p != end) {
        highPending = false;
        if (qzutf8::isLowSurrogate(*p)) {
            const unsigned short pair[2] = {high, *p++};
            run(out, pair, 2, writer, user);
        } else {
            writer(out, qzutf8::kReplacement, user);
        }
    }
    if (p != end && qzutf8::isHighSurrogate(end[-1])) {
        high = *--end;
        highPending = true;
    }
    run(out, p, size_t(end - p), writer, user);
}

void CodePageEncoder::flush(ByteBuffer& out, UnencodableWriter writer, void* user) {
    if (highPending) (writer ? writer : writeQuestionMark)(out, qzutf8::kReplacement, user);
}

bool CodePageEncoder::canEncode(uint32_t codePoint) {
    if (!qzutf8::isScalarValue(codePoint)) return false;
    unsigned short units[2];
    size_t count = 1;
    if (codePoint < 0x10000) {
        units[0] = static_cast<unsigned short>(codePoint);
    } else {
        units[0] = qzutf8::highSurrogateOf(codePoint);
        units[1] = qzutf8::lowSurrogateOf(codePoint);
        count = 2;
    }
    char* src = reinterpret_cast<char*>(units);
    size_t left = count * sizeof(unsigned short);
    char bytes[16];
    char* dst = bytes;
    size_t dstLeft = sizeof bytes;
    return iconv(cd, &src, &left, &dst, &dstLeft) != size_t(-1);
}

}  // namespace qzos
