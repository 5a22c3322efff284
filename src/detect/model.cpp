/*
 * Turns the statistics linked into the library into a Model that is built once and then shared.
 * parse checks the header and the total size first, then walks the single-byte records and after
 * them the double-byte ones. The cost tables are not copied: each model points into the linked
 * bytes, which last as long as the library is loaded. Malformed data throws std::logic_error out
 * of builtinModel.
 */
#include "detect/model.h"

#include <cstring>
#include <stdexcept>

// model.bin, linked in as it is (see CMakeLists.txt for the dependency).
asm(".section .rodata\n"
    ".balign 16\n"
    "i18n_detect_model:\n"
    ".incbin \"" I18N_DETECT_MODEL
    "\"\n"
    "i18n_detect_model_end:\n"
    ".previous\n");
extern "C" const unsigned char i18n_detect_model[];
extern "C" const unsigned char i18n_detect_model_end[];

namespace detect {
namespace {

constexpr std::size_t kHeader = 16;      // "I18NDET1", four counts
constexpr std::size_t kRecordHead = 12;  // code page, typical cost, language[8]
constexpr std::size_t kLanguage = 8;

// Low byte first: E4 04 gives 0x04E4, that is 1252.
unsigned read16(const unsigned char* p) { return p[0] | p[1] << 8; }

// The layout build_model.py writes; a mismatch is a build fault.
Model parse(const unsigned char* p, const unsigned char* end) {
    // The length test comes first so that the other two never read past a short block.
    if (end - p < static_cast<long>(kHeader) || std::memcmp(p, "I18NDET1", 8) != 0 ||
        read16(p + 12) != SingleByteModel::kClasses)
        throw std::logic_error("detector model: bad header");
    const unsigned singles = read16(p + 8), doubles = read16(p + 10);
    const std::size_t singleSize = kRecordHead + 512 + SingleByteModel::kClasses * SingleByteModel::kClasses;
    const std::size_t doubleSize =
        kRecordHead + 512 + (0xFF - DoubleByteModel::kFirstLead) * DoubleByteModel::kTrails;
    // An exact match, so the loops below can step by record size without bounds checks.
    if (static_cast<std::size_t>(end - p) != kHeader + singles * singleSize + doubles * doubleSize)
        throw std::logic_error("detector model: bad size");
    Model m;
    const unsigned char* r = p + kHeader;
    auto head = [](const unsigned char* rec, unsigned& cp, const char*& lang, double& typical) {
        cp = read16(rec);
        // Fixed point with eight fraction bits: 640 becomes 2.5.
        typical = read16(rec + 2) / 256.0;
        lang = reinterpret_cast<const char*>(rec + 4);
        // The last byte must be zero because lang is used in place as a C string, of at most seven
        // characters.
        if (rec[4 + kLanguage - 1] != 0) throw std::logic_error("detector model: bad language");
    };
    for (unsigned i = 0; i < singles; ++i, r += singleSize) {
        SingleByteModel s;
        head(r, s.codePage, s.language, s.typicalCost);
        s.classOf = r + kRecordHead;
        s.byteCost = s.classOf + 256;
        s.pairCost = s.byteCost + 256;
        // Keeps previous class * 64 + class inside the 4096 pair costs.
        for (unsigned b = 0; b < 256; ++b)
            if (s.classOf[b] >= SingleByteModel::kClasses)
                throw std::logic_error("detector model: bad class");
        m.singleByte.push_back(s);
    }
    for (unsigned i = 0; i < doubles; ++i, r += doubleSize) {
        DoubleByteModel d;
        head(r, d.codePage, d.language, d.typicalCost);
        d.isLead = r + kRecordHead;
        d.singleCost = d.isLead + 256;
        d.pairCosts = d.singleCost + 256;
        // pairCost subtracts kFirstLead unchecked, so a lead outside 0x81 to 0xFE would index
        // outside the 126 rows.
        for (unsigned b = 0; b < 256; ++b)
            if (d.isLead[b] && (b < DoubleByteModel::kFirstLead || b == 0xFF))
                throw std::logic_error("detector model: bad lead byte");
        m.doubleByte.push_back(d);
    }
    return m;
}

}  // namespace

const Model& builtinModel() {
    static const Model model = parse(i18n_detect_model, i18n_detect_model_end);
    return model;
}

}  // namespace detect
