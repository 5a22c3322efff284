// Shared fixtures of the settings tests: a temporary installation root and
// registry hives (XDG directories), a trace sink that keeps every record,
// and white-box access to the settings object.
#ifndef I18N_TESTS_SETTINGS_FIXTURE_H
#define I18N_TESTS_SETTINGS_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "i18n/origininfo.h"
#include "jotter/jotter.h"
#include "settings/ki18noriginInfo.h"
#include "syscore/registry.h"
#include "syscore/syscore.h"

using CQZOriginInfoAccess = CQZOriginInfoImpl::Access;

// Keeps every record that reaches it.
class CaptureSink : public Jotter::Sink {
  public:
    // Entries own their strings, so a test can inspect them after the record passed to write() is
    // gone.
    struct Entry {
        Jotter::Level level;
        std::string file;
        std::string function;
        std::string text;
        // texts() leaves timed records out, so errors() and traces() never show them; only
        // entries() does.
        bool timed;
    };

    // The members are constructed before this body runs, so a record arriving right after SetSink
    // finds the mutex and the vector ready.
    CaptureSink() { m_previous = Jotter::SetSink(this, Jotter::MaskAll); }
    // Puts back the sink found at construction. Nested captures must therefore be destroyed in
    // reverse order, or a destroyed sink would be installed again.
    ~CaptureSink() override { Jotter::SetSink(m_previous, Jotter::MaskAll); }

    // May be called from several threads, hence the lock. A null file or function is stored as an
    // empty string, because building a std::string from a null pointer is undefined.
    void write(const Jotter::Record& r) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back(
            {r.event->level, r.file ? r.file : "", r.function ? r.function : "", r.text, r.timed});
    }

    // Returns a copy made under the lock, so callers can loop over it while other threads go on
    // writing.
    std::vector<Entry> entries() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries;
    }
    // Texts of the untimed records of one level, in order.
    std::vector<std::string> texts(Jotter::Level level) {
        std::vector<std::string> out;
        // Works on the snapshot and takes no lock here: entries() locks m_mutex itself, and a
        // std::mutex must not be locked twice by one thread.
        for (const Entry& e : entries()) {
            if (e.level == level && !e.timed) out.push_back(e.text);
        }
        return out;
    }
    std::vector<std::string> errors() { return texts(Jotter::LevelError); }
    std::vector<std::string> traces() { return texts(Jotter::LevelTrace); }
    void clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.clear();
    }

  private:
    std::mutex m_mutex;
    std::vector<Entry> m_entries;
    Jotter::Sink* m_previous;
};

// A temporary directory holding the user hive (XDG_CONFIG_HOME), the machine
// hive (XDG_CONFIG_DIRS) and an installation root with scripts/.
class SettingsEnvironment : public ::testing::Test {
  protected:
    // Derived fixtures call this first, since their registry writes need the directories and
    // variables set here.
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "i18n-settings-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so it needs a writable buffer, and pattern then
        // holds the real name. On failure the assertion leaves SetUp with m_dir still empty.
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        m_dir = pattern;
        std::filesystem::create_directories(m_dir / "user");
        std::filesystem::create_directories(m_dir / "machine");
        std::filesystem::create_directories(m_dir / "root" / "scripts");
        // The environment belongs to the whole process, so two of these fixtures cannot be active
        // at once. The final 1 overwrites a value that is already set.
        setenv("XDG_CONFIG_HOME", (m_dir / "user").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (m_dir / "machine").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_CONFIG_DIRS");
        // With an error_code, remove_all reports a failure there instead of throwing out of
        // TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    std::string root() const { return (m_dir / "root").string(); }
    const std::filesystem::path& dir() const { return m_dir; }

    void writeXml(const std::string& text) { writeFile(m_dir / "root" / "scripts" / "i18n.xml", text); }
    static void writeFile(const std::filesystem::path& path, const std::string& text) {
        // Opening truncates, so a second write replaces the earlier content; binary mode keeps
        // line ends as given. The parent directory must already exist.
        std::ofstream out(path, std::ios::binary);
        out << text;
    }

    static void machine(const std::string& key, const char* name, const std::string& text) {
        CQZRegValue value(eRegRootMachine, key.c_str(), name);
        // A failed assertion returns only from this helper; the calling test runs on with a fatal
        // failure recorded.
        ASSERT_GE(value.Write(name, text.c_str()), 0) << key << " " << name;
    }
    static void user(const std::string& key, const char* name, const std::string& text) {
        CQZRegValue value(eRegRootUser, key.c_str(), name);
        ASSERT_GE(value.Write(name, text.c_str()), 0) << key << " " << name;
    }
    static std::string readUser(const std::string& key, const char* name) {
        CQZRegValue value(eRegRootUser, key.c_str(), name);
        e_data_struct data;
        // The marker lets a test tell a value that cannot be read from one that is present but
        // empty.
        return value.Read(name, data) >= 0 ? data.str() : std::string("<missing>");
    }
    static void createMachineKey(const std::string& key) {
        // Creates the key alone, with no value name or text, for lists where the key's existence
        // is the information.
        qzreg::Change c{qzreg::Change::CreateKey, eRegRootMachine, key, "", ""};
        ASSERT_GE(qzreg::Apply({c}), 0) << key;
    }

    static constexpr const char* kAvailable = "%QZRoot%\\Shared\\General\\Setup\\Languages\\Available";
    static constexpr const char* kInstalled = "%QZRoot%\\Shared\\General\\Setup\\Languages\\Installed";

    // One language of the setup's Available list; an empty text writes no value.
    static void available(const std::string& shortName, const std::string& name, const std::string& lang,
                          const std::string& country, const std::string& suffix, const std::string& codepage,
                          const std::string& lcid) {
        const std::string key = std::string(kAvailable) + "\\" + shortName;
        // Created explicitly so that the language is listed even when every text is empty and the
        // loop below writes nothing.
        createMachineKey(key);
        const std::pair<const char*, const std::string*> values[] = {
            {"name", &name},           {"LG_iso639A2", &lang},     {"Country", &country},
            {"LG_LocSuffix", &suffix}, {"LG_CodePage", &codepage}, {"lcid", &lcid}};
        for (const auto& v : values) {
            // With lcid "", as for "xx" in the Installation fixture, the other five values are
            // written and lcid stays absent rather than empty.
            if (!v.second->empty()) machine(key, v.first, *v.second);
        }
    }
    static void installed(const std::string& shortName) {
        createMachineKey(std::string(kInstalled) + "\\" + shortName);
    }

  private:
    std::filesystem::path m_dir;
};

#endif
