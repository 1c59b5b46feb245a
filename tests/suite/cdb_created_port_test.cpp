// Ports made after the fit: the factory's port code, the open input of an
// input port (read from files that lack it, written, not a direction), and
// an editor restore that takes back a made port, its box terminal binding
// and the design's knowledge of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_post_fit.h"
#include "suite/hdb/hdb.h"
#include "suite/io/design_json.h"
#include "suite/route/vcm.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"

namespace {

using CreatedPort = suite_test::WORLD_TEST;
using CreatedPortUnderEditor = suite_test::FIT_ENV_TEST;

// Direction is checked twice on one port, first with its D input open and then with it driven, to
// show that the answer follows the connection while the kind stays PORT_IN.
TEST_F(CreatedPort, FactoryPortCodeMakesAnInputPortWithAnOpenInputThatIsNoDirection) {
    CDB_ATOM_NODE* port = CDB_ATOM_FACTORY::create_node(2, false);
    // For a port the view is the same pointer as the node; for the logic cell further down it is
    // null, so the result can serve as a test for a port.
    ASSERT_EQ(port, cdb_port_view(port));
    EXPECT_EQ(CDB_ATOM_KIND::PORT_IN, port->get_kind());
    ASSERT_NE(nullptr, port->get_output_term_by_type(CDB_OPORT_PORTOUT, 0));
    CDB_ATOM_ITERM* in = port->get_input_term_by_type(CDB_IPORT_D, 0);
    ASSERT_NE(nullptr, in);
    // Open, the input changes nothing about the port's direction.
    EXPECT_TRUE(port->is_input());
    EXPECT_FALSE(port->is_bidir());
    // Driven from inside (a created port), it carries a signal both ways.
    CDB_ATOM_NODE* cell = CDB_ATOM_FACTORY::create_node(CDB_ATOM_KIND::LCELL);
    CDB_ATOM_NETLIST netlist;
    netlist.add_node(port);
    netlist.add_node(cell);
    // Making the port's D input a fanout of the cell's output is the only change between the two
    // is_bidir checks, so it alone turns false into true.
    cell->get_output_term_by_type(CDB_OPORT_COMBOUT, 0)->insert_fanout(in);
    EXPECT_TRUE(port->is_bidir());
    EXPECT_EQ(nullptr, cdb_port_view(cell));
    // Only the port and logic cell codes are known.
    EXPECT_INTERNAL_ERROR(CDB_ATOM_FACTORY::create_node(5, false), "unknown atom factory code 5");
    // Both calls are checked through the recorded call list, which must hold init before finish.
    // The last argument is logged as unsigned decimal, so 0xFFFFFFFF appears as 4294967295, not
    // -1.
    cdb_port_init(port);
    cdb_port_finish(port, 0, 0xFFFFFFFFu);
    EXPECT_EQ((std::vector<std::string>{"CDB_ATOM_PORT::init(#" + std::to_string(port->get_id()) + ")",
                                        "CDB_ATOM_PORT::finish(#" + std::to_string(port->get_id()) + ", 0, 4294967295)"}),
              suite_test::calls("CDB_ATOM_PORT::"));
}

TEST_F(CreatedPort, HierarchyInputPortsReadWithoutTheirInputGetItAndWriteIt) {
    // Atom 4 is the case under test: a PORT_IN inside partition p1 with no "in" list. It pairs
    // with box input x through its name, since instance path "sub" plus "x" gives "sub|x". Atom 1
    // is also a PORT_IN without an input, but it sits in the root partition.
    const std::string text = R"({"format": "korvane-design", "version": 1, "name": "h", "partitions": [
 {"name": "root", "instance_path": "", "parent": null, "preserved": false, "atoms": [
  {"id": 1, "name": "a", "kind": "PORT_IN", "out": [["PORTOUT", 0, "portout"]]},
  {"id": 2, "name": "sub", "kind": "BOX", "in": [["D", 0, "x", "a/PORTOUT[0]"]], "out": [["PORTOUT", 0, "z"]]}]},
 {"name": "p1", "instance_path": "sub", "parent": "root", "preserved": false, "atoms": [
  {"id": 4, "name": "sub|x", "kind": "PORT_IN", "out": [["PORTOUT", 0, "portout"]]},
  {"id": 5, "name": "sub|l", "kind": "LCELL", "in": [["DATAA", 0, "DATAA", "sub|x/PORTOUT[0]"]], "out": [["COMBOUT", 0, "combout"]]},
  {"id": 6, "name": "sub|z", "kind": "PORT_OUT", "in": [["D", 0, "d", "sub|l/COMBOUT[0]"]]}]}]})";
    suite::io::DESIGN_DATA d;
    std::string error;
    ASSERT_TRUE(suite::io::design_json_read_text(text, "old.json", &d, &error)) << error;
    // Index 1 is p1, the second partition in the text. The pointer is borrowed from d, so d must
    // outlive child and the atoms taken from it.
    const CDB_ATOM_NETLIST* child = d.partitions[1].netlist.get();
    const CDB_ATOM_NODE* x = child->get_atom_by_id(4);
    ASSERT_NE(nullptr, x->get_input_term_by_type(CDB_IPORT_D, 0));
    EXPECT_FALSE(x->get_input_term_by_type(CDB_IPORT_D, 0)->is_connected());
    EXPECT_TRUE(x->is_input());
    EXPECT_TRUE(child->get_atom_by_id(6)->is_output());
    // A design pin is no hierarchy port.
    EXPECT_EQ(nullptr, d.top()->get_atom_by_id(1)->get_input_term_by_type(CDB_IPORT_D, 0));
    // Still the box's way in.
    EXPECT_EQ("a", child->get_atom_by_id(5)->get_input_term_by_type(CDB_IPORT_DATAA, 0)
                       ->get_source(CDB_TRAVERSE::FLATTEN)->get_node()->get_string_hpath());
    const std::string written = suite::io::design_json_write_text(d);
    // The writer writes the input with the port.
    const std::size_t at = written.find("\"sub|x\"");
    ASSERT_NE(std::string::npos, at) << written;
    // The slice runs from the port's name to the next atom's name, because the box and the output
    // port have "D" inputs too and a search of the whole text would prove nothing. It relies on
    // sub|l being written after sub|x.
    const std::string entry = written.substr(at, written.find("\"sub|l\"", at) - at);
    EXPECT_NE(std::string::npos, entry.find("\"D\"")) << entry;
    suite::io::DESIGN_DATA back;
    ASSERT_TRUE(suite::io::design_json_read_text(written, "new.json", &back, &error)) << error;
    // Comparing the second write with the first shows that a file which already has the input
    // gains nothing more when read.
    EXPECT_EQ(written, suite::io::design_json_write_text(back));
}

