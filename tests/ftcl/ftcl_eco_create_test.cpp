// The node creation of the ECO change engine on the stand-in's designs: the
// ALE check by sub-location, clock-pulse atoms and where their blocks are,
// node duplication, and the add_node and add_wirelut words.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fitter/ftcl/ftcl_eco_place.h"
#include "fitter/ftcl/ftcl_eco_reports.h"
#include "fitter/ftcl/ftcl_eco_state.h"
#include "fitter/ftcl/ftcl_eco_tcl.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_data.h"
#include "suite/dev/dygr.h"
#include "suite/dev/place_db.h"
#include "suite/fit/fitcc.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/device_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/routing_builder.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"

namespace {

using suite_test::DESIGN_BUILDER;

bool has_line(const std::string& line) {
    for (const std::string& l : suite_test::debug_lines("FTCL"))
        if (l == line) return true;
    return false;
}

std::size_t debug_mark() { return suite_test::debug_lines("FTCL").size(); }

// The debug lines since the mark that start with the text, in order.
std::vector<std::string> lines_starting(const std::string& head, std::size_t mark) {
    const std::vector<std::string> lines = suite_test::debug_lines("FTCL");
    std::vector<std::string> out;
    for (std::size_t k = mark; k < lines.size(); ++k)
        if (lines[k].rfind(head, 0) == 0) out.push_back(lines[k]);
    return out;
}

bool has_line_since(const std::string& line, std::size_t mark) {
    const std::vector<std::string> lines = suite_test::debug_lines("FTCL");
    for (std::size_t k = mark; k < lines.size(); ++k)
        if (lines[k] == line) return true;
    return false;
}

std::string numbered(const char* base, unsigned k) {
    char text[64];
    std::snprintf(text, sizeof text, "%s_%04u", base, k);
    return text;
}

// Every linked node with its location and each input's source and tie.
std::vector<std::string> netlist_state(CDB_ATOM_NETLIST* netlist) {
    std::vector<std::string> lines;
    for (CDB_ATOM_NODE* node : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
        std::string line = node->get_string_hpath() + "@" + std::to_string(node->get_location_index());
        for (CDB_ATOM_ITERM* iterm : node->iterms()) {
            const CDB_ATOM_OTERM* src = iterm->get_source(CDB_TRAVERSE::LOCAL);
            line += " " + std::to_string(iterm->get_port_type()) + (iterm->is_inverted() ? "~" : "") + "<" +
                    (src != nullptr ? src->get_node()->get_string_hpath() : "-") + "/" +
                    std::to_string(static_cast<int>(iterm->get_tie()));
        }
        lines.push_back(line);
    }
    return lines;
}

// The node-change rows logged so far.
std::vector<ECO_TABLE_ROW> node_rows() {
    const std::string table = make_node_change_table("Create", "-", "LUT").name;
    FTCL_ECO_CHANGE_LOG& log = ftcl_eco_change_log();
    auto it = log.rows.find(table);
    return it == log.rows.end() ? std::vector<ECO_TABLE_ROW>{} : it->second;
}

ECO_TABLE_ROW create_row(const std::string& name, const char* type) {
    return make_node_change_table("Create", name, type).rows.at(0);
}

class EcoCreateTest : public suite_test::FIT_ENV_TEST {
protected:
    void SetUp() override {
        FIT_ENV_TEST::SetUp();
        ftcl_eco_engine_settings() = FTCL_ECO_ENGINE_SETTINGS();
        ftcl_eco_change_log().rows.clear();
        ftcl_eco_change_log().logged_tables.clear();
        m_tcl = std::make_unique<suite_test::TCL_SESSION>();
        ASSERT_EQ(TCL_OK, eval("load_package eco").code) << eval("set errorInfo").result;
    }
    void TearDown() override {
        eval("eco unload_design");
        m_tcl.reset();
        FIT_ENV_TEST::TearDown();
    }
    void load(DESIGN_BUILDER&& builder) {
        open(builder);
        PLACE_DB::get().initialize(m_env->get_atom_netlist());
        ASSERT_EQ(TCL_OK, eval("eco load_design").code);
    }
    // The small placed design, a partition p (p|l fed through its port), a
    // read-only partition ro (ro|l fed through its port), a box bx holding
    // bx|l and a leaf black box bb.
    void load_partitioned() {
        DESIGN_BUILDER b = suite_test::small_placed_design();
        b.box("p", {{"in", true}}).lcell("p|l").partition("part", "p");
        b.box("ro", {{"in", true}}, false).lcell("ro|l").partition("rop", "ro");
        b.box("bx", {{"in", true}}).lcell("bx|l").blackbox("bb", {{"in", true}});
        b.connect("x", CDB_OPORT_COMBOUT, 0, "p", 20, 0).connect("p|in", CDB_OPORT_PORTOUT, 0, "p|l", CDB_IPORT_DATAA);
        b.connect("x", CDB_OPORT_COMBOUT, 0, "ro", 20, 0).connect("ro|in", CDB_OPORT_PORTOUT, 0, "ro|l", CDB_IPORT_DATAA);
        load(std::move(b));
    }
    suite_test::TCL_RESULT eval(const std::string& script) { return m_tcl->eval(script); }
    std::string result(const std::string& script) { return eval(script).result; }
    CDB_ATOM_NODE* atom(const std::string& name) { return m_design->atom(name); }
    // The word answers 0, posting the error (nothing when it is empty) and
    // printing the debug line unless that is empty; the debug mark taken
    // before it.
    std::size_t expect_refused(const std::string& script, const char* error, const char* line) {
        const std::size_t messages = suite_test::messages().size();
        const std::size_t mark = debug_mark();
        EXPECT_EQ("0", result(script)) << script;
        if (*error != '\0') {
            EXPECT_EQ(messages + 1, suite_test::messages().size()) << script;
            if (suite_test::messages().size() == messages + 1) {
                EXPECT_EQ(error, suite_test::messages().back().text) << script;
            }
        } else {
            EXPECT_EQ(messages, suite_test::messages().size()) << script;
        }
        if (*line != '\0') {
            EXPECT_TRUE(has_line_since(line, mark)) << script;
        }
        return mark;
    }
    std::vector<CDB_ATOM_NODE*> modified() { return FTCL_ECO_VCM::get()->get_vcm()->get_modified_atoms().nodes; }
    bool is_modified(const CDB_ATOM_NODE* node) {
        for (CDB_ATOM_NODE* m : modified())
            if (m == node) return true;
        return false;
    }
    std::unique_ptr<suite_test::TCL_SESSION> m_tcl;
};

// ---- ALE legality ----------------------------------------------------------------------

// A LUT l fed by d; registers fa (clock c1) fed by d, fb (clock c2) fed by
// e, and fc (clock c1) fed by l; all placed by hand in the first LAB of the grid.
class EcoAleCheckTest : public EcoCreateTest {
protected:
    void load_ale_design(const std::string& part) {
        DESIGN_BUILDER b(part);
        b.io_in("d").io_in("e").io_in("c1").io_in("c2").lcell("l").ff("fa").ff("fb").ff("fc");
        b.connect("d~input", CDB_OPORT_O, 0, "l", CDB_IPORT_DATAA);
        b.connect("d~input", CDB_OPORT_O, 0, "fa", CDB_IPORT_D).connect("e~input", CDB_OPORT_O, 0, "fb", CDB_IPORT_D);
        b.connect("l", CDB_OPORT_COMBOUT, 0, "fc", CDB_IPORT_D);
        for (const char* reg : {"fa", "fc"}) b.connect("c1~input", CDB_OPORT_O, 0, reg, CDB_IPORT_CLK);
        b.connect("c2~input", CDB_OPORT_O, 0, "fb", CDB_IPORT_CLK);
        load(std::move(b));
        // The first LAB of the grid.
        const DEV_DEVICE_DATA& d = DMGR_UTILITY::get_current_device()->data();
        for (int x = 0; x < d.nx && m_x < 0; ++x)
            for (int y = 0; y < d.ny && m_x < 0; ++y)
                if (d.tile_block[d.tile_index(x, y)] != DEV_ILLEGAL_GLOBAL_ID &&
                    d.type_at(x, y).block_element == DEV_ELEMENT_LAB && d.type_at(x, y).block_impl == DEV_PHYS_IMPL_LAB)
                    m_x = x, m_y = y;
        ASSERT_GE(m_x, 0);
    }
    // Places the atoms at sub-locations of that LAB (the others unplaced);
    // the gid of the first.
    std::uint32_t place(const std::vector<std::pair<const char*, int>>& at) {
        const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
        for (const char* name : {"l", "fa", "fb", "fc"}) atom(name)->clear_location();
        std::uint32_t first = VCM_NO_GID;
        for (const auto& [name, sub] : at) {
            const DEV_GID gid = device->get_die_info()->get_gid(DEV_LOCATION(m_x, m_y, sub));
            atom(name)->set_location(gid, device->get_place_info()->get_element(gid));
            if (first == VCM_NO_GID) first = gid;
        }
        return first;
    }
    int m_x = -1;
    int m_y = -1;
};

// Sub-locations modulo 6 give the places: 0 and 3 LUT 0 and 1; 1, 2, 4, 5
// FF 0 to 3, the first two and the last two sharing their controls. The
// verdict is the ALE rule the editor applies.
TEST_F(EcoAleCheckTest, AnAleIsJudgedBySubLocationAsTheEditorJudgesIt) {
    load_ale_design("duskar_t1");
    struct CASE {
        std::vector<std::pair<const char*, int>> at;
        bool legal;
    };
    const CASE cases[] = {
        // LUT at 3 with registers at 4 and 5: LUT 1 with FF 2 and FF 3.
        {{{"l", 3}, {"fa", 4}, {"fc", 5}}, true},
        {{{"l", 3}, {"fa", 4}, {"fb", 5}}, false},  // one half-ALE, two clocks
        {{{"fa", 1}, {"fb", 2}}, false},
        {{{"fa", 2}, {"fb", 4}}, true},  // two halves
        {{{"fb", 1}, {"fa", 5}}, true},
        {{{"l", 0}, {"fb", 1}, {"fc", 2}}, false},
        {{{"l", 4}}, false},   // a LUT at a register place
        {{{"fa", 3}}, false},  // a register at a LUT place
        {{{"l", 9}, {"fa", 10}, {"fc", 11}}, true},  // the next ALE's LUT 1, FF 2, FF 3
    };
    for (const CASE& c : cases) {
        const std::uint32_t gid = place(c.at);
        std::string what;
        for (const auto& [name, sub] : c.at) what += std::string(name) + "@" + std::to_string(sub) + " ";
        const std::vector<CDB_ATOM_NODE*> atoms = PLACE_DB::get().get_ale_atoms_of(gid);
        ASSERT_EQ(c.at.size(), atoms.size()) << what;
        EXPECT_EQ(c.legal, ftcl_eco_check_ale_legality(atoms)) << what;
        EXPECT_EQ(c.legal, FTCL_ECO_VCM::get()->get_vcm()->check_placement_legality(gid, true, false)) << what;
    }
    // An unplaced atom handed to the check is an internal error.
    EXPECT_INTERNAL_ERROR(ftcl_eco_check_ale_legality({atom("d~input")}), "gid != DEV_ILLEGAL_GLOBAL_ID");
}

// The design checks now judge every ALE: an illegal one fails them, naming
// its atoms.
TEST_F(EcoAleCheckTest, ThePlacementCheckRefusesAnIllegalAle) {
    load_ale_design("duskar_t1");
    place({{"l", 3}, {"fa", 4}, {"fc", 5}});
    EXPECT_TRUE(check_placement());
    EXPECT_TRUE(suite_test::messages().empty());
    place({{"l", 3}, {"fa", 4}, {"fb", 5}});
    EXPECT_FALSE(check_placement());
    ASSERT_EQ(1u, suite_test::messages().size());
    const suite_test::MESSAGE error = suite_test::messages().back();
    EXPECT_EQ("FTCL_CHECK_PLACEMENT_FOUND_ILLEGAL_ALE", error.name);
    EXPECT_EQ(3u, error.subs.size());
    EXPECT_TRUE(has_line("Found 1 illegal ALEs after checking 1 ales"));
}

TEST_F(EcoAleCheckTest, OtherFamiliesAreNotChecked) {
    load_ale_design("corvel_s1");
    const std::uint32_t gid = place({{"fa", 1}, {"fb", 2}});
    EXPECT_TRUE(ftcl_eco_check_ale_legality(PLACE_DB::get().get_ale_atoms_of(gid)));
    EXPECT_TRUE(has_line("ALE legality is not checked on family 50"));
}

// ---- clock-pulse atoms -------------------------------------------------------------------

TEST_F(EcoCreateTest, AClockPulseAtomGoesIntoTheTopNetlistWhereverItsNameLies) {
    load_partitioned();
    EXPECT_EQ("1", result("eco add_node p|cp clk_pulse"));
    CDB_ATOM_NODE* pulse = get_node_by_name("p|cp");
    ASSERT_NE(nullptr, pulse);
    EXPECT_TRUE(pulse->is_clk_pulse());
    EXPECT_EQ(m_design->top(), pulse->get_parent_netlist());
    EXPECT_EQ("p|cp", pulse->get_string_hpath());
    EXPECT_EQ(CDB_ATOM_UNPLACED, pulse->get_location_index());
    EXPECT_TRUE(is_modified(pulse));
    // Direct and delay input, the pulse output under the node's name.
    std::vector<std::string> ports;
    for (CDB_ATOM_ITERM* t : pulse->iterms())
        ports.push_back(cdb_vocabulary_port_label(true, t->get_port_type()) + "/" +
                        cdb_vocabulary_port_label(true, t->get_usage()));
    for (CDB_ATOM_OTERM* t : pulse->oterms()) {
        ports.push_back(cdb_vocabulary_port_label(false, t->get_port_type()));
        EXPECT_EQ(pulse->get_instance_name(), t->get_instance_name());
    }
    EXPECT_EQ((std::vector<std::string>{"DIRECTIN/DIRECTIN", "DELAYIN/DELAYIN", "PULSEOUT"}), ports);
    EXPECT_EQ(pulse->get_preferred_oterm(), get_oterm_by_name("p|cp"));
    // A second one of the name is refused; undo takes the first away.
    EXPECT_EQ("0", result("eco add_node p|cp clk_pulse"));
    EXPECT_EQ(std::vector<std::string>{"ECO: Node name p|cp already exists in the netlist."},
              suite_test::message_texts(MSG_POST_TYPE_ERROR));
    EXPECT_EQ("1", result("eco undo 0"));
    EXPECT_EQ(nullptr, get_node_by_name("p|cp"));
    EXPECT_FALSE(pulse->is_linked());
}

// A device whose clock network feeds clock-pulse inputs of two blocks: the
// clock's tree reaches r under row1 (feeding the pulse input of block B),
// s under row2 (whose spine g feeds that of block A), u under a wire that
// reaches none.
TEST_F(EcoCreateTest, TheClockPulseBlockIsTheFirstOnTheWayUpFromTheSink) {
    DESIGN_BUILDER b("duskar_t1");
    b.io_in("clk").ff("r").ff("s").ff("u");
    for (const char* reg : {"r", "s", "u"}) b.connect("clk~input", CDB_OPORT_O, 0, reg, CDB_IPORT_CLK);
    open(b);
    suite_test::DEVICE_BUILDER db("clk_pulse_dev", 4, 4);
    db.block_type("PULSE", DEV_ELEMENT_LAB, {DEV_ELEMENT_LCELL_COMB});
    const DEV_GID block_a = db.block(2, 1, "PULSE");
    const DEV_GID block_b = db.block(3, 2, "PULSE");
    const std::uint32_t g = db.element(DEV_ELEMENT_GCLK, 0, 0);
    const std::uint32_t row1 = db.element(DEV_ELEMENT_H4, 1, 1, 0, 0);
    const std::uint32_t row2 = db.element(DEV_ELEMENT_H4, 1, 1, 0, 1);
    const std::uint32_t wire = db.element(DEV_ELEMENT_H4, 1, 1, 0, 2);
    const std::uint32_t pulse_a = db.element(DEV_ELEMENT_CLK_PULSE_INPUT, 2, 1);
    const std::uint32_t pulse_b = db.element(DEV_ELEMENT_CLK_PULSE_INPUT, 3, 2);
    db.edge(g, row1).edge(g, row2).edge(g, pulse_a).edge(row1, pulse_b).edge(row1, wire);
    ASSERT_NE(nullptr, db.create());
    CDB_RE_ROUTING* routing = m_env->get_chip_db_entry()->get_routing();
    {
        suite_test::ROUTING_BUILDER rb(*routing, *m_design);
        const int source = rb.source("clk~input", CDB_OPORT_O);
        const int spine = rb.wire(source, g);
        rb.sink(rb.wire(spine, row1), "r", CDB_IPORT_CLK);
        rb.sink(rb.wire(spine, row2), "s", CDB_IPORT_CLK);
        rb.sink(rb.wire(source, wire), "u", CDB_IPORT_CLK);
    }
    struct CASE {
        const char* reg;
        std::uint32_t port;
        std::uint32_t gid;
    };
    const CASE cases[] = {
        {"r", CDB_IPORT_CLK, block_b},
        {"s", CDB_IPORT_CLK, block_a},
        {"u", CDB_IPORT_CLK, VCM_NO_GID},  // a route without one
        {"r", CDB_IPORT_D, VCM_NO_GID},    // no sink
    };
    for (const CASE& c : cases)
        EXPECT_EQ(c.gid, ftcl_eco_find_clk_pulse_location(m_design->iterm(c.reg, c.port), routing)) << c.reg;
}

// ---- duplication -------------------------------------------------------------------------

TEST_F(EcoCreateTest, DuplicatesComeWithTheirCreateRowAndGoWithUndo) {
    load_partitioned();
    const std::vector<std::string> before = netlist_state(m_design->top());
    // A read-only node, a design pin and a box are not copied.
    struct REFUSAL {
        const char* script;
        const char* line;
    };
    const REFUSAL refusals[] = {
        {"eco add_node c1 duplicate ro|l", "Node ro|l is read-only"},
        {"eco add_node c2 a", "Node a cannot be duplicated"},
        {"eco add_node c3 duplicate bb", "Node bb cannot be duplicated"},
    };
    for (const REFUSAL& r : refusals) {
        EXPECT_EQ("0", result(r.script)) << r.script;
        EXPECT_TRUE(has_line(r.line)) << r.script;
    }
    EXPECT_EQ(before, netlist_state(m_design->top()));
    EXPECT_TRUE(node_rows().empty());

    EXPECT_EQ("1", result("eco add_node xc duplicate x"));
    EXPECT_TRUE(has_line("add_node( xc, duplicate, x )"));
    CDB_ATOM_NODE* copy = get_node_by_name("xc");
    ASSERT_NE(nullptr, copy);
    EXPECT_TRUE(is_modified(copy));
    EXPECT_EQ(CDB_ATOM_UNPLACED, copy->get_location_index());
    // The same function on the same inputs.
    for (std::uint32_t port : {CDB_IPORT_DATAA, CDB_IPORT_DATAB})
        EXPECT_EQ(m_design->iterm("x", port)->get_source(), copy->get_input_term_by_type(port, 0)->get_source());
    // A type naming a node copies it; an empty name takes a generated one.
    std::string probe;
    unsigned n = 0;
    ASSERT_EQ(1, std::sscanf(ftcl_eco_get_unique_instance_name(probe, "eco_duplicate")->get_hpath_to_root().c_str(),
                             "eco_duplicate_%u", &n));
    EXPECT_EQ("1", result("eco add_node {} r"));
    const std::string generated = numbered("eco_duplicate", n + 1);
    ASSERT_NE(nullptr, get_node_by_name(generated));
    EXPECT_TRUE(get_node_by_name(generated)->is_ff());
    EXPECT_EQ((std::vector<ECO_TABLE_ROW>{create_row("xc", "LUT"), create_row(generated, "FF")}), node_rows());
    // Undo takes each copy back with its row.
    EXPECT_EQ("1", result("eco undo"));
    EXPECT_EQ(nullptr, get_node_by_name(generated));
    EXPECT_EQ(std::vector<ECO_TABLE_ROW>{create_row("xc", "LUT")}, node_rows());
    EXPECT_EQ("1", result("eco undo"));
    EXPECT_EQ(nullptr, get_node_by_name("xc"));
    EXPECT_TRUE(node_rows().empty());
    EXPECT_EQ(before, netlist_state(m_design->top()));
}

// ---- add_node ----------------------------------------------------------------------------

TEST_F(EcoCreateTest, AddNodeRefusesBeforeChangingAnything) {
    load_partitioned();
    const std::vector<std::string> before = netlist_state(m_design->top());
    struct CASE {
        const char* script;
        const char* error;  // the posted error, "" for none
        const char* line;   // a debug line, "" for none
    };
    const CASE cases[] = {
        {"eco add_node n1 {}", "", "add_node( n1,  )"},
        // An existing name, even with a type that names nothing; a box's,
        // with contents or without.
        {"eco add_node x bogus", "ECO: Node name x already exists in the netlist.", ""},
        {"eco add_node bx lut", "ECO: Node name bx already exists in the netlist.", ""},
        {"eco add_node bb ff", "ECO: Node name bb already exists in the netlist.", ""},
        {"eco add_node nowhere|n lut", "ECO: Unable to create name \"nowhere|n\" under any name hierarchy.", ""},
        {"eco add_node ro|n ff", "ECO: Node \"ro|n\" cannot be created inside a read-only partition.", ""},
        // Names that cannot be made: an empty name without a generated one,
        // an empty leaf.
        {"eco add_node {} lut", "ECO: Unable to create name \"\" under any name hierarchy.", ""},
        {"eco add_node x| gnd", "ECO: Unable to create name \"x|\" under any name hierarchy.", ""},
        {"eco add_node x| wirelut", "ECO: Unable to create name \"x|\" under any name hierarchy.", ""},
        {"eco add_node x| clk_pulse", "ECO: Unable to create name \"x|\" under any name hierarchy.", ""},
        {"eco add_node x| duplicate y", "ECO: Unable to create name \"x|\" under any name hierarchy.", ""},
        // The driver's netlist is the named node's, which must take changes.
        {"eco add_node v1 vcc ro|l", "ECO: Node \"v1\" cannot be created inside a read-only partition.", ""},
        {"eco add_node n2 bogus", "", "Failed to find ref_node: bogus"},
        {"eco add_node n3 duplicate zz", "", "Failed to find ref_node: zz"},
    };
    for (const CASE& c : cases) {
        expect_refused(c.script, c.error, c.line);
    }
    EXPECT_EQ(before, netlist_state(m_design->top()));
    EXPECT_TRUE(modified().empty());
}

TEST_F(EcoCreateTest, EachTypeMakesItsAtomInItsNetlist) {
    load_partitioned();
    struct CASE {
        const char* script;
        const char* name;
        CDB_ATOM_KIND kind;
        std::uint16_t mode;
        CDB_LUTMASK mask;  // logic cells
        const char* box;   // the netlist's box, "" for the top netlist
    };
    const CASE cases[] = {
        {"eco add_node n_lut lut", "n_lut", CDB_ATOM_KIND::LCELL, 0, {0, 0}, ""},
        {"eco add_node p|n_lut lut", "p|n_lut", CDB_ATOM_KIND::LCELL, 0, {0, 0}, "p"},
        {"eco add_node n_ff ff", "n_ff", CDB_ATOM_KIND::FF, CDB_MODE_FF, {}, ""},
        {"eco add_node n_vela vela_ff", "n_vela", CDB_ATOM_KIND::INTERCONNECT_REG, CDB_MODE_INTERCONNECT_REG, {}, ""},
        {"eco add_node p|n_velp velp", "p|n_velp", CDB_ATOM_KIND::INTERCONNECT_REG, CDB_MODE_INTERCONNECT_REG, {}, "p"},
        {"eco add_node n_vcc vcc", "n_vcc", CDB_ATOM_KIND::LCELL, 0, {0, 1}, ""},
        // A third operand naming no node leaves the name's netlist.
        {"eco add_node n_gnd gnd zz", "n_gnd", CDB_ATOM_KIND::LCELL, 0, {0, 0}, ""},
        // One naming a node gives that node's netlist.
        {"eco add_node v_p vcc p|l", "v_p", CDB_ATOM_KIND::LCELL, 0, {0, 1}, "p"},
        {"eco add_node n_wire wirelut", "n_wire", CDB_ATOM_KIND::WIRE_LUT, 0, {1, 0x2}, ""},
    };
    for (const CASE& c : cases) {
        ASSERT_EQ("1", result(c.script)) << c.script;
        CDB_ATOM_NODE* node = get_node_by_name(c.name);
        ASSERT_NE(nullptr, node) << c.script;
        EXPECT_EQ(c.kind, node->get_kind()) << c.script;
        EXPECT_EQ(c.mode, node->get_mode()) << c.script;
        EXPECT_EQ(*c.box == '\0' ? m_design->top() : m_design->netlist(c.box), node->get_parent_netlist()) << c.script;
        EXPECT_EQ(CDB_ATOM_UNPLACED, node->get_location_index()) << c.script;
        EXPECT_TRUE(is_modified(node)) << c.script;
        if (node->is_lcell()) {
            CDB_LUTMASK mask;
            ASSERT_TRUE(node->get_parent_netlist()->get_lutmask(node, &mask)) << c.script;
            EXPECT_EQ(c.mask, mask) << c.script;
            continue;
        }
        // A new register's data input reads the constant it would read
        // open, and nothing drives the register.
        EXPECT_EQ(c.mode == CDB_MODE_INTERCONNECT_REG, node->is_interconnect_reg()) << c.script;
        CDB_ATOM_ITERM* d = node->get_input_term_by_type(CDB_IPORT_D, 0);
        ASSERT_NE(nullptr, d) << c.script;
        EXPECT_EQ(d, node->get_iterm_in_slot(0)) << c.script;
        EXPECT_EQ(CDB_IPORT_D, d->get_usage()) << c.script;
        EXPECT_EQ(0, d->get_literal_index()) << c.script;
        EXPECT_TRUE(d->is_vcc_or_gnd()) << c.script;
        EXPECT_EQ(node->port_floats_high(d->get_any_usage_as_symbol()) ? CDB_ATOM_TIE_VCC : CDB_ATOM_TIE_GND,
                  d->get_tie())
            << c.script;
        for (CDB_ATOM_ITERM* t : node->iterms()) EXPECT_EQ(nullptr, t->get_source()) << c.script;
    }
    // A register's data input reads 0 open: tied to GND.
    EXPECT_EQ(CDB_ATOM_TIE_GND, get_node_by_name("n_ff")->get_input_term_by_type(CDB_IPORT_D, 0)->get_tie());
    // Every creation undoes.
    EXPECT_EQ("1", result("eco undo 0"));
    for (const CASE& c : cases) EXPECT_EQ(nullptr, get_node_by_name(c.name)) << c.script;
    EXPECT_TRUE(modified().empty());
}

// ---- add_wirelut ---------------------------------------------------------------------------

TEST_F(EcoCreateTest, AWireLutTakesTheConnectionAndTriesTheGivenPointFirst) {
    load(suite_test::small_placed_design());
    CDB_ATOM_ITERM* in = m_design->iterm("y", CDB_IPORT_DATAB);
    CDB_ATOM_OTERM* x_out = m_design->oterm("x", CDB_OPORT_COMBOUT);
    ASSERT_EQ(x_out, in->get_source());
    std::size_t mark = debug_mark();
    EXPECT_EQ("1", result("eco add_wirelut y/DATAB w1 near_X3Y7_here"));
    // (3, 7) lies off the die; the sink's tile takes it.
    EXPECT_EQ((std::vector<std::string>{"find_location_at_xy(3,7)", "find_location_at_xy(1,1)"}),
              lines_starting("find_location_at_xy(", mark));
    CDB_ATOM_NODE* w1 = get_node_by_name("w1");
    ASSERT_NE(nullptr, w1);
    EXPECT_TRUE(w1->is_wire_lut());
    EXPECT_TRUE(is_modified(w1));
    EXPECT_EQ(x_out, w1->get_input_term_by_type(CDB_IPORT_DATAA, 0)->get_source());
    EXPECT_EQ(w1->get_output_term_by_type(CDB_OPORT_COMBOUT, 0), in->get_source());
    EXPECT_EQ(in, ftcl_eco_get_last_iterm());
    int wx = -1;
    int wy = -1;
    ASSERT_TRUE(PLACE_DB::get().get_xy_from_gid(w1->get_location_index(), &wx, &wy));
    EXPECT_EQ(std::make_pair(1, 1), std::make_pair(wx, wy));

    // Without a point the sink's tile comes first; a sink keeps its
    // inversion behind the wire LUT.
    CDB_ATOM_ITERM* clk = m_design->iterm("r", CDB_IPORT_CLK);
    clk->set_invert(true);
    mark = debug_mark();
    EXPECT_EQ("1", result("eco add_wirelut r/CLK w2 nowhere"));
    EXPECT_EQ(std::vector<std::string>{"find_location_at_xy(1,1)"}, lines_starting("find_location_at_xy(", mark));
    CDB_ATOM_NODE* w2 = get_node_by_name("w2");
    ASSERT_NE(nullptr, w2);
    EXPECT_EQ(w2->get_output_term_by_type(CDB_OPORT_COMBOUT, 0), clk->get_source());
    EXPECT_TRUE(clk->is_inverted());
    EXPECT_FALSE(w2->get_input_term_by_type(CDB_IPORT_DATAA, 0)->is_inverted());

    // A taken name moves on to the next counter value; the fourth operand
    // names the driver; numbers past 32 bits are no point.
    std::string probe;
    unsigned n = 0;
    ASSERT_EQ(1, std::sscanf(ftcl_eco_get_unique_instance_name(probe, "eco_wirelut")->get_hpath_to_root().c_str(),
                             "eco_wirelut_%u", &n));
    mark = debug_mark();
    EXPECT_EQ("1", result("eco add_wirelut s/D x X99999999999Y1 y"));
    EXPECT_EQ(std::vector<std::string>{"find_location_at_xy(1,1)"}, lines_starting("find_location_at_xy(", mark));
    CDB_ATOM_NODE* w3 = get_node_by_name(numbered("eco_wirelut", n + 1));
    ASSERT_NE(nullptr, w3);
    EXPECT_EQ(m_design->oterm("y", CDB_OPORT_COMBOUT), w3->get_input_term_by_type(CDB_IPORT_DATAA, 0)->get_source());
    // Undo takes all three away, connections and all.
    EXPECT_EQ("1", result("eco undo 0"));
    EXPECT_EQ(x_out, in->get_source());
    EXPECT_EQ(m_design->oterm("clk~input", CDB_OPORT_O), clk->get_source());
    EXPECT_TRUE(modified().empty());
}

TEST_F(EcoCreateTest, AddWireLutRefusesBeforeChangingAnything) {
    load_partitioned();
    ASSERT_EQ("1", result("eco add_node u lut"));
    const std::vector<std::string> before = netlist_state(m_design->top());
    struct CASE {
        const char* script;
        const char* error;  // the posted message's text, "" for none
        const char* line;   // a debug line, "" for none
    };
    const CASE cases[] = {
        {"eco add_wirelut zz/D w", "Failed to find iterm: \"zz/D\"", "Failed to find iterm: zz/D"},
        {"eco add_wirelut u/DATAA w", "", "Disconnected iterm: u/DATAA"},
        {"eco add_wirelut y/DATAB w {} zz", "", "Disconnected iterm: y/DATAB"},
        {"eco add_wirelut y/DATAB nowhere|w", "ECO: Unable to create name \"nowhere|w\" under any name hierarchy.", ""},
        {"eco add_wirelut y/DATAB p|w",
         "ECO: Cannot make connection from x to p|w because they are not in the same partition.", ""},
        {"eco add_wirelut ro|l/DATAA ro|w", "", "Wirelut ro|w cannot be created inside a read-only partition"},
        {"eco add_wirelut y/DATAB x|", "ECO: Unable to create name \"x|\" under any name hierarchy.", ""},
    };
    for (const CASE& c : cases) {
        const std::size_t mark = expect_refused(c.script, c.error, c.line);
        EXPECT_TRUE(lines_starting("find_location_at_xy(", mark).empty()) << c.script;
    }
    EXPECT_EQ(before, netlist_state(m_design->top()));
}

TEST_F(EcoCreateTest, TheTlpWordMovesEverySinkSharingTheTopLevelPort) {
    // p and q take a over one data pin of their ALE.
    DESIGN_BUILDER b("duskar_t1");
    b.io_in("a").shared_pin_ale("p", "q", "a~input", CDB_OPORT_O, "X1Y1").place("a~input", "X1Y0N1");
    open_placed_routed(b);
    ASSERT_FALSE(HasFatalFailure());
    m_design->set_snapshot("routed");
    PLACE_DB::get().initialize(m_env->get_atom_netlist());
    ASSERT_EQ(TCL_OK, eval("eco load_design").code);
    CDB_ATOM_ITERM* p = m_design->iterm("p", CDB_IPORT_DATAA);
    CDB_ATOM_ITERM* q = m_design->iterm("q", CDB_IPORT_DATAA);
    CDB_ATOM_OTERM* a = m_design->oterm("a~input", CDB_OPORT_O);
    EXPECT_EQ("1", result("eco add_wirelut_tlp p/DATAA w1"));
    CDB_ATOM_NODE* w1 = get_node_by_name("w1");
    ASSERT_NE(nullptr, w1);
    EXPECT_EQ(w1->get_output_term_by_type(CDB_OPORT_COMBOUT, 0), p->get_source());
    EXPECT_EQ(w1->get_output_term_by_type(CDB_OPORT_COMBOUT, 0), q->get_source());
    EXPECT_EQ(a, w1->get_input_term_by_type(CDB_IPORT_DATAA, 0)->get_source());
    EXPECT_EQ("1", result("eco undo"));
    EXPECT_EQ(a, p->get_source());
    EXPECT_EQ(a, q->get_source());
    // The plain word moves the named sink alone.
    EXPECT_EQ("1", result("eco add_wirelut p/DATAA w2"));
    CDB_ATOM_NODE* w2 = get_node_by_name("w2");
    ASSERT_NE(nullptr, w2);
    EXPECT_EQ(w2->get_output_term_by_type(CDB_OPORT_COMBOUT, 0), p->get_source());
    EXPECT_EQ(a, q->get_source());
}

// Between two I/O buffers nothing near the connection takes a LUT: the wire
// LUT stays in, connected and unplaced, and the word answers 1.
TEST_F(EcoCreateTest, AWireLutWithoutAPlaceNearTheConnectionStaysUnplaced) {
    DESIGN_BUILDER b("duskar_t1");
    b.io_in("a").io_out("o").connect("a~input", CDB_OPORT_O, 0, "o~output", CDB_IPORT_I);
    b.place("a~input", "X1Y0N1").place("o~output", "X1Y0N2");
    load(std::move(b));
    for (const char* location : {"", "search_chip"}) {
        const std::string name = std::string("w_") + (*location ? location : "none");
        const std::size_t mark = debug_mark();
        EXPECT_EQ("1", result("eco add_wirelut o~output/I " + name + " {" + location + "}")) << location;
        EXPECT_EQ((std::vector<std::string>{"find_location_at_xy(1,0)", "find_location_at_xy(1,0)"}),
                  lines_starting("find_location_at_xy(", mark))
            << location;
        CDB_ATOM_NODE* w = get_node_by_name(name);
        ASSERT_NE(nullptr, w) << location;
        EXPECT_EQ(w->get_output_term_by_type(CDB_OPORT_COMBOUT, 0), m_design->iterm("o~output", CDB_IPORT_I)->get_source());
        EXPECT_EQ("1", result("eco undo")) << location;
    }
}

// search_chip places the wire LUT anywhere on the die (the box search says
// where), any other text warns naming the source's point.
TEST_F(EcoCreateTest, SearchChipPlacesTheWireLutOtherwiseTheFailureIsWarned) {
    DESIGN_BUILDER b("duskar_t1");
    b.io_in("a").io_out("o").connect("a~input", CDB_OPORT_O, 0, "o~output", CDB_IPORT_I);
    b.place("a~input", "X1Y0N1").place("o~output", "X1Y0N2");
    load(std::move(b));
    EXPECT_EQ("1", result("eco add_wirelut o~output/I w_chip search_chip"));
    EXPECT_NE(CDB_ATOM_UNPLACED, get_node_by_name("w_chip")->get_location_index());
    ASSERT_EQ(1u, suite_test::messages().size());
    EXPECT_EQ("FTCL_PLACED_NODE", suite_test::messages().back().name);
    EXPECT_EQ("1", result("eco undo"));
    EXPECT_EQ("1", result("eco add_wirelut o~output/I w_near X1Y0"));
    EXPECT_EQ(CDB_ATOM_UNPLACED, get_node_by_name("w_near")->get_location_index());
    ASSERT_EQ(2u, suite_test::messages().size());
    EXPECT_EQ("ECO: Failed to find a valid location for node w_near at (1, 0).", suite_test::messages().back().text);
}

// ---- names of nodes that are gone ----------------------------------------------------------

// A name whose node an undo took back, or that was removed, is free again:
// asking for it once more gives the node that very name, whatever the kind,
// and the next undo takes the new node back as exactly.
TEST_F(EcoCreateTest, ANameIsFreeAgainOnceItsNodeIsGone) {
    load(suite_test::small_placed_design());
    const std::vector<std::string> before = netlist_state(m_design->top());
    struct CASE {
        const char* name;
        bool undone;         // made by the creation first, then undone
        const char* gone;    // what takes the holder away
        const char* create;  // the creation asked for
    };
    const CASE cases[] = {
        {"wn", true, "eco undo", "eco add_node wn wirelut"},
        {"wa", true, "eco undo", "eco add_wirelut y/DATAB wa"},
        {"wt", true, "eco undo", "eco add_wirelut_tlp y/DATAB wt"},
        {"wc", true, "eco undo", "eco add_node wc clk_pulse"},
        {"wd", true, "eco undo", "eco add_node wd duplicate x"},
        {"we", true, "eco undo", "eco add_node we x"},
        {"wl", true, "eco undo", "eco add_node wl lut"},
        // A node of the design removed for good, then a wire LUT asked for
        // under its name.
        {"y", false, "eco remove_node y", "eco add_node y wirelut"},
    };
    for (const CASE& c : cases) {
        const std::string checkpoint = result("eco checkpoint");
        if (c.undone) {
            ASSERT_EQ("1", result(c.create)) << c.create;
            ASSERT_NE(nullptr, get_node_by_name(c.name)) << c.create;
        }
        ASSERT_EQ("1", result(c.gone)) << c.create;
        ASSERT_EQ(nullptr, get_node_by_name(c.name)) << c.create;
        const std::vector<std::string> emptied = netlist_state(m_design->top());

        ASSERT_EQ("1", result(c.create)) << c.create;
        CDB_ATOM_NODE* again = get_node_by_name(c.name);
        ASSERT_NE(nullptr, again) << c.create;
        EXPECT_EQ(c.name, again->get_string_hpath()) << c.create;
        EXPECT_TRUE(is_modified(again)) << c.create;
        EXPECT_EQ("1", result("eco undo")) << c.create;
        EXPECT_EQ(nullptr, get_node_by_name(c.name)) << c.create;
        EXPECT_EQ(emptied, netlist_state(m_design->top())) << c.create;

        EXPECT_EQ("1", result("eco undo " + checkpoint)) << c.create;
        EXPECT_EQ(before, netlist_state(m_design->top())) << c.create;
    }
    EXPECT_TRUE(modified().empty());
}

// With a base a name stays taken while the design uses it: an atom holds it,
// a box holds it, or it is a level above either; a name left over from a
// node that is gone comes back as it stands.
TEST_F(EcoCreateTest, AGeneratedNameStepsAsideOnlyForNamesInUse) {
    load_partitioned();
    ASSERT_EQ("1", result("eco add_node left lut"));
    const HDB_INSTANCE_NAME* left = get_node_by_name("left")->get_instance_name();
    ASSERT_EQ("1", result("eco undo"));
    ASSERT_EQ(nullptr, get_node_by_name("left"));
    struct CASE {
        const char* name;
        const char* parent;  // the parent path of a counted leaf, "" for none
        bool taken;
    };
    const CASE cases[] = {
        {"x", "", true},        // a node
        {"a~input", "", true},  // a design pin
        {"bx", "", true},       // a box with contents, a level above bx|l
        {"bb", "", true},       // a box without contents
        {"p", "", true},        // a partition's box
        {"bx|l", "bx", true},   // a node inside a box
        {"left", "", false},    // the name of a node an undo took back
        {"unheard", "", false},
    };
    for (const CASE& c : cases) {
        std::string name = c.name;
        const HDB_INSTANCE_NAME* made = ftcl_eco_get_unique_instance_name(name, "eco_wirelut");
        ASSERT_NE(nullptr, made) << c.name;
        EXPECT_EQ(c.name, name) << c.name;
        if (!c.taken) {
            EXPECT_EQ(c.name, made->get_hpath_to_root()) << c.name;
            continue;
        }
        const auto [parent, leaf] = ftcl_eco_split_instance_name(made->get_hpath_to_root());
        EXPECT_EQ(c.parent, parent) << c.name;
        unsigned n = 0;
        EXPECT_EQ(1, std::sscanf(leaf.c_str(), "eco_wirelut_%u", &n)) << c.name << " -> " << leaf;
    }
    // The leftover name is the very record the undone node held.
    std::string again = "left";
    EXPECT_EQ(left, ftcl_eco_get_unique_instance_name(again, "eco_wirelut"));
}

// create_wirelut takes a failed attempt back; asking again under the same
// name, with what the first attempt lacked, makes the wire LUT under it.
TEST_F(EcoCreateTest, CreateWireLutSucceedsUnderTheNameOfAnAttemptTakenBack) {
    load(suite_test::small_placed_design());
    const std::vector<std::string> before = netlist_state(m_design->top());
    struct CASE {
        const char* what;
        const char* failing;
        const char* retry;
        const char* name;
    };
    const CASE cases[] = {
        {"unknown destination", "create_wirelut -name wr1 -from x -to nosuch -port DATAB",
         "create_wirelut -name wr1 -from x -to y -port DATAB", "wr1"},
        {"unknown port", "create_wirelut -name wr2 -from x -to y -port NOPORT",
         "create_wirelut -name wr2 -from x -to y -port DATAB", "wr2"},
        {"occupied site", "create_wirelut -name wr3 -from x -to y -port DATAB -location X1Y1N0",
         "create_wirelut -name wr3 -from x -to y -port DATAB -location X1Y1N9", "wr3"},
    };
    for (const CASE& c : cases) {
        const std::string checkpoint = result("eco checkpoint");
        const std::size_t failed = suite_test::messages().size();
        ASSERT_EQ(TCL_OK, eval(c.failing).code) << c.what;
        ASSERT_LT(failed, suite_test::messages().size()) << c.what;
        EXPECT_EQ("ECO: create_wirelut command failed.", suite_test::messages().back().text) << c.what;
        ASSERT_EQ(nullptr, get_node_by_name(c.name)) << c.what;
        EXPECT_EQ(before, netlist_state(m_design->top())) << c.what;

        ftcl_eco_change_log().rows.clear();
        ftcl_eco_change_log().logged_tables.clear();
        const std::vector<std::string> errors = suite_test::message_texts(MSG_POST_TYPE_ERROR);
        const suite_test::TCL_RESULT r = eval(c.retry);
        ASSERT_EQ(TCL_OK, r.code) << c.what << ": " << r.result;
        EXPECT_EQ(errors, suite_test::message_texts(MSG_POST_TYPE_ERROR)) << c.what;
        CDB_ATOM_NODE* w = get_node_by_name(c.name);
        ASSERT_NE(nullptr, w) << c.what;
        EXPECT_EQ(c.name, w->get_string_hpath()) << c.what;
        EXPECT_TRUE(w->is_wire_lut()) << c.what;
        EXPECT_EQ(m_design->oterm("x", CDB_OPORT_COMBOUT), w->get_input_term_by_type(CDB_IPORT_DATAA, 0)->get_source())
            << c.what;
        EXPECT_EQ(w->get_output_term_by_type(CDB_OPORT_COMBOUT, 0), m_design->iterm("y", CDB_IPORT_DATAB)->get_source())
            << c.what;
        const std::vector<ECO_TABLE_ROW> rows = node_rows();
        EXPECT_EQ(std::vector<ECO_TABLE_ROW>{create_row(c.name, "Wire LUT")}, rows) << c.what;

        EXPECT_EQ("1", result("eco undo " + checkpoint)) << c.what;
        EXPECT_EQ(before, netlist_state(m_design->top())) << c.what;
    }
}

}  // namespace
