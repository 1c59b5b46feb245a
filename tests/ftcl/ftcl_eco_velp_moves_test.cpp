// The moves of a register between its ALE and interconnect registers on a
// routed brisa_s1 design: their refusals, the rewired netlist of each move,
// a refused explicit location taken back, and eco undo of each move.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_eco_place.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cdb/cga.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/dev/place_db.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc.h"
#include "suite/hdb/khd.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/partition_states.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"
#include "suite/testkit/velp_moves_fixtures.h"
#include "tests/ftcl/ftcl_eco_session_fixture.h"

namespace {

// Looks for an exact, whole-line match among the debug lines gathered so far, not only those of
// the last command.
bool has_line(const std::string& line) {
    for (const std::string& l : suite_test::debug_lines("FTCL"))
        if (l == line) return true;
    return false;
}

// Answers false both when the node's bypass flag is false and when the flag cannot be read.
bool is_bypass(const CDB_ATOM_NODE* node) {
    bool value = false;
    // The order matters: the call fills in value, and && evaluates its right side only after the
    // call has returned true.
    return cga_current_interface()->get_bool_data(node, CGA_BOOL_BYPASS, &value) && value;
}

// The tests share one pattern: load the design, keep state() as text, run a move, check the
// rewired netlist, then undo and compare the text again. Comparing whole dumps catches leftovers
// that a check of single pins would miss.
class EcoVelpMovesTest : public ECO_SESSION_TEST {
protected:
    // Routes velp_moves_design with its clocks global; after_routing edits
    // the routed design before the load.
    void load(const std::function<void()>& after_routing = {}) {
        suite_test::DESIGN_BUILDER b = suite_test::velp_moves_design();
        open_placed_routed(b, "brisa_s1", [this] {
            // The list of register names ends with a null pointer, which is what stops the loop.
            for (const char* const* r = suite_test::velp_moves_clocked_registers(); *r != nullptr; ++r)
                m_design->iterm(*r, CDB_IPORT_CLK)->set_global(CDB_GLOBAL_GCLK);
        });
        // A fatal failure inside a helper leaves only that helper, so it is tested here, and each
        // test tests it again after calling load().
        if (HasFatalFailure()) return;
        // Edits made here come after routing and before the ECO load. They belong to the starting
        // state, so undo does not take them back, and the routing trees do not know of them.
        if (after_routing) after_routing();
        PLACE_DB::get().initialize(m_env->get_atom_netlist());
        m_design->set_snapshot("final");
        ASSERT_EQ(TCL_OK, m_tcl->eval("eco load_design").code);
    }
    // The design as a snapshot holds it, what a snapshot lacks, and the
    // chip routing.
    std::string state() const {
        return suite_test::dump_design_state(KHD_ROOT::get()->get_design(), {FTCL_ECO_VCM::get()->get_vcm(), ""}) +
               routing()->debug_dump_string();
    }
    CDB_ATOM_NODE* atom(const std::string& name) const { return m_design->atom(name); }
    CDB_ATOM_ITERM* iterm(const std::string& name, std::uint32_t port) const { return m_design->iterm(name, port); }
    CDB_ATOM_OTERM* q(const std::string& name) const { return m_design->oterm(name, CDB_OPORT_Q); }
    // The node that drives the input.
    static CDB_ATOM_NODE* driver(const CDB_ATOM_ITERM* t) {
        // An input without a source gives null instead of a crash, so callers can compare the
        // result directly.
        return t->get_source() != nullptr ? t->get_source()->get_node() : nullptr;
    }
    std::uint32_t site(int x, int y, int sub) const {
        return DMGR_UTILITY::get_current_device()->get_die_info()->get_gid(DEV_LOCATION(x, y, sub));
    }
    // A new interconnect register: clocked globally by clk, fed as given.
    void expect_new_velp(const CDB_ATOM_NODE* reg, const CDB_ATOM_OTERM* data) const {
        // Stops this helper on a null register before it is dereferenced, but the calling test
        // carries on after the failure.
        ASSERT_NE(nullptr, reg);
        EXPECT_TRUE(CUT_ATOM_UTIL::is_velp_marked_reg(reg)) << reg->get_string_hpath();
        // A move turns the original register into a bypass where it stays in place. The new
        // register must be the one that really registers the signal.
        EXPECT_FALSE(is_bypass(reg));
        const CDB_ATOM_ITERM* d = reg->get_input_term_by_type(CDB_IPORT_D, 0);
        ASSERT_NE(nullptr, d);
        // Compares pointers, so the data must come from exactly this output terminal and not from
        // an equivalent one.
        EXPECT_EQ(data, d->get_source());
        EXPECT_FALSE(d->is_inverted());
        const CDB_ATOM_ITERM* clk = reg->get_input_term_by_type(CDB_IPORT_CLK, 0);
        ASSERT_NE(nullptr, clk);
        EXPECT_EQ(m_design->oterm("clk~input", CDB_OPORT_O), clk->get_source());
        EXPECT_TRUE(clk->is_global());
        // The new register must also be found by its name, since later commands address atoms by
        // name.
        EXPECT_EQ(reg, get_node_by_name(reg->get_string_hpath()));
    }
    // Whether the editor was asked to put an atom at the gid.
    static bool asked_location(std::uint32_t gid) {
        // The separators on both sides make this match a whole argument: looking for 62 finds ",
        // 62, " but not ", 162, " or ", 620, ". It shows only that the location was asked for, not
        // that it was accepted.
        for (const std::string& call : suite_test::calls("VCM::set_location"))
            if (call.find(", " + std::to_string(gid) + ", ") != std::string::npos) return true;
        return false;
    }
};

// Every refusal must answer 0, print its own reason and leave the design dump unchanged.
TEST_F(EcoVelpMovesTest, RefusalsSayWhyAndChangeNothing) {
    load();
    if (HasFatalFailure()) return;
    struct CASE {
        const char* command;
        const char* debug;
    };
    // A move_to_velp without a direction goes forward, as the cross-partition fanout message for o
    // shows. The order of the cases matters for the count check at the end: i's backward move
    // comes right after bp's.
    const CASE cases[] = {
        {"eco move_to_velp bp backward", "Cannot convert to velp: is a bypass"},
        {"eco move_to_velp i backward",
         "Skipping move backward to velp: unlikely to pass since there is an internal connection"},
        {"eco move_to_velp e backward", "Cannot move backward to velp: unsupported iterm type"},
        {"eco move_to_velp pb|h backward", "Cannot move backward to velp: has cross-partition fanin"},
        {"eco move_to_velp n backward",
         "Cannot move backward to velp: secondary signal is shared with other half-ALE ff"},
        {"eco move_to_velp x", "Cannot convert to velp: no oterm"},
        {"eco move_to_velp r forward", "Cannot convert to velp: no fanout"},
        {"eco move_to_velp bp", "Cannot convert to velp: is a bypass"},
        {"eco move_to_velp z", "Cannot convert to velp: requires clock and data-in iterms"},
        {"eco move_to_velp d", "Cannot convert to velp: requires clock and data-in iterms"},
        {"eco move_to_velp e", "Cannot convert to velp: unsupported iterm"},
        {"eco move_to_velp o", "Cannot move forward to velp: has cross-partition fanout"},
        {"eco move_to_ale nq", "Cannot convert to ale: no oterm"},
        {"eco move_to_ale nd", "Cannot convert to ale: no data-in iterm"},
        {"eco move_to_ale nc", "Cannot convert to ale: no clock iterm"},
        {"eco move_to_ale r", "Cannot convert to ale: not a velp"},
    };
    // Taken once, before the loop: since no case may change anything, the same text serves for all
    // of them and also catches changes that would add up.
    const std::string before = state();
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ("0", result(c.command));
        EXPECT_TRUE(has_line(c.debug));
        EXPECT_EQ(before, state());
    }
    // Each move prints its call count, the atom id, the gid and the name;
    // the count goes up by one per call.
    const auto numbered = [&](const std::string& tail) {
        // Characters 8 to 10 of such a line hold the count, and the text after the fixed prefix
        // starts at 14. The length is tested before substr, which throws when its start lies
        // beyond the end of the string.
        std::vector<int> counts;
        for (const std::string& l : suite_test::debug_lines("FTCL"))
            if (l.rfind("ECO_VCM[", 0) == 0 && l.size() > 14 && l.substr(14) == tail)
                counts.push_back(std::stoi(l.substr(8, 3)));
        return counts;
    };
    // The commands gave no location, and such a call prints 4294967295, the largest 32-bit
    // unsigned value, in its place.
    const std::string bp = std::to_string(atom("bp")->get_id());
    const std::vector<int> backward = numbered("move_backward_to_velp(" + bp + ",4294967295) bp");
    const std::vector<int> forward = numbered("move_forward_to_velp(" + bp + ",4294967295) bp");
    // An ASSERT, because the first element is read further down. One line each also shows that bp
    // was tried once in each direction.
    ASSERT_EQ(1u, backward.size());
    ASSERT_EQ(1u, forward.size());
    EXPECT_EQ(1u, numbered("move_to_ale(" + std::to_string(atom("r")->get_id()) + ",4294967295) r").size());
    // The backward moves of bp and i follow each other directly, so their counts must differ by
    // exactly one.
    EXPECT_EQ(1, numbered("move_backward_to_velp(" + std::to_string(atom("i")->get_id()) + ",4294967295) i").at(0) -
                     backward[0]);
}

