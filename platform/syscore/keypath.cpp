/*
 * Handles key paths purely as text. ExpandKey replaces a placeholder at the start of a key and
 * rebuilds the path from the components SplitKey finds, so its result has single backslashes and
 * none at either end. Fold turns a name into its comparison form, passing through UTF-16 for ICU
 * and dropping back to ASCII folding when a conversion fails. The functions share no state.
 */
#include "keypath.h"

#include "syscore/syscore.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <strings.h>

#include <cstring>

namespace qzreg_detail {

std::vector<std::string> SplitKey(const std::string& expanded) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= expanded.size()) {
        std::size_t end = expanded.find('\\', start);
        if (end == std::string::npos) end = expanded.size();
        if (end > start) parts.push_back(expanded.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

namespace {

std::string asciiFold(const std::string& name) {
    std::string folded(name);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

}  // namespace

std::string Fold(const std::string& name) {
    bool ascii = true;
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    if (ascii || name.size() > 0x3FFFFFFF) return asciiFold(name);

    UErrorCode status = U_ZERO_ERROR;
    int32_t n16 = 0;
    // UTF-16 never needs more units than UTF-8 needs bytes, so the name's own size is enough room.
    std::u16string u16(name.size(), u'\0');
    u_strFromUTF8(reinterpret_cast<UChar*>(&u16[0]), static_cast<int32_t>(u16.size()), &n16, name.data(),
                  static_cast<int32_t>(name.size()), &status);
    if (U_FAILURE(status)) return asciiFold(name);  // not UTF-8: code-page bytes
    u16.resize(static_cast<std::size_t>(n16));

    std::u16string folded(u16.size() * 3 + 1, u'\0');  // folding can expand up to 3 units
    int32_t nf = u_strFoldCase(reinterpret_cast<UChar*>(&folded[0]), static_cast<int32_t>(folded.size()),
                               reinterpret_cast<const UChar*>(u16.data()), n16, U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status)) return asciiFold(name);
    // One UTF-16 unit becomes at most three UTF-8 bytes; n8 later cuts the buffer to what was
    // written.
    std::string out(static_cast<std::size_t>(nf) * 3, '\0');
    int32_t n8 = 0;
    u_strToUTF8(&out[0], static_cast<int32_t>(out.size()), &n8, reinterpret_cast<const UChar*>(folded.data()),
                nf, &status);
    if (U_FAILURE(status)) return asciiFold(name);
    out.resize(static_cast<std::size_t>(n8));
    return out;
}

}  // namespace qzreg_detail

namespace qzreg {

namespace {

const char kRoot[] = "Software\\Quazelle";
const char kGeneralConfig[] = "Software\\Quazelle\\Quazelle\\Quazo Configuration\\General";

bool startsWithPlaceholder(const char* key, const char* placeholder) {
    std::size_t n = std::strlen(placeholder);
    return strncasecmp(key, placeholder, n) == 0;
}

}  // namespace

// Placeholders match in either case, and only at the start: %qzroot%\Foo gives
// Software\Quazelle\Foo. A null key gives an empty path, as does one made of backslashes alone.
std::string ExpandKey(const char* key) {
    if (!key) return std::string();
    std::string path;
    if (startsWithPlaceholder(key, "%QZGENERALCFG%")) {
        path = kGeneralConfig;
        key += std::strlen("%QZGENERALCFG%");
    } else if (startsWithPlaceholder(key, "%QZRoot%")) {
        path = kRoot;
        key += std::strlen("%QZRoot%");
    }
    path += key;  // textual replacement, as the placeholder stands for text
    std::string normalised;
    for (const std::string& part : qzreg_detail::SplitKey(path)) {
        if (!normalised.empty()) normalised += '\\';
        normalised += part;
    }
    return normalised;
}

}  // namespace qzreg
