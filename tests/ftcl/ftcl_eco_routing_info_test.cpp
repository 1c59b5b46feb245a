// The get_info keys on the routing tree and the last implement result, on
// the stand-in's placed and routed small design loaded as the ECO design:
// routing ids and their refusals, paths, leaves and descriptions, common
// wires, the incremental router's terminals and estimates, also when the
// result is older than the netlist.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "fitter/ftcl/ftcl_eco_state.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/dev/place_db.h"
#include "suite/fit/fitcc.h"
#include "suite/msg/msg_post.h"
#include "suite/route/vcm.h"
#include "suite/route/zizad.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/device_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/routing_builder.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"
#include "tests/ftcl/ftcl_eco_session_fixture.h"

namespace {

using LINES = std::vector<std::string>;

// One get_info call: its key and operands, whether it answers, its Tcl
// result ("untouched" when it refuses), a debug line it prints ("" for
// none looked for) and the info messages it posts.
struct ROW {
    std::string what;
    std::string key;
    std::string arg1;
    std::string arg2;
    bool ok;
    std::string result;
    std::string debug = {};
    LINES info = {};
};

std::string ids(const std::vector<int>& list) {
    std::string text;
    for (int id : list) text += (text.empty() ? "" : " ") + std::to_string(id);
    return text;
}

// A Tcl list of the texts as its string (renderings carry brackets, which
// the list form quotes).
std::string tcl_list(const LINES& elements) {
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    Tcl_IncrRefCount(list);
    for (const std::string& e : elements) Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(e.c_str(), -1));
    std::string text = Tcl_GetString(list);
    Tcl_DecrRefCount(list);
    return text;
}

// The elements of a Tcl list, for results whose elements carry brackets.
LINES list_elements(Tcl_Interp* interp, const std::string& text) {
    int count = 0;
    const char** elements = nullptr;
    EXPECT_EQ(TCL_OK, Tcl_SplitList(interp, text.c_str(), &count, &elements)) << text;
    LINES out(elements, elements + count);
    Tcl_Free(reinterpret_cast<char*>(elements));
    return out;
}

class EcoRoutingInfoTest : public ECO_SESSION_TEST {
protected:
    // The small design placed and routed, loaded from its routed snapshot
    // (the editor then routes what it implements). Beside it, unplaced and
    // unrouted, an interconnect register v and a logic cell z for trees
    // built by hand.
    void load() {
        suite_test::DESIGN_BUILDER b = suite_test::small_placed_design();
        b.atom(CDB_ATOM_KIND::INTERCONNECT_REG, "v").lcell("z");
        open_placed_routed(b);
        ASSERT_FALSE(HasFatalFailure());
        m_design->set_snapshot("routed");
        PLACE_DB::get().initialize(m_env->get_atom_netlist());
        ASSERT_EQ(TCL_OK, m_tcl->eval("eco load_design").code);
    }
    std::string eco(const std::string& command) { return m_tcl->eval(command).result; }

    CDB_RE_ROUTING* routing() const { return m_env->get_chip_db_entry()->get_routing(); }
    CDB_ATOM_ITERM* iterm(const std::string& atom, std::uint32_t port, std::uint16_t index = 0) const {
        return m_design->iterm(atom, port, index);
    }
    int sink(const std::string& atom, std::uint32_t port) const { return routing()->get_sink_id(iterm(atom, port)); }
    // The stored parent links from n up, root first.
    std::vector<int> path_to(int n) const {
        std::vector<int> path;
        for (; n >= 0; n = routing()->parent(n)) path.insert(path.begin(), n);
        return path;
    }

