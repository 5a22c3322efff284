// Streaming property of a conversion stage: whatever way an input is cut
// into Convert() chunks (empty chunks, one element per chunk, random cuts),
// Reset + Convert... + Flush gives the same output as one chunk; Convert and
// Flush only append; and Reset forgets a conversion left unfinished.
//
// Usage, for any QZInputCtx, QZOutputCtx or QZUnicodeTransformCtx:
//   QZUTF8InputCtx dec;
//   qztest::ExpectStreaming(dec, qztest::RandomBytes("\x41\xC3\xA9\xE2\x82", 40));
// or with a generator of your own: any callable taking std::mt19937& and
// returning std::vector<char> (decoders) / std::vector<unsigned short>.
#ifndef I18N_TESTS_SUPPORT_STREAMING_H
#define I18N_TESTS_SUPPORT_STREAMING_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "codec/stages.h"

namespace qztest {

using Bytes = std::vector<char>;
using Units = std::vector<unsigned short>;

namespace detail {

template <class Stage>
struct StageTypes;
template <>
struct StageTypes<QZInputCtx> {
    using In = char;
    using Out = UnitBuffer;
    using OutElem = unsigned short;
};
template <>
struct StageTypes<QZOutputCtx> {
    using In = unsigned short;
    using Out = ByteBuffer;
    using OutElem = char;
};
template <>
struct StageTypes<QZUnicodeTransformCtx> {
    using In = unsigned short;
    using Out = UnitBuffer;
    using OutElem = unsigned short;
};

template <class T>
std::string Dump(const std::vector<T>& v) {
    std::string s;
    char piece[8];
    for (T x : v) {
        std::snprintf(piece, sizeof piece, sizeof(T) == 1 ? "%02X " : "%04X ",
                      unsigned(sizeof(T) == 1 ? (unsigned char)x : x));
        s += piece;
    }
    return s;
}

// Converts `in` cut at the sorted positions `cuts` (repeats give empty
// chunks). A few sentinel elements already in the buffer check that the
// stage only appends.
template <class Base>
auto RunChunks(Base& stage, const std::vector<typename StageTypes<Base>::In>& in,
               const std::vector<size_t>& cuts, bool* appendedOnly) {
    using Elem = typename StageTypes<Base>::OutElem;
    typename StageTypes<Base>::Out out;
    const Elem sentinel[3] = {Elem(0x5A), Elem(0), Elem(0x7E)};
    out.append(sentinel, 3);
    stage.Reset();
    const auto* data = in.data();
    size_t from = 0;
    for (size_t cut : cuts) {
        if (cut < from || cut > in.size()) {
            ADD_FAILURE() << "cuts must be sorted and within the input";
            break;
        }
        stage.Convert(out, data + from, data + cut);
        from = cut;
    }
    stage.Convert(out, data + from, data + in.size());
    stage.Flush(out);
    *appendedOnly = out.length >= 3 && std::equal(sentinel, sentinel + 3, out.data);
    return std::vector<Elem>(out.data + 3, out.data + out.length);
}

template <class Base, class Gen>
void Check(Base& stage, Gen&& generate, int trials, unsigned seed) {
    std::mt19937 rng(seed);
    for (int trial = 0; trial < trials; ++trial) {
        std::vector<typename StageTypes<Base>::In> in = generate(rng);
        bool appended = true;
        auto whole = RunChunks(stage, in, {}, &appended);
        ASSERT_TRUE(appended) << "Convert/Flush did not only append; input " << Dump(in);

        // Reset must forget whatever a previous, unflushed conversion left.
        if (!in.empty()) {
            stage.Reset();
            typename StageTypes<Base>::Out scratch;
            size_t n = rng() % in.size() + 1;
            stage.Convert(scratch, in.data() + in.size() - n, in.data() + in.size());
            auto again = RunChunks(stage, in, {}, &appended);
            ASSERT_EQ(whole, again) << "state leaked across Reset; input " << Dump(in);
        }

        std::vector<std::vector<size_t>> splits;
        std::vector<size_t> each;
        for (size_t i = 0; i <= in.size(); ++i) each.push_back(i);  // starts with an empty chunk
        splits.push_back(each);
        for (int k = 0; k < 4; ++k) {
            std::vector<size_t> cuts(rng() % (in.size() + 2));
            for (size_t& c : cuts) c = in.empty() ? 0 : rng() % (in.size() + 1);
            std::sort(cuts.begin(), cuts.end());
            splits.push_back(cuts);
        }
        for (const auto& cuts : splits) {
            auto chunked = RunChunks(stage, in, cuts, &appended);
            ASSERT_TRUE(appended) << "Convert/Flush did not only append; input " << Dump(in);
            if (chunked != whole) {
                std::string where;
                for (size_t c : cuts) where += std::to_string(c) + " ";
                FAIL() << "chunked output differs\n input:   " << Dump(in) << "\n cuts:    " << where
                       << "\n whole:   " << Dump(whole) << "\n chunked: " << Dump(chunked);
            }
        }
    }
}

}  // namespace detail

// Random inputs of 0..maxLength elements drawn from `alphabet`.
inline auto RandomBytes(std::string alphabet, size_t maxLength) {
    return [alphabet, maxLength](std::mt19937& rng) {
        Bytes v(rng() % (maxLength + 1));
        for (char& c : v) c = alphabet[rng() % alphabet.size()];
        return v;
    };
}
inline auto RandomUnits(Units alphabet, size_t maxLength) {
    return [alphabet, maxLength](std::mt19937& rng) {
        Units v(rng() % (maxLength + 1));
        for (unsigned short& u : v) u = alphabet[rng() % alphabet.size()];
        return v;
    };
}

// One chunk, as the transformers drive a stage: Reset, Convert, Flush.
inline Units ConvertWhole(QZInputCtx& stage, const Bytes& in) {
    bool appended;
    return detail::RunChunks<QZInputCtx>(stage, in, {}, &appended);
}
inline Bytes ConvertWhole(QZOutputCtx& stage, const Units& in) {
    bool appended;
    return detail::RunChunks<QZOutputCtx>(stage, in, {}, &appended);
}
inline Units ConvertWhole(QZUnicodeTransformCtx& stage, const Units& in) {
    bool appended;
    return detail::RunChunks<QZUnicodeTransformCtx>(stage, in, {}, &appended);
}
// With the input cut at the given positions.
inline Units ConvertChunks(QZInputCtx& stage, const Bytes& in, const std::vector<size_t>& cuts) {
    bool appended;
    return detail::RunChunks<QZInputCtx>(stage, in, cuts, &appended);
}
inline Bytes ConvertChunks(QZOutputCtx& stage, const Units& in, const std::vector<size_t>& cuts) {
    bool appended;
    return detail::RunChunks<QZOutputCtx>(stage, in, cuts, &appended);
}
inline Units ConvertChunks(QZUnicodeTransformCtx& stage, const Units& in, const std::vector<size_t>& cuts) {
    bool appended;
    return detail::RunChunks<QZUnicodeTransformCtx>(stage, in, cuts, &appended);
}

// The streaming property over `trials` random inputs. Call from a TEST body;
// failures are reported with the input and the cuts.
template <class Gen>
void ExpectStreaming(QZInputCtx& stage, Gen&& generate, int trials = 300, unsigned seed = 1) {
    detail::Check<QZInputCtx>(stage, generate, trials, seed);
}
template <class Gen>
void ExpectStreaming(QZOutputCtx& stage, Gen&& generate, int trials = 300, unsigned seed = 1) {
    detail::Check<QZOutputCtx>(stage, generate, trials, seed);
}
template <class Gen>
void ExpectStreaming(QZUnicodeTransformCtx& stage, Gen&& generate, int trials = 300, unsigned seed = 1) {
    detail::Check<QZUnicodeTransformCtx>(stage, generate, trials, seed);
}

}  // namespace qztest

#endif
