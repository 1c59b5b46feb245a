// Fast preservation's routing: the routing that thin states keep, the
// dead-zone lines, the filter of a thin state's routing, the push of the
// chip routing into the partitions and the rebuild of the chip routing from
// them; all on a small design routed by hand over a hand-made device.
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fdrgn_run_fixture.h"
#include "fitter/fdrgn/fdrgn_bbic.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_routing_model.h"
#include "suite/dev/dev.h"
#include "suite/hdb/khd.h"
#include "suite/hdb/khd_routing_splitter.h"
#include "suite/testkit/device_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/partition_states.h"
#include "suite/testkit/routing_builder.h"
#include "suite/testkit/suite_test.h"

namespace {

using suite_test::DESIGN_BUILDER;
using suite_test::DEVICE_BUILDER;
using suite_test::ROUTING_BUILDER;
using suite_test::SETTINGS_SCOPE;
using ELEMENTS = std::set<std::uint32_t>;

constexpr CDB_RE_ROUTING_VELP_SKIP SKIP{};

// Drivers a, b, c, d, f at the top with registers r1..r5 and g (clocked
// globally from b); partition A (box top|p, preserved) holds register y fed
// through its port from a; partition B (box top|q, recompiled) holds logic
// cell z that drives r6 at the top; v is an interconnect register.
DESIGN_BUILDER routed_design() {
    DESIGN_BUILDER b;
    for (const char* l : {"top|a", "top|b", "top|c", "top|d", "top|f"}) b.lcell(l);
    for (const char* r : {"top|r1", "top|r2", "top|r3", "top|r4", "top|r5", "top|r6", "top|g"}) b.ff(r);
    b.atom(CDB_ATOM_KIND::INTERCONNECT_REG, "top|v");
    b.box("top|p", {{"i", true}}, false).partition("A", "top|p").ff("top|p|y");
    b.box("top|q", {{"o", false}, {"i", true}}).partition("B", "top|q").lcell("top|q|z");
    b.connect("top|a", CDB_OPORT_COMBOUT, 0, "top|q", CDB_IPORT_D, 1);
    b.connect("top|q|i", CDB_OPORT_PORTOUT, 0, "top|q|z", CDB_IPORT_DATAA);
    b.connect("top|a", CDB_OPORT_COMBOUT, 0, "top|r1", CDB_IPORT_D);
    b.connect("top|a", CDB_OPORT_COMBOUT, 0, "top|r2", CDB_IPORT_D);
    b.connect("top|a", CDB_OPORT_COMBOUT, 0, "top|p", CDB_IPORT_D, 0);
    b.connect("top|p|i", CDB_OPORT_PORTOUT, 0, "top|p|y", CDB_IPORT_D);
    b.connect("top|b", CDB_OPORT_COMBOUT, 0, "top|r3", CDB_IPORT_D);
    b.connect("top|b", CDB_OPORT_COMBOUT, 0, "top|g", CDB_IPORT_CLK);
    b.connect("top|c", CDB_OPORT_COMBOUT, 0, "top|r4", CDB_IPORT_D);
    b.connect("top|d", CDB_OPORT_COMBOUT, 0, "top|r5", CDB_IPORT_D);
    b.connect("top|q|z", CDB_OPORT_COMBOUT, 0, "top|q|o", CDB_IPORT_D);
    b.connect("top|q", CDB_OPORT_PORTOUT, 0, "top|r6", CDB_IPORT_D);
    return b;
}

class BBIC_ROUTING : public suite_test::FIT_ENV_TEST {
protected:
    // Element numbers by name, made by the device builder.
    std::map<std::string, std::uint32_t> e;
    // The names of the elements the chip routing uses.
    std::set<std::string> m_routing_elements;

