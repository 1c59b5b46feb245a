/*
 * Turns the findings of the closing checks into error messages and journal entries. The legality
 * run splits the text report of the independent fit check into lines and posts each of them; the
 * two name checks count paths in a map and share one routine that posts the repeats. All three
 * return true only when nothing was found. The location dump writes one line per atom, using the
 * names of the current device. The remaining functions check nothing: they record the call and,
 * where they return a value, hand back the scripted result or a default.
 */
#include "suite/fit/fit_checks.h"

#include <map>
#include <sstream>
#include <string>

#include "h/cdb_atom_netlist_sys.h"
#include "suite/base/fio.h"
#include "suite/base/journal.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/dev/dev.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_ops.h"
#include "suite/fit/fitcc_utils.h"
#include "suite/fit/prefit_libs.h"
#include "suite/fit/rapid_recompile.h"
#include "suite/io/fit_check.h"
#include "suite/msg/msg.h"

namespace {

void post_error(const std::string& text) {
    MSG_E msg;
    // The text goes in as an argument and not as the format, so a percent sign in a report line or
    // name is not read as a placeholder.
    msg.fill_args("%1!s!", text);
    msg.post();
}

// Posts one error per name that more than one of the named items has, in
// name order; the number of such names.
int post_duplicates(const std::map<std::string, unsigned>& uses, const char* what) {
    int found = 0;
    for (const auto& [name, count] : uses) {
        // With uses {a: 1, b: 3} this posts one error, for b with the count 3, and returns 1: the
        // result counts names, not items.
        if (count < 2) continue;
        ++found;
        MSG_E msg;
        msg.fill_args("Name %1!s! is used by %2!u! %3!s!", name, count, what);
        msg.post();
    }
    return found;
}

}  // namespace

// ---- behaving checks ------------------------------------------------------------------

bool FITCC_POST_FIT_CHECKER::run_legality_checks() {
    // Routing, and with it the pins that terminals need, is checked once the
    // design has some: without routing only the placement rules hold (sites,
    // location assignments, ALE and LAB rules).
    const CDB_CHIP_DB_ENTRY* chip = m_env != nullptr ? m_env->get_chip_db_entry() : nullptr;
    // A null environment, a missing chip entry, missing routing and routing with no nodes all give
    // false here, so a design that is only placed is held to the placement rules alone.
    const bool routed = chip != nullptr && chip->get_routing() != nullptr && chip->get_routing()->num_nodes() > 0;
    std::string report;
    suite::check_open_fit(routed, &report, routed);
    // The verdict comes from the report text alone: an empty report means no failures and a true
    // result.
    int failures = 0;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        // Lines start with the check's label ("memory: ").
        const std::size_t colon = line.find(": ");
        // Skips the colon and the blank after the label, so "memory: too deep" is posted as "too
        // deep". Only the first ": " is cut; later ones stay in the text, and a line without a
        // label is posted whole.
        post_error("Post-fit check: " + (colon == std::string::npos ? line : line.substr(colon + 2)));
        ++failures;
    }
    suite::journal_add(suite::journal_format("FITCC_POST_FIT_CHECKER::run_legality_checks") + " -> " +
                       std::to_string(failures));
    return failures == 0;
}

// Atoms without an instance name are left out, so unnamed atoms never clash with each other. A
// null netlist leaves the map empty and passes with 0.
bool CUT_UTIL::check_duplicate_atom_names(CDB_ATOM_NETLIST* netlist) {
    std::map<std::string, unsigned> uses;
    if (netlist != nullptr)
        for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN))
            if (atom->get_instance_name() != nullptr) ++uses[atom->get_string_hpath()];
    const int found = post_duplicates(uses, "atoms");
    suite::journal_add(suite::journal_format("CUT_UTIL::check_duplicate_atom_names") + " -> " + std::to_string(found));
    return found == 0;
}

// One map serves the terminals of all atoms, so a repeat counts whether it is on one atom or on
// two. Atom names are not in this map: a terminal named like an atom is no finding.
bool CUT_UTIL::check_duplicate_oterm_names(CDB_ATOM_NETLIST* netlist) {
    std::map<std::string, unsigned> uses;
    if (netlist != nullptr)
        for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN))
            for (CDB_ATOM_OTERM* oterm : atom->oterms())
                if (oterm->get_instance_name() != nullptr) ++uses[oterm->get_string_hpath()];
    const int found = post_duplicates(uses, "output terminals");
    suite::journal_add(suite::journal_format("CUT_UTIL::check_duplicate_oterm_names") + " -> " + std::to_string(found));
    return found == 0;
}

