#include "fitter/fdrgn/fdrgn_port_translation.h"

#include "fitter/fdrgn/fdrgn_debug.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dbcm.h"
#include "suite/fit/fitcc.h"
#include "suite/msg/msg.h"

namespace {

const char* const SOURCE_FILE = "fitter/fdrgn/fdrgn_port_translation";

void require_bundle(int line) {
    if (DBCM_BUNDLE_SINGLETON::get_bundle() == nullptr)
        MSG_INTERNAL_ERROR::report("DBCM chip must be loaded before running delay annotation!", "FDRGN", SOURCE_FILE,
                                   line);
}

}  // namespace

FDRGN_PORT_TRANSLATION::FDRGN_PORT_TRANSLATION(FITCC_ENV* env)
    : m_env(env),
      m_chip_db_entry(env->get_chip_db_entry()),
      m_verbose(cfg_is_on("fdrgn_verbose_port_translation", false)),
      m_ignore_te_test_atoms(cfg_is_on("port_translation_ignore_te_test_atoms", true)) {
    if (m_chip_db_entry == nullptr) MSG_INTERNAL_ERROR::report("m_chip_db_entry", "FDRGN", SOURCE_FILE, __LINE__);
    require_bundle(__LINE__);
}

// Placeholder until port translation is built.
void FDRGN_PORT_TRANSLATION::run() {
    require_bundle(__LINE__);
    fdrgn_debug(2, "FDRGN_PORT_TRANSLATION::run: port translation is not built yet\n");
}