    void check(const std::vector<ROW>& rows) {
        Tcl_Interp* interp = m_tcl->interp();
        for (const ROW& row : rows) {
            SCOPED_TRACE(row.what + ": " + row.key + " " + row.arg1 + " " + row.arg2);
            const std::size_t debug_before = suite_test::debug_lines("FTCL").size();
            const std::size_t posted_before = suite_test::messages().size();
            Tcl_SetObjResult(interp, Tcl_NewStringObj("untouched", -1));
            const std::optional<bool> answer = ftcl_eco_get_routing_info(interp, row.key, row.arg1, row.arg2);
            ASSERT_TRUE(answer.has_value());
            EXPECT_EQ(row.ok, *answer);
            // A refusal sets no result; posting an error (an iterm not
            // found) evaluates post_message, which leaves its own empty one.
            const std::vector<suite_test::MESSAGE> posted = suite_test::messages();
            bool error_posted = false;
            for (std::size_t i = posted_before; i < posted.size(); ++i)
                error_posted = error_posted || posted[i].kind == MSG_POST_TYPE_ERROR;
            EXPECT_EQ(row.ok ? row.result : error_posted ? "" : "untouched", std::string(Tcl_GetStringResult(interp)));
            const LINES debug = suite_test::debug_lines("FTCL");
            const LINES printed(debug.begin() + static_cast<std::ptrdiff_t>(debug_before), debug.end());
            if (!row.debug.empty()) {
                EXPECT_NE(printed.end(), std::find(printed.begin(), printed.end(), row.debug))
                    << testing::PrintToString(printed);
            }
            LINES info;
            for (std::size_t i = posted_before; i < posted.size(); ++i)
                if (posted[i].kind == MSG_POST_TYPE_INFO) info.push_back(posted[i].text);
            EXPECT_EQ(row.info, info);
        }
    }
    // The result of one call that must answer.
    std::string answer(const std::string& key, const std::string& arg1, const std::string& arg2 = "") {
        Tcl_Interp* interp = m_tcl->interp();
        const std::optional<bool> ok = ftcl_eco_get_routing_info(interp, key, arg1, arg2);
        EXPECT_TRUE(ok.value_or(false)) << key << " " << arg1;
        return Tcl_GetStringResult(interp);
    }

};

TEST_F(EcoRoutingInfoTest, OtherKeysAreLeftToTheCaller) {
    load();
    for (const char* key : {"gid", "iterms", "delay", "routing", "ROUTING_ID", ""})
        EXPECT_FALSE(ftcl_eco_get_routing_info(m_tcl->interp(), key, "x", "").has_value()) << key;
}