bool FITCC_DESIGN::dump_locations_annotated_on_atoms(const std::string& file) const {
    suite::record("FITCC_DESIGN::dump_locations_annotated_on_atoms", file);
    std::ostringstream text;
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (CDB_ATOM_NETLIST* netlist = get_atom_netlist())
        for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
            // The top bit chooses the name table: 0x80000012 is looked up in the routing names,
            // 0x12 in the placement names. The unplaced value is tested before either lookup, and
            // without a current device no name can be found, so each atom then reads UNPLACED.
            const std::uint32_t gid = atom->get_location_index();
            text << cdb_atom_label(atom) << ' ';
            if (gid == CDB_ATOM_UNPLACED || device == nullptr)
                text << "UNPLACED";
            else if ((gid & 0x80000000u) != 0)
                text << device->get_route_info()->get_name(gid);
            else
                text << device->get_place_info()->get_name(gid);
            text << '\n';
        }
    // Without a netlist the text is empty but is still written, and the result is that of the
    // write.
    return suite::fio_write_text(file, text.str());
}

// ---- recordings ----------------------------------------------------------------------

FITCC_CHECK_LUTRAM_LEGALITY_OP::FITCC_CHECK_LUTRAM_LEGALITY_OP(FITCC_ENV* env) {
    suite::record("FITCC_CHECK_LUTRAM_LEGALITY_OP", env != nullptr ? "env" : "null");
}
bool FITCC_CHECK_LUTRAM_LEGALITY_OP::check() {
    return suite::record_bool("FITCC_CHECK_LUTRAM_LEGALITY_OP::check", true);
}

bool FSAC_RAM_LOCATION_CHECK::check_legality(FITCC_ENV*, bool post_errors) {
    return suite::record_bool("FSAC_RAM_LOCATION_CHECK::check_legality", true, post_errors);
}

bool FITCC_MAC_LOCATION_CHECK::check_legality(FITCC_ENV*, const std::string& stage, bool post_errors) {
    return suite::record_bool("FITCC_MAC_LOCATION_CHECK::check_legality", true, stage, post_errors);
}

bool HSSI::hssi_legality_checker_are_coreclk_connections_valid() {
    return suite::record_bool("HSSI::hssi_legality_checker_are_coreclk_connections_valid", true);
}

void KTK_KIC_RPT::flush_kic_report() { suite::record("KTK_KIC_RPT::flush_kic_report"); }

void FITCC_IGNORED_ASSIGNMENTS_REPORT::flush(bool report) {
    suite::record("FITCC_IGNORED_ASSIGNMENTS_REPORT::flush", report);
}

bool cut_sanity_check_latch_info(CDB_ATOM_NETLIST*, bool post_errors) {
    return suite::record_bool("cut_sanity_check_latch_info", true, post_errors);
}

void CUT_UTIL::report_migration_io_info() { suite::record("CUT_UTIL::report_migration_io_info"); }

void CIO::report_io_rules() { suite::record("CIO::report_io_rules"); }

void FITCC_LUT_RAM_UTILITY::flush_reports() { suite::record("FITCC_LUT_RAM_UTILITY::flush_reports"); }

void FITCC_RAPID_RECOMPILE_UTILITY::generate_rapid_recompile_reports(bool report, bool full_checks) {
    suite::record("FITCC_RAPID_RECOMPILE_UTILITY::generate_rapid_recompile_reports", report, full_checks);
}

bool FITCC_RAPID_RECOMPILE_UTILITY::atom_from_pfit_netlist(const CDB_ATOM_NODE* atom) {
    // Recording and script lookup are separate calls because the journal entry carries the atom's
    // path while the script goes by the bare function name.
    suite::record("FITCC_RAPID_RECOMPILE_UTILITY::atom_from_pfit_netlist",
                  atom ? atom->get_string_hpath() : std::string("null"));
    return suite::script_bool("FITCC_RAPID_RECOMPILE_UTILITY::atom_from_pfit_netlist", false);
}

void FITCC_ATOM_MOD_DRC::refresh_if_necessary(FITCC_TDC_UTILITY* tdc) {
    suite::record("FITCC_ATOM_MOD_DRC::refresh_if_necessary", tdc != nullptr ? "tdc" : "null");
}

void FITCC_ATOM_MOD_DRC::build_dont_touch_verification_sets() {
    suite::record("FITCC_ATOM_MOD_DRC::build_dont_touch_verification_sets");
}
