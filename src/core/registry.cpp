// The standard charset and transform registries of the ANSI code page, the
// registry lock, and the clean-up that empties them when the library goes.
#include "core/registry.h"

#include <memory>
#include <mutex>

#include "core/standard.h"
#include "i18n/catalog.h"
#include "i18n/charset.h"
#include "i18n/transform.h"

namespace {

constexpr int kCharsetCount = 3;
constexpr int kTransformCount = 5;

// Never destroyed, so that it is still there for the clean-up at unload and
// for a thread that races with qz_exit_i18n(). The lock counter records
// whether the lock is "taken into use"; giving it up only clears the counter.
std::recursive_mutex& registryMutex() {
    static std::recursive_mutex* mutex = new std::recursive_mutex;
    return *mutex;
}

int g_lockCounter = 0;  // guarded by registryMutex()

class RegistryLock {
  public:
    RegistryLock() : m_guard(registryMutex()) {
        if (g_lockCounter == 0) g_lockCounter = 1;
    }

  private:
    std::lock_guard<std::recursive_mutex> m_guard;
};

struct CharsetRegistry {
    QZCharset* entries[kCharsetCount] = {};
    bool ready = false;
    int count = 0;
};

struct TransformRegistry {
    QZTransform* entries[kTransformCount] = {};
    bool held[kCharsetCount] = {};  // standard charsets this registry took
    bool ready = false;
    int count = 0;
};

CharsetRegistry g_charsets;      // guarded by registryMutex()
TransformRegistry g_transforms;  // guarded by registryMutex()

// Entry 0, then 2, then 1. The ANSI code page unknown to the catalogue (or
// its data library missing) gives the system default charset and UTF-8 as
// the web charset.
void initializeCharsets() {
    const char* name = nullptr;
    const char* webName = nullptr;
    std::unique_ptr<QZCharset> made[kCharsetCount];
    unsigned acp = unsigned(QZCharsetImpl::GetQZCharsetACP());
    if (QZCharsetCatalog::GetInstance()->GetCPGroupNames(acp, name, webName)) {
        made[QZCS_CODEPAGE].reset(QZCharsetImpl::Create(name));
    } else {
        made[QZCS_CODEPAGE].reset(QZCharsetImpl::Create("default"));
        webName = "UTF-8";
    }
    made[QZCS_WEB].reset(QZCharsetImpl::Create(webName));
    made[QZCS_UTF8].reset(QZCharsetImpl::Create("UTF-8"));
    for (int i = 0; i < kCharsetCount; ++i) g_charsets.entries[i] = made[i].release();
    g_charsets.count = 0;
    g_charsets.ready = true;
}

void releaseStdCharsets() {
    for (QZCharset*& entry : g_charsets.entries) {
        delete entry;
        entry = nullptr;
    }
    g_charsets.count = 0;
    g_charsets.ready = false;
}

void giveBackHeldCharsets(bool (&held)[kCharsetCount]) {
    for (QZCharsetID id : {QZCS_CODEPAGE, QZCS_WEB, QZCS_UTF8}) {
        if (held[id]) QZCharsetImpl::ReleaseCharset(id);
        held[id] = false;
    }
}

// Takes the standard charsets (0, 2, 1) and builds the five transforms over
// them. Only the charsets actually handed out are given back later, so a
// missing charset does not unbalance the charset count.
void initializeTransforms() {
    QZCharset* charsets[kCharsetCount] = {};
    bool held[kCharsetCount] = {};
    std::unique_ptr<QZTransform> made[kTransformCount];
    try {
        for (QZCharsetID id : {QZCS_CODEPAGE, QZCS_WEB, QZCS_UTF8}) {
            charsets[id] = QZCharsetImpl::GetCharset(id);
            held[id] = charsets[id] != nullptr;
        }
        for (int i = 0; i < kTransformCount; ++i) {
            const QZStandardTransform& t = kStandardTransforms[i];
            made[i].reset(
                QZTransformImpl::Create(charsets[t.source], t.sourceMode, charsets[t.target], t.targetMode));
        }
    } catch (...) {
        for (auto& transform : made) transform.reset();
        giveBackHeldCharsets(held);
        throw;
    }
    for (int i = 0; i < kTransformCount; ++i) g_transforms.entries[i] = made[i].release();
    for (int i = 0; i < kCharsetCount; ++i) g_transforms.held[i] = held[i];
    g_transforms.count = 0;
    g_transforms.ready = true;
}

// Transforms first: deleting a transform never touches its charsets, which
// are given back afterwards.
void releaseStdTransforms() {
    bool wasReady = g_transforms.ready;
    for (QZTransform*& entry : g_transforms.entries) {
        delete entry;
        entry = nullptr;
    }
    g_transforms.count = 0;
    g_transforms.ready = false;
    if (wasReady) giveBackHeldCharsets(g_transforms.held);
}

// Empties both registries and then the catalogue when the library is
// unloaded. Constructed before every other static object of the library, so
// it runs after their destructors: objects those destructors give back (the
// settings object's charset groups, helpers held in statics) still find the
// registries and the catalogue in place.
class ExitCleanup {
  public:
    ExitCleanup() {}
    ~ExitCleanup() {
        QZTransformImpl::ReleaseAllTransforms();
        QZCharsetImpl::ReleaseAllCharsets();
        QZCharsetCatalog::DeleteInstance();
    }
};

__attribute__((init_priority(101))) ExitCleanup g_exitCleanup;

}  // namespace

