// The detector's statistics: one model per language, of text in the Windows
// code page that language is written in. Built by build_model.py from real
// translations and linked into the library as data (model.bin).
#ifndef I18N_DETECT_MODEL_H
#define I18N_DETECT_MODEL_H

#include <cstdint>
#include <vector>

namespace detect {

// Costs are -log2(p) in eighths of a bit, saturated at this value, which
// also marks what the code page does not define.
constexpr unsigned kMaxCost = 255;
constexpr unsigned kCostsPerBit = 8;

// A single-byte code page: each byte has a class; a byte costs its class
// after the previous byte's class, plus its own cost within its class.
struct SingleByteModel {
    static constexpr unsigned kClasses = 64;
    static constexpr unsigned kOther = 0;  // class of what is not a letter, and of the text's start
    unsigned codePage;
    const char* language;
    double typicalCost;            // the training text's mean cost per byte
    const std::uint8_t* classOf;   // [256]
    const std::uint8_t* byteCost;  // [256]
    const std::uint8_t* pairCost;  // [kClasses * kClasses], previous class first
};

// A double-byte code page: each character, a byte or a lead and trail pair,
// costs on its own.
struct DoubleByteModel {
    static constexpr unsigned kFirstLead = 0x81, kFirstTrail = 0x40;
    static constexpr unsigned kTrails = 0xFF - kFirstTrail;
    unsigned codePage;
    const char* language;
    double typicalCost;
    const std::uint8_t* isLead;      // [256]: 1 for lead bytes
    const std::uint8_t* singleCost;  // [256]
    const std::uint8_t* pairCosts;   // [(0xFF - kFirstLead) * kTrails]; kMaxCost: no character

    unsigned pairCost(unsigned lead, unsigned trail) const {
        return trail < kFirstTrail || trail == 0xFF
                   ? kMaxCost
                   : pairCosts[(lead - kFirstLead) * kTrails + trail - kFirstTrail];
    }
};

struct Model {
    std::vector<SingleByteModel> singleByte;
    std::vector<DoubleByteModel> doubleByte;
};

// The built-in model, read on first use; immutable afterwards.
const Model& builtinModel();

}  // namespace detect

#endif