// Ids, paths, leaves, descriptions and common wires of the routed design,
// with the refusals of each key.
TEST_F(EcoRoutingInfoTest, RoutingIdsPathsLeavesAndDescriptions) {
    load();
    CDB_RE_ROUTING* rt = routing();
    const int y_a = sink("y", CDB_IPORT_DATAA);
    const int x_b = sink("x", CDB_IPORT_DATAB);
    ASSERT_GE(y_a, 0);
    ASSERT_GE(x_b, 0);
    const int b_root = rt->find_root(y_a);
    ASSERT_EQ(b_root, rt->find_root(x_b));
    const int y_a_parent = rt->parent(y_a);
    ASSERT_TRUE(rt->is_routing_element(y_a_parent));
    std::vector<int> b_children;
    for (int c = rt->first_child(b_root); c >= 0; c = rt->next_sibling(c)) b_children.push_back(c);
    // The net of b's pin: every sink of its loads, in the order the leaf
    // walk meets them.
    std::vector<int> b_sinks;
    for (CDB_ATOM_ITERM* load : m_design->oterm("b~input", CDB_OPORT_O)->fanout(CDB_TRAVERSE::FLATTEN))
        b_sinks.push_back(rt->get_sink_id(load));
    std::vector<int> b_leaves;
    for (int leaf : rt->leaves(b_root)) b_leaves.push_back(leaf);
    ASSERT_EQ(2u, b_sinks.size());
    EXPECT_TRUE(std::is_permutation(b_sinks.begin(), b_sinks.end(), b_leaves.begin(), b_leaves.end()));
    // The wire nearest y's sink that x's route also takes.
    std::uint32_t shared = 0;
    for (int n = y_a; n >= 0 && shared == 0; n = rt->parent(n)) {
        for (int m = rt->parent(x_b); m >= 0; m = rt->parent(m))
            if (m == n && rt->is_routing_element(n)) shared = rt->get_value(n);
    }
    ASSERT_NE(0u, shared);
    const std::uint32_t element = rt->get_value(y_a_parent);
    // A record on the free list, a virtual net and one past the last record.
    int hole = -1, virtual_root = -1, virtual_leaf = -1;
    {
        suite_test::ROUTING_BUILDER rb(*rt, *m_design);
        // The next new record would take the hole's id: it comes last.
        virtual_root = rb.virtual_source();
        virtual_leaf = rb.virtual_sink(virtual_root);
        hole = rb.hole();
    }
    ASSERT_NE(hole, virtual_root);
    ASSERT_TRUE(rt->is_erased(hole));
    const int past_end = rt->forest().size();
    const std::string y_a_text = iterm_to_string(iterm("y", CDB_IPORT_DATAA));
    const std::string b_text = oterm_to_string(m_design->oterm("b~input", CDB_OPORT_O));

    const std::vector<ROW> rows = {
        // Operands that name no live record.
        {"not a number", "routing_fanin", "abc", "", false, "", "Invalid routing id -1"},
        {"a number with a tail", "routing_fanout", "12x", "", false, "", "Invalid routing id -1"},
        {"negative", "routing_dests", "-5", "", false, "", "Invalid routing id -5"},
        {"one past the last record", "describe_routing_id", std::to_string(past_end), "", false, "",
         "Invalid routing id " + std::to_string(past_end)},
        {"beyond int", "routing_fanin", "99999999999", "", false, "", "Invalid routing id -1"},
        {"an erased record", "routing_fanin", std::to_string(hole), "", false, "",
         "Invalid routing id " + std::to_string(hole)},
        {"an erased record", "routing_fanout", std::to_string(hole), "", false, "",
         "Invalid routing id " + std::to_string(hole)},
        {"an erased record", "describe_routing_id", std::to_string(hole), "quiet", false, "",
         "Invalid routing id " + std::to_string(hole)},
        {"an erased record", "routing_dests", std::to_string(hole), "", false, "",
         "Invalid routing id " + std::to_string(hole)},
        // Terminals to ids.
        {"an iterm's sink", "routing_id", "y/DATAA", "", true, std::to_string(y_a)},
        {"an iterm by ':'", "routing_id", "x:DATAB", "", true, std::to_string(x_b)},
        {"an oterm's source", "routing_id", "b~input/O", "", true, std::to_string(b_root)},
        // A node with a single input names that input first (the pad's, not routed).
        {"an iterm before an oterm", "routing_id", "b~input", "", true, "-1"},
        {"an unrouted iterm", "routing_id", "z/DATAA", "", true, "-1"},
        {"an unrouted oterm", "routing_id", "z", "", true, "-1"},
        {"no terminal", "routing_id", "nowhere/DATAA", "", false, "", "Failed to find term nowhere/DATAA"},
        {"no last iterm", "routing_id", "-", "", false, "", "Failed to find term -"},
        // The stored links.
        {"a sink's parent", "routing_fanin", std::to_string(y_a), "", true, std::to_string(y_a_parent)},
        {"a root has none", "routing_fanin", "+" + std::to_string(b_root), "", true, "-1"},
        {"a root's children", "routing_fanout", std::to_string(b_root), "", true, ids(b_children)},
        {"a sink has none", "routing_fanout", std::to_string(y_a), "", true, ""},
        {"root down to the sink", "routing_path", "y/DATAA", "", true, ids(path_to(y_a))},
        {"an unrouted iterm", "routing_path", "z/DATAA", "", true, ""},
        {"no iterm", "routing_path", "nowhere/DATAA", "", false, "", "Failed to find iterm: nowhere/DATAA"},
        // Leaves.
        {"a root: the net's sinks", "routing_dests", std::to_string(b_root), "", true, ids(b_leaves)},
        {"a sink: itself", "routing_dests", std::to_string(y_a), "", true, std::to_string(y_a)},
        {"a virtual net", "routing_dests", std::to_string(virtual_root), "", true, std::to_string(virtual_leaf)},
        // Descriptions, posted unless quiet.
        {"a source", "describe_routing_id", std::to_string(b_root), "", true, b_text, "", {b_text}},
        {"a source, quiet", "describe_routing_id", std::to_string(b_root), "quiet", true, b_text},
        {"a sink", "describe_routing_id", std::to_string(y_a), "", true, y_a_text, "", {y_a_text}},
        {"a sink, quiet", "describe_routing_id", std::to_string(y_a), "quiet", true, y_a_text},
        {"an element",
         "describe_routing_id",
         std::to_string(y_a_parent),
         "",
         true,
         std::to_string(element),
         "",
         {std::to_string(element)}},
        {"an element, not quiet",
         "describe_routing_id",
         std::to_string(y_a_parent),
         "Quiet",
         true,
         std::to_string(element),
         "",
         {std::to_string(element)}},
        {"virtual", "describe_routing_id", std::to_string(virtual_leaf), "", true, "virtual", "", {"virtual"}},
        {"virtual, quiet", "describe_routing_id", std::to_string(virtual_root), "quiet", true, "virtual"},
        // Common wires.
        {"two sinks of one net", "common_wire", "y/DATAA", "x/DATAB", true, std::to_string(shared)},
        {"sinks of two nets", "common_wire", "y/DATAA", "x/DATAA", false, "",
         "Error: No common wires found y/DATAA x/DATAA"},
        {"an unrouted iterm", "common_wire", "z/DATAA", "y/DATAA", false, "",
         "Error: No common wires found z/DATAA y/DATAA"},
        {"a missing iterm", "common_wire", "y/DATAA", "nowhere/DATAA", false, "",
         "Error: specify two iterms! y/DATAA nowhere/DATAA"},
        // No clock-pulse block on this device.
        {"no clock-pulse block", "clk_pulse_location", "r/CLK", "", false, "",
         "Could not find clock routing with clk_pulse from iterm " + iterm_to_string(iterm("r", CDB_IPORT_CLK))},
        {"no iterm", "clk_pulse_location", "nowhere/CLK", "", false, "", "Failed to find iterm: nowhere/CLK"},
    };
    check(rows);
    // The posted form of a terminal that is not found.
    const LINES errors = suite_test::message_texts(MSG_POST_TYPE_ERROR);
    EXPECT_NE(errors.end(), std::find(errors.begin(), errors.end(), "Failed to find iterm: \"nowhere/DATAA\""));
}