    void SetUp() override {
        FIT_ENV_TEST::SetUp();
        open(routed_design());
        m_design->iterm("top|g", CDB_IPORT_CLK)->set_global(CDB_GLOBAL_GCLK);
        DEVICE_BUILDER db("bbic_routing_dev");
        db.family(static_cast<DEV_FAMILY_ENUM>(28));
        int i = 0;
        for (const char* n : {"a0", "a1", "a2", "a3", "a4", "a6", "b0", "b1", "c1", "d0", "d1", "z0", "z1", "z2"})
            e[n] = db.element(DEV_ELEMENT_H4, 1, 1, 0, i++);
        e["a5"] = db.element(DEV_ELEMENT_LAB_RE, 1, 1, 0, i++);
        e["g0"] = db.element(DEV_ELEMENT_GCLK, 1, 1, 0, i++);
        e["c0"] = db.element(DEV_ELEMENT_SCLK, 1, 1, 0, i++);
        // Dead zones: LAB pins f1 at (2, 2) and f2 at (3, 3) each feed the
        // five used wires u0..u4 and one free wire: f1's g1 leads nowhere,
        // f2's g2 on to g3; f1's local line l1 does not count.
        db.block_type("DZ", DEV_ELEMENT_LAB, {DEV_ELEMENT_LCELL_COMB});
        m_dz_block = db.block(2, 2, "DZ");
        e["f1"] = db.element(DEV_ELEMENT_LAB_RE, 2, 2, 0, i++);
        e["f2"] = db.element(DEV_ELEMENT_LAB_RE, 3, 3, 0, i++);
        for (const char* n : {"u0", "u1", "u2", "u3", "u4", "g1", "g2", "g3"})
            e[n] = db.element(DEV_ELEMENT_H4, 1, 1, 0, i++);
        e["l1"] = db.element(DEV_ELEMENT_LOCAL, 2, 2, 0, i++);
        for (const char* f : {"f1", "f2"})
            for (const char* u : {"u0", "u1", "u2", "u3", "u4"}) db.edge(e[f], e[u]);
        db.edge(e["f1"], e["g1"]).edge(e["f1"], e["l1"]).edge(e["f2"], e["g2"]).edge(e["g2"], e["g3"]);
        db.create();
        m_routing = m_env->get_chip_db_entry()->get_routing();
        // a -> a0 -> {a1 -> r1, a2 -> r2, a3 -> y, a4 (dangling), a5 (a LAB pin, dangling), a6 -> z}
        // b -> {b0 -> b1 -> r3, g0 -> g (clock)};  c -> c0 (spine) -> c1 -> r4
        // d -> d0 -> d1 -> r5;  f (a root alone);  z -> z0 -> {z1 -> r6, z2 (dangling)}
        for (const char* n : {"a0", "a1", "a2", "a3", "a4", "a5", "a6", "b0", "b1", "g0", "c0", "c1", "d0", "d1", "z0",
                              "z1", "z2"})
            m_routing_elements.insert(n);
        ROUTING_BUILDER rb(*m_routing, *m_design);
        const int a0 = rb.wire(rb.source("top|a", CDB_OPORT_COMBOUT), e["a0"]);
        rb.sink(rb.wire(a0, e["a1"]), "top|r1", CDB_IPORT_D);
        rb.sink(rb.wire(a0, e["a2"]), "top|r2", CDB_IPORT_D);
        rb.sink(rb.wire(a0, e["a3"]), "top|p|y", CDB_IPORT_D);
        rb.wire(a0, e["a4"]);
        rb.wire(a0, e["a5"]);
        rb.sink(rb.wire(a0, e["a6"]), "top|q|z", CDB_IPORT_DATAA);
        const int b = rb.source("top|b", CDB_OPORT_COMBOUT);
        rb.sink(rb.path(b, {e["b0"], e["b1"]}), "top|r3", CDB_IPORT_D);
        rb.sink(rb.wire(b, e["g0"]), "top|g", CDB_IPORT_CLK);
        rb.sink(rb.path(rb.source("top|c", CDB_OPORT_COMBOUT), {e["c0"], e["c1"]}), "top|r4", CDB_IPORT_D);
        rb.sink(rb.path(rb.source("top|d", CDB_OPORT_COMBOUT), {e["d0"], e["d1"]}), "top|r5", CDB_IPORT_D);
        rb.source("top|f", CDB_OPORT_COMBOUT);
        const int z0 = rb.wire(rb.source("top|q|z", CDB_OPORT_COMBOUT), e["z0"]);
        rb.sink(rb.wire(z0, e["z1"]), "top|r6", CDB_IPORT_D);
        rb.wire(z0, e["z2"]);
        rb.commit();
    }

    KHD_DESIGN* design() const { return KHD_ROOT::get()->get_design(""); }
    KHD_PARTITION* partition(const std::string& name) const { return design()->find_partition(name); }

