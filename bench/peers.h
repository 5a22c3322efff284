// The three converters under test behind one interface: the library (a
// reused transformer), ICU (ucnv_convertEx with reused converters and pivot)
// and glibc iconv (a reused descriptor). Each keeps its output buffer across
// calls, so the steady state measures conversion, not allocation.
#ifndef I18N_BENCH_PEERS_H
#define I18N_BENCH_PEERS_H

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace bench {

class Converter {
  public:
    virtual ~Converter() = default;
    // Converts [in, in + n) as one text; the result stays valid until the
    // next call.
    virtual std::string_view Convert(const char* in, size_t n) = 0;
};

// How a peer treats what its target cannot represent.
enum class Unencodable {
    Substitute,  // "?" (fallback mappings allowed)
    Reference    // "&#N;", the closest the peers come to the library's HTML output
};

// The library: charset names and QZMODE_* modes as QZTransform::Create
// takes them.
std::unique_ptr<Converter> MakeLibrary(const char* source, int sourceMode, const char* target,
                                       int targetMode);
std::unique_ptr<Converter> MakeIcu(const char* source, const char* target, Unencodable how);
// ICU through UTF-16 in two whole-text calls; plain conversions only.
std::unique_ptr<Converter> MakeIcuPivot(const char* source, const char* target);
std::unique_ptr<Converter> MakeIconv(const char* source, const char* target, Unencodable how);

}  // namespace bench

#endif
