// qzi18n languages [set-ui|set-doc|pick], sort, fonts: the language settings
// of gOrgInfo, read from the registry and <root>/scripts/i18n.xml.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli_error.h"
#include "commands.h"
#include "i18n/origininfo.h"
#include "i18n/sort.h"
#include "langpick/langpick.h"
#include "stream_io.h"
#include "syscore/registry.h"

namespace {

// One object serves all the commands registered below, each reading only the fields its own
// options fill.
struct LanguageOptions {
    std::string root;
    std::string name;
    bool ui = false;
    std::vector<std::string> files;
    int codePage = 0;
};

// Set while starting up and read by checked() once the command is done; nothing clears it.
bool gHiveDamaged = false;

// A hive that is there but cannot be read (damaged, or not a registry) is
// said at once, in one line; the command goes on with what could be read.
// Start-up has just read both hives: what it failed to read tells.
void reportDamagedHives() {
    const std::pair<enumRegRoot, const char*> hives[] = {{eRegRootUser, "user's"},
                                                         {eRegRootMachine, "machine"}};
    for (const auto& hive : hives) {
        const long result = qzreg::ReadFailure(hive.first);
        // Only negative results are failures; zero and above need no message.
        if (result >= 0) continue;
        std::fprintf(stderr, "qzi18n: the %s hive %s cannot be read (%s); only what could be read is used\n",
                     hive.second, qzreg::HivePath(hive.first).c_str(), qzreg::ResultText(result));
        gHiveDamaged = true;
    }
}

// Start-up and the current languages, as an application gets them.
void startUp(const LanguageOptions& o) {
    // Fills gOrgInfo, so it has to run before anything asks for a language. Without --root a null
    // pointer is passed instead of an empty path. The hive report must follow, as it looks at what
    // this call failed to read.
    gOrgInfo.QZReadCurrLangUI(o.root.empty() ? nullptr : o.root.c_str());
    reportDamagedHives();
}

// Runs a command; one that worked on a damaged hive ends with the I/O error
// code, the damage said already.
template <class Command>
std::function<void()> checked(Command command, const std::shared_ptr<LanguageOptions>& o) {
    // The check comes after the command, so its output is already written when the exit code turns
    // into EXIT_IO. A command that throws by itself ends with its own code instead.
    return [command, o] {
        command(*o);
        if (gHiveDamaged) throw CliError(EXIT_IO, "");
    };
}

// Called for `languages` and for its subcommands with the same options object, so --root may stand
// before or after the subcommand's name.
void addRootOption(CLI::App* cmd, const std::shared_ptr<LanguageOptions>& o) {
    cmd->add_option("--root", o->root, "installation root: its scripts/i18n.xml is read (default: none)")
        ->check(existingDirectory())
        ->type_name("DIR");
}

const char* statusText(int status) {
    // Indexed by the status value, so the order matters: 3 gives "installed+i18n.xml". A new text
    // needs the bound in the test below raised as well; values outside it show as "?".
    static const char* const texts[] = {"installed", "available", "i18n.xml", "installed+i18n.xml",
                                        "available+i18n.xml"};
    return status >= 0 && status < 5 ? texts[status] : "?";
}

// Terminal columns, not bytes, so that UTF-8 names line up.
std::size_t width(const std::string& text) { return qz_utf8string(text).columns(); }

// Lays rows out in columns in two passes: the first finds each column's widest cell, the second
// pads to it. Rows may differ in length.
std::string table(const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        // Grows for a longer row, never shrinks for a shorter one; new columns start at width 0.
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], width(row[i]));
    }
    std::string text;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            // Two blanks separate columns: a cell of 4 columns under a widest one of 9 gets 9 - 4
            // + 2 = 7. The last cell of a row is not padded, so lines end without blanks.
            if (i + 1 < row.size()) line += std::string(widths[i] - width(row[i]) + 2, ' ');
        }
        text += line + "\n";
    }
    return text;
}

std::string describe(const char* longName, const char* locale, int codePage) {
    // An empty long name means that no language is set.
    if (!*longName) return "(none)";
    return std::string(longName) + " (" + locale + ", code page " + std::to_string(codePage) + ")";
}

