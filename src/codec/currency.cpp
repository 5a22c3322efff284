// The customary currency sign of a locale, by exact key.
#include "codec/currency.h"

#include <cstring>

#include "i18n/helper.h"

namespace qzcurrency {
namespace {

// Currency signs, zero-terminated UCS-2; the comment gives ASCII signs as text.
const unsigned short k_af_ZA[] = {0x0052, 0};  // "R"
// The last unit before the terminator, U+200F, is the right-to-left mark. A full stop has no
// direction of its own, so without the mark the closing one could be drawn on the wrong side when
// digits or Latin text follow. The mark is invisible but counts: this sign is five units long and
// shows four. The other Arabic signs end the same way.
const unsigned short k_ar_AE[] = {0x062F, 0x002E, 0x0625, 0x002E, 0x200F, 0};
const unsigned short k_ar_BH[] = {0x062F, 0x002E, 0x0628, 0x002E, 0x200F, 0};
const unsigned short k_ar_DZ[] = {0x062F, 0x002E, 0x062C, 0x002E, 0x200F, 0};
const unsigned short k_ar_EG[] = {0x062C, 0x002E, 0x0645, 0x002E, 0x200F, 0};
const unsigned short k_ar_IQ[] = {0x062F, 0x002E, 0x0639, 0x002E, 0x200F, 0};
const unsigned short k_ar_JO[] = {0x062F, 0x002E, 0x0623, 0x002E, 0x200F, 0};
const unsigned short k_ar_KW[] = {0x062F, 0x002E, 0x0643, 0x002E, 0x200F, 0};
const unsigned short k_ar_LB[] = {0x0644, 0x002E, 0x0644, 0x002E, 0x200F, 0};
const unsigned short k_ar_LY[] = {0x062F, 0x002E, 0x0644, 0x002E, 0x200F, 0};
const unsigned short k_ar_MA[] = {0x062F, 0x002E, 0x0645, 0x002E, 0x200F, 0};
const unsigned short k_ar_OM[] = {0x0631, 0x002E, 0x0639, 0x002E, 0x200F, 0};
const unsigned short k_ar_QA[] = {0x0631, 0x002E, 0x0642, 0x002E, 0x200F, 0};
const unsigned short k_ar_SA[] = {0x0631, 0x002E, 0x0633, 0x002E, 0x200F, 0};
const unsigned short k_ar_SY[] = {0x0644, 0x002E, 0x0633, 0x002E, 0x200F, 0};
const unsigned short k_ar_TN[] = {0x062F, 0x002E, 0x062A, 0x002E, 0x200F, 0};
const unsigned short k_ar_YE[] = {0x0631, 0x002E, 0x064A, 0x002E, 0x200F, 0};
// Cyrillic er and a full stop, not a Latin "p". The ru_RU entry points here too, so an edit
// changes both locales.
const unsigned short k_be_BY[] = {0x0440, 0x002E, 0};
const unsigned short k_bg_BG[] = {0x043B, 0x0432, 0x002E, 0};
// The euro sign, held once for the euro locales of the table, such as de_DE, fr_FR and sv_FI. To
// change one of them, give it an array of its own and leave this one alone.
const unsigned short k_ca_ES[] = {0x20AC, 0};
const unsigned short k_cs_CZ[] = {0x004B, 0x010D, 0};
// Also the sign of et_EE, fo_FO, nb_NO, nn_NO and sv_SE; is_IS has its own array because its sign
// ends in a full stop.
const unsigned short k_da_DK[] = {0x006B, 0x0072, 0};                  // "kr"
const unsigned short k_de_CH[] = {0x0053, 0x0046, 0x0072, 0x002E, 0};  // "SFr."
// The bare dollar sign serves en_US, en_CA, es_MX and other locales too, while en_VI and es_EC
// share "US$".
const unsigned short k_en_AU[] = {0x0024, 0};                          // "$"
const unsigned short k_en_BZ[] = {0x0042, 0x005A, 0x0024, 0};          // "BZ$"
const unsigned short k_en_GB[] = {0x00A3, 0};
const unsigned short k_en_JM[] = {0x004A, 0x0024, 0};          // "J$"
const unsigned short k_en_PH[] = {0x0050, 0x0048, 0x0050, 0};  // "PHP"
const unsigned short k_en_TT[] = {0x0054, 0x0054, 0x0024, 0};  // "TT$"
const unsigned short k_en_VI[] = {0x0055, 0x0053, 0x0024, 0};  // "US$"
const unsigned short k_en_ZW[] = {0x005A, 0x0024, 0};          // "Z$"
const unsigned short k_es_BO[] = {0x0042, 0x0073, 0};          // "Bs"
const unsigned short k_es_CR[] = {0x20A1, 0};
const unsigned short k_es_DO[] = {0x0052, 0x0044, 0x0024, 0};  // "RD$"
const unsigned short k_es_GT[] = {0x0051, 0};                  // "Q"
const unsigned short k_es_HN[] = {0x004C, 0};                  // "L"
const unsigned short k_es_NI[] = {0x0043, 0x0024, 0};          // "C$"
const unsigned short k_es_PA[] = {0x0050, 0x0041, 0x0042, 0};  // "PAB"
const unsigned short k_es_PE[] = {0x0053, 0x002F, 0x002E, 0};  // "S/."
const unsigned short k_es_PY[] = {0x0050, 0x0059, 0x0047, 0};  // "PYG"
const unsigned short k_es_SV[] = {0x0053, 0x0056, 0x0043, 0};  // "SVC"
const unsigned short k_es_UY[] = {0x0055, 0x0072, 0x0024, 0};  // "Ur$"
const unsigned short k_es_VE[] = {0x0042, 0x0065, 0};          // "Be"
const unsigned short k_fa_IR[] = {0xFDFC, 0};
// A letter and a combining vowel sign: two units that show as one syllable, so cutting the text
// between them breaks the sign.
const unsigned short k_gu_IN[] = {0x0AB0, 0x0AC1, 0};
const unsigned short k_he_IL[] = {0x20AA, 0};
// Shared by kn_IN, kok_IN and mr_IN.
const unsigned short k_hi_IN[] = {0x0930, 0x0941, 0};
const unsigned short k_hr_HR[] = {0x006B, 0x006E, 0};  // "kn"
const unsigned short k_hu_HU[] = {0x0046, 0x0074, 0};  // "Ft"
const unsigned short k_hy_AM[] = {0x0564, 0x0580, 0x002E, 0};
const unsigned short k_id_ID[] = {0x0052, 0x0070, 0};          // "Rp"
const unsigned short k_is_IS[] = {0x006B, 0x0072, 0x002E, 0};  // "kr."
// The fullwidth yen sign, also used for zh_CN. It is a different character from U+00A5, so a
// search for that one does not find it.
const unsigned short k_ja_JP[] = {0xFFE5, 0};
const unsigned short k_ko_KR[] = {0xFFE6, 0};
const unsigned short k_lt_LT[] = {0x004C, 0x0074, 0};                  // "Lt"
const unsigned short k_lv_LV[] = {0x004C, 0x0073, 0};                  // "Ls"
const unsigned short k_mk_MK[] = {0x004D, 0x0044, 0x0065, 0x006E, 0};  // "MDen"
const unsigned short k_pl_PL[] = {0x007A, 0x0142, 0};
const unsigned short k_pt_BR[] = {0x0052, 0x0024, 0};                  // "R$"
const unsigned short k_ro_RO[] = {0x006C, 0x0065, 0x0069, 0};          // "lei"
const unsigned short k_sk_SK[] = {0x0053, 0x006B, 0};                  // "Sk"
const unsigned short k_sl_SI[] = {0x0053, 0x0049, 0x0054, 0};          // "SIT"
const unsigned short k_sq_AL[] = {0x004C, 0x0065, 0x006B, 0};          // "Lek"
const unsigned short k_sr_CS[] = {0x0044, 0x0069, 0x006E, 0x002E, 0};  // "Din."
const unsigned short k_sw_KE[] = {0x004B, 0x0053, 0x0068, 0};          // "KSh"
const unsigned short k_ta_IN[] = {0x0BB0, 0x0BC2, 0};
const unsigned short k_te_IN[] = {0x0C30, 0x0C42, 0x002E, 0};
const unsigned short k_th_TH[] = {0x0E3F, 0};
const unsigned short k_tr_TR[] = {0x0054, 0x004C, 0};  // "TL"
const unsigned short k_uk_UA[] = {0x0433, 0x0440, 0x043D, 0x002E, 0};
// The Latin letter d with stroke, not the dong sign U+20AB.
const unsigned short k_vi_VN[] = {0x0111, 0};
const unsigned short k_zh_HK[] = {0x0048, 0x004B, 0x0024, 0};  // "HK$"
const unsigned short k_zh_MO[] = {0x0050, 0};                  // "P"
const unsigned short k_zh_SG[] = {0x0053, 0x0024, 0};          // "S$"
const unsigned short k_zh_TW[] = {0x004E, 0x0054, 0x0024, 0};  // "NT$"

// Sorted in ascending byte order: getCurrencySign searches it by halves.
const CurrencyEntry kCurrencies[] = {
    {"af_ZA", k_af_ZA},  {"ar_AE", k_ar_AE}, {"ar_BH", k_ar_BH}, {"ar_DZ", k_ar_DZ}, {"ar_EG", k_ar_EG},
    {"ar_IQ", k_ar_IQ},  {"ar_JO", k_ar_JO}, {"ar_KW", k_ar_KW}, {"ar_LB", k_ar_LB}, {"ar_LY", k_ar_LY},
    {"ar_MA", k_ar_MA},  {"ar_OM", k_ar_OM}, {"ar_QA", k_ar_QA}, {"ar_SA", k_ar_SA}, {"ar_SY", k_ar_SY},
    {"ar_TN", k_ar_TN},  {"ar_YE", k_ar_YE}, {"be_BY", k_be_BY}, {"bg_BG", k_bg_BG}, {"ca_ES", k_ca_ES},
    {"cs_CZ", k_cs_CZ},  {"da_DK", k_da_DK}, {"de_AT", k_ca_ES}, {"de_CH", k_de_CH}, {"de_DE", k_ca_ES},
    {"de_LI", k_de_CH},  {"de_LU", k_ca_ES}, {"el_GR", k_ca_ES}, {"en_AU", k_en_AU}, {"en_BZ", k_en_BZ},
    {"en_CA", k_en_AU},  {"en_GB", k_en_GB}, {"en_IE", k_ca_ES}, {"en_JM", k_en_JM}, {"en_NZ", k_en_AU},
    {"en_PH", k_en_PH},  {"en_TT", k_en_TT}, {"en_US", k_en_AU}, {"en_VI", k_en_VI}, {"en_ZA", k_af_ZA},
    {"en_ZW", k_en_ZW},  {"es_AR", k_en_AU}, {"es_BO", k_es_BO}, {"es_CL", k_en_AU}, {"es_CO", k_en_AU},
    {"es_CR", k_es_CR},  {"es_DO", k_es_DO}, {"es_EC", k_en_VI}, {"es_ES", k_ca_ES}, {"es_GT", k_es_GT},
    {"es_HN", k_es_HN},  {"es_MX", k_en_AU}, {"es_NI", k_es_NI}, {"es_PA", k_es_PA}, {"es_PE", k_es_PE},
    {"es_PR", k_en_AU},  {"es_PY", k_es_PY}, {"es_SV", k_es_SV}, {"es_UY", k_es_UY}, {"es_VE", k_es_VE},
    {"et_EE", k_da_DK},  {"eu_ES", k_ca_ES}, {"fa_IR", k_fa_IR}, {"fi_FI", k_ca_ES}, {"fo_FO", k_da_DK},
    {"fr_BE", k_ca_ES},  {"fr_CA", k_en_AU}, {"fr_CH", k_de_CH}, {"fr_FR", k_ca_ES}, {"fr_LU", k_ca_ES},
    {"fr_MC", k_ca_ES},  {"gl_ES", k_ca_ES}, {"gu_IN", k_gu_IN}, {"he_IL", k_he_IL}, {"hi_IN", k_hi_IN},
    {"hr_HR", k_hr_HR},  {"hu_HU", k_hu_HU}, {"hy_AM", k_hy_AM}, {"id_ID", k_id_ID}, {"is_IS", k_is_IS},
    {"it_CH", k_de_CH},  {"it_IT", k_ca_ES}, {"ja_JP", k_ja_JP}, {"kn_IN", k_hi_IN}, {"ko_KR", k_ko_KR},
    {"kok_IN", k_hi_IN}, {"lt_LT", k_lt_LT}, {"lv_LV", k_lv_LV}, {"mk_MK", k_mk_MK}, {"mr_IN", k_hi_IN},
    {"nb_NO", k_da_DK},  {"nl_BE", k_ca_ES}, {"nl_NL", k_ca_ES}, {"nn_NO", k_da_DK}, {"pl_PL", k_pl_PL},
    {"pt_BR", k_pt_BR},  {"pt_PT", k_ca_ES}, {"ro_RO", k_ro_RO}, {"ru_RU", k_be_BY}, {"sk_SK", k_sk_SK},
    {"sl_SI", k_sl_SI},  {"sq_AL", k_sq_AL}, {"sr_CS", k_sr_CS}, {"sv_FI", k_ca_ES}, {"sv_SE", k_da_DK},
    {"sw_KE", k_sw_KE},  {"ta_IN", k_ta_IN}, {"te_IN", k_te_IN}, {"th_TH", k_th_TH}, {"tr_TR", k_tr_TR},
    {"uk_UA", k_uk_UA},  {"vi_VN", k_vi_VN}, {"zh_CN", k_ja_JP}, {"zh_HK", k_zh_HK}, {"zh_MO", k_zh_MO},
    {"zh_SG", k_zh_SG},  {"zh_TW", k_zh_TW},
};

// Taken from the array itself, so the search bound follows the table when entries are added or
// removed.
constexpr std::size_t kCount = sizeof kCurrencies / sizeof kCurrencies[0];
// Adding or removing an entry stops the build until this number is changed too. It checks the
// count alone: a misplaced or repeated key still compiles.
static_assert(kCount == 117, "one entry per locale key");

}  // namespace

// Gives out the table itself, not a copy; it is static and constant, so the pointer stays valid
// and nobody frees it.
const CurrencyEntry* Table(std::size_t& count) {
    count = kCount;
    return kCurrencies;
}

}  // namespace qzcurrency