// A backward move normally puts the new register right at the data input. When interconnect
// registers with a single fanout already stand there, it goes in front of the whole chain instead.
TEST_F(EcoVelpMovesTest, BackwardGoesInFrontOfAChainOfSingleFanOutInterconnectRegisters) {
    load();
    if (HasFatalFailure()) return;
    const std::string before = state();
    ASSERT_EQ("1", result("eco move_to_velp t backward"));
    // w -> new -> v1 -> v2 -> t.
    CDB_ATOM_NODE* made = driver(iterm("v1", CDB_IPORT_D));
    ASSERT_NE(nullptr, made);
    // If w still drove v1 directly, no register would have been inserted and the later checks
    // would be looking at w.
    ASSERT_NE(atom("w"), made);
    expect_new_velp(made, m_design->oterm("w", CDB_OPORT_COMBOUT));
    // No location was given, so the new register stays unplaced.
    EXPECT_EQ(VCM_NO_GID, made->get_location_index());
    // The chain itself must stay as it was: v1 still feeds v2 and v2 still feeds t. Only the input
    // of v1 is rewired.
    EXPECT_EQ(atom("v2"), driver(iterm("t", CDB_IPORT_D)));
    EXPECT_EQ(atom("v1"), driver(iterm("v2", CDB_IPORT_D)));
    EXPECT_TRUE(is_bypass(atom("t")));
    EXPECT_EQ("1", result("eco undo"));
    // Comparing the full dump shows that the undo removed the new register and also restored the
    // old connection and t's register function.
    EXPECT_EQ(before, state());
    EXPECT_EQ(nullptr, get_node_by_name(made->get_string_hpath()));

    // Without a chain the new register takes the input itself.
    ASSERT_EQ("1", result("eco move_to_velp r backward"));
    CDB_ATOM_NODE* in_front = driver(iterm("r", CDB_IPORT_D));
    expect_new_velp(in_front, m_design->oterm("a~input", CDB_OPORT_O));
    EXPECT_TRUE(is_bypass(atom("r")));
    EXPECT_EQ("1", result("eco undo"));
    EXPECT_EQ(before, state());
}

