// Snapshot folders: round trip of partitions, states and netlists, version
// refusal, the temporary folder, and file names that stay inside the folder.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/a2c.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cga.h"
#include "suite/io/snapshot.h"
#include "suite/dev/u2b2.h"
#include "suite/io/design_json.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_routing_model.h"
#include "suite/testkit/partition_states.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/routing_builder.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/hdb/khd.h"
#include "little_project.h"
#include "suite/testkit/suite_test.h"

namespace fs = std::filesystem;

namespace {

using suite::io::SNAPSHOT_DATA;
using suite::io::SNAPSHOT_PARTITION;
using suite::io::SNAPSHOT_STATE;
using suite_test::DESIGN;
using suite_test::DESIGN_BUILDER;

using suite_test::read_file;

// Changes the first occurrence only. Text that isn't found is a failure, so a test can't go on to
// pass with a file it never altered. The assertion leaves only this helper, not the calling test.
void replace_in_file(const fs::path& p, const std::string& from, const std::string& to) {
    std::string text = read_file(p);
    const auto at = text.find(from);
    ASSERT_NE(std::string::npos, at) << from << " in " << p;
    text.replace(at, from.size(), to);
    // The file was read whole before this stream truncates it, and the stream closes at the end of
    // the statement, so the next read sees the new text.
    std::ofstream(p, std::ios::binary) << text;
}

// Names of the direct entries, files and folders alike. A set is used because directory order is
// unspecified.
std::set<std::string> entries(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

// Searches the given netlist without going down into boxes, so an atom of "sub" has to be looked
// up in sub's own netlist. Returns null when the name is missing.
CDB_ATOM_NODE* find(CDB_ATOM_NETLIST* nl, const std::string& name) {
    for (CDB_ATOM_NODE* a : nl->nodes(CDB_TRAVERSE::LOCAL))
        if (a->get_string_hpath() == name) return a;
    return nullptr;
}

// Only the pointer to the netlist is stored, so the netlist must outlive the write. The value is
// the state's number: 0 for the DEFAULT state, 1 for the depopulated one in the round trip test.
SNAPSHOT_STATE state(int value, CDB_ATOM_NETLIST* netlist, const std::string& partition, bool read_only = false) {
    SNAPSHOT_STATE s;
    s.state = value;
    s.read_only = read_only;
    s.netlist = netlist;
    s.path = KDB_PATH("proj", "rev", "placed", partition);
    return s;
}

// The parent is an index into the snapshot's list of partitions, and -1 marks the root.
SNAPSHOT_PARTITION partition(const std::string& name, const std::string& instance, int parent) {
    SNAPSHOT_PARTITION p;
    p.name = name;
    p.instance_path = instance;
    p.parent = parent;
    return p;
}

// The root with a cell, a placed register and preserved box "top|sub" (a
// partition with a cell fed through the box's port).
DESIGN two_partitions() {
    // The signal crosses the border in two steps: a drives D[0] of the box in the root, and
    // inside, the port atom i drives c. The mask 0xAAAA and the location 77, 643 are values the
    // round trip looks for afterwards.
    return DESIGN_BUILDER()
        .lcell("top|a", 0xAAAA)
        .ff("top|r")
        .location("top|r", 77, 643)
        .box("top|sub", {{"i", true}}, false)
        .lcell("top|sub|c")
        .connect("top|a", CDB_OPORT_COMBOUT, 0, "top|sub", CDB_IPORT_D, 0)
        .connect("top|sub|i", CDB_OPORT_PORTOUT, 0, "top|sub|c", CDB_IPORT_DATAA)
        .build();
}

// The root is pushed first, so that index 0 is the parent of "sub". The netlists stay with d,
// which must live as long as the result is written from. The cookie lets a test tell which write
// it reads back.
SNAPSHOT_DATA describe(const DESIGN& d, std::uint64_t cookie) {
    SNAPSHOT_DATA data;
    data.design = "little";
    data.part = "duskar_t1";
    data.snapshot = "placed";
    data.cookie = cookie;
    data.path = KDB_PATH("proj", "rev", "placed");
    data.partitions.push_back(partition("root_partition", "", -1));
    data.partitions.back().states.push_back(state(0, d.top(), "root_partition"));
    data.partitions.push_back(partition("sub", "top|sub", 0));
    data.partitions.back().states.push_back(state(0, d.netlist("top|sub"), "sub"));
    return data;
}

// Gives each test an empty folder of its own to write to, and takes it away afterwards. It has no
// project on disk; the data to write comes from the design builder.
class SnapshotTest : public suite_test::WORLD_TEST {
protected:
    void SetUp() override {
        WORLD_TEST::SetUp();
        // The process id keeps test programs running side by side out of each other's folder.
        // Tests of one process reuse the same path one after another.
        m_root = fs::temp_directory_path() / ("korvane_snapshot_" + std::to_string(::getpid()));
        // A run that was cut short may have left files under a reused process id, and the tests
        // compare exact folder listings.
        fs::remove_all(m_root);
        fs::create_directories(m_root);
    }
    void TearDown() override {
        fs::remove_all(m_root);
        WORLD_TEST::TearDown();
    }
    // Names the folder without creating it: SetUp makes only m_root, so the writer has to create
    // db/rev itself. Since that parent is used for snapshots alone, a test can list it to find
    // leftovers.
    std::string folder(const std::string& snapshot = "placed") const { return (m_root / "db/rev" / snapshot).string(); }

    fs::path m_root;
};

TEST_F(SnapshotTest, RoundTripKeepsPartitionsStatesAndNetlists) {
    DESIGN d = two_partitions();
    SNAPSHOT_DATA data = describe(d, 42);
    // A second, depopulated state of "sub" with its own netlist, active and read-only.
    CDB_ATOM_NETLIST depopulated;
    // This one register marks the netlist. Finding "top|sub|kept" later shows that state 1 was
    // read, as the DEFAULT netlist has no such atom.
    CDB_ATOM_NODE* kept = CDB_ATOM_FACTORY::create_node(CDB_ATOM_KIND::FF, &depopulated);
    kept->set_instance_name(HDB_INSTANCE_NAME::intern("top|sub|kept"));
    depopulated.add_node(kept);
    data.partitions[1].states.push_back(state(1, &depopulated, "sub", true));
    // With state 1 active, the reader must hang the depopulated netlist in the box and not the
    // first one in the list.
    data.partitions[1].active_state = 1;
    data.partitions[1].pr = true;
    // The parameters and metadata are looked up by atom id, so the id is kept to ask for them
    // after the read, when the atoms are new objects.
    const std::uint32_t register_id = d.atom("top|r")->get_id();
    cga_current_interface()->set(register_id, CGA_KIND::UINT, 14, 3);
    A2C_INTERFACE::get_or_create_instance()->set_atom_metadata(d.atom("top|r"), KSYM::use(KSYM_NS_METADATA, "K"),
                                                             KSYM::use(KSYM_NS_METADATA, "v"));

    std::string error;
    ASSERT_TRUE(suite::io::snapshot_write(folder(), data, &error)) << error;
    // State 0 takes the plain partition name and state 1 adds its number, as in
    // "sub.1.netlist.json". Each partition gets one routing file, even though no routing was given
    // here.
    EXPECT_EQ((std::set<std::string>{"design.json", "root_partition.netlist.json", "root_partition.routing.json",
                                     "sub.netlist.json", "sub.1.netlist.json", "sub.routing.json"}),
              entries(folder()));
    // Parameters come back from the files alone.
    cga_current_interface()->clear_atom(register_id);
    SNAPSHOT_DATA back;
    ASSERT_TRUE(suite::io::snapshot_read(folder(), &back, &error)) << error;
    EXPECT_EQ(3, cga_current_interface()->get(register_id, CGA_KIND::UINT, 14));
    EXPECT_EQ("v", A2C_INTERFACE::get_instance()->get_atom_metadata(register_id, KSYM::use(KSYM_NS_METADATA, "K")).name());

    EXPECT_EQ("little", back.design);
    EXPECT_EQ("duskar_t1", back.part);
    EXPECT_EQ("placed", back.snapshot);
    EXPECT_EQ(42u, back.cookie);
    EXPECT_EQ(data.path, back.path);
    ASSERT_EQ(2u, back.partitions.size());
    const SNAPSHOT_PARTITION& sub = back.partitions[1];
    EXPECT_EQ("top|sub", sub.instance_path);
    EXPECT_EQ(0, sub.parent);
    EXPECT_TRUE(sub.pr);
    EXPECT_EQ(1, sub.active_state);
    ASSERT_EQ(2u, sub.states.size());
    EXPECT_FALSE(sub.states[0].read_only);
    EXPECT_TRUE(sub.states[1].read_only);
    EXPECT_EQ(data.partitions[1].states[1].path, sub.states[1].path);

    CDB_ATOM_NETLIST* top = back.partitions[0].states[0].netlist;
    CDB_ATOM_NODE* r = find(top, "top|r");
    ASSERT_NE(nullptr, r);
    // The id has to survive the round trip, or the parameters read above would belong to no atom.
    EXPECT_EQ(register_id, r->get_id());
    EXPECT_EQ(77u, r->get_location_index());
    EXPECT_EQ(643u, r->get_location_element());
    CDB_LUTMASK mask;
    ASSERT_TRUE(top->get_lutmask(find(top, "top|a"), &mask));
    EXPECT_EQ(0xAAAAu, mask.mask);
    // The box holds the active state's netlist; the DEFAULT one keeps its flag.
    CDB_ATOM_BLACKBOX* box = find(top, "top|sub")->as_blackbox();
    EXPECT_EQ(sub.states[1].netlist, box->get_child_netlist());
    EXPECT_NE(nullptr, find(sub.states[1].netlist, "top|sub|kept"));
    // Both sides are looked up in the netlist just read, so the connection must lead to the new
    // atom and not to the one it was written from.
    EXPECT_EQ(find(top, "top|a"), box->get_input_term_by_type(CDB_IPORT_D, 0)->get_source()->get_node());
    CDB_ATOM_NETLIST* inner = sub.states[0].netlist;
    // This is the netlist's own flag, separate from the state's read_only, which is false for the
    // same state.
    EXPECT_FALSE(inner->is_modifiable());
    EXPECT_EQ(find(inner, "top|sub|i"),
              find(inner, "top|sub|c")->get_input_term_by_type(CDB_IPORT_DATAA, 0)->get_source()->get_node());
}

// A changed version is refused in the main file as well as in a partition's file, each with its
// own format name in the message.
TEST_F(SnapshotTest, ReadersRefuseAnotherMajorVersion) {
    DESIGN d = two_partitions();
    std::string error;
    struct CASE {
        std::string file;
        std::string format;
    };
    for (const CASE& c : std::vector<CASE>{{"design.json", "korvane-snapshot"}, {"sub.routing.json", "korvane-routing"}}) {
        // Each pass writes the snapshot anew, which undoes the change the pass before made to
        // another file.
        ASSERT_TRUE(suite::io::snapshot_write(folder(), describe(d, 1), &error)) << error;
        replace_in_file(fs::path(folder()) / c.file, "\"version\":1", "\"version\":2");
        SNAPSHOT_DATA back;
        EXPECT_FALSE(suite::io::snapshot_read(folder(), &back, &error));
        // The whole message is compared: the path of the file at fault, the line the version
        // stands on, and both version numbers.
        EXPECT_EQ(folder() + "/" + c.file + ":1: unsupported " + c.format + " version 2 (this reader knows 1)", error);
    }
}

TEST_F(SnapshotTest, FailedWriteKeepsTheOldSnapshotAndLeavesNoDebris) {
    DESIGN good = two_partitions();
    std::string error;
    ASSERT_TRUE(suite::io::snapshot_write(folder(), describe(good, 1), &error)) << error;
    // Kept as text, so that the failed write can be shown to leave the file unchanged to the byte.
    const std::string before = read_file(fs::path(folder()) / "design.json");

    // "sub" holds a box with a netlist of no partition: the root's files are
    // written before the writer finds it.
    DESIGN bad = DESIGN_BUILDER()
                     .lcell("top|a")
                     .box("top|sub", {})
                     .box("top|sub|inner", {})
                     .lcell("top|sub|inner|x")
                     .build();
    // The data lists only the root and "sub". The netlist of "top|sub|inner" is in neither entry,
    // so the writer has no file to refer to for that box.
    SNAPSHOT_DATA data = describe(bad, 2);
    EXPECT_FALSE(suite::io::snapshot_write(folder(), data, &error));
    EXPECT_EQ(folder() + ": partition 'sub': box 'top|sub|inner' holds a netlist that is no partition's", error);
    EXPECT_EQ(before, read_file(fs::path(folder()) / "design.json"));
    // Only the old folder is left in the parent, so the failed write took its temporary folder
    // away.
    EXPECT_EQ(std::set<std::string>{"placed"}, entries(fs::path(folder()).parent_path()));

    // A complete write replaces the old snapshot.
    ASSERT_TRUE(suite::io::snapshot_write(folder(), describe(good, 3), &error)) << error;
    SNAPSHOT_DATA back;
    ASSERT_TRUE(suite::io::snapshot_read(folder(), &back, &error)) << error;
    // Cookie 3 belongs to the last write; 1 would mean the old folder was still there and 2 that
    // the failed one got through.
    EXPECT_EQ(3u, back.cookie);
    EXPECT_EQ(std::set<std::string>{"placed"}, entries(fs::path(folder()).parent_path()));
}

TEST_F(SnapshotTest, FileNamesStayInsideTheFolder) {
    DESIGN d = two_partitions();
    SNAPSHOT_DATA data = describe(d, 1);
    // File names are made from the partition's name, so this one would climb out of the folder if
    // used as it stands.
    data.partitions[1].name = "../up.x";
    std::string error;
    ASSERT_TRUE(suite::io::snapshot_write(folder(), data, &error)) << error;
    // Dots and slashes are written as percent codes: "../up.x" becomes %2E%2E%2F, up, %2E, x. The
    // suffix added after the name keeps its plain dots.
    EXPECT_TRUE(fs::is_regular_file(fs::path(folder()) / "%2E%2E%2Fup%2Ex.netlist.json"));
    EXPECT_EQ((std::set<std::string>{"rev"}), entries(m_root / "db"));
    SNAPSHOT_DATA back;
    ASSERT_TRUE(suite::io::snapshot_read(folder(), &back, &error)) << error;
    // The encoding is for file names alone; the partition comes back under its real name.
    EXPECT_EQ("../up.x", back.partitions[1].name);

    // A design.json that points outside is refused.
    replace_in_file(fs::path(folder()) / "design.json", "\"file\":\"root_partition.netlist.json\"",
                    "\"file\":\"../root_partition.netlist.json\"");
    // The named file does exist in the folder. It is the path in front of the name that gets it
    // refused, and the message gives the line in design.json.
    EXPECT_FALSE(suite::io::snapshot_read(folder(), &back, &error));
    EXPECT_EQ(folder() + "/design.json:3: bad file name '../root_partition.netlist.json'", error);
}

TEST_F(SnapshotTest, NewestIsTheLatestStageWithADesignFile) {
    const fs::path rev = m_root / "db/rev";
    // A folder that doesn't exist gives an empty name and no exception.
    EXPECT_EQ("", suite::io::snapshot_find_newest(rev.string()));  // no folder yet
    // "routed" is the later stage but gets no design.json, while "bogus", "_all" and "final.old"
    // have one but are not names of stages. Of the two left, "placed" comes after "synthesized".
    for (const char* name : {"synthesized", "placed", "routed", "bogus", "_all", "final.old"}) {
        fs::create_directories(rev / name);
        // An empty object is enough, since the search needs the file to be there and not a
        // readable snapshot.
        if (std::string(name) != "routed") std::ofstream(rev / name / "design.json") << "{}";
    }
    EXPECT_EQ("placed", suite::io::snapshot_find_newest(rev.string()));
}

}  // namespace

namespace {

// two_partitions() with an interconnect register "top|v" and a register
// "top|w" for a route through it.
DESIGN routed_partitions() {
    // The ports of the box share one numbering, i is 0 and o is 1, so what c drives through o
    // leaves the box as PORTOUT 1. The register v gets no connection here; only the route passes
    // through it.
    return DESIGN_BUILDER()
        .lcell("top|a", 0xAAAA)
        .ff("top|r")
        .ff("top|v")
        .ff("top|w")
        .box("top|sub", {{"i", true}, {"o", false}}, false)
        .lcell("top|sub|c")
        .connect("top|a", CDB_OPORT_COMBOUT, 0, "top|sub", CDB_IPORT_D, 0)
        .connect("top|sub|i", CDB_OPORT_PORTOUT, 0, "top|sub|c", CDB_IPORT_DATAA)
        .connect("top|a", CDB_OPORT_COMBOUT, 0, "top|w", CDB_IPORT_D)
        .connect("top|sub|c", CDB_OPORT_COMBOUT, 0, "top|sub|o", CDB_IPORT_D)
        .connect("top|sub", CDB_OPORT_PORTOUT, 1, "top|r", CDB_IPORT_D)
        .build();
}

// Takes the node number off the start of each line and keeps the indentation, so "    12 x"
// becomes "    x". Two dumps then compare by their contents and shape, whatever the numbering.
std::string without_ids(const std::string& dump) {
    return std::regex_replace(dump, std::regex("^( *)[0-9]+ ", std::regex::multiline), "$1");
}

// Trees of both partitions: across the box, through a register, to a
// virtual sink; gaps left for the router: a sink chain below a virtual sink,
// another in a tree rooted at a virtual source.
void route(CDB_RE_ROUTING& routing, const DESIGN& d) {
    // Each builder call returns the new node, which is handed on as the parent of the next one.
    // The calls therefore read from the inside out, from the driver to the sink.
    suite_test::ROUTING_BUILDER rb(routing, d);
    const int s = rb.source("top|a", CDB_OPORT_COMBOUT);
    // The tree starts at a in the root and ends at c inside the box, so it crosses two partitions.
    rb.sink(rb.path(s, {12, 13}), "top|sub|c", CDB_IPORT_DATAA);
    const int e = rb.wire(s, 20);
    rb.sink(rb.wire(e, 21), "top|w", CDB_IPORT_D);
    // The register joins at wire 20 after wire 21 and its sink are already there. Its nodes thus
    // get later numbers than a reader would give them, which is why the dumps are compared without
    // numbers.
    rb.reg(e, "top|v");
    rb.virtual_sink(rb.wire(s, 30));
    // The virtual sink is not a leaf here: wires 32 and 33 and a real sink hang below it.
    rb.sink(rb.path(rb.virtual_sink(rb.wire(s, 31)), {32, 33}), "top|w", CDB_IPORT_D);
    // This tree has no driving terminal, so its root is written as null.
    rb.sink(rb.path(rb.virtual_source(), {50, 51}), "top|sub|c", CDB_IPORT_DATAA);
    rb.sink(rb.wire(rb.source("top|sub|c", CDB_OPORT_COMBOUT), 40), "top|r", CDB_IPORT_D);
}

TEST_F(SnapshotTest, RoutingTreesComeBackNodeForNodeAndByteForByte) {
    DESIGN d = routed_partitions();
    CDB_RE_ROUTING routing;
    route(routing, d);
    SNAPSHOT_DATA data = describe(d, 5);
    // The routing is set by hand, since describe() fills in partitions and netlists only.
    data.routing = &routing;
    std::string error;
    ASSERT_TRUE(suite::io::snapshot_write(folder(), data, &error)) << error;
    const std::string root_file = read_file(fs::path(folder()) / "root_partition.routing.json");
    const std::string sub_file = read_file(fs::path(folder()) / "sub.routing.json");
    // Each partition keeps the trees its atoms drive.
    EXPECT_NE(std::string::npos, root_file.find("\"root\":\"top|a/COMBOUT[0]\""));
    // The tree of c goes to sub's file alone, although its sink "top|r" is in the root.
    EXPECT_EQ(std::string::npos, root_file.find("\"root\":\"top|sub|c/COMBOUT[0]\""));
    EXPECT_NE(std::string::npos, sub_file.find("\"root\":\"top|sub|c/COMBOUT[0]\""));
    // A node is written as its element and its parent. 2147483668 is 2147483648 + 20, wire 20 with
    // bit 31 set, its parent 0 is the root of the tree, and the two terminals are those of the
    // register.
    EXPECT_NE(std::string::npos, root_file.find("[2147483668,0,\"top|v/D[0]\",\"top|v/Q[0]\"]")) << root_file;
    EXPECT_NE(std::string::npos, root_file.find("\"root\":null")) << root_file;

    SNAPSHOT_DATA back;
    ASSERT_TRUE(suite::io::snapshot_read(folder(), &back, &error)) << error;
    ASSERT_NE(nullptr, back.routing);
    // Node ids may differ (the register's pair is made after its route).
    EXPECT_EQ(without_ids(routing.debug_dump_string()), without_ids(back.routing->debug_dump_string()));
    // The trees must refer to the netlist read with them and not to the one they were made from.
    EXPECT_EQ(back.partitions[0].states[0].netlist, back.routing->get_atom_netlist());

    // Writing what was read gives the same bytes again only if the reader lost nothing and kept
    // the order. The second folder leaves the first in place to compare with.
    ASSERT_TRUE(suite::io::snapshot_write(folder("routed"), back, &error)) << error;
    for (const char* file : {"root_partition.routing.json", "sub.routing.json", "root_partition.netlist.json"})
        EXPECT_EQ(read_file(fs::path(folder()) / file), read_file(fs::path(folder("routed")) / file)) << file;
}

// Each case spoils one reference in a good snapshot, and the read must fail with a message that
// names the file and the reason.
TEST_F(SnapshotTest, TreesNamingWhatIsNotThereAreReadErrors) {
    DESIGN d = routed_partitions();
    CDB_RE_ROUTING routing;
    route(routing, d);
    struct CASE {
        const char* file;
        const char* from;
        const char* to;
        const char* why;
    };
    // 2147483688 is wire 40 (2147483648 + 40) below the root of its tree. 4294967280 is bit 31
    // with element number 2147483632, which the device doesn't have. Parent 5 fails because a node
    // may refer only to nodes listed before it.
    const CASE cases[] = {
        {"root_partition.routing.json", "\"top|sub|c/DATAA[0]\"", "\"top|sub|zz/DATAA[0]\"",
         "no terminal 'top|sub|zz/DATAA[0]'"},
        {"root_partition.routing.json", "\"top|w/D[0]\"", "\"top|w/CLK[3]\"", "no terminal 'top|w/CLK[3]'"},
        {"sub.routing.json", "\"root\":\"top|sub|c/COMBOUT[0]\"", "\"root\":\"top|sub|c/NOPE[0]\"",
         "no terminal 'top|sub|c/NOPE[0]'"},
        {"sub.routing.json", "[2147483688,0]", "[4294967280,0]", "no routing element 4294967280 on duskar_t1"},
        {"sub.routing.json", "[2147483688,0]", "[2147483688,5]", "parent 5 is not an earlier node"},
    };
    for (const CASE& c : cases) {
        SNAPSHOT_DATA data = describe(d, 5);
        data.routing = &routing;
        std::string error;
        // Writing again in each pass restores the file that the case before has spoiled.
        ASSERT_TRUE(suite::io::snapshot_write(folder(), data, &error)) << error;
        replace_in_file(fs::path(folder()) / c.file, c.from, c.to);
        SNAPSHOT_DATA back;
        EXPECT_FALSE(suite::io::snapshot_read(folder(), &back, &error)) << c.why;
        // rfind with position 0 tests only the start of the message. The line number after the
        // colon is left open.
        EXPECT_EQ(0u, error.rfind(folder() + "/" + c.file + ":", 0)) << error;
        EXPECT_NE(std::string::npos, error.find(c.why)) << error;
    }
}

// Partition files are read one by one; a box below the root named like a
// design pin is still refused, naming the box's file.
TEST_F(SnapshotTest, BoxNamedLikeADesignPinInAnotherPartitionIsRefused) {
    // The pin is in the root and the box "top|sub|bb" one partition below, so the two names meet
    // only once both files have been read.
    DESIGN d = DESIGN_BUILDER()
                   .io_in("pin_q")
                   .box("top|sub", {})
                   .blackbox("top|sub|bb", {})
                   .build();
    std::string error;
    ASSERT_TRUE(suite::io::snapshot_write(folder(), describe(d, 1), &error)) << error;
    const fs::path root = fs::path(folder()) / "root_partition.netlist.json";
    SNAPSHOT_DATA back;
    // The untouched snapshot must read well first, so that the refusal below can only come from
    // the new name.
    ASSERT_TRUE(suite::io::snapshot_read(folder(), &back, &error)) << error;
    replace_in_file(root, "\"pin_q\"", "\"top|sub|bb\"");
    // The pin's terminals carry its name followed by a slash. They are renamed as well, so that
    // the connections still match and the clash of names is what the reader meets.
    replace_in_file(root, "\"pin_q/", "\"top|sub|bb/");
    EXPECT_FALSE(suite::io::snapshot_read(folder(), &back, &error));
    // The root's file was altered, yet the message names sub's, where the box stands.
    EXPECT_EQ(folder() + "/sub.netlist.json: box 'top|sub|bb' has the name of a design pin", error);
}

}  // namespace

namespace {

// The project starts out closed, as the test has to open it twice itself: once to change it and
// once to read it back.
class RoutedProject : public suite_tests::LittleProjectTest {};

// The chip routing goes into the committed snapshot and comes back when the
// project opens it.
TEST_F(RoutedProject, CommittedChipRoutingComesBackAtOpen) {
    std::string error;
    ASSERT_TRUE(suite::project_open(dir(), "", &error)) << error;
    KHD_DESIGN* design = KHD_ROOT::get()->get_design();
    CDB_ATOM_NETLIST* top = design->get_top_partition()->get_netlist();
    CDB_ATOM_OTERM* o = find(top, "a~input")->get_output_term_by_type(CDB_OPORT_O, 0);
    CDB_ATOM_ITERM* sink = o->get_first_fanout();
    ASSERT_NE(nullptr, sink);
    CDB_RE_ROUTING* routing = design->get_current_settings()->get_chip_entry()->get_routing();
    // The trees below end on atoms of this netlist, so the routing is attached to it before they
    // are made.
    routing->attach_atom_netlist(top, CDB_TRAVERSE::FLATTEN);
    {
        // The inner scope ends the modifier before the routing is dumped and committed.
        CDB_RE_ROUTING_MODIFIER mod(*routing, "test");
        // Read from the inside out: the source at the input's output terminal, routing element 12
        // with bit 31 set, then the sink at its first fanout.
        mod.insert_sink(mod.append_child(mod.insert_source(o), 0x80000000u | 12u), sink);
    }
    // The dump is taken as text, because the routing is not to be used once the project is closed.
    const std::string before = routing->debug_dump_string();
    // The hard routing constraints come back with the trees.
    KTL_HASH_SET_LITE<int>& hard =
        design->get_current_settings()->get_chip_entry()->get_crf_routing_constraint_nodes_explicitly_marked_as_hard();
    hard.insert(12);
    hard.insert(7);
    ASSERT_TRUE(KHD_DATABASE_UTILS(design).commit_design(true));
    suite::project_close();

    ASSERT_TRUE(suite::project_open(dir(), "", &error)) << error;
    // Design, chip entry and routing are fetched again after the reopening; no pointer from before
    // the close is used.
    CDB_CHIP_DB_ENTRY* chip = KHD_ROOT::get()->get_design()->get_current_settings()->get_chip_entry();
    // Here the node numbers are compared too, unlike in the round trip with the register.
    EXPECT_EQ(before, chip->get_routing()->debug_dump_string());
    const KTL_HASH_SET_LITE<int>& back = chip->get_crf_routing_constraint_nodes_explicitly_marked_as_hard();
    // The set has no fixed order, so its elements are copied into a sorted one before comparing 7
    // and 12.
    EXPECT_EQ((std::set<int>{7, 12}), std::set<int>(back.begin(), back.end()));
    suite::project_close();
}

}  // namespace

namespace {

// A partition with a thin state is written from its DEFAULT state: its full
// netlist, the trees of its routing model, recorded active; the thin state
// never. The commit stores a mapping model for the partitions compiled now,
// read back with renumbered atoms.
TEST_F(SnapshotTest, ThinPartitionIsWrittenFromItsDefaultState) {
    // The builder is given a project folder and a partition, so there is a design behind KHD_ROOT
    // to commit, and the writer gathers the data itself instead of being handed it by describe().
    DESIGN d = DESIGN_BUILDER()
                   .project_dir(m_root.string())
                   .lcell("top|a", 0xAAAA)
                   .ff("top|r")
                   .location("top|r", 77, 643)
                   .box("top|sub", {{"i", true}, {"o", false}}, false)
                   .lcell("top|sub|c")
                   .connect("top|a", CDB_OPORT_COMBOUT, 0, "top|sub", CDB_IPORT_D, 0)
                   .connect("top|sub|i", CDB_OPORT_PORTOUT, 0, "top|sub|c", CDB_IPORT_DATAA)
                   .connect("top|sub|c", CDB_OPORT_COMBOUT, 0, "top|sub|o", CDB_IPORT_D)
                   .connect("top|sub", CDB_OPORT_PORTOUT, 1, "top|r", CDB_IPORT_D)
                   .partition("sub", "top|sub")
                   .build();
    KHD_DESIGN* design = KHD_ROOT::get()->get_design();
    KHD_PARTITION* sub = design->find_partition("sub");
    // The chip's trees: a's to the box, and c's over element 40.
    CDB_RE_ROUTING* chip = design->get_current_settings()->get_chip_entry()->get_routing();
    {
        suite_test::ROUTING_BUILDER rb(*chip, d);
        rb.sink(rb.path(rb.source("top|a", CDB_OPORT_COMBOUT), {12, 13}), "top|sub|c", CDB_IPORT_DATAA);
        // The chip routes c over element 40 and sub's own model over 41, so the number in the file
        // tells which of the two was written.
        rb.sink(rb.wire(rb.source("top|sub|c", CDB_OPORT_COMBOUT), 40), "top|r", CDB_IPORT_D);
    }
    // sub's routing model holds c's tree over element 41 instead.
    auto model = std::make_unique<CDB_ROUTING_MODEL>(design->model_path("sub", "routing"));
    {
        suite_test::ROUTING_BUILDER rb(model->get_routing(), d);
        rb.sink(rb.wire(rb.source("top|sub|c", CDB_OPORT_COMBOUT), 41), "top|r", CDB_IPORT_D);
    }
    // The state takes over the model here, and the local pointer is empty afterwards.
    sub->get_state(KHD_PARTITION::DEFAULT)->get_db_state().add_model(std::move(model));
    auto thin = std::make_unique<CDB_ATOM_NETLIST>();
    // The plain pointer is kept because the netlist is handed over on the next line, and the
    // assertion below still has to recognise it.
    CDB_ATOM_NETLIST* thin_netlist = thin.get();
    suite_test::add_depopulated_state(sub, std::move(thin));
    sub->set_active_state(KHD_PARTITION::BBIC_DEPOPULATED);
    // Makes sure the thin netlist really hangs in the box at the time of the commit. Otherwise the
    // writer would find the full one without having to look for the DEFAULT state.
    ASSERT_EQ(thin_netlist, d.box("top|sub")->get_child_netlist());
    d.set_snapshot("placed");
    ASSERT_TRUE(design->get_database_utils().commit_design(true));

    // The snapshot name set above is the last part of the folder the commit writes to.
    const fs::path dir = m_root / "db/builder/placed";
    // There is no "sub.1.netlist.json", so the thin state left no file, and only the root has a
    // mapping file.
    EXPECT_EQ((std::set<std::string>{"design.json", "root_partition.netlist.json", "root_partition.routing.json",
                                     "root_partition.mapping.json", "sub.netlist.json", "sub.routing.json"}),
              entries(dir));
    const std::string sub_routing = read_file(dir / "sub.routing.json");
    EXPECT_NE(std::string::npos, sub_routing.find("[2147483689,0]")) << sub_routing;  // element 41
    EXPECT_EQ(std::string::npos, sub_routing.find("[2147483688,0]")) << sub_routing;  // not 40
    // The root's file must not repeat c's tree from the chip, or the net would be routed twice
    // after a read.
    EXPECT_EQ(std::string::npos, read_file(dir / "root_partition.routing.json").find("top|sub|c/COMBOUT"));

    SNAPSHOT_DATA back;
    std::string error;
    ASSERT_TRUE(suite::io::snapshot_read(dir.string(), &back, &error)) << error;
    ASSERT_EQ(1u, back.partitions[1].states.size());
    // The thin state was active when the design was committed, but the file names the state it
    // really holds.
    EXPECT_EQ(0, back.partitions[1].active_state);
    EXPECT_EQ(2u + 1u, back.partitions[1].states[0].netlist->size());  // i, o and c
    // The root was compiled now: its mapping model comes back with it.
    ASSERT_NE(nullptr, back.partitions[0].states[0].mapping);
    EXPECT_EQ(nullptr, back.partitions[1].states[0].mapping);  // read-only: not compiled now
}

// A netlist of some megabytes of text goes to its file in pieces: the file
// is the document the text writer makes, byte for byte, and reads back to
// the same document. Its mapping model comes back when asked for, and a
// reader of the netlists alone gets none.
TEST_F(SnapshotTest, ALargeNetlistIsWrittenInPiecesAndReadsBackTheSame) {
    DESIGN_BUILDER b;
    constexpr int CELLS = 8000;
    // A chain in which each cell feeds the next, and the first has no input. The masks differ from
    // cell to cell and still fit 16 bits: the last is 0x6996 + 7999 = 0x88D5.
    for (int i = 0; i < CELLS; ++i) {
        b.lcell("top|chain_cell_" + std::to_string(i), 0x6996u + static_cast<unsigned>(i));
        if (i > 0)
            b.connect("top|chain_cell_" + std::to_string(i - 1), CDB_OPORT_COMBOUT, 0,
                      "top|chain_cell_" + std::to_string(i), CDB_IPORT_DATAA);
    }
    DESIGN d = b.build();
    SNAPSHOT_DATA data;
    data.design = "little";
    data.part = "duskar_t1";
    data.snapshot = "placed";
    data.path = KDB_PATH("proj", "rev", "placed");
    data.partitions.push_back(partition("root_partition", "", -1));
    data.partitions.back().states.push_back(state(0, d.top(), "root_partition"));
    U2B2_MAPPING_MODEL mapping;
    const KSYM dataa = KSYM::use(KSYM_NS_INPUT_PORT, "DATAA");
    // One port entry and one location for each atom, both under the atom's id, so the sizes and
    // contents can be compared after the read.
    for (const CDB_ATOM_NODE* a : d.top()->cnodes(CDB_TRAVERSE::LOCAL)) {
        mapping.get_port_map_db()->add(CDB_ATOM_LOGICAL_PORT(a->get_id(), dataa, 0), U2B2_PORT_MAP_TYPE_PHYSICAL,
                                       0x80000000u | a->get_id());
        mapping.get_atom_locations()[a->get_id()] = U2B2_COORD{1, 2, 3};
    }
    // Only the address is stored, so the mapping has to live until the snapshot is written.
    data.partitions.back().states.back().mapping = &mapping;

    std::string error;
    ASSERT_TRUE(suite::io::snapshot_write(folder(), data, &error)) << error;
    const suite::io::DESIGN_PARTITION_REF ref{"root_partition", "", "", d.top()};
    // The reference text is made in memory in one go, from the same netlist the snapshot was
    // written from.
    const std::string expected = suite::io::design_json_write_partition_text("little", ref);
    ASSERT_GT(expected.size(), std::size_t{1} << 20);  // more than one piece
    const fs::path file = fs::path(folder()) / "root_partition.netlist.json";
    // Compared inside EXPECT_TRUE, so that a mismatch doesn't print megabytes of text.
    EXPECT_TRUE(read_file(file) == expected);

    for (const bool mappings : {true, false}) {
        SCOPED_TRACE(mappings ? "with mappings" : "netlists and trees alone");
        SNAPSHOT_DATA back;
        // The last argument says whether the mapping models are wanted. The netlist has to be the
        // same either way.
        ASSERT_TRUE(suite::io::snapshot_read(folder(), &back, &error, false, mappings)) << error;
        const SNAPSHOT_STATE& root = back.partitions[0].states[0];
        const suite::io::DESIGN_PARTITION_REF again{"root_partition", "", "", root.netlist};
        // The netlist that was read is written out again. Equal text shows that names, masks and
        // connections survived the pieces.
        EXPECT_TRUE(suite::io::design_json_write_partition_text("little", again) == expected);
        if (!mappings) {
            EXPECT_EQ(nullptr, root.mapping);
            continue;
        }
        ASSERT_NE(nullptr, root.mapping);
        EXPECT_EQ(mapping.get_port_map_db()->size(), root.mapping->get_port_map_db()->size());
        // The locations are found by atom id, so they are equal only if the ids came back as they
        // were written.
        EXPECT_EQ(mapping.get_atom_locations(), root.mapping->get_atom_locations());
    }
}

}  // namespace