// The settings show the charset language by its codes only: it is the
// present language of that locale.
std::string describeCharsetLanguage() {
    const std::string country = gOrgInfo.QZGetCountry_CS();
    // Puts the locale together the way the language records spell it: "de" and "CH" give "de_CH",
    // a language without a country stays "de".
    const std::string locale = std::string(gOrgInfo.QZGetLang_CS()) + (country.empty() ? "" : "_" + country);
    for (const usl_item& item : gOrgInfo.GetPresentLanguages()) {
        const _Long_Short_Name* rec = gOrgInfo.FindLanguage(item.longName.c_str());
        if (rec && rec->locale.str() == locale)
            return describe(rec->longName.c_str(), locale.c_str(), rec->codepage);
    }
    // No present language has this locale, so the bare codes are shown, or "(none)" when there are
    // none.
    return locale.empty() ? "(none)" : locale;
}

void listLanguages(const LanguageOptions& o) {
    startUp(o);
    std::vector<std::vector<std::string>> rows = {
        {"NAME", "SHORT", "LANG", "COUNTRY", "SUFFIX", "LOCALE", "CODEPAGE", "LCID", "STATUS"}};
    for (const usl_item& item : gOrgInfo.GetPresentLanguages()) {
        const _Long_Short_Name* rec = gOrgInfo.FindLanguage(item.longName.c_str());
        // A present language without a record has nothing to fill the columns with and is left
        // out.
        if (!rec) continue;
        rows.push_back({rec->longName.str(), rec->shortName.str(), rec->lang.str(), rec->country.str(),
                        rec->qz.str(), rec->locale.str(), std::to_string(rec->codepage), rec->lcid.str(),
                        statusText(rec->status)});
    }
    // The first row is the heading, so more than one row means that there is a language to list.
    std::string text =
        rows.size() > 1 ? table(rows) : std::string("No languages are installed or configured.\n");
    // A table of its own, so the long labels do not widen the columns of the language list.
    text +=
        "\n" + table({{"Document language:",
                       describe(gOrgInfo.QZGetLongName(), gOrgInfo.GetLocale(), gOrgInfo.QZGetCodePage())},
                      {"Charset language:", describeCharsetLanguage()},
                      {"Interface language:", describe(gOrgInfo.QZGetLongName_UI(), gOrgInfo.GetLocale_UI(),
                                                       gOrgInfo.QZGetCodePage_UI())}});
    OutputTarget output("");
    output.write(text);
}

// NAME as a long name, else as the short name or locale of a present
// language.
std::string resolve(const std::string& name) {
    // The long name is tried first, so it wins over an equal short name or locale of another
    // language. Whatever form was typed, the caller gets a long name, which is what the calls on
    // gOrgInfo take. Throws CliError when nothing matches.
    if (gOrgInfo.FindLanguage(name.c_str())) return name;
    for (const usl_item& item : gOrgInfo.GetPresentLanguages()) {
        const _Long_Short_Name* rec = gOrgInfo.FindLanguage(item.longName.c_str());
        if (rec && (rec->shortName.str() == name || rec->locale.str() == name)) return rec->longName.str();
    }
    throw CliError(EXIT_NOT_FOUND, "unknown language " + name + " (qzi18n languages lists them)");
}

void printLine(const std::string& text) {
    OutputTarget output("");
    output.write(text + "\n");
}

void setInterfaceLanguage(const LanguageOptions& o) {
    startUp(o);
    // Needs the languages startUp has read. An unknown name throws here, before any setting is
    // changed.
    const std::string longName = resolve(o.name);
    gOrgInfo.QZSetCurrLangUI(longName.c_str());
    // Stores the language just made current, so it has to follow QZSetCurrLangUI; a negative
    // result means that it was not written.
    if (gOrgInfo.SetUserKeyStringValue(false) < 0)
        throw CliError(EXIT_IO, "cannot write the user's language settings");
    // Prints the name gOrgInfo now holds, not the one typed, so a short name or locale is answered
    // with the long name.
    printLine(std::string("Interface language: ") + gOrgInfo.QZGetLongName_UI());
}