    // Routing-element values (bit 31 set) of the names.
    ELEMENTS values(const std::vector<const char*>& names) {
        ELEMENTS out;
        for (const char* n : names) out.insert(CDB_RE_ROUTING_ELEMENT_BIT | e.at(n));
        return out;
    }
    ELEMENTS all_but(std::vector<const char*> gone) {
        ELEMENTS out;
        for (const auto& [name, element] : e) {
            if (m_routing_elements.count(name) == 0) continue;
            if (std::find_if(gone.begin(), gone.end(), [&](const char* g) { return name == g; }) == gone.end())
                out.insert(CDB_RE_ROUTING_ELEMENT_BIT | element);
        }
        return out;
    }
    bool removed(const std::vector<std::string>& names, const CDB_ATOM_NODE* atom) const {
        for (const std::string& n : names)
            if (m_design->atom(n) == atom) return true;
        return false;
    }
    static unsigned outputs(CDB_ATOM_NODE* atom) {
        unsigned n = 0;
        for (CDB_ATOM_OTERM* oterm : atom->oterms()) n += oterm != nullptr ? 1 : 0;
        return n;
    }
    static ELEMENTS of(const BBIC_ROUTING_TO_KEEP& set) { return ELEMENTS(set.begin(), set.end()); }
    static ELEMENTS elements_of(const CDB_RE_ROUTING& routing) {
        ELEMENTS out;
        for (int n : routing.nodes())
            if (routing.is_routing_element(n)) out.insert(routing.get_value(n));
        return out;
    }

    // Debug lines of the module printed since mark().
    void mark() { m_mark = suite_test::debug_lines("FDRGN").size(); }
    int new_lines(const std::string& line) const {
        const std::vector<std::string> all = suite_test::debug_lines("FDRGN");
        return static_cast<int>(std::count(all.begin() + static_cast<long>(std::min(m_mark, all.size())), all.end(), line));
    }

    CDB_RE_ROUTING* m_routing = nullptr;
    std::size_t m_mark = 0;
    DEV_GID m_dz_block = DEV_ILLEGAL_GLOBAL_ID;
};

// Keep sets: the top's holds every top atom but the removed ones; A has
// none (all of it stays) or an empty one.
TEST_F(BBIC_ROUTING, RoutingToKeepCutsRemovedAtomsAndTrimsWhatDangles) {
    struct CASE {
        const char* what;
        std::vector<std::string> removed;  // top atoms
        bool a_removed;                    // A's keep set empty
        unsigned connections;
        std::vector<const char*> gone;
    };
    const std::vector<CASE> cases = {
        // Only the dangling wire goes; the dangling LAB pin stays, and so
        // does the tree of f (no element: nothing to keep anyway).
        {"everything kept", {}, false, 0, {"a4", "z2"}},
        {"a sink's branch up to the branching point", {"top|r2"}, false, 1, {"a4", "z2", "a2"}},
        {"stopping below a clock spine", {"top|r4"}, false, 1, {"a4", "z2", "c1"}},
        {"a net's only sink takes the whole tree", {"top|r5"}, false, 1, {"a4", "z2", "d0", "d1"}},
        // g's clock goes with b's tree; r3, kept, is not looked at.
        {"both ends of a global connection", {"top|b", "top|g"}, false, 0, {"a4", "z2", "b0", "b1", "g0"}},
        {"an empty keep set", {}, true, 1, {"a4", "z2", "a3"}},
    };
    const std::string before = m_routing->debug_dump_string();
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        mark();
        BBIC_KEEP_SETS keep_sets(3);
        keep_sets[0] = std::make_unique<BBIC_KEEP_SET>();
        unsigned nets = 0;
        for (CDB_ATOM_NODE* atom : m_design->top()->nodes(CDB_TRAVERSE::LOCAL)) {
            if (!removed(c.removed, atom))
                keep_sets[0]->atoms.insert(atom);
            else
                nets += outputs(atom);
        }
        if (c.a_removed) {
            keep_sets[1] = std::make_unique<BBIC_KEEP_SET>();
            nets += outputs(m_design->atom("top|p|y"));  // the flattened walk passes over the box's port
        }
        BBIC_ROUTING_TO_KEEP kept(60);
        determine_routing_to_keep(keep_sets, kept);
        EXPECT_EQ(all_but(c.gone), of(kept));
        EXPECT_EQ(1, new_lines("Removed routing for " + std::to_string(nets) + " nets and " +
                                                   std::to_string(c.connections) + " connections"));
        EXPECT_EQ(before, m_routing->debug_dump_string());  // the chip's routing is not touched
    }
}