// strcmp compares as unsigned bytes, the order the table is sorted in.
const unsigned short* getCurrencySign(const char* locale) {
    // strcmp must not be given a null pointer, so a null locale ends here with the same answer as
    // an unknown one.
    if (!locale) return nullptr;
    // The key, if present, lies in [low, high): entries before low sort below it, those from high
    // on above it. With 117 entries at most seven comparisons are made.
    std::size_t low = 0, high = qzcurrency::kCount;
    while (low < high) {
        // For "de_DE" mid runs through 58, 29, 14, 22, 26 and 24, where the key matches and the
        // euro sign is returned.
        std::size_t mid = (low + high) / 2;
        // The underscore (0x5F) sorts before lower-case letters, so "ko_KR" comes before "kok_IN".
        // A table sorted by language rules instead of bytes would make this search miss keys.
        int order = std::strcmp(locale, qzcurrency::kCurrencies[mid].key);
        // The caller gets a pointer to the static array, which may be the same for several
        // locales.
        if (order == 0) return qzcurrency::kCurrencies[mid].sign;
        // mid has been ruled out, so both branches leave it outside the range; the range shrinks
        // on every pass and the loop must end.
        if (order < 0)
            high = mid;
        else
            low = mid + 1;
    }
    // Only an exact key matches: "de", "de-DE" and "de_de" all end here, with no fallback to the
    // language or to another country.
    return nullptr;
}
