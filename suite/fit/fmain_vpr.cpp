/*
 * Carries out the placer facade's operations: place and route work on the bound design, while the
 * rest journal their call and, where they return a bool, take the answer from a script. Both
 * working operations journal first, let a scripted answer replace the work, count a missing design
 * as success, and post the error text as a message on failure. They share the netlist and its chip
 * routing: place settles locations and refreshes port maps, which route then reads, so place has
 * to come first.
 */
#include "suite/fit/fmain_vpr.h"

#include "suite/base/journal.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/place_db.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fmain.h"
#include "suite/fit/fmain_place.h"
#include "suite/hdb/khd.h"
#include "suite/msg/msg.h"
#include "suite/route/route_design.h"

// The three runs in order; the first that fails ends it.
bool FMAIN_VPR_FACADE::place_route_and_finalize() {
    suite::record("FMAIN_VPR_FACADE::place_route_and_finalize");
    // Each step adds its own journal entry after this one. If route answers false, the journal
    // shows place_route_and_finalize, place and route, but no finalize.
    return place() && route() && finalize();
}
// Nothing is released here, and place and route look up the bound design afresh on each call, so
// they still work after an unload.
void FMAIN_VPR_FACADE::unload() { suite::record("FMAIN_VPR_FACADE::unload"); }
void FMAIN_VPR_FACADE::prepare_route() { suite::record("FMAIN_VPR_FACADE::prepare_route"); }
void FMAIN_VPR_FACADE::prepare_fixup_route() { suite::record("FMAIN_VPR_FACADE::prepare_fixup_route"); }
void FMAIN_VPR_FACADE::prepare_finalize() { suite::record("FMAIN_VPR_FACADE::prepare_finalize"); }
// The stand-in placer (suite/fit/fmain_place.h) over the bound design; a
// scripted answer stands in for it.
bool FMAIN_VPR_FACADE::place() {
    suite::record("FMAIN_VPR_FACADE::place");
    // Taken before any state is touched: a scripted answer, true or false, leaves locations, place
    // database and routing as they were and posts no message.
    if (std::optional<suite::SCRIPT_VALUE> v = suite::script_take("FMAIN_VPR_FACADE::place")) return v->as_bool();
    suite::PLACE_INPUT input;
    if (!suite::place_input_of_bound_design(&input)) {
        msg_local_debug("SUITE", 1, "FMAIN_VPR_FACADE::place: no design bound, nothing to place\n");
        return true;
    }
    PLACE_DB& db = PLACE_DB::get();
    // A database already built on this netlist is kept as it stands; one built on another netlist
    // is initialized again before the placer runs.
    if (!db.is_initialized() || db.get_netlist() != input.netlist) db.initialize(input.netlist);
    const suite::PLACE_RESULT r = suite::place_design(input, suite::PLACE_SETTINGS::read(),
                                                      FMAIN_ENV::get_fmain_clkgate_fanout_rewirer());
    // A failed placement has changed no location, so the existing routing still fits and only the
    // message is due.
    if (!r.ok) {
        MSG_E msg;
        msg.fill_args("%1!s!", r.error);
        msg.post();
    } else {
        // Routing of an earlier fit at the pins of what moved is stale.
        KHD_DESIGN* design = KHD_ROOT::get() ? KHD_ROOT::get()->get_design() : nullptr;
        CDB_CHIP_DB_ENTRY* chip = design ? design->get_current_settings()->get_chip_entry() : nullptr;
        // The moved atoms belong to the input's netlist, so routing kept for a different netlist
        // must not be searched for their pins.
        if (chip != nullptr && chip->get_routing() != nullptr && chip->get_routing()->get_atom_netlist() == input.netlist)
            suite::drop_routing_of_moved_atoms(*chip->get_routing(), r.moved,
                                               &chip->get_crf_routing_constraint_nodes_explicitly_marked_as_hard());
        // Like the placer it stands in for, it leaves the pins of what it
        // moved current (passes right after placement read them).
        if (FITCC_ENV* env = FITCC_ENV::get_env()) (void)env->refill_port_maps_of_tainted_atoms();
    }
    // The outcome of the port map refill is discarded, so the result reflects the placement alone.
    return r.ok;
}
// Does no routing; neither route nor place_route_and_finalize calls it.
bool FMAIN_VPR_FACADE::global_route() { return suite::record_bool("FMAIN_VPR_FACADE::global_route", true); }
// The stand-in router over the bound design's nets, at the pins of the
// bundle's port maps, into the chip routing; a scripted answer stands in for it.
bool FMAIN_VPR_FACADE::route() {
    suite::record("FMAIN_VPR_FACADE::route");
    if (std::optional<suite::SCRIPT_VALUE> v = suite::script_take("FMAIN_VPR_FACADE::route")) return v->as_bool();
    const suite::FITCC_BOUND_DESIGN bound = suite::fitcc_current_design();
    KHD_ROOT* root = KHD_ROOT::get();
    KHD_DESIGN* design = root ? root->get_design() : nullptr;
    CDB_CHIP_DB_ENTRY* chip = design ? design->get_current_settings()->get_chip_entry() : nullptr;
    DBCM_BUNDLE* bundle = DBCM_BUNDLE_SINGLETON::get_bundle();
    const DEV_DEVICE* device = bundle && bundle->get_device() ? bundle->get_device()->get_dev_device() : nullptr;
    // A non-null device implies a non-null bundle, so this test also covers the use of the bundle
    // below.
    if (bound.netlist == nullptr || chip == nullptr || chip->get_routing() == nullptr || device == nullptr) {
        msg_local_debug("SUITE", 1, "FMAIN_VPR_FACADE::route: no design, chip routing or device bundle, nothing to route\n");
        return true;
    }
    std::string error;
    if (!suite::route_design(*bound.netlist, *bundle->get_port_map_db(), *device, *chip->get_routing(),
                             suite::ROUTE_SETTINGS::from_settings(), &error)) {
        MSG_E msg;
        msg.fill_args("%1!s!", error);
        msg.post();
        return false;
    }
    return true;
}
bool FMAIN_VPR_FACADE::finalize() { return suite::record_bool("FMAIN_VPR_FACADE::finalize", true); }
bool FMAIN_VPR_FACADE::post_place_operation() {
    return suite::record_bool("FMAIN_VPR_FACADE::post_place_operation", true);
}
void FMAIN_VPR_FACADE::begin_operation(int mode) { suite::record("FMAIN_VPR_FACADE::begin_operation", mode); }
void FMAIN_VPR_FACADE::end_operation(int mode) { suite::record("FMAIN_VPR_FACADE::end_operation", mode); }
void FMAIN_VPR_FACADE::run_bsyn_step(const char* step) { suite::record("FMAIN_VPR_FACADE::run_bsyn_step", step); }
bool FMAIN_VPR_FACADE::run_place_fixup_bsyn() {
    return suite::record_bool("FMAIN_VPR_FACADE::run_place_fixup_bsyn", true);
}

// Both outputs are written even when the answer is false. Either pointer may be null, and its
// script is then not consulted.
bool FMAIN_VPR_FACADE::run_post_route_fixup(bool* a, bool* b) {
    const bool ok = suite::record_bool("FMAIN_VPR_FACADE::run_post_route_fixup", true);
    if (a) *a = suite::script_bool("FMAIN_VPR_FACADE::run_post_route_fixup.a", false);
    if (b) *b = suite::script_bool("FMAIN_VPR_FACADE::run_post_route_fixup.b", false);
    return ok;
}
