// The checked stream transformer converts in whole pieces, and a second
// context, the shadow, follows it a little behind: it converts what the main
// one did, less the last few thousand bytes, which it keeps. When the main
// context meets its first replacement, the shadow takes the kept bytes and
// the rest a byte at a time: the byte that completed (or broke) a character
// is then known, and the character began after the last byte that gave
// output. Afterwards only the count is needed and the shadow is dropped.
#include "i18n/replacements.h"

#include <memory>
#include <string>

#include "codec/contexts.h"

namespace {

// Bytes the shadow stays behind: more than any sequence a stage holds.
constexpr std::size_t kLag = 4096;

class QZCheckedStreamTransformerImpl final : public QZCheckedStreamTransformer {
  public:
    QZCheckedStreamTransformerImpl(QZTransformCtxImpl* ctx, QZTransformCtxImpl* shadow, bool drop)
        : ctx(ctx), shadow(shadow) {
        tally.drop = shadowTally.drop = drop;
        ctx->CountReplacements(&tally);
        shadow->CountReplacements(&shadowTally);
    }
    ~QZCheckedStreamTransformerImpl() override {
        delete ctx;
        delete shadow;
    }
    QZCheckedStreamTransformerImpl(const QZCheckedStreamTransformerImpl&) = delete;
    QZCheckedStreamTransformerImpl& operator=(const QZCheckedStreamTransformerImpl&) = delete;

    void Reset() override {
        ctx->Reset();
        shadow->Reset();
        tally.count = tally.passedOn = shadowTally.count = shadowTally.passedOn = 0;
        offset = first = 0;
        placed = false;
        kept.clear();
    }

    const char* Convert(const char* begin, const char* end) override {
        ctx->result.clear();
        ctx->Convert(begin, end);
        if (!placed) follow(begin, end);
        offset += static_cast<unsigned long long>(end - begin);
        return ctx->result.terminated();
    }

    const char* Flush() override {
        ctx->result.clear();
        ctx->Flush();
        // A replacement only now: for a character cut by the end, which
        // began after the last byte that gave output.
        if (!placed && tally.count) place(replay(nullptr, nullptr));
        return ctx->result.terminated();
    }

    unsigned int size() const override { return ctx->result.length; }

    QZReplacementCount GetReplacements() const override {
        QZReplacementCount found = {tally.count, first};
        return found;
    }

  private:
    void place(unsigned long long start) {
        first = start;
        placed = true;
        kept.clear();
        kept.shrink_to_fit();
    }

    // After the main context converted [begin, end): keep the piece for the
    // shadow, or find the first replacement in it.
    void follow(const char* begin, const char* end) {
        if (tally.count) return place(replay(begin, end));
        kept.append(begin, end);
        if (kept.size() > 2 * kLag) {
            const std::size_t give = kept.size() - kLag;
            shadow->result.clear();
            shadow->Convert(kept.data(), kept.data() + give);
            kept.erase(0, give);
        }
    }

    // The kept bytes and then [begin, end) through the shadow a byte at a
    // time, until its first replacement; returns where that character began
    // (or, when none comes, where the last unfinished one did).
    unsigned long long replay(const char* begin, const char* end) {
        unsigned long long at = offset - kept.size(), start = at;
        auto feed = [&](const char* p, const char* stop) {
            for (; p != stop && !shadowTally.count; ++p, ++at) {
                shadow->result.clear();
                shadow->Convert(p, p + 1);
                if (!shadowTally.count && shadow->result.length) start = at + 1;
            }
        };
        feed(kept.data(), kept.data() + kept.size());
        feed(begin, end);
        return start;
    }

    QZTransformCtxImpl* ctx;
    QZTransformCtxImpl* shadow;
    QZReplacementTally tally, shadowTally;
    std::string kept;               // what the shadow has not converted yet: the last bytes of the text
    unsigned long long offset = 0;  // input bytes converted since Reset()
    unsigned long long first = 0;
    bool placed = false;  // first is known (or the text is over)
};

QZTransformCtxImpl* contextOf(const QZTransformImpl& transform) {
    std::unique_ptr<QZTransformCtx> ctx(transform.CreateContext());
    QZTransformCtxImpl* made = dynamic_cast<QZTransformCtxImpl*>(ctx.get());
    if (made) ctx.release();
    return made;
}

}  // namespace

QZCheckedStreamTransformer::~QZCheckedStreamTransformer() = default;

QZCheckedStreamTransformer* QZCheckedStreamTransformer::Create(const QZTransform* transform, bool drop) {
    const QZTransformImpl* impl = dynamic_cast<const QZTransformImpl*>(transform);
    if (!impl) return nullptr;
    std::unique_ptr<QZTransformCtxImpl> ctx(contextOf(*impl)), shadow(contextOf(*impl));
    if (!ctx || !shadow) return nullptr;
    QZCheckedStreamTransformer* checked = new QZCheckedStreamTransformerImpl(ctx.get(), shadow.get(), drop);
    ctx.release();
    shadow.release();
    return checked;
}
