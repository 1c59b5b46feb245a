/*
 * Prepares and clears away what the placement and routing tests work on. start() turns debug lines
 * on, builds the design, opens a Tcl session with the package and loads the plan stage, in that
 * order; a test then runs scripts with eval() and reads the outcome from the design's atoms and
 * the current device. where() and at() write a location in the same form, so the two can be
 * compared as text.
 */
#pragma once
// A loaded plan stage of a built design with the fitx package, for the
// placement and routing tests.
#include <memory>
#include <string>

#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"

namespace fitx_test {

using suite_test::TCL_RESULT;
using suite_test::TCL_SESSION;

inline std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

class FitxStageTest : public suite_test::WORLD_TEST {
protected:
    // Loads the package (with debug lines unless told otherwise) and the
    // design's plan stage.
    void start(suite_test::DESIGN_BUILDER* builder, bool with_debug = true) {
        // The list type is spelled out because make_unique cannot deduce a type from braces alone.
        if (with_debug)
            debug = std::make_unique<suite_test::SETTINGS_SCOPE>(
                std::initializer_list<std::pair<std::string, std::string>>{{"fitx_debug", "on"}});
        // Without a builder no design is built and no stage loaded, so where() must not be used
        // then.
        if (builder != nullptr) design = std::make_unique<suite_test::DESIGN>(builder->build());
        session = std::make_unique<TCL_SESSION>();
        ASSERT_EQ(TCL_OK, session->eval("load_package fitx").code);
        if (builder != nullptr) {
            const TCL_RESULT loaded = session->eval("fitx_load_stage -stage plan");
            ASSERT_EQ(TCL_OK, loaded.code) << loaded.result;
        }
    }
    void TearDown() override {
        // The netlist is deleted while the session can still run a script; the rest goes in the
        // reverse order of start().
        if (session) session->eval("delete_fitter_netlist");
        session.reset();
        design.reset();
        debug.reset();
        WORLD_TEST::TearDown();
    }
    TCL_RESULT eval(const std::string& script) { return session->eval(script); }
    static DYGR_PLACE_INFO* place() { return DMGR_UTILITY::get_current_device()->get_place_info(); }
    static DYGR_ROUTE_INFO* route() { return DMGR_UTILITY::get_current_device()->get_route_info(); }
    // "<gid>/<element>", "-" when unplaced.
    std::string where(const std::string& name) const {
        const CDB_ATOM_NODE* atom = design->atom(name);
        if (atom->get_location_element() == 0) return "-";
        return std::to_string(atom->get_location_index()) + "/" + std::to_string(atom->get_location_element());
    }
    static std::string at(DEV_GID gid, int element) { return std::to_string(gid) + "/" + std::to_string(element); }

    std::unique_ptr<suite_test::SETTINGS_SCOPE> debug;
    std::unique_ptr<suite_test::DESIGN> design;
    std::unique_ptr<TCL_SESSION> session;
};

class FitxPlaceTest : public FitxStageTest {};

}  // namespace fitx_test