// An interconnect register on a route is two hidden records: the id keys
// show them as stored, the leaf walk looks through them to the route behind.
TEST_F(EcoRoutingInfoTest, RegistersOnARouteShowAsTheirTwoRecords) {
    load();
    // z -> E1 -> E2 [v] -> E3 -> z/DATAA, and z -> E4 -> z/DATAB beside it.
    int source = -1, holder = -1, d = -1, q = -1, behind = -1, sink_a = -1, sink_b = -1;
    {
        suite_test::ROUTING_BUILDER rb(*routing(), *m_design);
        source = rb.source("z", CDB_OPORT_COMBOUT);
        holder = rb.path(source, {70001, 70002});
        std::tie(d, q) = rb.reg(holder, "v");
        behind = rb.wire(q, 70003);
        sink_a = rb.sink(behind, "z", CDB_IPORT_DATAA);
        sink_b = rb.sink(rb.wire(source, 70004), "z", CDB_IPORT_DATAB);
    }
    ASSERT_TRUE(routing()->is_hidden(d));
    ASSERT_TRUE(routing()->is_hidden(q));
    const std::string d_text = iterm_to_string(iterm("v", CDB_IPORT_D));
    const std::string q_text = oterm_to_string(m_design->oterm("v", CDB_OPORT_Q));
    const std::vector<ROW> rows = {
        {"the path starts at the register's output", "routing_path", "z/DATAA", "", true, ids({q, behind, sink_a})},
        {"the holder's child is the register's input", "routing_fanout", std::to_string(holder), "", true,
         std::to_string(d)},
        {"the register's output is a root", "routing_fanin", std::to_string(q), "", true, "-1"},
        {"the input record", "describe_routing_id", std::to_string(d), "quiet", true, d_text},
        {"the output record", "describe_routing_id", std::to_string(q), "quiet", true, q_text},
        {"the net's sinks through the register", "routing_dests", std::to_string(source), "", true,
         ids({sink_a, sink_b})},
        {"below the holder", "routing_dests", std::to_string(holder), "", true, std::to_string(sink_a)},
        // The walk from a hidden record stays behind its register.
        {"below the input record", "routing_dests", std::to_string(d), "", true, std::to_string(sink_a)},
        {"below the output record", "routing_dests", std::to_string(q), "", true, std::to_string(sink_a)},
        {"the register's input has no sink of its own", "routing_id", "v/D", "", true, "-1"},
    };
    check(rows);
}

