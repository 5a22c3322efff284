// i18n.xml: extra languages, setlocale names, switches and font tables.
//
// Entries are found by tag name among all descendants of the document
// element, wherever they stand; the container elements of the usual layout
// are not required. The parser is hardened: nothing outside the file is
// read (no external DTD, no external entity), entity expansion is bounded,
// and a document that is not well-formed is rejected as a whole.
#include "settings/i18nxmlconfigloader.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLPScanToken.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLResourceIdentifier.hpp>
#include <xercesc/validators/DTD/DTDEntityDecl.hpp>

#include "settings/settings_text.h"
#include "settings/settings_trace.h"

using namespace xercesc;

namespace {

// A configuration file has no use for entities; bounds keep a hostile
// DOCTYPE from exhausting memory, both by the number of expansions
// ("billion laughs") and by their size: the expansions of a file insert at
// most kExpansionBudget characters, or as many as the file has.
const XMLSize_t kEntityExpansionLimit = 1000;
const XMLSize_t kExpansionBudget = 1 << 20;

// Tag and attribute names are ASCII.
std::u16string xml(const char* ascii) {
    return std::u16string(ascii, ascii + std::char_traits<char>::length(ascii));
}

qz_utf8string attribute(const DOMElement* element, const char* name) {
    return qz_utf8string(element->getAttribute(xml(name).c_str()));
}

// Descendant elements of `element` named `tag`, in document order.
class Descendants {
  public:
    Descendants(const DOMElement* element, const char* tag)
        : m_list(element->getElementsByTagName(xml(tag).c_str())) {}
    XMLSize_t size() const { return m_list->getLength(); }
    const DOMElement* operator[](XMLSize_t i) const {
        return static_cast<const DOMElement*>(m_list->item(i));
    }

  private:
    const DOMNodeList* m_list;  // owned by the document
};

const DOMElement* firstDescendant(const DOMElement* element, const char* tag) {
    Descendants found(element, tag);
    return found.size() ? found[0] : nullptr;
}

// Every reference to something outside the file resolves to nothing: the
// external DTD subset and external entities stay unread.
class RefusingResolver : public XMLEntityResolver {
  public:
    InputSource* resolveEntity(XMLResourceIdentifier* id) override {
        static const XMLByte blank[1] = {' '};
        return new MemBufInputSource(blank, 1, id->getSystemId() ? id->getSystemId() : u"");
    }
};

// Keeps the first well-formedness error. Validity errors against a grammar
// the file declares are not the loader's concern (the file needs none).
class FatalErrorKeeper : public ErrorHandler {
  public:
    void warning(const SAXParseException&) override {}
    void error(const SAXParseException&) override {}
    void fatalError(const SAXParseException& e) override {
        if (!m_failed) {
            m_failed = true;
            m_message = qz_utf8string(e.getMessage()) + " (line " +
                        std::to_string(e.getLineNumber()).c_str() + ", column " +
                        std::to_string(e.getColumnNumber()).c_str() + ")";
        }
    }
    void resetErrors() override { m_failed = false; }

    bool failed() const { return m_failed; }
    const qz_utf8string& message() const { return m_message; }  // with its line and column

  private:
    bool m_failed = false;
    qz_utf8string m_message;
};

// No validation: validating would load the DTD a file names, and the
// loader would not act on its verdict anyway. Entity and attribute-default
// declarations of the internal subset still apply.
void configure(XercesDOMParser& parser) {
    parser.setValidationScheme(XercesDOMParser::Val_Never);
    parser.setDoNamespaces(false);
    parser.setDoSchema(false);
    parser.setValidationSchemaFullChecking(false);
    parser.setCreateEntityReferenceNodes(false);
    parser.setLoadExternalDTD(false);
    parser.setLoadSchema(false);
    parser.setDisableDefaultEntityResolution(true);
}

// A parser that notes the longest replacement text declared (of general
// and parameter entities alike).
class MeasuringParser : public XercesDOMParser {
  public:
    void entityDecl(const DTDEntityDecl& decl, const bool isPEDecl, const bool isIgnored) override {
        XercesDOMParser::entityDecl(decl, isPEDecl, isIgnored);
        longest = std::max(longest, decl.getValueLen());
    }

    XMLSize_t longest = 0;
};

// One parse of the file: configured, refusing what lies outside the file,
// with at most `expansions` entity expansions, keeping the first error.
class HardenedParse {
  public:
    explicit HardenedParse(XMLSize_t expansions) {
        configure(parser);
        parser.setXMLEntityResolver(&resolver);
        limits.setEntityExpansionLimit(expansions);
        parser.setSecurityManager(&limits);
        parser.setErrorHandler(&errors);
    }

