// Encoders that write text ready to be placed into an HTML page (markup
// escaped, line breaks as "<BR>") or that write what the target cannot
// represent as numeric character references ("&#8364;").
//
// Every class reads UTF-16: a surrogate pair is one character (one
// reference, or one 4-byte UTF-8 sequence), and a lone surrogate stands for
// U+FFFD. A high surrogate that ends one Convert() range waits for the next;
// Flush() writes U+FFFD for one that the input ends with.
#ifndef I18N_CODEC_HTML_OUTPUT_H
#define I18N_CODEC_HTML_OUTPUT_H

#include <cstddef>

#include "codec/ascii.h"
#include "codec/stages.h"

// The loop shared by the five encoders: surrogate pairing, room reserved per
// block of input, and runs of characters written as their own byte copied at
// once. Derived supplies:
//   bool plain(unsigned short u)          u is written as the byte u
//   size_t copyPlain(p, count, w)         copies the leading run of such units
//                                         of [p, p + count) to w, returns its
//                                         length; may write scratch bytes up
//                                         to w + count
//   void afterPlain()                     state update after such a run
//   char* unit(char* w, unsigned short u) any other character of one code unit
//   char* other(char* w, uint32_t cp)     a supplementary character, or U+FFFD
template <class Derived>
class QZEscapingOutputCtx : public QZOutputCtx {
  public:
    // No high surrogate waiting: what the fused kernels need to take over.
    bool idle() const { return high == 0; }

  protected:
    void encode(ByteBuffer& out, const unsigned short* begin, const unsigned short* end);
    void flushPending(ByteBuffer& out);

    unsigned short high = 0;  // a high surrogate waiting for its low half
};

// The line-break state of the three HTML encoders, so that a CR LF or LF CR
// pair gives one "<BR>": the break that wrote the last "<BR>" ('\n' or
// '\r'), or 0. The fused kernels read and write it through the accessors.
class QZLineBreakState {
  public:
    unsigned char breakState() const { return lastBreak; }
    void setBreakState(unsigned char state) { lastBreak = state; }

  protected:
    void afterPlain() { lastBreak = 0; }

    unsigned char lastBreak = 0;
};

class QZUTF8HTMLOutputCtx final : public QZEscapingOutputCtx<QZUTF8HTMLOutputCtx>, public QZLineBreakState {
  public:
    QZUTF8HTMLOutputCtx() = default;
    void Reset() override;
    void Convert(ByteBuffer& out, const unsigned short* begin, const unsigned short* end) override;
    void Flush(ByteBuffer& out) override;

    // What the fused kernels use: one code unit other than a surrogate
    // written as Convert() writes it, 8 bytes at most.
    char* putUnit(char* w, unsigned short u) { return unit(w, u); }

  private:
    friend class QZEscapingOutputCtx<QZUTF8HTMLOutputCtx>;
    static bool plain(unsigned short u);
    static size_t copyPlain(const unsigned short* p, size_t count, char* w);
    using QZLineBreakState::afterPlain;
    char* unit(char* w, unsigned short u);
    char* other(char* w, uint32_t cp);
};

class QZQZCharsetHTMLOutputCtx final : public QZEscapingOutputCtx<QZQZCharsetHTMLOutputCtx>,
                                       public QZLineBreakState {
  public:
    QZQZCharsetHTMLOutputCtx(const unsigned int* index, const unsigned int* entries);
    void Reset() override;
    void Convert(ByteBuffer& out, const unsigned short* begin, const unsigned short* end) override;
    void Flush(ByteBuffer& out) override;

    // What the fused kernels use: one code unit other than a surrogate
    // written as Convert() writes it, 8 bytes at most.
    char* putUnit(char* w, unsigned short u) { return unit(w, u); }

  private:
    friend class QZEscapingOutputCtx<QZQZCharsetHTMLOutputCtx>;
    // ASCII that needs no escaping is its own byte where the table says so.
    bool plain(unsigned short u) const { return asciiIdentity && u < 0x80 && !qzascii::IsMarkup(u); }
    static size_t copyPlain(const unsigned short* p, size_t count, char* w);
    using QZLineBreakState::afterPlain;
    char* unit(char* w, unsigned short u);
    char* other(char* w, uint32_t cp);

    const unsigned int* index;    // borrowed from the charset data
    const unsigned int* entries;  // borrowed from the charset data
    bool asciiIdentity;           // U+0000-U+007F encode to the bytes 0x00-0x7F
};

class QZQZCharsetNCROutputCtx final : public QZEscapingOutputCtx<QZQZCharsetNCROutputCtx> {
  public:
    QZQZCharsetNCROutputCtx(const unsigned int* index, const unsigned int* entries);
    void Reset() override;
    void Convert(ByteBuffer& out, const unsigned short* begin, const unsigned short* end) override;
    void Flush(ByteBuffer& out) override;

  private:
    friend class QZEscapingOutputCtx<QZQZCharsetNCROutputCtx>;
    bool plain(unsigned short u) const { return asciiIdentity && u < 0x80; }
    static size_t copyPlain(const unsigned short* p, size_t count, char* w);
    void afterPlain() {}
    char* unit(char* w, unsigned short u);
    static char* other(char* w, uint32_t cp);

    const unsigned int* index;    // borrowed from the charset data
    const unsigned int* entries;  // borrowed from the charset data
    bool asciiIdentity;           // U+0000-U+007F encode to the bytes 0x00-0x7F
};

// The two default-code-page encoders write pure ASCII: every character from
// U+0080 up becomes a reference, whatever the system code page.
class QZDefaultCharsetHTMLOuputCtx final : public QZEscapingOutputCtx<QZDefaultCharsetHTMLOuputCtx>,
                                           public QZLineBreakState {
  public:
    QZDefaultCharsetHTMLOuputCtx() = default;
    void Reset() override;
    void Convert(ByteBuffer& out, const unsigned short* begin, const unsigned short* end) override;
    void Flush(ByteBuffer& out) override;

  private:
    friend class QZEscapingOutputCtx<QZDefaultCharsetHTMLOuputCtx>;
    static bool plain(unsigned short u);
    static size_t copyPlain(const unsigned short* p, size_t count, char* w);
    using QZLineBreakState::afterPlain;
    char* unit(char* w, unsigned short u);
    char* other(char* w, uint32_t cp);
};

class QZDefaultCharsetNCROuputCtx final : public QZEscapingOutputCtx<QZDefaultCharsetNCROuputCtx> {
  public:
    QZDefaultCharsetNCROuputCtx() = default;
    void Reset() override;
    void Convert(ByteBuffer& out, const unsigned short* begin, const unsigned short* end) override;
    void Flush(ByteBuffer& out) override;

  private:
    friend class QZEscapingOutputCtx<QZDefaultCharsetNCROuputCtx>;
    static bool plain(unsigned short u) { return u < 0x80; }
    static size_t copyPlain(const unsigned short* p, size_t count, char* w);
    void afterPlain() {}
    static char* unit(char* w, unsigned short u);
    static char* other(char* w, uint32_t cp);
};

#endif