TEST_F(EcoVelpMovesTest, BackwardSecondarySignalsAskForTheirHalfAlesSites) {
    load();
    if (HasFatalFailure()) return;
    const std::string before = state();
    // Clears the calls recorded so far, so that asked_location sees only what this move asks for.
    suite_test::clear_calls();
    ASSERT_EQ("1", result("eco move_to_velp q backward"));
    // q sits at X2Y1N4: half-ALE 1, so SCLR's register asks for 62 and
    // ENA's for 63. The editor takes interconnect registers only on routing
    // elements: a register it does not take there stays unplaced for
    // implement.
    const struct {
        std::uint32_t port;
        int sub;
    } secondary[] = {{CDB_IPORT_SCLR, 62}, {CDB_IPORT_ENA, 63}};
    // Gathers the new registers as a set, so one shared by two inputs would be counted once. The
    // size of 3 below then shows that D, SCLR and ENA each got a register of their own.
    std::set<const CDB_ATOM_NODE*> made;
    for (const auto& s : secondary) {
        SCOPED_TRACE(s.sub);
        CDB_ATOM_NODE* reg = driver(iterm("q", s.port));
        // Each secondary signal's register takes over the source that fed the pin before: b for
        // SCLR, c for ENA.
        expect_new_velp(reg, m_design->oterm(s.port == CDB_IPORT_SCLR ? "b~input" : "c~input", CDB_OPORT_O));
        EXPECT_TRUE(asked_location(site(2, 1, s.sub)));
        const std::uint32_t at = reg->get_location_index();
        // Both outcomes are accepted: the register sits at the site asked for, or it is unplaced.
        // Any other location fails.
        EXPECT_TRUE(at == VCM_NO_GID || at == site(2, 1, s.sub)) << at;
        made.insert(reg);
    }
    CDB_ATOM_NODE* data = driver(iterm("q", CDB_IPORT_D));
    expect_new_velp(data, m_design->oterm("a~input", CDB_OPORT_O));
    made.insert(data);
    EXPECT_EQ(3u, made.size());
    EXPECT_EQ("1", result("eco undo"));
    EXPECT_EQ(before, state());

    // Unplaced, q has no half-ALE: no partner to share with, no site asked
    // for; every new register is left to implement.
    ASSERT_EQ("1", result("eco move_node q unplaced"));
    // The first move asked for sites 62 and 63, and its calls are still recorded. Without clearing
    // them, the two checks below would fail on those old entries.
    suite_test::clear_calls();
    ASSERT_EQ("1", result("eco move_to_velp q backward"));
    EXPECT_FALSE(asked_location(site(2, 1, 62)));
    EXPECT_FALSE(asked_location(site(2, 1, 63)));
    for (std::uint32_t port : {CDB_IPORT_D, CDB_IPORT_SCLR, CDB_IPORT_ENA})
        EXPECT_EQ(VCM_NO_GID, driver(iterm("q", port))->get_location_index());
}