// The document language i18n.xml fixes (a locale change to its target
// language), empty when it fixes none.
std::string fixedDocumentLanguage() {
    // An empty result makes refuseOverridden let every choice through.
    if (!gOrgInfo.ChangeLocale()) return std::string();
    _Long_Short_Name target;
    gOrgInfo.LangTarget(target, nullptr);
    return target.longName.str();
}

// A choice the configuration overrides would be stored but never shown.
void refuseOverridden(const std::string& fixed, const std::string& longName) {
    // Choosing the very language the configuration fixes is allowed, since it would be used.
    if (!fixed.empty() && fixed != longName)
        throw CliError(EXIT_USAGE, "the installation's i18n.xml fixes the document language to " + fixed +
                                       "; " + longName + " would not be used, nothing is stored");
}

// The document language becomes the target language as well, which is what
// the user's document settings store.
void storeDocumentLanguage(const std::string& longName) {
    // `target` only receives the answer and is not read. The call is made for the target language
    // it sets in gOrgInfo, so it must come before the settings are written.
    _Long_Short_Name target;
    gOrgInfo.LangTarget(target, longName.c_str());
    if (gOrgInfo.SetUserKeyStringValueDoc(false, nullptr) < 0)
        throw CliError(EXIT_IO, "cannot write the user's document language settings");
    printLine(std::string("Document language: ") + gOrgInfo.QZGetLongName());
}

void setDocumentLanguage(const LanguageOptions& o) {
    startUp(o);
    const std::string longName = resolve(o.name);
    // Asked after startUp, which reads i18n.xml, and before QZSetCurrLang, so a refused choice
    // changes neither the current language nor the registry.
    refuseOverridden(fixedDocumentLanguage(), longName);
    gOrgInfo.QZSetCurrLang(longName.c_str(), nullptr);
    storeDocumentLanguage(longName);
}

// The terminal picker, remembering its answer so that no choice writes
// nothing.
class RecordingPicker : public LangPicker {
  public:
    ucs2string Pick(const LangpickRequest& request) override { return chosen = terminal.Pick(request); }
    TerminalLangPicker terminal;
    // Stays empty when Pick was not called or returned nothing; pickDocumentLanguage takes both
    // for no choice.
    ucs2string chosen;
};

void pickDocumentLanguage(const LanguageOptions& o) {
    startUp(o);
    // Read before the selection runs, so that the choice made there cannot influence what counts
    // as fixed.
    const std::string fixed = fixedDocumentLanguage();
    RecordingPicker picker;
    // QZLangSelection reaches the picker through the facade. The previous one is put back right
    // after, because `picker` is a local object and must not stay registered once this function
    // ends.
    LangPicker* previous = LangpickFacade::SetPicker(&picker);
    gOrgInfo.QZLangSelection("Choose the document language", nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, true);
    LangpickFacade::SetPicker(previous);
    if (picker.chosen.empty()) {
        // The picker needs both ends at a terminal; telling this apart from a user who chose
        // nothing gives the message that helps.
        const bool terminal = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
        throw CliError(EXIT_NOT_FOUND,
                       terminal
                           ? "no language chosen"
                           : "no language chosen (the picker needs a terminal on standard input and output)");
    }
    // The picker answers in UCS-2, while the language names used here are UTF-8 strings.
    const std::string chosen = qz_utf8string(picker.chosen).str();
    refuseOverridden(fixed, chosen);
    storeDocumentLanguage(chosen);
}

// Reads all inputs into one list of lines without their newlines. A line may span reads: the
// chunks "ab\ncd" and "e\n" give "ab" and "cde".
std::vector<std::string> readLines(const std::vector<std::string>& names) {
    InputFiles inputs(names);
    std::vector<std::string> lines;
    std::vector<char> buffer(kDefaultChunkSize);
    for (std::size_t i = 0; i < inputs.count(); ++i) {
        std::string pending;  // the line read so far: only new bytes are searched
        while (std::size_t n = inputs.read(i, buffer)) {
            const char* p = buffer.data();
            const char* const end = p + n;
            for (const char* nl; (nl = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p))));
                 p = nl + 1) {
                pending.append(p, nl);
                lines.push_back(std::move(pending));
                // A moved-from string has no specified content, so it is emptied before the next
                // line is gathered.
                pending.clear();
            }
            pending.append(p, end);
        }
        // `pending` belongs to one input, so an unfinished last line becomes a line of its own and
        // is not joined to the first line of the next file.
        if (!pending.empty()) lines.push_back(pending);  // a last line without its newline
    }
    return lines;
}

