/*
 * Escapes bytes for use in a URI and turns such escapes back into bytes. The public objects pass
 * each call through convertAll(), which resets a context, converts the range, flushes it and
 * terminates the result in the context's own buffer. The next call on the same object reuses that
 * buffer, so a returned pointer must be used or copied before then. Encoding needs no memory
 * between bytes, while decoding keeps its place inside an escape across blocks and chunks.
 */
#include "codec/uri.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "text/hex.h"

namespace {

// What each byte is written as; 0 means "escape it".
constexpr std::array<char, 256> makeEncodeTable() {
    // Starting from zero means that a byte not listed below is escaped, including those from 0x80
    // up. Byte 0 could not be listed at all, as its own value is the escape mark.
    std::array<char, 256> table{};
    for (int c = 'A'; c <= 'Z'; ++c) table[c] = char(c);
    for (int c = 'a'; c <= 'z'; ++c) table[c] = char(c);
    for (int c = '0'; c <= '9'; ++c) table[c] = char(c);
    for (char c : {'!', '\'', '(', ')', '-', '.', '_', '~'}) table[static_cast<unsigned char>(c)] = c;
    // A literal '+' must therefore stay escaped, or decoding would turn it into a space.
    table[' '] = '+';
    return table;
}
constexpr std::array<char, 256> kEncodeTable = makeEncodeTable();

// Input is processed in blocks so that the room reserved for a block's
// worst case output never overflows the buffer's 32-bit size.
constexpr size_t kBlock = size_t(1) << 16;

const char* terminated(ByteBuffer& result) {
    // A conversion that wrote nothing may have left no storage, and the caller still gets an empty
    // string. The terminator is not counted in length, so size() excludes it.
    if (!result.data) result.reserve(1);
    result.data[result.length] = '\0';
    return result.data;
}

template <typename Ctx>
const char* convertAll(Ctx& ctx, const char* begin, const char* end) {
    ctx.Reset();
    ctx.Convert(begin, end);
    ctx.Flush();
    return terminated(ctx.result);
}

// Null gives an empty range, since strlen() must not be called on it.
const char* endOf(const char* s) { return s ? s + std::strlen(s) : s; }

// Before the first conversion there may be no data, and "" stands in for it.
const char* lastResult(const ByteBuffer& result) { return result.data ? result.data : ""; }

}  // namespace

void QZUriEncoderCtx::Convert(const char* begin, const char* end) {
    while (begin < end) {
        const size_t n = std::min(size_t(end - begin), kBlock);
        char* const start = result.tail(uint32_t(3 * n));
        char* out = start;
        for (const char* p = begin; p < begin + n; ++p) {
            const unsigned char b = static_cast<unsigned char>(*p);
            const char as = kEncodeTable[b];
            if (as) {
                *out++ = as;
            } else {
                // Byte 0x2F, for example, becomes '%' followed by the digits for 2 and 15.
                out[0] = '%';
                out[1] = qzhex::kDigits[b >> 4];
                out[2] = qzhex::kDigits[b & 15];
                out += 3;
            }
        }
        result.commit(uint32_t(out - start));
        begin += n;
    }
}

void QZUriDecoderCtx::Convert(const char* begin, const char* end) {
    while (begin < end) {
        const size_t n = std::min(size_t(end - begin), kBlock);
        char* const start = result.tail(uint32_t(n));  // never more out than in
        char* out = start;
        for (const char* p = begin; p < begin + n; ++p) {
            const unsigned char ch = static_cast<unsigned char>(*p);
            // Each byte writes at most one byte, even when it completes an escape begun in an
            // earlier block.
            switch (state) {
                case 0:
                    if (ch == '%') {
                        state = 1;
                        high = 0;
                    } else {
                        *out++ = ch == '+' ? ' ' : char(ch);
                    }
                    break;
                case 1: {
                    const int digit = qzhex::DigitValue(ch);
                    if (digit < 0) {
                        // Nothing is written yet: the next byte is swallowed unexamined and gives
                        // the one '?' for the whole escape. So "%zz" becomes "?", just as "%4z"
                        // does through state 2.
                        state = 3;
                    } else {
                        // For "%41" the '4' leaves 0x40 here, and the '1' then completes it to
                        // 0x41, 'A'.
                        high = static_cast<unsigned char>(digit << 4);
                        state = 2;
                    }
                    break;
                }
                case 2: {
                    const int digit = qzhex::DigitValue(ch);
                    *out++ = digit < 0 ? '?' : char(high | digit);
                    state = 0;
                    break;
                }
                default:  // 3
                    *out++ = '?';
                    state = 0;
                    break;
            }
        }
        result.commit(uint32_t(out - start));
        begin += n;
    }
}

void QZUriDecoderCtx::Flush() {
    // An escape cut by the end gives one '?' whichever state it reached: "ab%" and "ab%4" both
    // become "ab?".
    if (state != 0) {
        result.append('?');
        state = 0;
    }
}

QZUriEncoder::~QZUriEncoder() = default;
QZUriDecoder::~QZUriDecoder() = default;

QZUriEncoder* QZUriEncoder::Create() { return QZUriEncoderImpl::Create(); }
QZUriDecoder* QZUriDecoder::Create() { return QZUriDecoderImpl::Create(); }

// Gives null instead of throwing when the object cannot be allocated.
QZUriEncoder* QZUriEncoderImpl::Create() { return new (std::nothrow) QZUriEncoderImpl; }
QZUriDecoder* QZUriDecoderImpl::Create() { return new (std::nothrow) QZUriDecoderImpl; }

const char* QZUriEncoderImpl::operator()(const char* begin, const char* end) {
    return convertAll(ctx, begin, end);
}
const char* QZUriEncoderImpl::operator()(const char* s) { return convertAll(ctx, s, endOf(s)); }
QZUriEncoderImpl::operator const char*() { return lastResult(ctx.result); }
unsigned int QZUriEncoderImpl::size() { return ctx.result.length; }

const char* QZUriDecoderImpl::operator()(const char* begin, const char* end) {
    return convertAll(ctx, begin, end);
}
const char* QZUriDecoderImpl::operator()(const char* s) { return convertAll(ctx, s, endOf(s)); }
QZUriDecoderImpl::operator const char*() { return lastResult(ctx.result); }
// Needed where "%00" was decoded: the result then holds a zero byte, at which strlen() would stop.
unsigned int QZUriDecoderImpl::size() { return ctx.result.length; }
