// URI escaping contexts and the public coder objects built on them.
//
// The contexts follow the streaming contract of the conversion stages:
// Reset(), any number of Convert() chunks, Flush(); an escape split between
// chunks is completed by the next chunk. The public objects run one
// Reset/Convert/Flush per call and hand out the zero-terminated result.
#ifndef I18N_CODEC_URI_H
#define I18N_CODEC_URI_H

#include <cstdint>

#include "i18n/uri.h"
#include "text/buffer.h"

class QZUriEncoderCtx final {
  public:
    void Reset() { result.clear(); }
    void Convert(const char* begin, const char* end);
    void Flush() {}

    ByteBuffer result;
};

class QZUriDecoderCtx final {
  public:
    void Reset() {
        result.clear();
        state = 0;
    }
    void Convert(const char* begin, const char* end);
    void Flush();

    ByteBuffer result;

  private:
    // 0 between escapes, 1 first hex digit due, 2 second hex digit due,
    // 3 escape already broken and one byte left to skip.
    uint32_t state = 0;
    unsigned char high = 0;  // first hex digit << 4
};

class QZUriEncoderImpl final : public QZUriEncoder {
  public:
    static QZUriEncoder* Create();

    const char* operator()(const char* begin, const char* end) override;
    const char* operator()(const char* s) override;
    operator const char*() override;
    unsigned int size() override;

  private:
    QZUriEncoderCtx ctx;
};

class QZUriDecoderImpl final : public QZUriDecoder {
  public:
    static QZUriDecoder* Create();

    const char* operator()(const char* begin, const char* end) override;
    const char* operator()(const char* s) override;
    operator const char*() override;
    unsigned int size() override;

  private:
    QZUriDecoderCtx ctx;
};

#endif