// The incremental router's terminals and estimates of the last legalize;
// before one, after a failed one, and when its atoms or terminals are gone.
TEST_F(EcoRoutingInfoTest, TheLastImplementResultAndItsStaleTerminals) {
    load();
    const std::string y_a = iterm_to_string(iterm("y", CDB_IPORT_DATAA));
    check({
        {"before any legalize", "ir_delay", "y/DATAA", "", false, "", "Error: No IR result available"},
        {"before any legalize: no ports", "ir_iterms", "", "", true, ""},
    });
    // The connection into y's first input routed again by the editor.
    FTCL_ECO_VCM::get()->get_vcm()->reroute(iterm("y", CDB_IPORT_DATAA));
    ASSERT_EQ("1", eco("eco legalize"));
    const VCM_RESULT& last = ftcl_eco_get_last_implement_result();
    ASSERT_EQ(VCM_IMPLEMENT_STATUS_OK, last.status);
    ASSERT_NE(nullptr, last.ir_result);
    const std::vector<ZIZAD::DELAY_BUDGET> estimate =
        last.ir_result->get_delay_estimate(m_design->oterm("b~input", CDB_OPORT_O), iterm("y", CDB_IPORT_DATAA));
    ASSERT_EQ(1u, estimate.size());
    const std::string pair = "(" + std::to_string(estimate[0].min) + ", " + std::to_string(estimate[0].max) + ")";
    check({
        {"the routed estimate", "ir_delay", "y/DATAA", "", true, y_a + " { " + pair + " }"},
        {"the plural key", "ir_delays", "y:DATAA", "", true, y_a + " { " + pair + " }"},
        {"a connection the router did not take", "ir_delay", "x/DATAB", "", true,
         iterm_to_string(iterm("x", CDB_IPORT_DATAB)) + " { }"},
        {"an unrouted iterm", "ir_delay", "z/DATAA", "", false, "",
         "Failed to find src_oterm for iterm: " + iterm_to_string(iterm("z", CDB_IPORT_DATAA))},
        {"no iterm", "ir_delay", "nowhere/DATAA", "", false, "", "Failed to find iterm: nowhere/DATAA"},
        {"no last iterm", "ir_delay", "-", "", false, "", "Failed to find iterm: -"},
    });
    EXPECT_EQ(LINES{y_a}, list_elements(m_tcl->interp(), answer("ir_iterms", "")));
    EXPECT_EQ(LINES{"ITERM: " + y_a}, LINES{suite_test::debug_lines("FTCL").back()});

    // y removed: the result still names its port, which is skipped; undone,
    // y is back and so is its terminal.
    const std::uint32_t y_id = m_design->atom("y")->get_id();
    ASSERT_EQ("1", eco("eco remove_node y"));
    ASSERT_EQ(VCM_IMPLEMENT_STATUS_OK, last.status);
    check({
        {"its atom removed", "ir_iterms", "", "", true, "",
         "IR port skipped: atom " + std::to_string(y_id) + " no longer exists"},
        {"its atom removed", "ir_delay", "y/DATAA", "", false, "", "Failed to find iterm: y/DATAA"},
    });
    ASSERT_EQ("1", eco("eco undo"));
    EXPECT_EQ(LINES{y_a}, list_elements(m_tcl->interp(), answer("ir_iterms", "")));
    // A port whose terminal the atom does not have (an index beyond its
    // inputs) is skipped the same way.
    VCM_RESULT& result = ftcl_eco_get_last_implement_result();
    const CDB_ATOM_LOGICAL_PORT routed = result.ports_1.front();
    result.ports_1.insert(result.ports_1.begin(), CDB_ATOM_LOGICAL_PORT(routed.get_atom_id(), routed.get_port(), 5));
    check({{"a terminal the atom lacks", "ir_iterms", "", "", true, tcl_list({y_a}),
            "IR port skipped: node y no longer has the iterm"}});
    // A failed implement leaves no result to read.
    result.status = VCM_IMPLEMENT_STATUS_NO_ROUTE;
    check({
        {"after a failed implement", "ir_iterms", "", "", false, "", "Error: No IR result available"},
        {"after a failed implement", "ir_delay", "y/DATAA", "", false, "", "Error: No IR result available"},
    });
}

