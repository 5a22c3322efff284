// Conversion between a Windows code page and UCS-2, the stand-in for
// MultiByteToWideChar/WideCharToMultiByte (code page 0 = the ANSI code page).
//
// Both directions run over glibc iconv between "CP<n>" and UTF-16 in host
// order, so code units land directly in unsigned short storage. Unlike the
// Windows calls these objects are streaming: a multi-byte character, or a
// surrogate pair, cut by the end of one chunk is completed by the next.
//
// Decoding: each byte that cannot be decoded gives one U+FFFD and decoding
// resumes at the next byte. A sequence still cut at flush() gives one U+FFFD.
// Encoding: a character the code page cannot represent is written as "?"
// (no best-fit substitutes: they turn letters into quotes and brackets), or
// handed to a caller-supplied writer. A surrogate pair is one character; a
// lone surrogate is unencodable and reported as U+FFFD.
//
// Code pages that glibc knows under another name are opened under it (932:
// WINDOWS-31J, 936: GBK, 949: UHC, 950: BIG5, 20127: ASCII, 28591-28599,
// 28603, 28605: ISO-8859-x, 65001: UTF-8, ...), the others as "CP<n>" (437,
// 850, 1252, ...). A code page glibc cannot convert at all is served as
// 1252 (valid() tells), after one Jotter error record. As on Windows, a
// letter and a following combining mark decode as two characters, never
// as one precomposed character (which glibc's 1255 and 1258 would give).
#ifndef I18N_OS_CODEPAGE_H
#define I18N_OS_CODEPAGE_H

#include <bitset>
#include <cstddef>
#include <cstdint>

#include "text/buffer.h"

namespace qzos {

// True when glibc iconv can convert this code page (under "CP<n>" or an alias).
bool CodePageAvailable(unsigned codePage);

class CodePageDecoder {
  public:
    // 0 selects the ANSI code page (GetACP()).
    explicit CodePageDecoder(unsigned codePage = 0);
    ~CodePageDecoder();
    CodePageDecoder(const CodePageDecoder&) = delete;
    CodePageDecoder& operator=(const CodePageDecoder&) = delete;

    unsigned codePage() const { return page; }
    bool valid() const { return opened; }  // false: fell back to 1252

    void reset();
    // Appends the UCS-2 of [begin, end) to out; a cut sequence is kept.
    void decode(UnitBuffer& out, const char* begin, const char* end);
    // Appends what the decoder still holds; U+FFFD for a cut sequence.
    void flush(UnitBuffer& out);

  private:
    size_t run(UnitBuffer& out, const char* in, size_t size);
    size_t convert(UnitBuffer& out, const char* in, size_t size);
    void replace(UnitBuffer& out);
    void drain(UnitBuffer& out, const char** in, size_t* size);

    void* cd;
    unsigned page;
    bool opened;
    std::bitset<256> marks;  // bytes glibc would join with the letter before them
    unsigned char pendingSize = 0;
    char pending[8];
};

class CodePageEncoder {
  public:
    // Writes a character the code page cannot represent; codePoint is a
    // scalar value (a surrogate pair arrives combined, a lone surrogate as
    // U+FFFD).
    using UnencodableWriter = void (*)(ByteBuffer& out, uint32_t codePoint, void* user);

    // 0 selects the ANSI code page (GetACP()).
    explicit CodePageEncoder(unsigned codePage = 0);
    ~CodePageEncoder();
    CodePageEncoder(const CodePageEncoder&) = delete;
    CodePageEncoder& operator=(const CodePageEncoder&) = delete;

    unsigned codePage() const { return page; }
    bool valid() const { return opened; }  // false: fell back to 1252

    void reset();
    // Appends the bytes of [begin, end) to out. Unencodable characters go to
    // `writer`, or are written as "?" when it is null. A high surrogate that
    // ends the range is kept for the next call.
    void encode(ByteBuffer& out, const unsigned short* begin, const unsigned short* end,
                UnencodableWriter writer = nullptr, void* user = nullptr);
    // A high surrogate still held is unencodable (U+FFFD).
    void flush(ByteBuffer& out, UnencodableWriter writer = nullptr, void* user = nullptr);

    // Whether the code page represents this scalar value.
    bool canEncode(uint32_t codePoint);

  private:
    void run(ByteBuffer& out, const unsigned short* in, size_t count, UnencodableWriter writer, void* user);

    void* cd;
    unsigned page;
    bool opened;
    bool highPending = false;
    unsigned short high = 0;
};

}  // namespace qzos

#endif
