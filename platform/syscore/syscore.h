// syscore: the product family's registry and its exception class.
//
// The registry has two hives, each an SQLite database following the XDG
// base-directory convention:
//   root 1 (user)    $XDG_CONFIG_HOME/quazelle/registry.db (default ~/.config)
//   root 5 (machine) <entry of $XDG_CONFIG_DIRS>/quazelle/registry.db
//                    (default /etc/xdg): read from the first entry that
//                    holds one, written to the first entry
// Key paths use '\' separators and compare case-insensitively; values are
// text. A key path may start with "%QZRoot%" (Software\Quazelle) or
// "%QZGENERALCFG%" (%QZRoot%\Quazelle\Quazo Configuration\General).
// Results are Windows-style: 0 or more is success, a negative value is the
// negated error below. No call throws, blocks for more than the busy timeout
// or crashes on a damaged hive.
#ifndef SYSCORE_SYSCORE_H
#define SYSCORE_SYSCORE_H

#include <exception>
#include <string>

#define SYSCORE_API __attribute__((visibility("default")))

enum enumRegRoot {
    eRegRootUser = 1,     // every write, and the first place reads look
    eRegRootMachine = 5,  // the installation's settings
    eRegRootForce32 = 0x7fffffff
};

// Negative results (the Windows error code, negated).
const long QZREG_OK = 0;
const long QZREG_NOT_FOUND = -2;           // no such hive, key or value
const long QZREG_ACCESS_DENIED = -5;       // the hive cannot be written (read-only)
const long QZREG_WRITE_FAULT = -29;        // an I/O error
const long QZREG_INVALID_PARAMETER = -87;  // unknown root, empty or null key or text
const long QZREG_DISK_FULL = -112;
const long QZREG_BUSY = -170;           // locked by another process past the busy timeout
const long QZREG_NO_MORE_ITEMS = -259;  // end of an enumeration
const long QZREG_BAD_DB = -1009;        // the hive is not a registry database or is corrupt

namespace qzreg {

// The key path with a leading placeholder replaced and empty components
// ("a\\b", leading or trailing '\') removed.
SYSCORE_API std::string ExpandKey(const char* key);

// The database file of a root, from the environment at the time of the
// call; empty for an unknown root. The machine hive is read from the first
// entry of XDG_CONFIG_DIRS that holds one and written to the first entry.
SYSCORE_API std::string HivePath(enumRegRoot root, bool forWriting = false);

// A value of a key with its name.
struct Value {
    std::string name;  // empty: the key's default value
    std::string text;
};

}  // namespace qzreg

// The text of a value as read.
class SYSCORE_API e_data_struct {
  public:
    e_data_struct() {}
    const char* c_str() const { return m_text.c_str(); }
    std::size_t size() const { return m_text.size(); }
    const std::string& str() const { return m_text; }
    void assign(const std::string& text) { m_text = text; }
    void clear() { m_text.clear(); }

  private:
    std::string m_text;
};

// One value of one key. valueName given to Read or Write wins over the one
// given here; with neither, the key's default (unnamed) value is meant.
class SYSCORE_API CQZRegValue {
  public:
    CQZRegValue(enumRegRoot root, const char* key, const char* valueName = 0);

    // 0 and data holds the text; negative (data cleared) when missing or
    // when the hive cannot be read.
    long Read(const char* valueName, e_data_struct& data) const;

    // Stores text, creating the hive and the key path in the same
    // transaction when needed; negative on failure.
    long Write(const char* valueName, const char* text);

  private:
    enumRegRoot m_root;
    std::string m_key;
    std::string m_valueName;
};

// The sub-keys of a key, in the order they were created. The list is read
// at construction; a missing key or hive enumerates nothing.
class SYSCORE_API CQZRegEnumKey {
  public:
    CQZRegEnumKey(enumRegRoot root, const char* key);
    ~CQZRegEnumKey();

    // 0 and the next name, or QZREG_NO_MORE_ITEMS at the end.
    long GetNext(std::string& name);

    // The result of reading the list (0, or why nothing is enumerated).
    long Status() const { return m_status; }

  private:
    CQZRegEnumKey(const CQZRegEnumKey&);
    CQZRegEnumKey& operator=(const CQZRegEnumKey&);

    struct Names;
    Names* m_names;
    std::size_t m_next;
    long m_status;
};

// The family's exception, carrying an HRESULT-style code.
class SYSCORE_API QZException : public std::exception {
  public:
    explicit QZException(const long& code);
    long GetCode() const { return m_code; }
    const char* what() const throw();

  private:
    long m_code;
    char m_text[32];
};

#endif
