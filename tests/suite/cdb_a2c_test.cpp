// Atom-to-cluster store: metadata, terminal mappings, clusters and the dump.
#include <string>

#include "suite/cdb/a2c.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/suite_test.h"

namespace {

using suite_test::DESIGN;
using suite_test::DESIGN_BUILDER;
using A2cTest = suite_test::WORLD_TEST;

// The namespace is part of a symbol's identity: the same text made by meta() and by port() gives
// two different keys.
KSYM meta(const char* text) { return KSYM::use(KSYM_NS_METADATA, text); }
KSYM port(const char* text) { return KSYM::use(KSYM_NS_PORT_NAME, text); }

TEST_F(A2cTest, OneInstancePerWorld) {
    // Asking for the instance does not create one, so callers have to handle null until
    // get_or_create_instance() has run.
    EXPECT_EQ(nullptr, A2C_INTERFACE::get_instance());
    A2C_INTERFACE* a2c = A2C_INTERFACE::get_or_create_instance();
    ASSERT_NE(nullptr, a2c);
    EXPECT_EQ(a2c, A2C_INTERFACE::get_or_create_instance());
    EXPECT_EQ(a2c, A2C_INTERFACE::get_instance());
    // One entry for two calls: the log shows the creation, while the later call and the plain
    // getter leave no trace.
    EXPECT_EQ(std::vector<std::string>{"A2C_INTERFACE::get_or_create_instance()"}, suite_test::calls("A2C"));
    suite::world_reset();
    EXPECT_EQ(nullptr, A2C_INTERFACE::get_instance());
}

TEST_F(A2cTest, MetadataAndMappingsAreKeptPerAtomAndTerminal) {
    DESIGN d = DESIGN_BUILDER("duskar_t1").ff("top|r").lcell("top|a").build();
    A2C_INTERFACE* a2c = A2C_INTERFACE::get_or_create_instance();
    a2c->set_atom_metadata(d.atom("top|r"), meta("RETIMER_NO_TOUCH"), meta("LOCKED"));
    a2c->set_atom_metadata(d.atom("top|r"), meta("P2C_VELP"), meta("P2C"));
    // A second value for the same atom and key replaces the first, so C2P is read back below and
    // P2C is gone.
    a2c->set_atom_metadata(d.atom("top|r"), meta("P2C_VELP"), meta("C2P"));
    EXPECT_EQ(meta("C2P"), a2c->get_atom_metadata(d.atom("top|r"), meta("P2C_VELP")));
    EXPECT_TRUE(a2c->get_atom_metadata(d.atom("top|a"), meta("P2C_VELP")).is_null());
    // The same text in another namespace is another key.
    EXPECT_TRUE(a2c->get_atom_metadata(d.atom("top|r"), port("P2C_VELP")).is_null());

    a2c->set_atom_mapping(d.iterm("top|r", CDB_IPORT_D), port("leima[3]"));
    a2c->set_atom_mapping(d.oterm("top|a", CDB_OPORT_COMBOUT), port("b0leout[1]"));
    EXPECT_EQ(A2C_INTERFACE::MAPPING{port("leima[3]")}, a2c->get_atom_mapping(d.iterm("top|r", CDB_IPORT_D)));
    EXPECT_TRUE(a2c->get_atom_mapping(d.iterm("top|r", CDB_IPORT_CLK)).empty());

    // Atoms come out in the order they were built, and P2C_VELP stands ahead of RETIMER_NO_TOUCH
    // although it was set later.
    EXPECT_EQ("atom top|r\n  meta P2C_VELP=C2P\n  meta RETIMER_NO_TOUCH=LOCKED\n  map D[0] -> leima[3]\n"
              "atom top|a\n  map COMBOUT[0] -> b0leout[1]\n",
              a2c->debug_dump_text(d.top()));

    EXPECT_TRUE(a2c->delete_atom_metadata(d.atom("top|r"), meta("P2C_VELP")));
    // The result tells whether something was deleted, so repeating the call gives false. The other
    // key of the atom is untouched and is the one counted next.
    EXPECT_FALSE(a2c->delete_atom_metadata(d.atom("top|r"), meta("P2C_VELP")));
    EXPECT_EQ(1u, a2c->get_all_atom_metadata(d.atom("top|r")->get_id()).size());
}

// A terminal's mappings are a list: entries added in order (the same name
// twice too), read as a copy, dropped together.
TEST_F(A2cTest, MappingsAreAListPerTerminal) {
    DESIGN d = DESIGN_BUILDER("duskar_t1").lcell("a").ff("r").build();
    A2C_INTERFACE* a2c = A2C_INTERFACE::get_or_create_instance();
    const CDB_ATOM_OTERM* out = d.oterm("a", CDB_OPORT_COMBOUT);
    a2c->set_atom_mapping(out, port("b0leout[1]"));
    // A terminal and its logical port address the same list, so entries added through either are
    // read through both.
    a2c->set_atom_mapping(out->get_logical_port(), port("QFB"));
    a2c->set_atom_mapping(out, port("b0leout[1]"));
    A2C_INTERFACE::MAPPING copy = a2c->get_atom_mapping(out);
    EXPECT_EQ((A2C_INTERFACE::MAPPING{port("b0leout[1]"), port("QFB"), port("b0leout[1]")}), copy);
    // Clearing the returned list must leave the store alone, which still counts three entries.
    copy.clear();
    EXPECT_EQ(3u, a2c->get_atom_mapping(out->get_logical_port()).size());
    EXPECT_EQ("atom a\n  map COMBOUT[0] -> b0leout[1]\n  map COMBOUT[0] -> QFB\n  map COMBOUT[0] -> b0leout[1]\n",
              a2c->debug_dump_text(d.top()));

    EXPECT_TRUE(a2c->delete_atom_mapping(out->get_logical_port()));
    EXPECT_TRUE(a2c->get_atom_mapping(out).empty());
    EXPECT_FALSE(a2c->delete_atom_mapping(out->get_logical_port()));
    // An atom without entries gets no heading, so the dump is empty once the last mapping is gone.
    // The register r did not appear in the dump above for the same reason.
    EXPECT_EQ("", a2c->debug_dump_text(d.top()));
}

TEST_F(A2cTest, ClustersAreListedInOrder) {
    A2C_INTERFACE* a2c = A2C_INTERFACE::get_or_create_instance();
    // The returned number is the cluster's position, counted from 0, and is what
    // get_cluster_of_atoms() takes.
    EXPECT_EQ(0u, a2c->add_cluster({{4, 0}, {7, 3}}));
    EXPECT_EQ(1u, a2c->add_cluster({{9, 1}}));
    EXPECT_EQ(2u, a2c->get_num_clusters());
    EXPECT_EQ((std::vector<A2C_INTERFACE::ATOM_AT>{{4, 0}, {7, 3}}), a2c->get_cluster_of_atoms(0));
    // With two clusters 0 and 1 are valid. 2 is one past the end and raises an internal error
    // instead of giving an empty list.
    EXPECT_INTERNAL_ERROR(a2c->get_cluster_of_atoms(2), "cluster < get_num_clusters()");
}

}  // namespace
