// The code pages of the product family: the one list that the catalogue, the
// charset data libraries (data/CMakeLists.txt reads the number that begins
// each record below, so each record starts a line of its own), their
// generator, the command-line tool and the tests read. Each code page has
// its charset and the web charset browsers know it by, with their display
// names.
#ifndef I18N_CORE_CODEPAGES_H
#define I18N_CORE_CODEPAGES_H

namespace qzcp {

struct CodePageInfo {
    unsigned number;
    const char* name;
    const char* label;
    const char* webName;
    const char* webLabel;
    // The records (data/web/) of a web charset with tables of its own; null
    // when the web charset carries the code page's own tables.
    const char* webTables;
    // A browser decodes the web charset's name as the code page itself
    // (ISO-8859-1 is read as windows-1252): its alternate decoding table is
    // then the code page's table instead of its own.
    bool webReadAsCodePage;
};

constexpr CodePageInfo kCodePages[] = {
    {874, "windows-874", "Thai (Windows)", "windows-874", "Thai (Windows)", nullptr, false},
    {932, "windows-932", "Japanese (Shift-JIS)", "Shift-JIS", "Japanese (Shift-JIS)", nullptr, false},
    {936, "windows-936", "Chinese Simplified (GB2312)", "windows-936", "Chinese Simplified (GB2312)", nullptr,
     false},
    {949, "KS_C_5601_1987", "Korean", "KS_C_5601_1987", "Korean", nullptr, false},
    {950, "windows-950", "Chinese Traditional (Big5)", "windows-950", "Chinese Traditional (Big5)", nullptr,
     false},
    {1250, "windows-1250", "Central European (Windows)", "windows-1250", "Central European (Windows)",
     nullptr, false},
    {1251, "windows-1251", "Cyrillic (Windows)", "windows-1251", "Cyrillic (Windows)", nullptr, false},
    {1252, "windows-1252", "Western European (Windows)", "ISO-8859-1", "Western European (ISO)",
     "iso-8859-1.txt", true},
    {1253, "windows-1253", "Greek (Windows)", "windows-1253", "Greek (Windows)", nullptr, false},
    {1254, "windows-1254", "Turkish (Windows)", "windows-1254", "Turkish (Windows)", nullptr, false},
    {1255, "windows-1255", "Hebrew (Windows)", "ISO-8859-8-I", "Hebrew (ISO-Logical)", "iso-8859-8.txt",
     false},
    {1256, "windows-1256", "Arabic (Windows)", "windows-1256", "Arabic (Windows)", nullptr, false},
    {1257, "windows-1257", "Baltic (Windows)", "windows-1257", "Baltic (Windows)", nullptr, false},
    {1258, "windows-1258", "Vietnamese (Windows)", "windows-1258", "Vietnamese (Windows)", nullptr, false},
};

inline const CodePageInfo* findCodePage(unsigned number) {
    for (const CodePageInfo& cp : kCodePages)
        if (cp.number == number) return &cp;
    return nullptr;
}

}  // namespace qzcp

#endif
