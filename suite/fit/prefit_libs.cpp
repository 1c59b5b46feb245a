/*
 * Journals calls to the I/O, deskew, RAM mapping and port-map libraries and lets scripts decide
 * the results, without touching the chip, netlist or environment passed in. Objects keep no
 * progress between calls, so nothing here enforces init() before work(). The netlist writer is the
 * exception: its result comes from the file system, not from a script.
 */
#include "suite/fit/prefit_libs.h"

#include <filesystem>
#include <fstream>

#include "suite/base/journal.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/msg/msg.h"

namespace {

// Keeps addresses out of the journal, so that its text is the same from run to run.
const char* present(const void* p, const char* name) { return p ? name : "null"; }

}  // namespace

bool CIO::translate_current_strengths(bool flag) {
    return suite::record_bool("CIO::translate_current_strengths", true, flag);
}

HSSI_BR_TX_DESKEW_OP::HSSI_BR_TX_DESKEW_OP(CDB_CHIP_DB_ENTRY* chip, CDB_ATOM_NETLIST* netlist) {
    suite::record("HSSI_BR_TX_DESKEW_OP", present(chip, "chip"), present(netlist, "netlist"));
}
bool HSSI_BR_TX_DESKEW_OP::init() { return suite::record_bool("HSSI_BR_TX_DESKEW_OP::init", true); }
bool HSSI_BR_TX_DESKEW_OP::work() { return suite::record_bool("HSSI_BR_TX_DESKEW_OP::work", true); }

HSSI_CV_TX_DESKEW_OP::HSSI_CV_TX_DESKEW_OP(CDB_ATOM_NETLIST* netlist) {
    suite::record("HSSI_CV_TX_DESKEW_OP", present(netlist, "netlist"));
}
bool HSSI_CV_TX_DESKEW_OP::init() { return suite::record_bool("HSSI_CV_TX_DESKEW_OP::init", true); }
bool HSSI_CV_TX_DESKEW_OP::work() { return suite::record_bool("HSSI_CV_TX_DESKEW_OP::work", true); }

FRAMS::FRAMS() { suite::record("FRAMS"); }
FRAMS::~FRAMS() { suite::record("~FRAMS"); }

bool FRAMS::perform_lutram_conversion(FITCC_ENV* env) {
    return suite::record_bool("FRAMS::perform_lutram_conversion", true, present(env, "env"));
}

bool FRAMS::perform_ram_power_opt(FITCC_ENV* env) {
    return suite::record_bool("FRAMS::perform_ram_power_opt", true, present(env, "env"));
}

bool VLGO_NETLIST_WRITER::write(const std::string& directory, const std::string& name) {
    suite::record("VLGO_NETLIST_WRITER::write", directory, name);
    // Directory "out" and name "top" give "out/top.vo"; an empty directory gives "top.vo",
    // relative to the current folder.
    const std::string file = (directory.empty() ? std::string() : directory + "/") + name + ".vo";
    std::error_code ignored;
    // The error is dropped here because a folder that could not be made shows up as a failed open
    // below.
    if (!directory.empty()) std::filesystem::create_directories(directory, ignored);
    // Truncates, so a repeated write for the same name replaces the earlier file.
    std::ofstream out(file, std::ios::trunc);
    if (!out) {
        msg_local_debug("SUITE", 2, "VLGO_NETLIST_WRITER: cannot write %s\n", file.c_str());
        return false;
    }
    out << "// Verilog netlist of " << name << " (contents not modelled)\n"
        << "module " << name << "();\nendmodule\n";
    return static_cast<bool>(out);
}

void U2B2_CONFIG_CREATOR_MODULE::set_atom_locations(CDB_CHIP_DB_ENTRY* chip) {
    suite::record("U2B2_CONFIG_CREATOR_MODULE::set_atom_locations", present(chip, "chip"));
}

bool U2B2_CONFIG_CREATOR_MODULE::process_carry_chains(CDB_CHIP_DB_ENTRY* chip) {
    suite::record("U2B2_CONFIG_CREATOR_MODULE::process_carry_chains", present(chip, "chip"));
    return suite::script_bool("U2B2_CONFIG_CREATOR_MODULE::process_carry_chains", true);
}
