#include "i18n/catalog.h"

#include "core/codepages.h"
#include "os/dynlib.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

QZCharsetCatalog* QZCharsetCatalog::s_Singleton = nullptr;

namespace {

// The catalogue lock: created on first use and kept until the process ends,
// so that registrations from data libraries loaded late (or at exit) find it.
std::recursive_mutex& catalogLock() {
    static std::recursive_mutex* lock = new std::recursive_mutex;
    return *lock;
}

// What each data library registered while it loaded, for the life of the
// process. A library stays loaded when the catalogue is deleted, and loading
// it again does not rerun its initialiser; a new catalogue replays these
// records instead of losing the library's charsets.
std::map<std::string, std::vector<const QZCharset_storage*>>& registrationsByLibrary() {
    static auto* registrations = new std::map<std::string, std::vector<const QZCharset_storage*>>;
    return *registrations;
}

void remember(const char* library, const QZCharset_storage* storage) {
    std::vector<const QZCharset_storage*>& records = registrationsByLibrary()[library];
    if (std::find(records.begin(), records.end(), storage) == records.end()) records.push_back(storage);
}

char* copyOf(const char* text) {
    size_t size = std::strlen(text) + 1;
    char* copy = new char[size];
    std::memcpy(copy, text, size);
    return copy;
}

void replace(char*& owned, const char* text) {
    char* copy = copyOf(text);
    delete[] owned;
    owned = copy;
}

bool same(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// Arrays here end with one zeroed sentinel; they grow by one entry at a time,
// so entries (and the strings they own) keep their addresses' contents.
template <typename T>
size_t countUntil(const T* array, bool (*isEnd)(const T&)) {
    size_t n = 0;
    while (!isEnd(array[n])) ++n;
    return n;
}

template <typename T>
T* grownByOne(T* array, size_t count) {
    T* grown = new T[count + 2]();
    std::copy(array, array + count, grown);
    delete[] array;
    return grown;
}

// A charset's label may be missing; its name and tables may not, since every
// charset made on the record reads them without a check.
cs_data* makeRecord(const char* name, const char* label, const unsigned int* index,
                    const unsigned int* entries, const int* decode, const int* altDecode) {
    return new cs_data{name, label ? label : "", index, entries, decode, altDecode, nullptr, 0};
}

bool hasTables(const unsigned int* index, const unsigned int* entries, const int* decode,
               const int* altDecode) {
    return index && entries && decode && altDecode;
}

constexpr size_t kMaxFileName = 255;

}  // namespace

DATA_DLL_LOAD_FAIL::DATA_DLL_LOAD_FAIL(const char* message) : m_pMessage(message) {}

DATA_DLL_LOAD_FAIL& DATA_DLL_LOAD_FAIL::operator=(const DATA_DLL_LOAD_FAIL& other) {
    m_pMessage = other.m_pMessage;
    return *this;
}

const char* DATA_DLL_LOAD_FAIL::GetErrMsg() const { return m_pMessage; }

QZCharsetCatalog::QZCharsetCatalog()
    : m_pCPDirectory(nullptr),
      m_pDllDirectory(nullptr),
      m_pDllData(nullptr),
      m_pLoadingDll(nullptr),
      m_hLoadingDll(nullptr) {
    // Every code page's charset, and its web charset when named otherwise,
    // comes from the code page's data library.
    const size_t cps = sizeof qzcp::kCodePages / sizeof qzcp::kCodePages[0];
    m_pCPDirectory = new cp_entry[cps + 1]();
    m_pDllDirectory = new dll_entry[2 * cps + 1]();
    dll_entry* dll = m_pDllDirectory;
    for (size_t i = 0; i < cps; ++i) {
        const qzcp::CodePageInfo& cp = qzcp::kCodePages[i];
        m_pCPDirectory[i] = {cp.number, copyOf(cp.name), copyOf(cp.webName)};
        const std::string library = "QZCP_" + std::to_string(cp.number);
        *dll++ = {copyOf(cp.name), copyOf(library.c_str())};
        if (!same(cp.webName, cp.name)) *dll++ = {copyOf(cp.webName), copyOf(library.c_str())};
    }
    m_pDllData = new dll_data*[1]();
}

QZCharsetCatalog::~QZCharsetCatalog() {
    ClearDllDirectory();
    ClearCPDirectory();
    for (dll_data** data = m_pDllData; *data; ++data) ClearDllData(*data);
    delete[] m_pDllData;
    delete[] m_pLoadingDll;
}

QZCharsetCatalog* QZCharsetCatalog::GetInstance() {
    std::lock_guard<std::recursive_mutex> hold(catalogLock());
    if (!s_Singleton) s_Singleton = new QZCharsetCatalog;
    return s_Singleton;
}

void QZCharsetCatalog::DeleteInstance() {
    delete s_Singleton;
    s_Singleton = nullptr;
}

bool QZCharsetCatalog::Register(const QZCharset_storage* storage) {
    // Code page 0 ends the code-page directory, so it cannot be registered.
    if (!storage || storage->codePage == 0 || !storage->name || !storage->webName ||
        !storage->webCharsetName ||
        !hasTables(storage->encodeIndex, storage->encodeEntries, storage->decodeTable,
                   storage->altDecodeTable))
        return false;
    std::lock_guard<std::recursive_mutex> hold(catalogLock());
    VerifySetCPEntry(storage->codePage, storage->name, storage->webName);
    if (!m_pLoadingDll) return true;
    remember(m_pLoadingDll, storage);
    VerifySetDLLEntry(storage->name, m_pLoadingDll);
    AppendDllData(m_pLoadingDll,
                  makeRecord(storage->name, storage->label, storage->encodeIndex, storage->encodeEntries,
                             storage->decodeTable, storage->altDecodeTable));
    if (!same(storage->webName, storage->name) && same(storage->webCharsetName, storage->webName) &&
        hasTables(storage->webEncodeIndex, storage->webEncodeEntries, storage->webDecodeTable,
                  storage->webAltDecodeTable)) {
        VerifySetDLLEntry(storage->webCharsetName, m_pLoadingDll);
        AppendDllData(m_pLoadingDll, makeRecord(storage->webCharsetName, storage->webLabel,
                                                storage->webEncodeIndex, storage->webEncodeEntries,
                                                storage->webDecodeTable, storage->webAltDecodeTable));
    }
    return true;
}

bool QZCharsetCatalog::GetCPGroupNames(unsigned int codePage, const char*& name, const char*& webName) {
    std::lock_guard<std::recursive_mutex> hold(catalogLock());
    for (bool loaded = false;; loaded = true) {
        int cp = LookForCP(codePage);
        if (cp < 0) return false;
        int dll = LookForDll(m_pCPDirectory[cp].name);
        if (dll < 0) return false;
        if (LookForDllData(m_pDllDirectory[dll].dllName) >= 0) {
            name = m_pCPDirectory[cp].name;
            webName = m_pCPDirectory[cp].webName;
            return true;
        }
        if (loaded) return false;
        // The load may rename the code page or move its charset to another
        // library, so everything is looked up again afterwards.
        std::string library = m_pDllDirectory[dll].dllName;
        LoadCharsetData(library.c_str());
    }
}

bool QZCharsetCatalog::GetCharsetData(const char* name, cs_data*& record) {
    if (!name) return false;
    std::lock_guard<std::recursive_mutex> hold(catalogLock());
    int dll = LookForDll(name);
    if (dll < 0) return false;
    if (LookForDllData(m_pDllDirectory[dll].dllName) < 0) {
        std::string library = m_pDllDirectory[dll].dllName;
        LoadCharsetData(library.c_str());
        dll = LookForDll(name);  // a registration may have moved the name to another library
        if (dll < 0) return false;
    }
    int data = LookForDllData(m_pDllDirectory[dll].dllName);
    if (data < 0) return false;
    int found = LookForCharsetData(data, name);
    if (found < 0) return false;
    record = m_pDllData[data]->charsets[found];
    ++record->usage;
    ++record->dll->usage;
    return true;
}

bool QZCharsetCatalog::ReleaseCharsetData(const cs_data* record) {
    if (!record) return false;
    std::lock_guard<std::recursive_mutex> hold(catalogLock());
    cs_data* owned = const_cast<cs_data*>(record);  // the catalogue owns every record it hands out
    --owned->usage;
    if (owned->dll) --owned->dll->usage;
    return true;
}

void QZCharsetCatalog::LoadCharsetData(const char* library) {
    std::string file = std::string(library) + ".dll";
    if (file.size() > kMaxFileName) return;
    m_pLoadingDll = copyOf(library);
    void* module = qzos::LoadLibrary(file.c_str());
    m_hLoadingDll = module;
    if (module) {
        if (LookForDllData(library) < 0) {
            // Already resident from an earlier catalogue: its initialiser did
            // not run again, so what it registered then is registered anew.
            auto known = registrationsByLibrary().find(library);
            if (known != registrationsByLibrary().end())
                for (const QZCharset_storage* storage : known->second) Register(storage);
        }
        // A library that registered nothing is not freed either: unloading
        // could take libraries it brought in with it, libi18n included.
        SetDllHandle(library, module);
    }
    m_hLoadingDll = nullptr;
    delete[] m_pLoadingDll;
    m_pLoadingDll = nullptr;
}

void QZCharsetCatalog::VerifySetCPEntry(unsigned int codePage, const char* name, const char* webName) {
    int found = LookForCP(codePage);
    if (found >= 0) {
        cp_entry& entry = m_pCPDirectory[found];
        if (!same(entry.name, name) || !same(entry.webName, webName)) {
            replace(entry.name, name);
            replace(entry.webName, webName);
        }
        return;
    }
    size_t n = countUntil<cp_entry>(m_pCPDirectory, [](const cp_entry& e) { return e.codePage == 0; });
    m_pCPDirectory = grownByOne(m_pCPDirectory, n);
    m_pCPDirectory[n] = {codePage, copyOf(name), copyOf(webName)};
}

void QZCharsetCatalog::VerifySetDLLEntry(const char* charsetName, const char* library) {
    int found = LookForDll(charsetName);
    if (found >= 0) {
        dll_entry& entry = m_pDllDirectory[found];
        if (!same(entry.dllName, library)) {
            replace(entry.charsetName, charsetName);
            replace(entry.dllName, library);
        }
        return;
    }
    size_t n =
        countUntil<dll_entry>(m_pDllDirectory, [](const dll_entry& e) { return e.charsetName == nullptr; });
    m_pDllDirectory = grownByOne(m_pDllDirectory, n);
    m_pDllDirectory[n] = {copyOf(charsetName), copyOf(library)};
}

void QZCharsetCatalog::AppendDllData(const char* library, cs_data* record) {
    int found = LookForDllData(library);
    if (found < 0) {
        size_t n = countUntil<dll_data*>(m_pDllData, [](dll_data* const& d) { return d == nullptr; });
        m_pDllData = grownByOne(m_pDllData, n);
        m_pDllData[n] = new dll_data{copyOf(library), nullptr, 0, new cs_data*[1]()};
        found = static_cast<int>(n);
    }
    dll_data* data = m_pDllData[found];
    size_t n = countUntil<cs_data*>(data->charsets, [](cs_data* const& c) { return c == nullptr; });
    data->charsets = grownByOne(data->charsets, n);
    data->charsets[n] = record;
    record->dll = data;
}

void QZCharsetCatalog::SetDllHandle(const char* library, void* module) {
    int found = LookForDllData(library);
    if (found >= 0) m_pDllData[found]->handle = module;
}

int QZCharsetCatalog::LookForCP(unsigned int codePage) const {
    for (int i = 0; m_pCPDirectory[i].codePage != 0; ++i)
        if (m_pCPDirectory[i].codePage == codePage) return i;
    return -1;
}

int QZCharsetCatalog::LookForDll(const char* charsetName) const {
    for (int i = 0; m_pDllDirectory[i].charsetName; ++i)
        if (same(m_pDllDirectory[i].charsetName, charsetName)) return i;
    return -1;
}

int QZCharsetCatalog::LookForDllData(const char* library) const {
    for (int i = 0; m_pDllData[i]; ++i)
        if (same(m_pDllData[i]->name, library)) return i;
    return -1;
}

int QZCharsetCatalog::LookForCharsetData(int dllIndex, const char* charsetName) const {
    cs_data** charsets = m_pDllData[dllIndex]->charsets;
    for (int i = 0; charsets[i]; ++i)
        if (same(charsets[i]->name, charsetName)) return i;
    return -1;
}

void QZCharsetCatalog::ClearCPDirectory() {
    for (cp_entry* e = m_pCPDirectory; e->codePage != 0; ++e) {
        delete[] e->name;
        delete[] e->webName;
    }
    delete[] m_pCPDirectory;
    m_pCPDirectory = nullptr;
}

void QZCharsetCatalog::ClearDllDirectory() {
    for (dll_entry* e = m_pDllDirectory; e->charsetName; ++e) {
        delete[] e->charsetName;
        delete[] e->dllName;
    }
    delete[] m_pDllDirectory;
    m_pDllDirectory = nullptr;
}

void QZCharsetCatalog::ClearDllData(dll_data* data) {
    for (cs_data** c = data->charsets; *c; ++c) delete *c;
    delete[] data->charsets;
    delete[] data->name;
    delete data;
}

void QZCharsetCatalog::UnloadCharsetData(void* module) {
    if (m_pLoadingDll) qzos::FreeLibrary(module);
}
