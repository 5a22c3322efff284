// The code pages that get a charset data library, with the ICU converter each
// charset's tables are generated from. Read by the generator and by the tests
// that compare the generated tables with ICU.
#ifndef I18N_DATA_CODEPAGES_H
#define I18N_DATA_CODEPAGES_H

namespace qzcp {

struct CodePageSource {
    unsigned codePage;
    const char* name;
    const char* label;
    const char* converter;
    // The web charset. When webName equals name the record carries the
    // charset's own tables twice; otherwise the web tables come from
    // webConverter (sharing the charset's tables when it is the same one).
    const char* webName;
    const char* webLabel;
    const char* webConverter;
    // A browser decodes the web charset's name as the code page itself
    // (ISO-8859-1 is read as windows-1252): its alternate decoding table is
    // then the charset's main table instead of its own.
    bool webAltIsCodePage;
};

constexpr CodePageSource kCodePages[] = {
    {874, "windows-874", "Thai (Windows)", "windows-874-2000", "windows-874", "Thai (Windows)", nullptr, false},
    {932, "windows-932", "Japanese (Shift-JIS)", "ibm-943_P15A-2003", "Shift-JIS", "Japanese (Shift-JIS)",
     "ibm-943_P15A-2003", false},
    {936, "windows-936", "Chinese Simplified (GB2312)", "windows-936-2000", "windows-936",
     "Chinese Simplified (GB2312)", nullptr, false},
    {949, "KS_C_5601_1987", "Korean", "windows-949-2000", "KS_C_5601_1987", "Korean", nullptr, false},
    {950, "windows-950", "Chinese Traditional (Big5)", "windows-950-2000", "windows-950",
     "Chinese Traditional (Big5)", nullptr, false},
    {1250, "windows-1250", "Central European (Windows)", "ibm-5346", "windows-1250", "Central European (Windows)",
     nullptr, false},
    {1251, "windows-1251", "Cyrillic (Windows)", "ibm-5347", "windows-1251", "Cyrillic (Windows)", nullptr, false},
    {1252, "windows-1252", "Western European (Windows)", "ibm-5348", "ISO-8859-1", "Western European (ISO)",
     "ISO-8859-1", true},
    {1253, "windows-1253", "Greek (Windows)", "ibm-5349", "windows-1253", "Greek (Windows)", nullptr, false},
    {1254, "windows-1254", "Turkish (Windows)", "ibm-5350", "windows-1254", "Turkish (Windows)", nullptr, false},
    {1255, "windows-1255", "Hebrew (Windows)", "ibm-9447", "ISO-8859-8-I", "Hebrew (ISO-Logical)", "ISO-8859-8",
     false},
    {1256, "windows-1256", "Arabic (Windows)", "ibm-9448", "windows-1256", "Arabic (Windows)", nullptr, false},
    {1257, "windows-1257", "Baltic (Windows)", "ibm-9449", "windows-1257", "Baltic (Windows)", nullptr, false},
    {1258, "windows-1258", "Vietnamese (Windows)", "ibm-5354", "windows-1258", "Vietnamese (Windows)", nullptr,
     false},
};

inline const CodePageSource* findCodePage(unsigned codePage) {
    for (const CodePageSource& cp : kCodePages)
        if (cp.codePage == codePage) return &cp;
    return nullptr;
}

}  // namespace qzcp

#endif
