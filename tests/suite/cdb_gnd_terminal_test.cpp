// The netlist's ground output terminal made where it is missing: the atom
// it makes, its name in a box's netlist and beside a taken name, the undo
// of an editor taking it back, and design files keeping the designation.
#include <gtest/gtest.h>

#include <string>

#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/io/design_json.h"
#include "suite/route/vcm.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"

namespace {

using suite_test::DESIGN_BUILDER;
using CdbGndTerminalTest = suite_test::FIT_ENV_TEST;

std::size_t count_nodes(const CDB_ATOM_NETLIST* netlist) {
    std::size_t n = 0;
    for (const CDB_ATOM_NODE* node : netlist->cnodes(CDB_TRAVERSE::LOCAL)) {
        (void)node;
        ++n;
    }
    return n;
}

TEST_F(CdbGndTerminalTest, AMissingGroundTerminalIsMadeOnceAsAConstantCell) {
    DESIGN_BUILDER b("duskar_t1");
    // "~GND" is taken at the top by an atom that is no ground driver.
    b.lcell("x", 0xAAAA).lcell("~GND", 0xAAAA).box("ip", {{"d", true}}).lcell("ip|l", 0xAAAA);
    open(b);
    struct CASE {
        CDB_ATOM_NETLIST* netlist;
        const char* name;
    };
    for (const CASE& c : {CASE{m_design->top(), "~GND~1"}, CASE{m_design->netlist("ip"), "ip|~GND"}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(nullptr, c.netlist->get_gnd_oterm());
        const std::size_t before = count_nodes(c.netlist);
        CDB_ATOM_OTERM* gnd = c.netlist->get_or_create_gnd_oterm();
        ASSERT_NE(nullptr, gnd);
        const CDB_ATOM_NODE* cell = gnd->get_node();
        EXPECT_EQ(c.name, cell->get_string_hpath());
        EXPECT_EQ(CDB_ATOM_KIND::LCELL, cell->get_kind());
        EXPECT_EQ(CDB_OPORT_COMBOUT, gnd->get_port_type());
        EXPECT_EQ(c.netlist, cell->get_parent_netlist());
        EXPECT_EQ(CDB_ATOM_UNPLACED, cell->get_location_index());
        CDB_LUTMASK mask;
        ASSERT_TRUE(c.netlist->get_lutmask(cell, &mask));
        EXPECT_EQ(0u, mask.mask);
        for (const CDB_ATOM_ITERM* t : cell->citerms()) EXPECT_EQ(nullptr, t->get_source());
        EXPECT_EQ(gnd, c.netlist->get_gnd_oterm());
        EXPECT_EQ(gnd, c.netlist->get_or_create_gnd_oterm());
        EXPECT_EQ(before + 1, count_nodes(c.netlist));
    }
}

TEST_F(CdbGndTerminalTest, ADesignatedGroundDriverIsKept) {
    DESIGN_BUILDER b("duskar_t1");
    open(b.gnd_driver("g").lcell("y", 0xAAAA));
    const std::size_t before = count_nodes(m_design->top());
    EXPECT_EQ(m_design->oterm("g", CDB_OPORT_COMBOUT), m_design->top()->get_or_create_gnd_oterm());
    EXPECT_EQ(before, count_nodes(m_design->top()));
}

// Made while an editor exists, the atom and the designation are journalled:
// a restore leaves the netlist as it was, and the next request makes a new
// atom again.
TEST_F(CdbGndTerminalTest, AnEditorsUndoTakesTheMadeGroundTerminalBack) {
    DESIGN_BUILDER b("duskar_t1");
    b.lcell("x", 0xAAAA);
    open(b);
    CDB_ATOM_NETLIST* top = m_design->top();
    const std::size_t before = count_nodes(top);
    VCM vcm(VCM_STATE::PLACED, true, m_env.get());
    const VCM::CHECKPOINT_ID start = vcm.get_checkpoint_id();
    CDB_ATOM_OTERM* gnd = top->get_or_create_gnd_oterm();
    ASSERT_NE(nullptr, gnd);
    CDB_ATOM_NODE* cell = gnd->get_node();
    EXPECT_EQ(before + 1, count_nodes(top));
    ASSERT_TRUE(vcm.restore_checkpoint(start));
    EXPECT_FALSE(cell->is_linked());
    EXPECT_EQ(nullptr, top->get_gnd_oterm());
    EXPECT_EQ(before, count_nodes(top));
    CDB_ATOM_OTERM* again = top->get_or_create_gnd_oterm();
    ASSERT_NE(nullptr, again);
    EXPECT_NE(cell, again->get_node());
    EXPECT_EQ("~GND", again->get_node()->get_string_hpath());
    EXPECT_EQ(before + 1, count_nodes(top));
}

// The design file keeps which terminal is the ground driver; files without
// it read as before, and a member naming no terminal of its partition is an
// error naming file and line.
TEST_F(CdbGndTerminalTest, DesignFilesWriteAndReadTheGroundTerminal) {
    const std::string text = R"({"format": "korvane-design", "version": 1, "name": "g", "partitions": [
 {"name": "root", "atoms": [
  {"name": "x", "kind": "LCELL"},
  {"name": "ip", "kind": "BOX", "in": [["D", 0, "d", null]]}]},
 {"name": "ip", "instance_path": "ip", "parent": "root", "atoms": [
  {"name": "ip|d", "kind": "PORT_IN", "out": [["PORTOUT", 0, "portout"]]}]}]})";
    suite::io::DESIGN_DATA d;
    std::string error;
    ASSERT_TRUE(suite::io::design_json_read_text(text, "g.json", &d, &error)) << error;
    EXPECT_EQ(nullptr, d.top()->get_gnd_oterm());
    EXPECT_EQ(std::string::npos, suite::io::design_json_write_text(d).find("\"gnd\""));
    CDB_ATOM_OTERM* top_gnd = d.top()->get_or_create_gnd_oterm();
    CDB_ATOM_OTERM* ip_gnd = d.partitions[1].netlist->get_or_create_gnd_oterm();
    const std::string written = suite::io::design_json_write_text(d);
    EXPECT_NE(std::string::npos, written.find("\"gnd\":\"~GND/COMBOUT[0]\"")) << written;
    EXPECT_NE(std::string::npos, written.find("\"gnd\":\"ip|~GND/COMBOUT[0]\"")) << written;
    suite::io::DESIGN_DATA back;
    ASSERT_TRUE(suite::io::design_json_read_text(written, "g.json", &back, &error)) << error;
    ASSERT_NE(nullptr, back.top()->get_gnd_oterm());
    ASSERT_NE(nullptr, back.partitions[1].netlist->get_gnd_oterm());
    EXPECT_EQ(top_gnd->get_node()->get_string_hpath(), back.top()->get_gnd_oterm()->get_node()->get_string_hpath());
    EXPECT_EQ(ip_gnd->get_node()->get_string_hpath(),
              back.partitions[1].netlist->get_gnd_oterm()->get_node()->get_string_hpath());
    EXPECT_EQ(written, suite::io::design_json_write_text(back));

    struct BAD {
        const char* gnd;
        const char* error;
    };
    for (const BAD& c : {BAD{"nothing/COMBOUT[0]", "g.json:2: source atom of 'nothing/COMBOUT[0]' does not exist"},
                         BAD{"x/Q[0]", "g.json:2: source terminal 'x/Q[0]' does not exist"},
                         BAD{"x", "g.json:2: bad source 'x'"},
                         BAD{"ip|d/PORTOUT[0]", "g.json:2: ground terminal 'ip|d/PORTOUT[0]' is in another netlist"}}) {
        SCOPED_TRACE(c.gnd);
        std::string bad = text;
        bad.replace(bad.find("\"atoms\""), 7, std::string("\"gnd\": \"") + c.gnd + "\", \"atoms\"");
        suite::io::DESIGN_DATA none;
        std::string why;
        EXPECT_FALSE(suite::io::design_json_read_text(bad, "g.json", &none, &why));
        EXPECT_EQ(c.error, why);
    }
}

}  // namespace
