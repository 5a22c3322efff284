// Introspection of the standard registries, for tests and diagnostics.
#ifndef I18N_CORE_REGISTRY_H
#define I18N_CORE_REGISTRY_H

namespace qzcore {

struct RegistryState {
    bool ready;  // the standard objects exist
    int count;   // Get... calls not yet matched by Release...
};

RegistryState CharsetRegistryState();
RegistryState TransformRegistryState();

// The lock counter of qz_init_i18n/qz_exit_i18n (0: no lock taken yet).
int RegistryLockCounter();

}  // namespace qzcore

#endif
