// The charset catalogue: which code pages exist, which charset names belong
// to each, and which charset data library holds a name's tables.
//
// A charset data library ("QZCP_<code page>", file QZCP_<cp>.so beside
// libi18n.so in its i18n/ directory) is loaded when one of its names is first
// asked for. While it loads it calls QZCharsetCatalog::GetInstance()->
// Register() with its QZCharset_storage; the catalogue keeps a cs_data record
// per registered charset for the table-driven charsets. Data libraries are
// never unloaded, so the records may point into their memory.
//
// Table formats: see the decoding and encoding table layout of the
// table-driven code pages (src/codec/tables.h). Valid C++11.
#ifndef I18N_CATALOG_H
#define I18N_CATALOG_H

#include "i18n/export.h"

// What a data library registers: its code page's charset and that code
// page's web charset. Pointers have the platform's native width; the record
// and everything it points to stay valid while the library is loaded.
struct QZCharset_storage {
    unsigned int codePage;               // code page number
    const char* name;                    // the code page's charset, e.g. "windows-1252"
    const char* label;                   // its display name, e.g. "Western European (Windows)"
    const char* webName;                 // the web charset's name; equal to name when there is none
    const char* webLabel;                // the web charset's display name
    const char* webCharsetName;          // the web tables are registered only when this equals webName
    const unsigned int* encodeIndex;     // encoding index (1024 entries)
    const unsigned int* encodeEntries;   // encoding entries
    const int* decodeTable;              // main decoding table
    const int* altDecodeTable;           // alternate decoding table (source mode QZMODE_IN_ALT)
    const unsigned int* webEncodeIndex;  // the same four tables for the web charset
    const unsigned int* webEncodeEntries;
    const int* webDecodeTable;
    const int* webAltDecodeTable;
};

struct dll_data;

// One registered charset; owned by the dll_data that holds it. The name,
// label and tables point into the data library.
struct I18N_API cs_data {
    const char* name;
    const char* label;
    const unsigned int* encodeIndex;
    const unsigned int* encodeEntries;
    const int* decodeTable;
    const int* altDecodeTable;
    dll_data* dll;  // the library that registered it
    int usage;      // GetCharsetData calls not yet matched by a release (informative)
};

// One data library that registered at least one charset.
struct I18N_API dll_data {
    char* name;          // library name without extension, e.g. "QZCP_1252"
    void* handle;        // module handle, set once its load has returned
    int usage;           // sum of its records' usage
    cs_data** charsets;  // its records in registration order, ended by null
};

// An error object carrying one message (not owned). Kept for callers that
// use it; the library itself never raises it.
class I18N_API DATA_DLL_LOAD_FAIL {
  public:
    explicit DATA_DLL_LOAD_FAIL(const char* message);
    DATA_DLL_LOAD_FAIL& operator=(const DATA_DLL_LOAD_FAIL& other);
    const char* GetErrMsg() const;

  private:
    const char* m_pMessage;
};

// The process-wide catalogue. All operations are guarded by the catalogue
// lock, a recursive lock created on first use; callers may hold the registry
// lock when calling in, the catalogue never takes it.
class I18N_API QZCharsetCatalog {
  public:
    // The singleton, created on first call.
    static QZCharsetCatalog* GetInstance();
    // Destroys the singleton, if any. For moments when no other thread uses
    // the catalogue; no cs_data or name obtained before stays valid.
    static void DeleteInstance();

    // Called by a data library while it loads. Records the code page's names;
    // while a load is under way also the charsets' records and the library
    // that holds them. False, and nothing recorded, for a null record, code
    // page 0 or a null name.
    bool Register(const QZCharset_storage* storage);

    // The charset name and web charset name of a code page, loading its data
    // library when needed. False (out-parameters untouched) when the code
    // page is unknown or its library cannot be loaded or registers nothing.
    // The strings belong to the catalogue and stay valid until a registration
    // renames that code page or the catalogue is destroyed.
    bool GetCPGroupNames(unsigned int codePage, const char*& name, const char*& webName);

    // The record registered under an exact charset name, loading its data
    // library when needed. On true the record's and its library's usage have
    // been raised by one; give it back with ReleaseCharsetData.
    bool GetCharsetData(const char* name, cs_data*& record);

    // Lowers the usage of a record and of its library by one. False for null.
    bool ReleaseCharsetData(const cs_data* record);

    // Frees the directories and records; loaded libraries stay loaded.
    ~QZCharsetCatalog();

  private:
    // A code-page directory entry; the array ends with code page 0.
    struct cp_entry {
        unsigned int codePage;
        char* name;
        char* webName;
    };
    // A library directory entry; the array ends with a null charset name.
    struct dll_entry {
        char* charsetName;
        char* dllName;
    };

    // Starts from the built-in directories; nothing loaded.
    QZCharsetCatalog();
    QZCharsetCatalog(const QZCharsetCatalog&);
    QZCharsetCatalog& operator=(const QZCharsetCatalog&);

    // Loads "<library>.dll"; what it registers lands in the directories. A
    // library that registers nothing leaves no trace and is tried again later.
    void LoadCharsetData(const char* library);
    // Adds the code page, or renames it when its names differ.
    void VerifySetCPEntry(unsigned int codePage, const char* name, const char* webName);
    // Adds the charset name, or points it at `library` when it named another.
    void VerifySetDLLEntry(const char* charsetName, const char* library);
    // Appends a record to the library's dll_data, creating that at the end.
    void AppendDllData(const char* library, cs_data* record);
    // Stores the module handle in the library's dll_data, if there is one.
    void SetDllHandle(const char* library, void* module);
    // Linear lookups in directory order: the index of the first match or -1.
    int LookForCP(unsigned int codePage) const;
    int LookForDll(const char* charsetName) const;
    int LookForDllData(const char* library) const;
    int LookForCharsetData(int dllIndex, const char* charsetName) const;
    void ClearCPDirectory();
    void ClearDllDirectory();
    // Frees one dll_data with its records.
    void ClearDllData(dll_data* data);
    // Frees a module, only while a load is under way.
    void UnloadCharsetData(void* module);

    cp_entry* m_pCPDirectory;
    dll_entry* m_pDllDirectory;
    dll_data** m_pDllData;  // ended by null
    char* m_pLoadingDll;    // library whose load is under way, or null
    void* m_hLoadingDll;    // its module handle once known, or null

    static QZCharsetCatalog* s_Singleton;
};

#endif
