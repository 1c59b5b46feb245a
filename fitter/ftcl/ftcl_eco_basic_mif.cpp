// The memory-initialisation update of the loaded ECO design: every RAM and
// LUT-RAM atom of the top partition takes its contents again from the
// project's MIF and HEX files, and the files the atoms took are stamped and
// digested afresh.
#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_eco_basic.h"
#include "fitter/ftcl/ftcl_eco_msgs.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/korvane_check_sys.h"
#include "suite/base/fio.h"
#include "suite/base/flow_file_util.h"
#include "suite/base/gen.h"
#include "suite/base/gen_run.h"
#include "suite/cdb/cdb_reconfig_info.h"
#include "suite/hdb/hdb_source_file.h"
#include "suite/hdb/khd.h"
#include "suite/msg/msg.h"

namespace {

bool is_memory_init_type(int type) { return type == HDB_SOURCE_FILE_MIF || type == HDB_SOURCE_FILE_HEX; }

bool is_ram_kind(const CDB_ATOM_NODE* atom) { return atom->is_ram() || atom->is_lutram(); }

}  // namespace

// Works in three passes: list the project's memory files, offer them to the RAM atoms, then stamp
// the files that were taken. Nothing is returned; the user learns the outcome from the messages
// posted on the way.
void update_mif_files() {
    KHD_ROOT* root = KHD_ROOT::get();
    KORVANE_CHECK_TEXT(root != nullptr && root->get_design("") != nullptr, "root.has_design()");
    KHD_DESIGN* design = root->get_design("");
    KHD_SETTINGS* settings = design->get_current_settings();
    KHD_PARTITION* top = design->get_top_partition();
    KORVANE_CHECK_TEXT(top != nullptr, "top_partition");
    const KHD_PARTITION_STATE* top_state = top->get_state(KHD_PARTITION::s_unspecified);
    // The namespace is tested here because the source file list on the next line is looked up with
    // it.
    KORVANE_CHECK_TEXT(top_state != nullptr && settings->get_namespace() != nullptr, "top_partition_state.has_hdb()");
    HDB_SOURCE_FILES* sources = HDB_SOURCE_FILES::get(settings->get_namespace());

    ftcl_debug(2, "Collecting MIF/HEX files");
    std::vector<FTCL_ECO_MIF_FILE> collected;
    for (auto it = sources->begin_source_file(); it != sources->end_source_file(); ++it) {
        HDB_SOURCE_FILE* source = *it;
        if (source == nullptr || !is_memory_init_type(source->get_type())) continue;
        std::string path;
        // A file that cannot be located gets a warning and is left out, while the search goes on
        // with the others. Only full paths go into the list, so sorting and comparing later work
        // on one form of path.
        const bool found = source->get_fullpath(&path);
        ftcl_debug(2, "    found: %s", path.c_str());
        if (found) collected.push_back({FIO_PATH(path).fullpath(), source});
        else ftcl_eco_post_message(make_WFTCL_ECO_MIF_NOT_FOUND(path));
    }

    std::vector<FTCL_ECO_MIF_FILE> updated;
    // Without a usable file the netlist is not walked at all, and the empty result falls through
    // to the warning below.
    if (!collected.empty()) {
        // Comes ahead of the time stamps and digests that are written to the source files further
        // down.
        sources->prepare_for_update();
        ftcl_debug(2, "Processing updates");
        reconfigure_ram_atoms(top->get_netlist(), collected, &updated);
    }
    // Covers two cases: the project listed no usable file, or no atom took one. Either way the
    // stamps and digests stay as they were.
    if (updated.empty()) {
        ftcl_eco_post_message(make_WFTCL_ECO_NO_MIFS_PROCESSED());
        return;
    }

    // Collects one child message for each file and is posted after the loop, so the user sees a
    // single entry with the files beneath it.
    MSG_I* info = make_IFTCL_ECO_MIFS_PROCESSED();
    // A file comes in once for each atom that took it, and std::unique removes only neighbours,
    // hence the sort. If three atoms took a.mif and one took b.mif, four entries shrink to two.
    // Both path and source object are compared, so one path reached through two source objects is
    // not merged.
    std::stable_sort(updated.begin(), updated.end(), [](const FTCL_ECO_MIF_FILE& a, const FTCL_ECO_MIF_FILE& b) {
        return gen_strcmp(a.path.c_str(), b.path.c_str()) < 0;
    });
    updated.erase(std::unique(updated.begin(), updated.end(),
                              [](const FTCL_ECO_MIF_FILE& a, const FTCL_ECO_MIF_FILE& b) {
                                  return a.path == b.path && a.source == b.source;
                              }),
                  updated.end());
    // Read once, so the files of one update all carry the same time.
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    for (const FTCL_ECO_MIF_FILE& file : updated) {
        HDB_SOURCE_FILE* source = file.source;
        KORVANE_CHECK_TEXT(source != nullptr, "sf != 0");
        source->set_time_stamp(now);
        // The digest is computed from the file as it is on disk now, so it goes with the new time
        // stamp rather than with the contents of an earlier compilation.
        source->set_md5_digest(FLOW_FILE_UTIL::get_instance()->get_md5_digest_on_disk(source), true);
        std::string full;
        source->get_fullpath(&full);
        MSG_I* processed = make_IFTCL_ECO_PROCESSED_MIF_CONTENT(full);
        // The location attached to the message uses the name as the source file object holds it,
        // while the text shows the full path.
        const std::string& name = source->get_unmodified_filename();
        processed->add_text_location(name, MSG_TEXT_LOCATION_SCHEMA(name, 0, 0, "", ""));
        info->add_msg(processed);
    }
    ftcl_eco_post_message(info);
}