TEST_F(BBIC_ROUTING, RoutingToKeepDumpsShareTheirNumber) {
    fdrgn_test::SCOPED_TEMP_CWD cwd;
    SETTINGS_SCOPE on({{"bbic_debug_routing", "on"}});
    const unsigned first = bbic_dump_counters().routing_to_keep;
    BBIC_KEEP_SETS keep_sets(3);
    BBIC_ROUTING_TO_KEEP kept(60);
    determine_routing_to_keep(keep_sets, kept);
    determine_routing_to_keep(keep_sets, kept);
    for (unsigned n : {first, first + 1})
        for (const char* tag : {"aaa", "bbb"}) {
            char name[64];
            std::snprintf(name, sizeof name, "bbic-routing-%03u-%s.dump", n, tag);
            EXPECT_TRUE(std::filesystem::exists(name)) << name;
        }
    // Before the trim the dangling wire is there, after it not.
    char aaa[64], bbb[64];
    std::snprintf(aaa, sizeof aaa, "bbic-routing-%03u-aaa.dump", first);
    std::snprintf(bbb, sizeof bbb, "bbic-routing-%03u-bbb.dump", first);
    EXPECT_EQ(m_routing->debug_dump_string(), fdrgn_test::read_file(aaa));
    EXPECT_NE(fdrgn_test::read_file(aaa), fdrgn_test::read_file(bbb));
}

// Output pins of empty locations that feed at least deadzone_effort used
// wires are reported when their free fan-outs, less those leading nowhere,
// are at most deadzone_threshold (signed: a negative one reports nothing).
TEST_F(BBIC_ROUTING, DeadZonesReportNearlyFullOutputPins) {
    struct CASE {
        const char* what;
        std::vector<std::pair<std::string, std::string>> settings;
        bool occupied;  // an atom placed at f1's location
        std::string line;
    };
    const std::vector<CASE> cases = {
        {"defaults", {}, false, "Blacklisted 2 locations for 2 interesting REs"},
        {"threshold 0: a free wire leading nowhere does not count", {{"deadzone_threshold", "0"}}, false,
         "Blacklisted 1 locations for 2 interesting REs"},
        {"a negative threshold", {{"deadzone_threshold", "-1"}}, false, "Blacklisted 0 locations for 2 interesting REs"},
        {"more effort", {{"deadzone_effort", "6"}}, false, "Blacklisted 0 locations for 2 interesting REs"},
        {"an occupied location", {}, true, "Blacklisted 1 locations for 1 interesting REs"},
    };
    for (const char* u : {"u0", "u1", "u2", "u3", "u4"})
        m_env->get_chip_db_entry()->get_crf_re_network().append_root(static_cast<int>(e[u]));
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<SETTINGS_SCOPE> scope;
        if (!c.settings.empty()) scope = std::make_unique<SETTINGS_SCOPE>(std::initializer_list<std::pair<std::string, std::string>>{c.settings[0]});
        CDB_ATOM_NODE* atom = m_design->atom("top|r1");
        if (c.occupied) atom->set_location(m_dz_block, DEV_ELEMENT_LAB);
        mark();
        detect_placement_dead_zones();
        EXPECT_EQ(1, new_lines(c.line));
        if (c.occupied) atom->clear_location();
    }
    // Verbose: each claimed pin with its figures, then the verdict.
    SETTINGS_SCOPE verbose({{"deadzone_verbose", "on"}});
    mark();
    detect_placement_dead_zones();
    const std::vector<std::string> all = suite_test::debug_lines("FDRGN");
    const std::vector<std::string> lines(all.begin() + static_cast<long>(m_mark), all.end());
    const std::string f1 = std::to_string(CDB_RE_ROUTING_ELEMENT_BIT | e["f1"]);
    auto has = [&](const std::string& prefix, const std::string& suffix) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.rfind(prefix, 0) == 0 && l.size() >= suffix.size() &&
                   l.compare(l.size() - suffix.size(), suffix.size(), suffix) == 0;
        });
    };
    EXPECT_TRUE(has("Output RE at 2, 2 (" + f1 + ":", " has 1 free fanouts (5 claimed)"));
    EXPECT_TRUE(has("BLACKLIST 2, 2 due to RE " + f1 + ":", " with used=5 disc=1 fanout=1"));
}

