// Fused kernels: the hottest decoder/encoder pairs converted bytes to bytes
// in one loop, without the UCS-2 between the stages.
//
// A kernel borrows the two stages it stands for and gives exactly their
// bytes. It runs only while both stages are idle (ready()), takes whole
// characters only, and stops before anything it does not handle the way the
// stages do in every detail: a malformed or cut sequence, a character outside
// its tables. The context then feeds the stages themselves until they are
// idle again, so that the stages' state, kept in their own fields, stays the
// truth across Convert() calls and at Flush(). State a kernel carries over
// itself (the line-break state of the HTML encoders) it reads from and
// writes back to the stage's field.
#ifndef I18N_CODEC_FUSED_H
#define I18N_CODEC_FUSED_H

#include <map>
#include <memory>
#include <mutex>

#include "codec/stages.h"

class QZPCharTransformer;
class QZTransformCtxImpl;

class QZFusedKernel {
  public:
    virtual ~QZFusedKernel() = default;
    // A transformer owning `ctx`, whose kernel this is, that calls this
    // kernel's own Run() for whole texts (kernel_transformer.h); null for
    // the transformer of any context.
    virtual QZPCharTransformer* MakeTransformer(QZTransformCtxImpl* ctx) {
        (void)ctx;
        return nullptr;
    }
    // Both stages idle: no sequence, pair or surrogate under way.
    virtual bool ready() const = 0;
    // Converts the longest prefix of [begin, end) the kernel handles,
    // appends its bytes to `out` and returns the end of that prefix. The
    // stages are as idle afterwards as before.
    virtual const char* Run(ByteBuffer& out, const char* begin, const char* end) = 0;
};

namespace qzfused {

// A kernel for the pair, or null when the pair has none. Chosen once, when
// the context is built, by the stages' types and tables.
std::unique_ptr<QZFusedKernel> ToUtf8(QZInputCtx* decoder, QZOutputCtx* encoder);    // fused_to_utf8.cpp
std::unique_ptr<QZFusedKernel> FromUtf8(QZInputCtx* decoder, QZOutputCtx* encoder);  // fused_from_utf8.cpp
std::unique_ptr<QZFusedKernel> Html(QZInputCtx* decoder, QZOutputCtx* encoder);      // fused_html.cpp

// `idleIsReset`, when given, tells whether the kernel's stages, once idle,
// are as Reset() leaves them and flush nothing: true for the plain kernels,
// false for the HTML ones, whose line-break state outlives a character.
inline std::unique_ptr<QZFusedKernel> Make(QZInputCtx* decoder, QZOutputCtx* encoder,
                                           bool* idleIsReset = nullptr) {
    std::unique_ptr<QZFusedKernel> kernel = ToUtf8(decoder, encoder);
    if (!kernel) kernel = FromUtf8(decoder, encoder);
    if (idleIsReset) *idleIsReset = kernel != nullptr;
    return kernel ? std::move(kernel) : Html(decoder, encoder);
}

// The instruction sets beyond the baseline a kernel may use: what the CPU
// offers, read when the kernel is built. Tests lower the limit to check the
// baseline paths against the same stages. Avx512: AVX2 with AVX-512 BW, VL
// and the compressions of VBMI2.
enum class Simd { Baseline, Ssse3, Avx2, Avx512 };
Simd SimdLevel();
void LimitSimd(Simd most);  // fused_from_utf8.cpp

// A table the kernels derive from a charset's own table, built by `build`
// (returning a unique_ptr) the first time any kernel asks for it and then
// shared: the charset data is never unloaded, so its address stays a valid
// key. Each call site has its own cache.
template <class Key, class Build>
auto BuiltOnce(const Key* key, Build build) {
    using Owner = decltype(build());
    static std::mutex lock;
    static auto* built = new std::map<const Key*, Owner>;
    std::lock_guard<std::mutex> hold(lock);
    Owner& value = (*built)[key];
    if (!value) value = build();
    return static_cast<const typename Owner::element_type*>(value.get());
}

// For each 8-bit mask of the one-byte lanes among 8 two-byte lanes (a
// character's bytes in written order, or a one-byte character and an
// empty byte), the shuffle that packs the lanes' bytes, each one-byte
// lane's empty second byte dropped, and how many bytes are kept.
struct PairPacking {
    alignas(16) unsigned char shuffle[256][16];
    unsigned char count[256];

    PairPacking() {
        for (unsigned ones = 0; ones < 256; ++ones) {
            unsigned kept = 0;
            for (unsigned lane = 0; lane < 8; ++lane) {
                shuffle[ones][kept++] = static_cast<unsigned char>(2 * lane);
                if (!(ones >> lane & 1)) shuffle[ones][kept++] = static_cast<unsigned char>(2 * lane + 1);
            }
            count[ones] = static_cast<unsigned char>(kept);
            while (kept < 16) shuffle[ones][kept++] = 0x80;
        }
    }
};

inline const PairPacking kPairPacking;

// Whether any of a single-byte table's 256 units is a surrogate, which the
// encoders would pair across characters (fused_to_utf8.cpp).
bool HasSurrogate(const unsigned short* units);

}  // namespace qzfused

#endif