    MeasuringParser parser;
    FatalErrorKeeper errors;

  private:
    RefusingResolver resolver;
    SecurityManager limits;
};

// Each expansion inserts one entity's replacement text (the references in
// it are expansions of their own), so the longest such text of the internal
// subset, times the number of expansions, bounds what they insert. The
// prolog is read alone, without the document; its own expansions (parameter
// entities, attribute defaults) insert at most the file's size each.
bool longestEntityText(const InputSource& source, XMLSize_t budget, XMLSize_t fileSize, XMLSize_t& longest,
                       qz_utf8string& error) {
    HardenedParse prolog(std::min(kEntityExpansionLimit, budget / std::max<XMLSize_t>(fileSize, 1)));
    XMLPScanToken token;
    prolog.parser.parseFirst(source, token);
    longest = prolog.parser.longest;
    prolog.parser.parseReset(token);
    if (prolog.errors.failed()) error = prolog.errors.message();
    return !prolog.errors.failed();
}

// The whole file, or false when it cannot be read. Reading it here keeps
// file-system failures out of the parser, and the path's bytes away from
// the parser's own path transcoding.
bool readFile(const qz_utf8string& path, std::string& bytes) {
    std::ifstream in(path.c_str(), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return in.good() || in.eof();
}

}  // namespace

I18NXMLConfigLoader::I18NXMLConfigLoader(const qz_utf8string& root)
    : m_State{0, 0, 0, 0}, m_bSubstituteAllFonts(false), m_Root(root), m_bXmlReady(false) {
    try {
        XMLPlatformUtils::Initialize();
        m_bXmlReady = true;
    } catch (const XMLException& e) {
        I18N_TRACE_ERROR("I18NXMLConfigLoader : " << qz_utf8string(e.getMessage()));
    }
}

I18NXMLConfigLoader::~I18NXMLConfigLoader() {
    m_Locales.clear();
    m_FontFinder.clear();
    m_FontFinder2.clear();
    if (m_bXmlReady) XMLPlatformUtils::Terminate();
}

qz_utf8string I18NXMLConfigLoader::getConfigFilePath() const { return m_Root + "/scripts/i18n.xml"; }

void I18NXMLConfigLoader::loadConfig() {
    if (!m_bXmlReady) return;
    const qz_utf8string path = getConfigFilePath();
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return;  // no configuration file: the defaults
    std::string bytes;
    if (!S_ISREG(info.st_mode) || !readFile(path, bytes)) {
        I18N_TRACE_ERROR("loadConfig : cannot read " << path);
        return;
    }
    try {
        const ucs2string systemId(path);
        MemBufInputSource source(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(),
                                 systemId.c_str());
        const XMLSize_t budget = std::max<XMLSize_t>(kExpansionBudget, bytes.size());
        XMLSize_t longest = 0;
        qz_utf8string error;
        if (!longestEntityText(source, budget, bytes.size(), longest, error)) {
            I18N_TRACE_ERROR("loadConfig : " << error);
            return;
        }
        HardenedParse document(longest ? std::min(kEntityExpansionLimit, budget / longest)
                                       : kEntityExpansionLimit);
        document.parser.parse(source);
        if (document.errors.failed()) {
            I18N_TRACE_ERROR("loadConfig : " << document.errors.message());
            return;
        }
        const DOMDocument* parsed = document.parser.getDocument();
        if (parsed && parsed->getDocumentElement()) readDocument(parsed->getDocumentElement());
    } catch (const XMLException& e) {
        I18N_TRACE_ERROR("loadConfig : " << qz_utf8string(e.getMessage()));
    } catch (const DOMException& e) {  // the DOM builder refuses some declarations (an unknown XML version)
        I18N_TRACE_ERROR("loadConfig : " << qz_utf8string(e.getMessage()));
    }
}

void I18NXMLConfigLoader::readDocument(const DOMElement* root) {
    readFontFinders(root, "FontFinder", m_FontFinder);
    readFontFinders(root, "FontFinder2", m_FontFinder2);
    readLocales(root);
    readLanguages(root);
    readStates(root);
    readFontSections(root, "T1", false);
    readFontSections(root, "TTF", true);
}

void I18NXMLConfigLoader::readFontFinders(const DOMElement* root, const char* tag, QZTextMap& table) {
    Descendants finders(root, tag);
    for (XMLSize_t f = 0; f < finders.size(); ++f) {
        Descendants fonts(finders[f], "font");
        for (XMLSize_t i = 0; i < fonts.size(); ++i)
            table[attribute(fonts[i], "key")] = attribute(fonts[i], "value");
    }
}

// The last "win32" os of a locale names it; an empty name adds nothing.
void I18NXMLConfigLoader::readLocales(const DOMElement* root) {
    Descendants locales(root, "locale");
    for (XMLSize_t l = 0; l < locales.size(); ++l) {
        qz_utf8string value;
        Descendants systems(locales[l], "os");
        for (XMLSize_t i = 0; i < systems.size(); ++i) {
            if (attribute(systems[i], "type") == qz_utf8string("win32"))
                value = attribute(systems[i], "value");
        }
        if (!value.empty()) m_Locales[attribute(locales[l], "name")] = value;
    }
}

// A language needs all five parts; of each only the first counts.
void I18NXMLConfigLoader::readLanguages(const DOMElement* root) {
    static const char* const parts[5] = {"ShortName", "LG_iso639A2", "LG_iso3166A2", "LG_LocSuffix",
                                         "LG_CodePage"};
    Descendants entries(root, "LongName");
    for (XMLSize_t e = 0; e < entries.size(); ++e) {
        qz_utf8string values[5];
        bool complete = true;
        for (int p = 0; p < 5 && complete; ++p) {
            const DOMElement* part = firstDescendant(entries[e], parts[p]);
            complete = part != nullptr;
            if (part) values[p] = attribute(part, "value");
        }
        if (!complete) continue;
        _Long_Short_Name rec;
        rec.shortName = values[0];
        rec.longName = attribute(entries[e], "value");
        rec.lang = values[1];
        rec.country = values[2];
        rec.qz = values[3];
        rec.codepage = QZDecimal(values[4]);
        m_Languages.push_back(rec);
    }
}

// The i-th State sets switch i; an enabled one also names languages. There
// are four switches: later State entries are ignored.
void I18NXMLConfigLoader::readStates(const DOMElement* root) {
    Descendants states(root, "State");
    for (XMLSize_t i = 0; i < states.size() && i < 4; ++i) {
        m_State[i] = QZDecimal(attribute(states[i], "value"));
        if (m_State[i] == 0) continue;
        const qz_utf8string cs = attribute(states[i], "cs_lang");
        const qz_utf8string orig = attribute(states[i], "orig_lang");
        const qz_utf8string cible = attribute(states[i], "cible_lang");
        if (!cs.empty()) m_CsLang = cs;
        if (!orig.empty()) m_OrigLang = orig;
        if (!cible.empty()) m_CibleLang = cible;
    }
}

void I18NXMLConfigLoader::readFontSections(const DOMElement* root, const char* tag, bool ttf) {
    Descendants sections(root, tag);
    for (XMLSize_t s = 0; s < sections.size(); ++s) readFontSection(sections[s], ttf);
}

// Records come from the Attributs of every "win32" or "all" os of each font.
// A font without any os ends its section.
void I18NXMLConfigLoader::readFontSection(const DOMElement* section, bool ttf) {
    std::vector<_FontConversion>& out = ttf ? m_TTF : m_T1;
    Descendants fonts(section, "font");
    for (XMLSize_t f = 0; f < fonts.size(); ++f) {
        Descendants systems(fonts[f], "os");
        if (systems.size() == 0) return;
        const qz_utf8string name = attribute(fonts[f], "name");
        const std::size_t before = out.size();
        for (XMLSize_t o = 0; o < systems.size(); ++o) {
            const qz_utf8string type = attribute(systems[o], "type");
            if (type != qz_utf8string("win32") && type != qz_utf8string("all")) continue;
            Descendants attributes(systems[o], "Attributs");
            for (XMLSize_t a = 0; a < attributes.size(); ++a) {
                _FontConversion rec;
                rec.name = name;
                rec.style = static_cast<short>(QZDecimal(attribute(attributes[a], "style")));
                rec.filename = attribute(attributes[a], "filename");
                rec.encoding = attribute(attributes[a], "encoding");
                rec.aliaspsname = attribute(attributes[a], "aliaspsname");
                out.push_back(rec);
            }
        }
        if (ttf && out.size() > before && name == qz_utf8string("substituteallfonts"))
            m_bSubstituteAllFonts = true;
    }
}