// A device whose clock spine feeds the clock-pulse input of one block and
// a row wire that of another: a clock input answers the block first met on
// the way up from its sink.
TEST_F(EcoRoutingInfoTest, TheClockPulseBlockOfAClockInput) {
    suite_test::DESIGN_BUILDER b("duskar_t1");
    b.io_in("clk").ff("r").ff("s").ff("u");
    for (const char* reg : {"r", "s", "u"}) b.connect("clk~input", CDB_OPORT_O, 0, reg, CDB_IPORT_CLK);
    open(b);
    suite_test::DEVICE_BUILDER db("clk_pulse_dev", 4, 4);
    db.block_type("PULSE", DEV_ELEMENT_LAB, {DEV_ELEMENT_LCELL_COMB});
    const DEV_GID block_a = db.block(2, 1, "PULSE");
    const DEV_GID block_b = db.block(3, 2, "PULSE");
    const std::uint32_t spine = db.element(DEV_ELEMENT_GCLK, 0, 0);
    const std::uint32_t row = db.element(DEV_ELEMENT_H4, 1, 1, 0, 0);
    const std::uint32_t wire = db.element(DEV_ELEMENT_H4, 1, 1, 0, 2);
    const std::uint32_t pulse_a = db.element(DEV_ELEMENT_CLK_PULSE_INPUT, 2, 1);
    const std::uint32_t pulse_b = db.element(DEV_ELEMENT_CLK_PULSE_INPUT, 3, 2);
    db.edge(spine, row).edge(spine, pulse_a).edge(row, pulse_b);
    ASSERT_NE(nullptr, db.create());
    {
        suite_test::ROUTING_BUILDER rb(*routing(), *m_design);
        const int source = rb.source("clk~input", CDB_OPORT_O);
        const int g = rb.wire(source, spine);
        rb.sink(rb.wire(g, row), "r", CDB_IPORT_CLK);
        rb.sink(g, "s", CDB_IPORT_CLK);
        rb.sink(rb.wire(source, wire), "u", CDB_IPORT_CLK);
    }
    PLACE_DB::get().initialize(m_env->get_atom_netlist());
    ASSERT_EQ(TCL_OK, m_tcl->eval("eco load_design").code);
    check({
        {"under the row", "clk_pulse_location", "r/CLK", "", true, std::to_string(block_b)},
        {"under the spine", "clk_pulse_location", "s/CLK", "", true, std::to_string(block_a)},
        {"a route without one", "clk_pulse_location", "u/CLK", "", false, "",
         "Could not find clock routing with clk_pulse from iterm " + iterm_to_string(iterm("u", CDB_IPORT_CLK))},
        {"no sink", "clk_pulse_location", "r/D", "", false, "",
         "Could not find clock routing with clk_pulse from iterm " + iterm_to_string(iterm("r", CDB_IPORT_D))},
    });
}

