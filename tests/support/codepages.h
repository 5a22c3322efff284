// The code pages the catalogue must know, with their charset and web charset
// names: the expectation the catalogue, group and iterator tests check the
// library against.
#ifndef I18N_TESTS_SUPPORT_CODEPAGES_H
#define I18N_TESTS_SUPPORT_CODEPAGES_H

namespace testdata {

struct CodePage {
    unsigned number;
    const char* name;
    const char* webName;
};

constexpr CodePage kCodePages[] = {
    {874, "windows-874", "windows-874"},     {932, "windows-932", "Shift-JIS"},
    {936, "windows-936", "windows-936"},     {949, "KS_C_5601_1987", "KS_C_5601_1987"},
    {950, "windows-950", "windows-950"},     {1250, "windows-1250", "windows-1250"},
    {1251, "windows-1251", "windows-1251"},  {1252, "windows-1252", "ISO-8859-1"},
    {1253, "windows-1253", "windows-1253"},  {1254, "windows-1254", "windows-1254"},
    {1255, "windows-1255", "ISO-8859-8-I"},  {1256, "windows-1256", "windows-1256"},
    {1257, "windows-1257", "windows-1257"},  {1258, "windows-1258", "windows-1258"},
};

}  // namespace testdata

#endif