// The filter of a thin state's copy of the routing: the partition's
// netlist is the top's here, the keep set and the routing to keep chosen.
TEST_F(BBIC_ROUTING, FilterRoutingKeepsKeptDriversAndKeptElements) {
    struct CASE {
        const char* what;
        std::vector<std::string> removed;
        std::vector<const char*> unkept;  // elements outside the routing to keep
        std::vector<const char*> gone;    // elements the tree loses
        bool equal_counts;
    };
    const std::vector<CASE> cases = {
        {"all kept", {}, {}, {}, true},
        // b's net goes whole; its clock branch with it.
        {"a removed driver", {"top|b"}, {}, {"b0", "b1", "g0"}, false},
        // a1 goes with r1's sink; the rest of a's net stays.
        {"a branch outside the routing to keep", {}, {"a1"}, {"a1"}, false},
        // d's net loses its only branch, and then its root.
        {"a net without branches", {}, {"d0"}, {"d0", "d1"}, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        mark();
        KDB_STATE state(design()->model_path("top", ""));
        auto model = std::make_unique<CDB_ROUTING_MODEL>(design()->model_path("top", "routing"));
        model->get_routing() = *m_routing;
        CDB_RE_ROUTING* tree = model->get_re_routing();
        // Without f's lone root (a net without branches goes).
        CDB_ATOM_OTERM* f = m_design->oterm("top|f", CDB_OPORT_COMBOUT);
        tree->erase(tree->find_source_node(f, f->get_logical_port()));
        tree->attach_atom_netlist(nullptr, CDB_TRAVERSE::FLATTEN);
        const ELEMENTS all = elements_of(*tree);
        const int nodes = tree->num_visible_nodes();
        state.add_model(std::move(model));
        BBIC_KEEP_SET keep;
        for (CDB_ATOM_NODE* atom : m_design->top()->nodes(CDB_TRAVERSE::LOCAL))
            if (!removed(c.removed, atom)) keep.atoms.insert(atom);
        BBIC_ROUTING_TO_KEEP to_keep(60);
        for (std::uint32_t v : elements_of(*m_routing))
            if (values(c.unkept).count(v) == 0) to_keep.insert(v);
        bbic_filter_routing(design()->get_top_partition(), state, m_design->top(), keep, to_keep);
        ELEMENTS expected = all;
        for (std::uint32_t v : values(c.gone)) expected.erase(v);
        EXPECT_EQ(expected, elements_of(*tree));
        EXPECT_EQ(nullptr, tree->get_atom_netlist());  // the attachment is dropped again
        const std::string line = "BBIC routing for partition " + design()->get_top_partition()->get_name() +
                                 " routing=" + std::to_string(tree->num_visible_nodes()) +
                                 " (was " + std::to_string(nodes) + ")";
        EXPECT_EQ(1, new_lines(line)) << line;
        EXPECT_EQ(c.equal_counts, tree->num_visible_nodes() == nodes);
        EXPECT_EQ(c.equal_counts, tree->get_erase_count() == 0);
    }
}

// A register absorbed on a0: the filter never erases its hidden pair itself,
// but the pair goes with an erased ancestor.
TEST_F(BBIC_ROUTING, FilterRoutingLeavesHiddenNodesToTheirAncestors) {
    KDB_STATE state(design()->model_path("top", ""));
    auto model = std::make_unique<CDB_ROUTING_MODEL>(design()->model_path("top", "routing"));
    CDB_RE_ROUTING* tree = model->get_re_routing();
    {
        // a -> a0 -> [D(v), a2 -> r2]; Q(v) -> a1 -> r1
        ROUTING_BUILDER rb(*tree, *m_design);
        const int a0 = rb.wire(rb.source("top|a", CDB_OPORT_COMBOUT), e["a0"]);
        rb.sink(rb.wire(a0, e["a1"]), "top|r1", CDB_IPORT_D);
        rb.reg(a0, "top|v");
        rb.sink(rb.wire(a0, e["a2"]), "top|r2", CDB_IPORT_D);
    }
    tree->attach_atom_netlist(nullptr, CDB_TRAVERSE::FLATTEN);
    state.add_model(std::move(model));
    BBIC_KEEP_SET keep;
    for (CDB_ATOM_NODE* atom : m_design->top()->nodes(CDB_TRAVERSE::LOCAL)) keep.atoms.insert(atom);
    BBIC_ROUTING_TO_KEEP to_keep(60);
    for (std::uint32_t v : values({"a0", "a1", "a2"})) to_keep.insert(v);
    bbic_filter_routing(design()->get_top_partition(), state, m_design->top(), keep, to_keep);
    EXPECT_EQ(0u, tree->get_erase_count());
    EXPECT_EQ(values({"a0", "a1", "a2"}), elements_of(*tree));
    to_keep.erase(CDB_RE_ROUTING_ELEMENT_BIT | e["a0"]);
    bbic_filter_routing(design()->get_top_partition(), state, m_design->top(), keep, to_keep);
    // a0 went with everything below it, the register's input among it; the
    // route behind the register is left as the register's own net.
    EXPECT_EQ(values({"a1"}), elements_of(*tree));
    for (int n : tree->forest().nodes()) EXPECT_FALSE(tree->is_hidden(n));
}

TEST_F(BBIC_ROUTING, FilterRoutingDebugFilesAreNumberedInPairs) {
    fdrgn_test::SCOPED_TEMP_CWD cwd;
    SETTINGS_SCOPE on({{"bbic_filter_routing_debug", "on"}});
    BBIC_KEEP_SET keep;
    BBIC_ROUTING_TO_KEEP to_keep(60);
    std::vector<std::string> seen;
    for (int run = 0; run < 2; ++run) {
        KDB_STATE state(design()->model_path("top", ""));
        auto model = std::make_unique<CDB_ROUTING_MODEL>(design()->model_path("top", "routing"));
        model->get_routing() = *m_routing;
        state.add_model(std::move(model));
        bbic_filter_routing(design()->get_top_partition(), state, m_design->top(), keep, to_keep);
    }
    for (const auto& entry : std::filesystem::directory_iterator("."))
        seen.push_back(entry.path().filename().string());
    std::sort(seen.begin(), seen.end());
    ASSERT_EQ(4u, seen.size());
    // One number per call, pre and post with it.
    EXPECT_EQ(seen[0].substr(0, seen[0].size() - 7), seen[1].substr(0, seen[1].size() - 6));
    EXPECT_NE(seen[0].substr(0, seen[0].size() - 7), seen[2].substr(0, seen[2].size() - 7));
    for (const std::string& s : seen) EXPECT_EQ(0u, s.rfind("bbic_filter_routing-", 0)) << s;
    // A state without a routing model: nothing happens.
    KDB_STATE empty(design()->model_path("top", ""));
    bbic_filter_routing(design()->get_top_partition(), empty, m_design->top(), keep, to_keep);
    EXPECT_EQ(4, std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()));
}