void sortLines(const LanguageOptions& o) {
    // Read before start-up, so a file that cannot be read is reported before the registry is
    // touched.
    std::vector<std::string> lines = readLines(o.files);
    startUp(o);
    // Both functions take two begin/end ranges and return a negative number when the first sorts
    // lower, so one pointer covers either language.
    const auto compare = o.ui ? &i18nSort::CompareStringsUI : &i18nSort::CompareStrings;
    try {
        // Stable, so lines the collation holds equal keep their input order. The collation is
        // needed only when two lines are compared; an input of one line or none never reaches the
        // handler below.
        std::stable_sort(lines.begin(), lines.end(), [compare](const std::string& a, const std::string& b) {
            return compare(a.data(), a.data() + a.size(), b.data(), b.data() + b.size()) < 0;
        });
    } catch (const QZException&) {
        throw CliError(EXIT_NOT_FOUND,
                       std::string("the ") + (o.ui ? "interface" : "document") +
                           " language has no collation (is a language set? see qzi18n languages)");
    }
    std::string text;
    // Each line gets a newline, also a last one that had none in its file.
    for (const std::string& line : lines) text += line + "\n";
    OutputTarget output("");
    output.write(text);
}

void findFont(const LanguageOptions& o) {
    startUp(o);
    const std::string replacement = gOrgInfo.GetFontName(o.codePage, o.name);
    // An empty name means that no replacement was found, which is an error with its own exit code,
    // not an empty line.
    if (replacement.empty())
        throw CliError(EXIT_NOT_FOUND,
                       "no replacement for font " + o.name + " with code page " + std::to_string(o.codePage));
    printLine(replacement);
}

}  // namespace

void addLanguageCommands(CLI::App& app) {
    auto o = std::make_shared<LanguageOptions>();

    CLI::App* languages =
        app.add_subcommand("languages", "List the languages and the current ones; change or pick them");
    // None or one: without a subcommand `languages` lists.
    languages->require_subcommand(0, 1);
    addRootOption(languages, o);
    languages->callback([o, languages] {
        // CLI11 runs this callback also when a subcommand was given; without the test, set-ui,
        // set-doc and pick would print the list as well.
        if (languages->get_subcommands().empty()) checked(listLanguages, o)();
    });

    CLI::App* setUi = languages->add_subcommand("set-ui", "Make a language the user's interface language");
    setUi->add_option("NAME", o->name, "long name, short name or locale of a listed language")->required();
    addRootOption(setUi, o);
    // checked() copies the shared pointer into the callback, which keeps the options alive after
    // this function returns.
    setUi->callback(checked(setInterfaceLanguage, o));

    CLI::App* setDoc = languages->add_subcommand(
        "set-doc",
        "Make a language the user's document language (refused while the i18n.xml of --root fixes another)");
    setDoc->add_option("NAME", o->name, "long name, short name or locale of a listed language")->required();
    addRootOption(setDoc, o);
    setDoc->callback(checked(setDocumentLanguage, o));

    CLI::App* pick =
        languages->add_subcommand("pick", "Choose the document language from a list at the terminal");
    addRootOption(pick, o);
    pick->callback(checked(pickDocumentLanguage, o));

    CLI::App* sort =
        app.add_subcommand("sort", "Sort lines by the collation of the document (or interface) language");
    sort->add_flag("--ui", o->ui, "use the interface language's collation");
    sort->add_option("FILE", o->files, "files to read, in order (default or \"-\": standard input)");
    addRootOption(sort, o);
    sort->callback(checked(sortLines, o));

    CLI::App* fonts =
        app.add_subcommand("fonts", "Print the font to use in place of another (from i18n.xml)");
    // Positional arguments are filled in the order they are added, so the code page comes before
    // the font name.
    fonts->add_option("CODEPAGE", o->codePage, "code page of the text")->required();
    fonts->add_option("NAME", o->name, "font name (exact, letter case counts)")->required();
    addRootOption(fonts, o);
    fonts->callback(checked(findFont, o));
}