TEST_F(CreatedPortUnderEditor, RestoreTakesBackAMadePortItsBoxBindingAndTheDesignsKnowledgeOfIt) {
    suite_test::DESIGN_BUILDER b = suite_test::small_placed_design();
    b.box("p", {{"o0", false}}).lcell("p|l").partition("part", "p");
    open(b);
    CDB_ATOM_NETLIST* child = m_design->netlist("p");
    CDB_ATOM_BLACKBOX* box = m_design->box("p");
    VCM vcm(VCM_STATE::ROUTED, false, m_env.get());
    // The checkpoint and the atom count are taken before any edit, so everything made below must
    // be gone after the restore.
    const VCM::CHECKPOINT_ID before = vcm.get_checkpoint_id();
    const std::size_t atoms = child->size();

    CDB_ATOM_NODE* port = CDB_ATOM_FACTORY::create_node(2, false);
    // The name carries the partition's path: atom "p|made" is what the child netlist finds as port
    // "made", and the box port set below must use that same short name.
    port->set_instance_name(HDB_INSTANCE_NAME::intern("p|made"));
    child->add_node(port);
    m_env->get_design()->insert_atom(port, false, true);
    // The cell drives the port's D input from inside the partition. Without this link the box
    // terminal would have no cell signal to lead back to.
    m_design->oterm("p|l", CDB_OPORT_COMBOUT)->insert_fanout(port->get_input_term_by_type(CDB_IPORT_D, 0));
    CDB_ATOM_OTERM* made = box->create_output_term(CDB_OPORT_PORTOUT, 1);
    box->set_port_by_name(made, "made");
    ASSERT_EQ(child->find_port_atom("made"), port);
    // find_port returns a signed index, with -1 for an unknown name. Cast to unsigned, -1 would
    // become 4294967295, so a failed lookup must not be mistaken for a real index.
    ASSERT_EQ(made, box->get_oterm_of_port(static_cast<std::uint32_t>(box->find_port("made"))));
    // The box terminal carries the cell's signal out of the partition.
    EXPECT_EQ(m_design->oterm("p|l", CDB_OPORT_COMBOUT), cdb_hier_get_equivalent_iterm(made)->get_source());
    EXPECT_TRUE(m_env->get_design()->knows_inserted_atom(port));

    ASSERT_TRUE(vcm.restore_checkpoint(before));
    EXPECT_EQ(atoms, child->size());
    // The port is still read through its old pointer here, so the test depends on the restore
    // unlinking the atom without destroying it.
    EXPECT_FALSE(port->is_linked());
    EXPECT_EQ(nullptr, child->find_port_atom("made"));
    EXPECT_FALSE(m_env->get_design()->knows_inserted_atom(port));
    EXPECT_EQ(-1, box->find_port("made"));
    EXPECT_EQ(nullptr, box->get_output_term_by_type(CDB_OPORT_PORTOUT, 1));
    // The box's own port keeps its terminal.
    EXPECT_NE(nullptr, box->get_oterm_of_port(static_cast<std::uint32_t>(box->find_port("o0"))));
}

// Two boxes built alike differ only in how their partition is declared, so the differing answers
// for p and q must come from pr_partition.
TEST_F(CreatedPortUnderEditor, PartialReconfigurationUtilityKnowsThePartitionBoxes) {
    suite_test::DESIGN_BUILDER b = suite_test::small_placed_design();
    b.box("p", {}).lcell("p|l").partition("part", "p");
    b.box("q", {}).lcell("q|l").pr_partition("pr", "q");
    open(b);
    // The instance is looked up, not made, by this call, so the design has to be opened first.
    const FITCC_KHD_PR_UTILITY* pr = FITCC_KHD_PR_UTILITY::get_existing_instance();
    ASSERT_NE(nullptr, pr);
    EXPECT_FALSE(pr->is_pr_partition_box(m_design->box("p")));
    EXPECT_TRUE(pr->is_pr_partition_box(m_design->box("q")));
    // The query accepts any node: an ordinary atom and a null pointer both give false, so callers
    // need not check for a box beforehand.
    EXPECT_FALSE(pr->is_pr_partition_box(m_design->atom("x")));
    EXPECT_FALSE(pr->is_pr_partition_box(nullptr));
}

}  // namespace