// Offers every file to every RAM or LUT-RAM atom: 3 such atoms and 2 files make 6 tries. The
// result vector is appended to, not cleared, and gets a file again for each atom that takes it, so
// the caller has to remove duplicates. True means at least one was taken.
bool reconfigure_ram_atoms(CDB_ATOM_NETLIST* netlist, const std::vector<FTCL_ECO_MIF_FILE>& files,
                           std::vector<FTCL_ECO_MIF_FILE>* updated) {
    KORVANE_CHECK_TEXT(netlist != nullptr && updated != nullptr, "netlist");
    const FIO_PATH project_dir(gen_get_project_dir_path());
    bool any = false;
    for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
        KORVANE_CHECK_TEXT(atom != nullptr, "atom != 0");
        if (!is_ram_kind(atom)) continue;
        // There is no early exit after a success, so an atom is offered the remaining files too.
        for (const FTCL_ECO_MIF_FILE& file : files) {
            // The namespace is that of the atom's own parent, not of the netlist passed in, as the
            // flattened walk can reach atoms below the top.
            CDB_ATOM_NETLIST* parent = atom->get_parent_netlist();
            KORVANE_CHECK_TEXT(parent != nullptr, "parent_netlist");
            KORVANE_CHECK_TEXT(parent->get_namespace() != nullptr, "cap_inst != 0");
            // Made anew for each pair of atom and file, so the usage read afterwards speaks of
            // this try alone.
            CDB_RECONFIG_INFO change_info(file.path, project_dir, parent->get_namespace());
            const bool took = cdb_atom_reconfigure(atom, change_info);
            // The change may alter contents but not the kind of atom; the atom is still in use for
            // the remaining files.
            KORVANE_CHECK_TEXT(is_ram_kind(atom), "Attempting to reconfigure an invalid atom!");
            // A file the atom names but cannot read or parse: that atom and
            // file are left out, the others go on.
            if (change_info.get_mif_file_usage() == CDB_RECONFIG_INFO::ILLEGAL_MIF_USAGE) {
                ftcl_debug(2, "Cannot use %s for %s: the file cannot be read or parsed", file.path.c_str(),
                           atom->get_string_hpath().c_str());
                continue;
            }
            // Both answers are needed: a file marked as used without a successful reconfiguration
            // is not reported as updated and so is not stamped.
            if (change_info.get_mif_file_usage() == CDB_RECONFIG_INFO::MIF_USED && took) {
                updated->push_back(file);
                any = true;
            }
        }
    }
    return any;
}