TEST_F(EcoVelpMovesTest, ForwardWithoutALocationSharesOneRegisterPerLastWire) {
    // u1 and u2 take f's output after routing: their sinks are in no tree.
    load([this] {
        for (const char* u : {"u1", "u2"}) iterm(u, CDB_IPORT_DATAA)->set_source(q("f"));
    });
    if (HasFatalFailure()) return;
    // The test depends on g1 and g2 being reached through the same last routing element, so this
    // is confirmed before the move. Otherwise one shared register would not be the expected
    // result.
    const CDB_ATOM_ITERM* g1 = iterm("g1", CDB_IPORT_DATAA);
    const CDB_ATOM_ITERM* g2 = iterm("g2", CDB_IPORT_DATAA);
    ASSERT_EQ(routing()->get_value(routing()->parent(routing()->get_sink_id(g1))),
              routing()->get_value(routing()->parent(routing()->get_sink_id(g2))));
    const std::string before = state();
    ASSERT_EQ("1", result("eco move_to_velp f"));
    // g1 and g2 share their data pin: one register; g3, u1 and u2 one each.
    CDB_ATOM_NODE* shared = driver(g1);
    EXPECT_EQ(shared, driver(g2));
    // Starts with the register shared by g1 and g2 and adds the drivers of g3, u1 and u2. Four
    // entries mean that those three differ from each other and from the shared one.
    std::set<CDB_ATOM_NODE*> made{shared};
    for (const char* t : {"g3", "u1", "u2"}) made.insert(driver(iterm(t, CDB_IPORT_DATAA)));
    EXPECT_EQ(4u, made.size());
    std::set<CDB_ATOM_NODE*> fed;
    // Looks at the same wiring from f's side: what f still drives must be data inputs only.
    for (CDB_ATOM_ITERM* t : q("f")->fanout(CDB_TRAVERSE::LOCAL)) {
        EXPECT_EQ(CDB_IPORT_D, t->get_port_type());
        fed.insert(t->get_node());
    }
    // Equal sets show two things at once: no old sink is left on f directly, and no new register
    // hangs on f without driving one of the sinks.
    EXPECT_EQ(made, fed);
    for (CDB_ATOM_NODE* reg : made) {
        SCOPED_TRACE(reg->get_string_hpath());
        expect_new_velp(reg, q("f"));
        EXPECT_EQ(VCM_NO_GID, reg->get_location_index());
    }
    EXPECT_TRUE(is_bypass(atom("f")));
    EXPECT_EQ("1", result("eco undo"));
    EXPECT_EQ(before, state());
}

