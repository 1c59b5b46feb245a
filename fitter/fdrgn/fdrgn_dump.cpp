// Setting-gated netlist dumps of the stage driver: the dumper's text, the
// design's ".atm" file and, process-wide, a JSON file of the whole netlist.
#include <cstdint>
#include <fstream>
#include <set>
#include <string>

#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_expert.h"
#include "fitter/fdrgn/fdrgn_json_writer.h"
#include "h/cdb_atom_netlist_sys.h"
#include "suite/base/fio.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cfg/cfg.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/prefit_libs.h"
#include "suite/hdb/khd.h"

// The whole netlist as JSON. A file that cannot be opened is reported on the
// debug channel and gives false.
bool write_netlist_json(CDB_ATOM_NETLIST* netlist, const std::string& file_name) {
    // The ids of all atoms, with the hierarchy flattened, go in both as the atoms to export and as
    // the sinks, so the subgraph export is given the whole netlist.
    std::set<std::uint32_t> atoms;
    for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) atoms.insert(atom->get_id());
    const std::set<std::uint32_t> sinks = atoms;
    const json::Object object =
        CUT_ATOM_NETLIST_SUBGRAPH_IMPORT_EXPORT::filter_and_export_subgraph(atoms, sinks, netlist, 0);

    const std::string path = fio_get_unc_full_path(file_name);
    std::ofstream out(path, std::ios_base::out | std::ios_base::trunc);
    if (!out.is_open()) {
        fdrgn_debug(2, "Cannot open %s to write the netlist as JSON\n", path.c_str());
        return false;
    }
    json::Writer writer(out);
    writer.visit_object(object);
    // The stream buffers its output, so a full disk may show up only on the flush or close.
    // Testing the state before them could report success for a cut-off file. Such a late failure
    // gives false without a debug line.
    out.flush();
    out.close();
    return !out.fail();
}

// With the output base name "top" and the dump name "plan" this writes top.plan and top.plan.atm,
// plus top.plan.json when the process-wide setting is on. The JSON part comes before the check of
// setting_name and so does not depend on it.
void FDRGN_EXPERT::dump_netlist(const std::string& setting_name, const std::string& dump_name) {
    const std::string base = m_cmp->get_output_base_name();
    static const bool dump_to_json = cfg_is_on("debug_dump_netlist_to_json", false);
    if (dump_to_json) write_netlist_json(m_env->get_atom_netlist(), base + "." + dump_name + ".json");

    // An empty setting name asks for the dump unconditionally.
    const bool enabled = setting_name.empty() || cfg_is_on(setting_name.c_str(), false);
    if (!enabled) return;
    CUT_ATOM_DUMPER dumper(m_env->get_chip_db_entry());
    dumper.dump_current_atom_netlist(base + "." + dump_name, true);
    m_design->dump_current_atom_netlist_to_atm_file(base + "." + dump_name + ".atm");
}

// Netlist and name fall back separately: a root without a design or a top partition still names
// the file, while the netlist then comes from env.
void fdrgn_write_top_partition_verilog(FITCC_ENV* env, const std::string& directory, const std::string& suffix) {
    KHD_ROOT* root = KHD_ROOT::get();
    KHD_DESIGN* design = root ? root->get_design("") : nullptr;
    KHD_PARTITION* top = design ? design->get_top_partition() : nullptr;
    CDB_ATOM_NETLIST* netlist = top ? top->get_netlist() : env->get_atom_netlist();
    const std::string name = root ? root->get_name() : std::string("top");
    VLGO_NETLIST_WRITER writer(netlist);
    writer.write(directory, name + suffix);
}
