#include "suite/testkit/partition_states.h"

#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/io/design_json.h"

namespace suite_test {

KHD_PARTITION_STATE* add_depopulated_state(KHD_PARTITION* partition, std::unique_ptr<CDB_ATOM_NETLIST> netlist) {
    const KDB_STATE& full = partition->get_state(KHD_PARTITION::DEFAULT)->get_db_state();
    KHD_PARTITION_STATE* state = partition->create_state(KHD_PARTITION::BBIC_DEPOPULATED);
    state->get_db_state().set_path(full.get_path());
    state->get_db_state().set_read_only(full.is_read_only());
    auto model = std::make_unique<CDB_ATOM_KDB_MODEL>(std::move(netlist));
    KDB_PATH path = full.get_path();
    path.set(KDB_PATH::MODEL, "netlist");
    model->set_path(path);
    state->get_db_state().add_model(std::move(model));
    return state;
}

std::string dump_partition_state(const KHD_PARTITION* partition, KHD_PARTITION::STATE_ENUM state) {
    const KHD_PARTITION_STATE* s = partition->get_state(state);
    if (s == nullptr) return "";
    suite::io::DESIGN_PARTITION_REF ref;
    ref.name = partition->get_name();
    ref.instance_path = partition->get_user_name();
    ref.parent = partition->get_parent() ? partition->get_parent()->get_name() : "";
    ref.netlist = s->get_netlist();
    std::string text = s->get_db_state().get_path().as_string() + (s->get_db_state().is_read_only() ? " ro\n" : " rw\n");
    if (ref.netlist != nullptr) text += suite::io::design_json_write_partition_text(partition->get_design()->get_name(), ref);
    return text;
}

}  // namespace suite_test
