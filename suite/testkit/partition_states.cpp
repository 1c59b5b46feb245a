/*
 * Builds a thin partition state for tests and turns partitions or a whole design into text that
 * can be compared. dump_design_state writes each partition through dump_partition_state, then
 * appends fitter constraints, cluster data and the caller's unsaved values. The fitter and cluster
 * parts come from the current FITCC_ENV and A2C_INTERFACE, not from the design argument, so two
 * dumps compare well only when the same ones are current.
 */
#include "suite/testkit/partition_states.h"

#include <sstream>

#include "suite/cdb/a2c.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/fit/fitcc.h"
#include "suite/io/design_json.h"
#include "suite/route/vcm.h"

namespace suite_test {

KHD_PARTITION_STATE* add_depopulated_state(KHD_PARTITION* partition, std::unique_ptr<CDB_ATOM_NETLIST> netlist) {
    // The partition must already have a DEFAULT state, since its path and read-only flag are taken
    // over below.
    const KDB_STATE& full = partition->get_state(KHD_PARTITION::DEFAULT)->get_db_state();
    KHD_PARTITION_STATE* state = partition->create_state(KHD_PARTITION::BBIC_DEPOPULATED);
    state->get_db_state().set_path(full.get_path());
    state->get_db_state().set_read_only(full.is_read_only());
    auto model = std::make_unique<CDB_ATOM_KDB_MODEL>(std::move(netlist));
    // A copy, so that adding the model name changes neither the DEFAULT state's path nor the new
    // state's own.
    KDB_PATH path = full.get_path();
    path.set(KDB_PATH::MODEL, "netlist");
    // The path has to be set before the model is moved into the state, because the local pointer
    // is null afterwards.
    model->set_path(path);
    state->get_db_state().add_model(std::move(model));
    return state;
}

std::string dump_partition_state(const KHD_PARTITION* partition, KHD_PARTITION::STATE_ENUM state) {
    const KHD_PARTITION_STATE* s = partition->get_state(state);
    // A state without a netlist still yields its path line, so it differs from an absent state,
    // which yields nothing.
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

std::string dump_design_state(const KHD_DESIGN* design, const UNSAVED_STATE& unsaved) {
    std::ostringstream out;
    CDB_ATOM_NETLIST* top = nullptr;
    if (design != nullptr)
        for (const KHD_PARTITION* partition : design->get_partitions()) {
            out << "partition " << partition->get_name() << "\n"
                << dump_partition_state(partition, partition->get_active_state());
            // The netlist for the cluster directives is that of the first parentless partition
            // whose active state has one.
            if (top == nullptr && partition->get_parent() == nullptr)
                if (const KHD_PARTITION_STATE* state = partition->get_state(partition->get_active_state()))
                    top = state->get_netlist();
        }
    const FITCC_ENV* env = FITCC_ENV::get_env();
    // Without a fitter environment, or with one that has no design, the constraint and region
    // lines are left out.
    if (const FITCC_DESIGN* fit = env != nullptr ? env->get_design() : nullptr) {
        const auto label = [&](std::uint32_t id) {
            const CDB_ATOM_NODE* atom = fit->get_atom(id);
            // An id without an atom is written as a number, such as "#17", so a constraint left on
            // it still shows in a comparison.
            return atom != nullptr ? cdb_atom_label(atom) : "#" + std::to_string(id);
        };
        const std::uint32_t last = fit->get_max_atom_id();
        // The highest id is itself valid, hence the inclusive bound.
        for (std::uint32_t id = 0; id <= last; ++id) {
            const FMAIN_LOCATION_CONSTRAINT* c = fit->get_atom_location_constraint(id);
            if (c == nullptr) continue;
            for (const FMAIN_LOCKED_CONSTRAINT& locked : c->locked_constraints())
                out << "constraint " << label(id) << ' ' << locked.to_string() << " source " << locked.source
                    << (locked.propagated ? " propagated" : "") << "\n";
            if (c->has_plotwall()) out << "region " << label(id) << ' ' << c->get_plotwall_id() << "\n";
        }
    }
    if (const A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance()) {
        for (std::uint32_t k = 0; k < a2c->get_num_clusters(); ++k) {
            out << "cluster " << k << ":";
            for (const auto& [id, sub] : a2c->get_cluster_of_atoms(k)) out << ' ' << id << '@' << sub;
            out << "\n";
        }
        // The directives are written relative to a netlist, so without a top netlist only the
        // cluster lines appear.
        if (top != nullptr) out << a2c->debug_dump_text(top);
    }
    if (unsaved.vcm != nullptr) {
        out << "modified";
        for (const CDB_ATOM_NODE* atom : unsaved.vcm->get_modified_atoms().nodes) out << ' ' << cdb_atom_label(atom);
        out << "\n";
    }
    out << "last_iterm " << (unsaved.last_iterm.empty() ? "-" : unsaved.last_iterm) << "\n";
    return out.str();
}

}  // namespace suite_test