TEST_F(EcoVelpMovesTest, ForwardToALocationPutsOneRegisterThere) {
    load();
    if (HasFatalFailure()) return;
    // The first element of f's route that can hold an interconnect register.
    const DYGR_ROUTE_INFO* info = DMGR_UTILITY::get_current_device()->get_route_info();
    std::uint32_t gid = VCM_NO_GID;
    // Walks from g3's sink up to the root and overwrites gid at each suitable element, so the one
    // nearest the source wins. With suitable elements 2 and 5 steps above the sink, the one at 5
    // is kept.
    for (int n = routing()->get_sink_id(iterm("g3", CDB_IPORT_DATAA)); n >= 0; n = routing()->parent(n)) {
        const std::uint32_t value = routing()->get_value(n);
        if (value != VCM_NO_GID && (value & DEV_ROUTE_GID_BIT) != 0 && info->is_velp_capable(value)) gid = value;
    }
    // Without a suitable element the command below would be given the "no location" value and test
    // something else.
    ASSERT_NE(VCM_NO_GID, gid);
    const std::string before = state();
    ASSERT_EQ("1", result("eco move_to_velp f forward:" + std::to_string(gid)));
    CDB_ATOM_NODE* reg = driver(iterm("g3", CDB_IPORT_DATAA));
    expect_new_velp(reg, q("f"));
    EXPECT_EQ(gid, reg->get_location_index());
    // With an explicit location, all sinks go to the one register there, unlike the move without a
    // location, which makes one per last wire. The fanout of 1 shows that nothing else is left on
    // f.
    for (const char* t : {"g1", "g2"}) EXPECT_EQ(reg, driver(iterm(t, CDB_IPORT_DATAA)));
    EXPECT_EQ(1u, q("f")->get_number_of_local_fanouts());
    EXPECT_TRUE(is_bypass(atom("f")));
    EXPECT_EQ("1", result("eco undo"));
    EXPECT_EQ(before, state());
}

TEST_F(EcoVelpMovesTest, ALocationTheEditorRefusesTakesTheMoveBack) {
    load();
    if (HasFatalFailure()) return;
    // r's own site: taken, and no place for an interconnect register.
    const std::string taken = std::to_string(site(2, 1, 1));
    struct CASE {
        std::string command;
        std::string debug;
    };
    // Covers each form in which a location can be given: after a direction, as a bare number
    // (which moves forward), and with the GID prefix for the move back to an ALE.
    const CASE cases[] = {
        {"eco move_to_velp r backward:" + taken, "move_backward_to_velp: location " + taken + " refused"},
        {"eco move_to_velp f forward:" + taken, "move_forward_to_velp: location " + taken + " refused"},
        {"eco move_to_velp f " + taken, "move_forward_to_velp: location " + taken + " refused"},
        {"eco move_to_ale m GID:" + taken, "move_to_ale: location " + taken + " refused"},
    };
    const std::string before = state();
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ("0", result(c.command));
        EXPECT_TRUE(has_line(c.debug));
        // The refusal comes after the netlist may already have been rewired, so an unchanged dump
        // shows that the move was taken back as a whole and not only left unplaced.
        EXPECT_EQ(before, state());
        // r and f are turned into bypasses when their moves succeed, so a move taken back must
        // leave both as working registers.
        EXPECT_FALSE(is_bypass(atom("r")));
        EXPECT_FALSE(is_bypass(atom("f")));
    }
    // The name lookup follows the restore: no name of a taken-back register
    // is found, the moved ones still are.
    EXPECT_EQ(atom("m"), get_node_by_name("m"));
    // Checks that f can still be looked up by name, and that the name leads to the same node as
    // the netlist does.
    EXPECT_EQ(atom("f"), get_node_by_name("f"));
}

