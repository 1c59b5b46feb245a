#include "suite/fit/fitcc.h"

#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "suite/dev/arch.h"
#include "suite/msg/msg.h"

FITCC_ENV* FITCC_ENV::s_env = nullptr;

namespace {

struct FITCC_BINDING {
    CDB_ATOM_NETLIST* netlist = nullptr;
    std::string part;
    unsigned base_family = 0;
    unsigned internal_family = 0;
};

struct RESET_HOOK {
    RESET_HOOK() {
        suite::on_world_reset([] { FITCC_ENV::s_env = nullptr; });
    }
} reset_hook;

}  // namespace

FITCC_ENV::FITCC_ENV(CMP_FACADE* cmp, int mode, FITCC_DEVICE_FACTORY_FN device_factory) : m_cmp(cmp) {
    const FITCC_BINDING& b = suite::world_slot<FITCC_BINDING>();
    m_netlist = b.netlist;
    m_base_family = b.base_family;
    m_internal_family = b.internal_family;
    suite::ledger_add("FITCC_ENV", this);
    suite::record("FITCC_ENV::FITCC_ENV", cmp ? "cmp" : "null", mode, device_factory ? "factory" : "null",
                  b.part.empty() ? std::string("no design") : b.part);
    s_env = this;
}

FITCC_ENV::~FITCC_ENV() {
    suite::ledger_remove("FITCC_ENV", this);
    suite::record("FITCC_ENV::~FITCC_ENV");
    if (s_env == this) s_env = nullptr;
}

namespace suite {

void fitcc_bind_design(CDB_ATOM_NETLIST* netlist, const std::string& part) {
    FITCC_BINDING& b = world_slot<FITCC_BINDING>();
    b = FITCC_BINDING();
    if (!netlist) return;
    const DEV_PART_RECORD* record = dev_find_part(part);
    if (!record) MSG_INTERNAL_ERROR::report("unknown part " + part, "SUITE", "suite/fit/fitcc", __LINE__);
    b.netlist = netlist;
    b.part = part;
    b.base_family = static_cast<unsigned>(record->base_family);
    b.internal_family = static_cast<unsigned>(record->internal_family);
}

}  // namespace suite