// ---- the push and the rebuild ----

// The partitions' shares merged give the chip routing back. With the top
// preserved (no push), B's share holds its own net and the top's path to
// z, A's the top's path to y, the top's its own nets whole.
TEST_F(BBIC_ROUTING, SharesOfEveryPartitionMergeToTheChipRouting) {
    design()->get_top_partition()->get_netlist()->set_modifiable(false);
    const KHD_ROUTING_SPLITTER splitter(design());
    EXPECT_FALSE(KHD_ROUTING_SPLITTER::receives_push(design()->get_top_partition()));
    EXPECT_TRUE(KHD_ROUTING_SPLITTER::receives_push(partition("B")));
    EXPECT_FALSE(KHD_ROUTING_SPLITTER::receives_push(partition("A")));
    std::unique_ptr<CDB_RE_ROUTING> top = splitter.get_routing_for_partition(design()->get_top_partition());
    std::unique_ptr<CDB_RE_ROUTING> b = splitter.get_routing_for_partition(partition("B"));
    std::unique_ptr<CDB_RE_ROUTING> a = splitter.get_routing_for_partition(partition("A"));
    EXPECT_EQ(values({"z0", "z1", "z2", "a0", "a6"}), elements_of(*b));
    EXPECT_EQ(values({"a0", "a3"}), elements_of(*a));
    EXPECT_EQ(all_but({"z0", "z1", "z2"}), elements_of(*top));
    CDB_RE_ROUTING merged;
    merged.attach_atom_netlist(m_design->top(), CDB_TRAVERSE::FLATTEN);
    for (CDB_RE_ROUTING* share : {top.get(), a.get(), b.get()})  // in design order, as the rebuild
        merged.merge_partition(*share, [](unsigned int gid) { return gid; });
    EXPECT_EQ(suite_test::routing_shape(*m_routing), suite_test::routing_shape(merged));
    // With the top recompiled its nets are its own: nothing of them in B's.
    design()->get_top_partition()->get_netlist()->set_modifiable(true);
    EXPECT_EQ(values({"z0", "z1", "z2"}), elements_of(*splitter.get_routing_for_partition(partition("B"))));
}