TEST_F(EcoVelpMovesTest, MoveToAleKeepsEveryInversionAndTheClocksGlobalKind) {
    // The inversions are set before the load, so they are part of the state that undo returns to.
    // They cover one data input, the clock and one of the two sinks.
    load([this] {
        iterm("m", CDB_IPORT_D)->set_invert(true);
        iterm("m", CDB_IPORT_CLK)->set_invert(true);
        iterm("k1", CDB_IPORT_DATAA)->set_invert(true);
    });
    if (HasFatalFailure()) return;
    const std::string before = state();
    CDB_ATOM_NODE* m = atom("m");
    const std::uint32_t gid = site(9, 9, 1);
    ASSERT_EQ("1", result("eco move_to_ale m GID:" + std::to_string(gid)));
    EXPECT_EQ(DEV_PHYS_IMPL_LAB, m->get_mode());
    EXPECT_FALSE(CUT_ATOM_UTIL::is_velp_marked_reg(m));
    EXPECT_TRUE(m->is_linked());
    EXPECT_EQ(gid, m->get_location_index());
    // Lists the source, inversion and global flag that each connection must have after the move,
    // for the inputs of m and for the sinks it drives. k2 is left uninverted, so an inversion
    // spread to every sink would be noticed.
    const struct {
        CDB_ATOM_ITERM* t;
        const CDB_ATOM_OTERM* source;
        bool invert;
        bool global;
    } kept[] = {
        {iterm("m", CDB_IPORT_D), m_design->oterm("a~input", CDB_OPORT_O), true, false},
        {iterm("m", CDB_IPORT_CLK), m_design->oterm("clk~input", CDB_OPORT_O), true, true},
        {iterm("k1", CDB_IPORT_DATAA), q("m"), true, false},
        {iterm("k2", CDB_IPORT_DATAB), q("m"), false, false},
    };
    for (const auto& k : kept) {
        SCOPED_TRACE(iterm_to_string(k.t));
        EXPECT_EQ(k.source, k.t->get_source());
        EXPECT_EQ(k.invert, k.t->is_inverted());
        EXPECT_EQ(k.global, k.t->is_global());
    }
    EXPECT_EQ("1", result("eco undo"));
    EXPECT_EQ(before, state());

    // Without a location it stays unplaced for the next legalize.
    ASSERT_EQ("1", result("eco move_to_ale m"));
    // Without a GID the register is already in LAB mode but has no site yet.
    EXPECT_EQ(VCM_NO_GID, m->get_location_index());
    EXPECT_EQ(DEV_PHYS_IMPL_LAB, m->get_mode());
    EXPECT_EQ("1", result("eco undo"));
    EXPECT_EQ(before, state());
}

// Deleting the register drops every input; the secondary signals of a
// converted register come back with it as they were.
TEST_F(EcoVelpMovesTest, MoveToAleKeepsTheSecondarySignalsOfAConvertedRegister) {
    // Only ENA is inverted, so the checks below can tell a kept inversion from one that was
    // dropped or applied to both secondary signals.
    load([this] { iterm("q", CDB_IPORT_ENA)->set_invert(true); });
    if (HasFatalFailure()) return;
    // Unlike a backward or forward move, convert makes no new register: q itself becomes the
    // interconnect register and keeps its name.
    ASSERT_EQ("1", result("eco move_to_velp q convert"));
    ASSERT_TRUE(CUT_ATOM_UTIL::is_velp_marked_reg(atom("q")));
    // Taken after the conversion, because the single undo below takes back only the move to the
    // ALE. The design must return to the converted register, not to the one first loaded.
    const std::string converted = state();
    ASSERT_EQ("1", result("eco move_to_ale q"));
    EXPECT_EQ(m_design->oterm("b~input", CDB_OPORT_O), iterm("q", CDB_IPORT_SCLR)->get_source());
    EXPECT_EQ(m_design->oterm("c~input", CDB_OPORT_O), iterm("q", CDB_IPORT_ENA)->get_source());
    EXPECT_TRUE(iterm("q", CDB_IPORT_ENA)->is_inverted());
    EXPECT_FALSE(iterm("q", CDB_IPORT_SCLR)->is_inverted());
    EXPECT_EQ("1", result("eco undo"));
    EXPECT_EQ(converted, state());
}

}  // namespace
