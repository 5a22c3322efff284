// Font substitution lookups over the tables of a real i18n.xml.
#include "settings_fixture.h"

namespace {

using FontTables = SettingsEnvironment;

// Code pages 932, 936, 949 and 950 read FontFinder; the other values tried, among them 0, 931 and
// -932, read FontFinder2. Arial stands in both tables, so its answer tells which one was used:
// Droid Sans Fallback for 936, Liberation Sans for 1252. A miss gives an empty string and does not
// fall back to the other table.
TEST_F(FontTables, ReplacementComesFromTheTableOfTheCodePage) {
    writeXml(R"(<i18n>
      <FontFinder><font key="MS Mincho" value="IPAMincho"/><font key="Arial" value="Droid Sans Fallback"/></FontFinder>
      <FontFinder2><font key="Arial" value="Liberation Sans"/><font key="Tahoma" value="DejaVu Sans"/></FontFinder2>
      <font_aliasing><T1><font name="Times"><os type="all">
        <Attributs style="0" filename="r.pfb" encoding="StandardEncoding" aliaspsname="Times-Roman"/>
        <Attributs style="2" filename="b.pfb" encoding="StandardEncoding" aliaspsname="Times-Bold"/>
      </os></font></T1>
      <TTF><font name="Arial"><os type="all"><Attributs style="1" filename="i.ttf" encoding="cp1252" aliaspsname="Arial-ItalicMT"/></os></font></TTF>
      </font_aliasing></i18n>)");
    CQZOriginInfo info;
    EXPECT_EQ(info.GetFontName(932, "MS Mincho"), "") << "nothing before start-up";
    EXPECT_TRUE(info.get_T1().empty());
    info.QZReadCurrLangUI(root().c_str());

    struct Case {
        int codePage;
        std::string name;
        const char* replacement;
    };
    // Names must match byte for byte: case and a trailing blank matter. The entry with length 11
    // holds Arial, a NUL and Black; the lookup stops at the NUL and so finds Arial.
    const Case cases[] = {{932, "MS Mincho", "IPAMincho"},
                          {936, "Arial", "Droid Sans Fallback"},
                          {949, "Tahoma", ""},  // only in the other table
                          {950, "MS Mincho", "IPAMincho"},
                          {1252, "Arial", "Liberation Sans"},
                          {1252, "MS Mincho", ""},
                          {0, "Tahoma", "DejaVu Sans"},
                          {-932, "Arial", "Liberation Sans"},
                          {931, "Arial", "Liberation Sans"},
                          {1252, "arial", ""},
                          {1252, "Arial ", ""},
                          {1252, std::string("Arial\0Black", 11), "Liberation Sans"},  // up to the first NUL
                          {1252, "", ""}};
    for (const Case& c : cases)
        EXPECT_EQ(info.GetFontName(c.codePage, c.name), c.replacement) << c.codePage << " " << c.name;

    // Each Attributs element becomes a record of its own, with the name of the enclosing font
    // repeated, so one font with two styles gives two records in file order.
    const std::vector<_FontConversion> t1 = info.get_T1();
    ASSERT_EQ(t1.size(), 2u);
    EXPECT_EQ(t1[0].name.str(), "Times");
    EXPECT_EQ(t1[1].name.str(), "Times");
    EXPECT_EQ(t1[0].style, 0);
    EXPECT_EQ(t1[1].style, 2);
    EXPECT_EQ(t1[1].aliaspsname.str(), "Times-Bold");
    const std::vector<_FontConversion> ttf = info.get_TTF();
    ASSERT_EQ(ttf.size(), 1u);
    EXPECT_EQ(ttf[0].filename.str(), "i.ttf");
    EXPECT_FALSE(info.getSubstituteAllFonts());
    info.Release();
}

// A missing file is an ordinary case: start-up leaves the tables empty and the lookups answer with
// empty strings.
TEST_F(FontTables, WithoutAConfigurationFileEverythingIsEmpty) {
    CQZOriginInfo info;
    info.QZReadCurrLangUI(root().c_str());  // the root has no scripts/i18n.xml
    EXPECT_EQ(info.GetFontName(932, "MS Mincho"), "");
    EXPECT_EQ(info.GetFontName(1252, "Arial"), "");
    EXPECT_TRUE(info.get_T1().empty());
    EXPECT_TRUE(info.get_TTF().empty());
    EXPECT_FALSE(info.getSubstituteAllFonts());
    info.Release();
}

}  // namespace