TEST_F(BBIC_ROUTING, PushGivesRecompiledPartitionsTheirShare) {
    mark();
    bbic_push_routing_to_partitions();
    EXPECT_EQ(1, new_lines("Push routing to partition " +
                                               design()->get_top_partition()->get_name()));
    EXPECT_EQ(1, new_lines("Push routing to partition B"));
    EXPECT_EQ(0, new_lines("Push routing to partition A"));
    auto* b = dynamic_cast<CDB_ROUTING_MODEL*>(partition("B")->get_routing());
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(partition("B")->get_netlist(), b->get_atom_netlist());
    EXPECT_EQ("routing", b->get_path().get_model());
    EXPECT_EQ(values({"z0", "z1", "z2"}), elements_of(*b->get_re_routing()));
    for (unsigned i = 0; i < 3; ++i) EXPECT_NE(nullptr, b->get_network(i));
    EXPECT_EQ(nullptr, partition("A")->get_routing());

    // Pushing again replaces the model; the verification passes.
    SETTINGS_SCOPE verify({{"bbic_debug_routing_push", "on"}});
    bbic_push_routing_to_partitions();
    auto* again = dynamic_cast<CDB_ROUTING_MODEL*>(partition("B")->get_routing());
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(values({"z0", "z1", "z2"}), elements_of(*again->get_re_routing()));
    int routing_models = 0;
    for (const KDB_MODEL* m : partition("B")->get_state(KHD_PARTITION::DEFAULT)->get_db_state().get_models())
        routing_models += m->get_name() == "routing" ? 1 : 0;
    EXPECT_EQ(1, routing_models);

    // Rebuilding the chip routing from the models: the recompiled
    // partitions' shares are all of it here (A drives nothing routed).
    const std::string shape = suite_test::routing_shape(*m_routing);
    bbic_rebuild_top_routing();
    EXPECT_EQ(shape, suite_test::routing_shape(*m_routing));
    EXPECT_EQ(m_design->top(), m_routing->get_atom_netlist());
}

TEST_F(BBIC_ROUTING, PushSkipsThinAndPreservedPartitions) {
    // B thin: it holds two states and gets nothing; without a recompiled
    // partition nothing is pushed.
    suite_test::add_depopulated_state(partition("B"), std::make_unique<CDB_ATOM_NETLIST>());
    design()->get_top_partition()->get_netlist()->set_modifiable(false);
    mark();
    bbic_push_routing_to_partitions();
    EXPECT_EQ(0, new_lines("Push routing to partition B"));
    EXPECT_EQ(0, new_lines("Push routing to partition " +
                                               design()->get_top_partition()->get_name()));
    EXPECT_EQ(nullptr, partition("B")->get_routing());
    EXPECT_EQ(nullptr, design()->get_top_partition()->get_routing());

    // No models at all: the rebuild leaves an empty tree over the top netlist.
    bbic_rebuild_top_routing();
    EXPECT_EQ(0, m_routing->num_nodes());
    EXPECT_EQ(m_design->top(), m_routing->get_atom_netlist());
}