// a feeds x across brisa_t1 with an interconnect register ir on the first
// capable element above x: the router's estimate of x's connection is kept
// from a, the net's driver, through the register, with a pair per segment.
TEST_F(EcoRoutingInfoTest, TheEstimateOfAConnectionThroughARegisterIsFoundFromItsDriver) {
    suite_test::DESIGN_BUILDER b("brisa_t1");
    b.io_in("a").lcell("x").ff("ir");
    b.connect("a~input", CDB_OPORT_O, 0, "x", CDB_IPORT_DATAA);
    b.place("a~input", "X1Y0N1").place("x", "X3Y1N0");
    open_placed_routed(b, "brisa_t1");
    ASSERT_FALSE(HasFatalFailure());
    CDB_RE_ROUTING* rt = routing();
    CDB_ATOM_ITERM* x_in = iterm("x", CDB_IPORT_DATAA);
    const DYGR_ROUTE_INFO* info = DMGR_UTILITY::get_current_device()->get_route_info();
    int holder = -1;
    for (int n = rt->parent(rt->get_sink_id(x_in)); n >= 0 && rt->is_routing_element(n) && holder < 0;
         n = rt->parent(n))
        if (info->is_velp_capable(rt->get_value(n))) holder = n;
    ASSERT_GE(holder, 0);
    CDB_ATOM_NODE* ir = m_design->atom("ir");
    ir->set_mode(401);
    ir->set_location(rt->get_value(holder), 282);
    iterm("ir", CDB_IPORT_D)->set_source(m_design->oterm("a~input", CDB_OPORT_O));
    x_in->set_source(m_design->oterm("ir", CDB_OPORT_Q));
    CDB_RE_ROUTING_MODIFIER(*rt, "test")
        .insert_routing_register(holder, iterm("ir", CDB_IPORT_D), m_design->oterm("ir", CDB_OPORT_Q));
    m_design->set_snapshot("routed");
    PLACE_DB::get().initialize(m_env->get_atom_netlist());
    ASSERT_EQ(TCL_OK, m_tcl->eval("eco load_design").code);

    FTCL_ECO_VCM::get()->get_vcm()->reroute(x_in);
    ASSERT_EQ("1", eco("eco legalize"));
    const VCM_RESULT& last = ftcl_eco_get_last_implement_result();
    ASSERT_NE(nullptr, last.ir_result);
    const std::vector<ZIZAD::DELAY_BUDGET> estimate =
        last.ir_result->get_delay_estimate(m_design->oterm("a~input", CDB_OPORT_O), x_in);
    ASSERT_EQ(2u, estimate.size());
    std::string pairs;
    for (const ZIZAD::DELAY_BUDGET& d : estimate)
        pairs += " (" + std::to_string(d.min) + ", " + std::to_string(d.max) + ")";
    const int x_sink = rt->get_sink_id(x_in);
    const int q = rt->find_source_node(m_design->oterm("ir", CDB_OPORT_Q),
                                       CDB_ATOM_LOGICAL_PORT(m_design->oterm("ir", CDB_OPORT_Q)));
    const int a_root = rt->find_root(x_sink);
    ASSERT_EQ(-1, q);  // the register's output is hidden
    check({
        {"through the register", "ir_delay", "x/DATAA", "", true, iterm_to_string(x_in) + " {" + pairs + " }"},
        {"the stored path starts behind the register", "routing_path", "x/DATAA", "", true, ids(path_to(x_sink))},
        {"the driver's leaves", "routing_dests", std::to_string(a_root), "", true, std::to_string(x_sink)},
        {"the driver", "describe_routing_id", std::to_string(a_root), "quiet", true,
         oterm_to_string(m_design->oterm("a~input", CDB_OPORT_O))},
    });
    // The stored path's first record is the register's output, not a's.
    EXPECT_EQ(oterm_to_string(m_design->oterm("ir", CDB_OPORT_Q)),
              answer("describe_routing_id", std::to_string(path_to(x_sink).front()), "quiet"));
}

}  // namespace