void qz_init_i18n() {
    std::lock_guard<std::recursive_mutex> guard(registryMutex());
    ++g_lockCounter;
}

void qz_exit_i18n() {
    std::lock_guard<std::recursive_mutex> guard(registryMutex());
    if (g_lockCounter > 0) --g_lockCounter;
}

QZCharset* QZCharsetImpl::GetCharset(QZCharsetID id) {
    RegistryLock lock;
    if (!g_charsets.ready) initializeCharsets();
    if (id < 0 || id >= kCharsetCount || !g_charsets.entries[id]) return nullptr;
    ++g_charsets.count;
    return g_charsets.entries[id];
}

void QZCharsetImpl::ReleaseCharset(QZCharsetID id) {
    RegistryLock lock;
    if (!g_charsets.ready) initializeCharsets();
    if (id < 0 || id >= kCharsetCount) return;
    if (g_charsets.count-- == 1) releaseStdCharsets();
}

void QZCharsetImpl::ReleaseAllCharsets() {
    RegistryLock lock;
    releaseStdCharsets();
}

QZCharset* QZCharset::GetCharset(QZCharsetID id) { return QZCharsetImpl::GetCharset(id); }
void QZCharset::ReleaseCharset(QZCharsetID id) { QZCharsetImpl::ReleaseCharset(id); }

QZTransform* QZTransformImpl::GetTransform(QZTransformID id) {
    RegistryLock lock;
    if (!g_transforms.ready) initializeTransforms();
    if (id < 0 || id >= kTransformCount || !g_transforms.entries[id]) return nullptr;
    ++g_transforms.count;
    return g_transforms.entries[id];
}

void QZTransformImpl::ReleaseTransform(QZTransformID id) {
    RegistryLock lock;
    if (!g_transforms.ready) initializeTransforms();
    if (id < 0 || id >= kTransformCount) return;
    if (g_transforms.count-- == 1) releaseStdTransforms();
}

void QZTransformImpl::ReleaseAllTransforms() {
    RegistryLock lock;
    releaseStdTransforms();
}

QZTransform* QZTransform::GetTransform(QZTransformID id) { return QZTransformImpl::GetTransform(id); }
void QZTransform::ReleaseTransform(QZTransformID id) { QZTransformImpl::ReleaseTransform(id); }

namespace qzcore {

RegistryState CharsetRegistryState() {
    std::lock_guard<std::recursive_mutex> guard(registryMutex());
    return {g_charsets.ready, g_charsets.count};
}

RegistryState TransformRegistryState() {
    std::lock_guard<std::recursive_mutex> guard(registryMutex());
    return {g_transforms.ready, g_transforms.count};
}

int RegistryLockCounter() {
    std::lock_guard<std::recursive_mutex> guard(registryMutex());
    return g_lockCounter;
}

}  // namespace qzcore