TEST_F(BBIC_ROUTING, PushWithoutInheritedPreservationStopsAfterMakingTheParentWritable) {
    design()->get_top_partition()->get_netlist()->set_modifiable(false);
    SETTINGS_SCOPE off({{"khd_inherit_preservation", "off"}});
    EXPECT_INTERNAL_ERROR(bbic_push_routing_to_partitions(), "INI flow not yet updated for CDB_RE_ROUTING!");
    EXPECT_TRUE(design()->get_top_partition()->get_netlist()->is_modifiable());
}

// Gids of the chip's networks that no partition's routing holds stop the
// verified push, the first network tested being FCD.
TEST_F(BBIC_ROUTING, VerifiedPushFindsDroppedGids) {
    CDB_CHIP_DB_ENTRY* chip = m_env->get_chip_db_entry();
    chip->get_crf_re_network().append_root(static_cast<int>(e["c1"]));
    chip->get_blc_re_network().append_root(static_cast<int>(e["a1"]));
    SETTINGS_SCOPE verify({{"bbic_debug_routing_push", "on"}});
    bbic_push_routing_to_partitions();  // both held: the top's share has them
    chip->get_blc_re_network().append_root(4000);
    chip->get_fcd_re_network().append_root(4001);
    mark();
    EXPECT_INTERNAL_ERROR(bbic_push_routing_to_partitions(), "0 == check_for_dropped_gids( &fcd )");
    EXPECT_EQ(1, new_lines("Missing GID 4001"));
    chip->get_fcd_re_network().clear();
    EXPECT_INTERNAL_ERROR(bbic_push_routing_to_partitions(), "0 == check_for_dropped_gids( &blc )");
}

// Before the full states come back, each depopulated partition's full
// routing takes the chip's trees of the nets its atoms drive, with what the
// run added to them: A's y gains a branch to u2, where the top's
// interconnect register v sits; v's output tree goes to A with the pair that
// holds it, and to the top (v's own) as a tree of its own. Nothing of the
// top's trees goes to A, nor of A's to the top.
TEST_F(BBIC_ROUTING, FullRoutingTakesTheRunsTreesOfItsOwnNets) {
    auto full_routing = [&](KHD_PARTITION* p) -> CDB_RE_ROUTING& {
        auto model = std::make_unique<CDB_ROUTING_MODEL>(design()->model_path(p->get_name(), "routing"));
        model->get_routing().attach_atom_netlist(p->get_netlist(), CDB_TRAVERSE::LOCAL);
        CDB_RE_ROUTING& routing = model->get_routing();
        p->get_state(KHD_PARTITION::DEFAULT)->get_db_state().add_model(std::move(model));
        suite_test::add_depopulated_state(p, std::make_unique<CDB_ATOM_NETLIST>());
        return routing;
    };
    CDB_RE_ROUTING& top_full = full_routing(design()->get_top_partition());
    CDB_RE_ROUTING& a_full = full_routing(partition("A"));
    {
        ROUTING_BUILDER rb(a_full, *m_design);
        rb.wire(rb.wire(rb.source("top|p|y", CDB_OPORT_Q), e["u0"]), e["u1"]);
    }
    CDB_RE_ROUTING expected;
    for (CDB_RE_ROUTING* routing : {m_routing, &expected}) {
        ROUTING_BUILDER rb(*routing, *m_design);
        const int u0 = rb.wire(rb.source("top|p|y", CDB_OPORT_Q), e["u0"]);
        rb.wire(u0, e["u1"]);
        const int u2 = rb.wire(u0, e["u2"]);
        rb.wire(u2, e["u3"]);
        rb.reg(u2, "top|v");
    }
    bbic_keep_new_branches_in_full_routing();
    EXPECT_EQ(suite_test::routing_shape(expected), suite_test::routing_shape(a_full));
    ELEMENTS top_elements = all_but({"z0", "z1", "z2"});
    top_elements.insert(CDB_RE_ROUTING_ELEMENT_BIT | e["u3"]);
    EXPECT_EQ(top_elements, elements_of(top_full));
    // Nothing new: merging again changes nothing.
    const std::string a_shape = suite_test::routing_shape(a_full), top_shape = suite_test::routing_shape(top_full);
    bbic_keep_new_branches_in_full_routing();
    EXPECT_EQ(a_shape, suite_test::routing_shape(a_full));
    EXPECT_EQ(top_shape, suite_test::routing_shape(top_full));
}

}  // namespace
