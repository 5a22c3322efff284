// A fixture whose registry hives live in a fresh temporary XDG tree.
#ifndef TESTS_PLATFORM_TEMP_XDG_H
#define TESTS_PLATFORM_TEMP_XDG_H

#include "syscore/registry.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

// Points both registry hives at a new directory under /tmp for the length of one test. SetUp makes
// the directory, saves the two XDG variables and sets them to paths inside it; TearDown puts them
// back, resets the busy timeout and deletes the tree. A derived fixture with its own SetUp has to
// call this one first, since the hive paths are built from m_dir. The static helpers go to the
// files directly, without the registry calls, to plant or compare bytes and to ask SQLite whether
// a hive is sound.
class TempXdg : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array.
        char pattern[] = "/tmp/qz-platform-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        saveEnv("XDG_CONFIG_HOME", m_savedHome, m_hadHome);
        saveEnv("XDG_CONFIG_DIRS", m_savedDirs, m_hadDirs);
        setenv("XDG_CONFIG_HOME", (m_dir + "/user").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (m_dir + "/machine:" + m_dir + "/other").c_str(), 1);
    }

    void TearDown() override {
        qzreg::SetBusyTimeout(5000);
        restoreEnv("XDG_CONFIG_HOME", m_savedHome, m_hadHome);
        restoreEnv("XDG_CONFIG_DIRS", m_savedDirs, m_hadDirs);
        // With an error code, remove_all reports failure without throwing out of TearDown.
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    std::string userHive() const { return m_dir + "/user/quazelle/registry.db"; }
    std::string machineHive() const { return m_dir + "/machine/quazelle/registry.db"; }

    static void writeFile(const std::string& path, const std::string& bytes) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    static std::string readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The answer of PRAGMA integrity_check ("ok" for a sound file).
    static std::string integrity(const std::string& path) {
        sqlite3* db = nullptr;
        std::string answer = "cannot open";
        // Without the create flag a missing file gives "cannot open" instead of a new, empty
        // database that would pass the check.
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
                sqlite3_step(st) == SQLITE_ROW)
                answer = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            else
                answer = sqlite3_errmsg(db);
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return answer;
    }

    std::string m_dir;

  private:
    static void saveEnv(const char* name, std::string& value, bool& had) {
        const char* v = getenv(name);
        // Remembers whether the variable existed, because unset and set to empty text both give an
        // empty value.
        had = v != nullptr;
        value = v ? v : "";
    }
    static void restoreEnv(const char* name, const std::string& value, bool had) {
        if (had)
            setenv(name, value.c_str(), 1);
        else
            unsetenv(name);
    }

    std::string m_savedHome, m_savedDirs;
    bool m_hadHome = false, m_hadDirs = false;
};

#endif
