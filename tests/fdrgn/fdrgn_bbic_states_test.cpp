// Fast preservation's thin states: the BBIC_DEPOPULATED state built from a
// partition's DEFAULT state, the port maps pushed after a swap and the
// removal of routing between a preserved parent and its recompiled boxes.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fdrgn_run_fixture.h"
#include "fitter/fdrgn/fdrgn_bbic.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_routing_model.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/u2b2.h"
#include "suite/hdb/khd.h"
#include "suite/testkit/partition_states.h"
#include "suite/testkit/suite_test.h"

namespace {

using fdrgn_test::count_fdrgn_debug;
using suite_test::calls;
using suite_test::DESIGN_BUILDER;
using suite_test::SETTINGS_SCOPE;
using LIST = std::vector<std::string>;

// Preserved partition A (top|a): input port i feeds register r, which feeds
// LUT l (DATAA) and LUT m (DATAC); l drives output port o; m feeds register
// q's D. The top drives A from pin x and reads o in LUT t.
DESIGN_BUILDER preserved_a() {
    DESIGN_BUILDER b("duskar_s1");
    b.io_in("top|x").lcell("top|t", 0xAAAA);
    b.box("top|a", {{"i", true}, {"o", false}}, false)
        .ff("top|a|r")
        .lcell("top|a|l", 0x5555)
        .lcell("top|a|m", 0x5555)
        .ff("top|a|q");
    b.connect("top|x~input", CDB_OPORT_O, 0, "top|a", CDB_IPORT_D, 0)
        .connect("top|a|i", CDB_OPORT_PORTOUT, 0, "top|a|r", CDB_IPORT_D)
        .connect("top|a|r", CDB_OPORT_Q, 0, "top|a|l", CDB_IPORT_DATAA)
        .connect("top|a|r", CDB_OPORT_Q, 0, "top|a|m", CDB_IPORT_DATAC)
        .connect("top|a|m", CDB_OPORT_COMBOUT, 0, "top|a|q", CDB_IPORT_D)
        .connect("top|a|l", CDB_OPORT_COMBOUT, 0, "top|a|o", CDB_IPORT_D)
        .connect("top|a", CDB_OPORT_PORTOUT, 1, "top|t", CDB_IPORT_DATAA);
    b.partition("A", "top|a");
    return b;
}

std::vector<std::string> atom_names(const CDB_ATOM_NETLIST* netlist) {
    std::vector<std::string> out;
    for (const CDB_ATOM_NODE* a : netlist->cnodes(CDB_TRAVERSE::LOCAL)) out.push_back(a->get_string_hpath());
    return out;
}

CDB_ATOM_NODE* find(CDB_ATOM_NETLIST* netlist, const std::string& name) {
    for (CDB_ATOM_NODE* a : netlist->nodes(CDB_TRAVERSE::LOCAL))
        if (a->get_string_hpath() == name) return a;
    return nullptr;
}

class BbicStates : public fdrgn_test::RUN_TEST {
protected:
    KHD_DESIGN* design() const { return KHD_ROOT::get()->get_design(); }
    KHD_PARTITION* partition(const std::string& name) const { return design()->find_partition(name); }
    // The keep set of the named atoms of A's full netlist.
    BBIC_KEEP_SET keep_of(const LIST& names) {
        BBIC_KEEP_SET keep;
        for (const std::string& n : names) keep.atoms.insert(m_design.atom(n));
        return keep;
    }
    void build_a(BBIC_KEEP_SET& keep) {
        BBIC_ROUTING_TO_KEEP routing(60);
        create_bbic_states_for_partition(partition("A"), &keep, routing);
    }
    CDB_ATOM_NETLIST* thin() { return partition("A")->get_state(KHD_PARTITION::BBIC_DEPOPULATED)->get_netlist(); }
};

// The thin state keeps the kept atoms under their full ids and names, the
// boxes and ports; it is active and read-only; the full state and the id
// counter are as before.
TEST_F(BbicStates, ThinStateKeepsTheKeepSetUnderTheFullIds) {
    open_run(preserved_a());
    KHD_PARTITION* a = partition("A");
    const std::string full_before = suite_test::dump_partition_state(a, KHD_PARTITION::DEFAULT);
    const std::uint32_t next = CDB_ATOM_NODE::get_next_id();
    BBIC_KEEP_SET keep = keep_of({"top|a|r", "top|a|l"});
    build_a(keep);

    EXPECT_EQ(KHD_PARTITION::BBIC_DEPOPULATED, a->get_active_state());
    KDB_STATE& state = a->get_state(KHD_PARTITION::BBIC_DEPOPULATED)->get_db_state();
    EXPECT_TRUE(state.is_read_only());
    EXPECT_EQ(a->get_state(KHD_PARTITION::DEFAULT)->get_db_state().get_path(), state.get_path());
    CDB_ATOM_NETLIST* full = a->get_state(KHD_PARTITION::DEFAULT)->get_netlist();
    ASSERT_NE(full, thin());
    EXPECT_EQ(thin(), m_design.box("top|a")->get_child_netlist());
    EXPECT_EQ((LIST{"top|a|i", "top|a|o", "top|a|r", "top|a|l"}), atom_names(thin()));
    for (const char* name : {"top|a|r", "top|a|l", "top|a|i"}) {
        SCOPED_TRACE(name);
        const CDB_ATOM_NODE* twin = find(thin(), name);
        ASSERT_NE(nullptr, twin);
        EXPECT_EQ(m_design.atom(name)->get_id(), twin->get_id());
        EXPECT_EQ(m_design.atom(name)->get_instance_name_id(), twin->get_instance_name_id());
    }
    // r -> l stays; i -> r and l -> o cross into ports that stay.
    EXPECT_EQ(find(thin(), "top|a|r")->get_output_term_by_type(CDB_OPORT_Q, 0),
              find(thin(), "top|a|l")->get_input_term_by_type(CDB_IPORT_DATAA, 0)->get_source());
    EXPECT_EQ(next, CDB_ATOM_NODE::get_next_id());
    EXPECT_EQ(full_before, suite_test::dump_partition_state(a, KHD_PARTITION::DEFAULT));
    EXPECT_EQ(1, count_fdrgn_debug("Post filter-netlist size=4"));
}

// With the top depopulated the design's top netlist is the thin one: the
// fitter environment works on it (the port maps of atoms it places are
// filled there) and not on the full netlist it was made with.
TEST_F(BbicStates, FitterEnvironmentFollowsTheThinTop) {
    open_run(preserved_a());
    KHD_PARTITION* top = design()->get_top_partition();
    CDB_ATOM_NETLIST* full = top->get_netlist();
    ASSERT_EQ(full, FITCC_ENV::get_env()->get_atom_netlist());
    BBIC_KEEP_SET keep = keep_of({"top|t"});
    BBIC_ROUTING_TO_KEEP routing(60);
    create_bbic_states_for_partition(top, &keep, routing);
    ASSERT_NE(full, top->get_netlist());
    EXPECT_EQ(top->get_netlist(), FITCC_ENV::get_env()->get_atom_netlist());
    EXPECT_NE(nullptr, find(FITCC_ENV::get_env()->get_atom_netlist(), "top|t"));
}

// An empty keep set removes every atom that is neither box nor port; the
// ports stay with their connections cut.
TEST_F(BbicStates, EmptyKeepSetLeavesThePortsCutOff) {
    open_run(preserved_a());
    BBIC_KEEP_SET keep;
    build_a(keep);
    EXPECT_EQ((LIST{"top|a|i", "top|a|o"}), atom_names(thin()));
    const CDB_ATOM_ITERM* o = find(thin(), "top|a|o")->get_input_term_by_type(CDB_IPORT_D, 0);
    EXPECT_EQ(nullptr, o->get_source());
    EXPECT_EQ(CDB_ATOM_TIE_GND, o->get_tie());
    EXPECT_FALSE(find(thin(), "top|a|i")->get_output_term_by_type(CDB_OPORT_PORTOUT, 0)->has_fanout(CDB_TRAVERSE::LOCAL));
    EXPECT_EQ(1, count_fdrgn_debug("Post filter-netlist size=2"));
}

// A kept atom fed by one that goes is tied off: the data inputs (and port
// type 33) take state 1, the others 2.
TEST_F(BbicStates, CutInputsTakeTheirConnectStateByPortType) {
    open_run(preserved_a());
    BBIC_KEEP_SET keep = keep_of({"top|a|l", "top|a|m", "top|a|q"});
    build_a(keep);
    struct ROW {
        const char* atom;
        std::uint32_t port;
        CDB_ATOM_TIE tie;
    };
    for (const ROW& row : {ROW{"top|a|l", CDB_IPORT_DATAA, CDB_ATOM_TIE_VCC},
                           ROW{"top|a|m", CDB_IPORT_DATAC, CDB_ATOM_TIE_VCC}}) {
        SCOPED_TRACE(row.atom);
        const CDB_ATOM_ITERM* t = find(thin(), row.atom)->get_input_term_by_type(row.port, 0);
        EXPECT_EQ(nullptr, t->get_source());
        EXPECT_EQ(row.tie, t->get_tie());
    }
    // q keeps its source m.
    EXPECT_NE(nullptr, find(thin(), "top|a|q")->get_input_term_by_type(CDB_IPORT_D, 0)->get_source());

    struct STATE_ROW {
        std::uint32_t usage;
        int state;
    };
    CDB_ATOM_ITERM* t = m_design.iterm("top|a|q", CDB_IPORT_D);
    for (const STATE_ROW& row : {STATE_ROW{33, 1}, STATE_ROW{12, 1}, STATE_ROW{17, 1}, STATE_ROW{18, 1},
                                 STATE_ROW{CDB_IPORT_D, 2}, STATE_ROW{CDB_IPORT_CLK, 2}, STATE_ROW{11, 2}}) {
        t->set_usage_as(row.usage);
        EXPECT_EQ(row.state, bbic_disconnect_state(t)) << row.usage;
    }
    EXPECT_INTERNAL_ERROR(bbic_disconnect_state(nullptr), "iterm");
}

// With the id ban on, the build still puts the counter back and leaves the
// ban on.
TEST_F(BbicStates, CounterComesBackUnderTheIdBan) {
    open_run(preserved_a());
    SETTINGS_SCOPE ban({{"forbid_atom_id_manipulation", "on"}});
    CDB_ATOM_NODE::forbid_id_manipulation();
    const std::uint32_t next = CDB_ATOM_NODE::get_next_id();
    BBIC_KEEP_SET keep = keep_of({"top|a|r"});
    build_a(keep);
    EXPECT_EQ(next, CDB_ATOM_NODE::get_next_id());
    EXPECT_TRUE(CDB_ATOM_NODE::is_id_manipulation_forbidden());
    cfg_set_off("forbid_atom_id_manipulation");
    CDB_ATOM_NODE::forbid_id_manipulation();
}

// Ids that are not consecutive in list order cannot be given back by the
// renumbering: the name-id check stops the build.
TEST_F(BbicStates, NameIdCheckStopsAMismatch) {
    open_run(preserved_a());
    // m's id goes: the full netlist's ids now skip one.
    CDB_ATOM_NETLIST* full = m_design.netlist("top|a");
    full->remove_node(m_design.atom("top|a|m"));
    BBIC_KEEP_SET keep;
    EXPECT_INTERNAL_ERROR(build_a(keep), "find_it != atom_to_name_id_map.end()");
}

// The getters answer null for a missing model and stop on one of another
// type; reasons are printed between their two lines.
TEST_F(BbicStates, TypedGettersAndKeepReasons) {
    open_run(preserved_a());
    KDB_STATE& state = partition("A")->get_state(KHD_PARTITION::DEFAULT)->get_db_state();
    EXPECT_EQ(nullptr, bbic_get_routing_model(state, "routing"));
    EXPECT_EQ(nullptr, bbic_get_port_map_model(state, U2B2_MAPPING_MODEL::s_model_type_string));
    EXPECT_NE(nullptr, bbic_get_netlist_model(state, "netlist"));
    EXPECT_INTERNAL_ERROR(bbic_get_routing_model(state, "netlist"),
                          "Model netlist does not have type CDB_ROUTING_MODEL");

    SETTINGS_SCOPE reasons({{"khd_bbic_debug_keep_reasons", "on"}});
    BBIC_KEEP_SET keep;
    build_a(keep);
    const LIST lines = suite_test::debug_lines("FDRGN");
    EXPECT_TRUE(fdrgn_test::in_order(lines, {"Start dumping reasons why BBIC kept atoms",
                                             "Done  dumping reasons why BBIC kept atoms"}));
    // Without a routing model there is nothing to copy.
    EXPECT_EQ(nullptr, partition("A")->get_state(KHD_PARTITION::BBIC_DEPOPULATED)->get_db_state().get_model("routing"));
}

// The thin state's routing model copies the networks, the tile data it has
// and the voltages; its tree serves the reloaded netlist. The full model is
// left alone.
TEST_F(BbicStates, RoutingModelIsCopiedWithWhatTheFullOneHas) {
    struct ROW {
        const char* name;
        bool tile_data;
    };
    for (const ROW& row : {ROW{"with tile data", true}, ROW{"without tile data", false}}) {
        SCOPED_TRACE(row.name);
        DESIGN_BUILDER b = preserved_a();
        DESIGN_BUILDER::ROUTING_MODEL_SPEC spec;
        spec.networks = {DESIGN_BUILDER::NETWORK_NODES{{7, -1}, {8, 0}, {9, 0}}, std::nullopt,
                         DESIGN_BUILDER::NETWORK_NODES{{3, -1}}};
        if (row.tile_data) {
            spec.tile_settings = std::vector<std::uint32_t>{5, 6};
            spec.tile_usage = std::make_pair(40u, std::vector<std::uint32_t>{0xF0u, 0x1u});
        }
        spec.voltages = {0.8, 1.8};
        b.routing_model("A", spec);
        open_run(b);
        KDB_STATE& full = partition("A")->get_state(KHD_PARTITION::DEFAULT)->get_db_state();
        CDB_ROUTING_MODEL* full_model = bbic_get_routing_model(full, "routing");
        BBIC_KEEP_SET keep = keep_of({"top|a|r"});
        build_a(keep);
        CDB_ROUTING_MODEL* model = bbic_get_routing_model(
            partition("A")->get_state(KHD_PARTITION::BBIC_DEPOPULATED)->get_db_state(), "routing");
        ASSERT_NE(nullptr, model);
        ASSERT_NE(full_model, model);
        EXPECT_EQ(full_model->get_path(), model->get_path());
        EXPECT_EQ(full_model, bbic_get_routing_model(full, "routing"));
        for (unsigned n = 0; n < 3; ++n) {
            const CDB_ROUTING_MODEL::NETWORK* from = full_model->get_network(n);
            const CDB_ROUTING_MODEL::NETWORK* copy = model->get_network(n);
            ASSERT_EQ(from == nullptr, copy == nullptr) << n;
            if (from == nullptr) continue;
            EXPECT_NE(from, copy);
            ASSERT_EQ(from->size(), copy->size());
            for (int id = 0; id < from->size(); ++id) {
                EXPECT_EQ(from->value(id), copy->value(id));
                EXPECT_EQ(from->parent(id), copy->parent(id));
            }
        }
        EXPECT_EQ(row.tile_data, model->get_tile_settings() != nullptr);
        EXPECT_EQ(row.tile_data, model->get_tile_usage() != nullptr);
        if (row.tile_data) {
            EXPECT_EQ(*full_model->get_tile_settings(), *model->get_tile_settings());
            EXPECT_EQ(*full_model->get_tile_usage(), *model->get_tile_usage());
        }
        EXPECT_EQ((std::vector<double>{0.8, 1.8}), model->get_power_supply_voltages());
        EXPECT_EQ(thin(), model->get_atom_netlist());
        ASSERT_NE(nullptr, model->get_re_routing());
        EXPECT_NE(full_model->get_re_routing(), model->get_re_routing());
    }
}

// ---- port maps ------------------------------------------------------------------------------

class BbicPortMaps : public BbicStates {
protected:
    void open_with_bundle(DESIGN_BUILDER&& b) {
        open_run(b);
        FITCC_ENV* env = FITCC_ENV::get_env();
        DBCM_CHIP* chip = DBCM_DB_MANAGER::get_or_create_instance()->read_or_create_chip(env->get_cmp()->get_part());
        DBCM_BUNDLE_SINGLETON::create_instance(new DBCM_BUNDLE(chip, env->get_atom_netlist(), &m_port_maps));
    }
    U2B2_PORT_MAP_DB m_port_maps;
};

// Reusing, the active states' mapping models fill the reset databases;
// locations without a last component stay out. Not reusing, they only reset.
TEST_F(BbicPortMaps, RefreshMergesTheMappingModels) {
    DESIGN_BUILDER b = preserved_a();
    b.mapping_model("A", {{"top|a|l", true, CDB_IPORT_DATAA, 0, 0x80000123u}},
                    {{"top|a|l", 3, 4, 1}, {"top|a|r", 5, 6, -1}});
    open_with_bundle(std::move(b));
    const CDB_ATOM_LOGICAL_PORT stale(m_design.iterm("top|t", CDB_IPORT_DATAA));
    m_port_maps.add(stale, U2B2_PORT_MAP_TYPE_PHYSICAL, 0x80000077u);
    U2B2_CFG_DB_MANAGER::get_instance()->set_atom_netlist_size(1);

    bbic_refresh_port_maps(true);
    EXPECT_EQ(nullptr, m_port_maps.find(stale));
    const U2B2_PORT_MAP_CONTAINER* l = m_port_maps.find(CDB_ATOM_LOGICAL_PORT(m_design.iterm("top|a|l", CDB_IPORT_DATAA)));
    ASSERT_NE(nullptr, l);
    EXPECT_EQ(0x80000123u, l->stores().at(0).value);
    U2B2_CFG_DB_MANAGER* cfg = U2B2_CFG_DB_MANAGER::get_instance();
    EXPECT_EQ(CDB_ATOM_NODE::get_next_id(), cfg->get_atom_netlist_size());
    EXPECT_EQ((U2B2_COORD{3, 4, 1}), cfg->get_location(m_design.atom("top|a|l")->get_id()));
    EXPECT_EQ(U2B2_COORD{}, cfg->get_location(m_design.atom("top|a|r")->get_id()));

    bbic_refresh_port_maps(false);
    EXPECT_EQ(0u, m_port_maps.size());
    EXPECT_EQ(U2B2_COORD{}, cfg->get_location(m_design.atom("top|a|l")->get_id()));
}

TEST_F(BbicPortMaps, HighDebugDumpsThePortMaps) {
    DESIGN_BUILDER b = preserved_a();
    b.mapping_model("A", {{"top|a|l", true, CDB_IPORT_DATAA, 0, 0x80000123u}});
    open_with_bundle(std::move(b));
    fdrgn_test::SCOPED_TEMP_CWD cwd;
    SETTINGS_SCOPE high({{"khd_bbic_debug_high", "on"}});
    bbic_refresh_port_maps(true);
    std::ifstream in("post_bbic.port_map");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(std::to_string(m_design.atom("top|a|l")->get_id()) + " DATAA[0]: 0x80000123", text.substr(0, text.find(" (")))
        << text;
}

// ---- routing between a preserved parent and its recompiled boxes ---------------------------

// Preserved top with recompiled box B (top|b): t feeds B's i0 and register
// s; pin y feeds B's i1 directly; B's o feeds u.
DESIGN_BUILDER recompiled_b() {
    DESIGN_BUILDER b("duskar_s1");
    b.io_in("top|x").io_in("top|y").lcell("top|t", 0xAAAA).lcell("top|u", 0xAAAA).ff("top|s");
    b.box("top|b", {{"i0", true}, {"i1", true}, {"o", false}}).lcell("top|b|l", 0x5555);
    b.connect("top|x~input", CDB_OPORT_O, 0, "top|t", CDB_IPORT_DATAA)
        .connect("top|t", CDB_OPORT_COMBOUT, 0, "top|b", CDB_IPORT_D, 0)
        .connect("top|t", CDB_OPORT_COMBOUT, 0, "top|s", CDB_IPORT_D)
        .connect("top|y", CDB_OPORT_PORTOUT, 0, "top|b", CDB_IPORT_D, 1)
        .connect("top|b|i0", CDB_OPORT_PORTOUT, 0, "top|b|l", CDB_IPORT_DATAA)
        .connect("top|b|l", CDB_OPORT_COMBOUT, 0, "top|b|o", CDB_IPORT_D)
        .connect("top|b", CDB_OPORT_PORTOUT, 2, "top|u", CDB_IPORT_DATAA);
    b.partition("B", "top|b").preserved_top();
    return b;
}

// The first routing gid of the device whose element is (or, with other,
// is not) a global or sector clock.
std::uint32_t clock_gid(bool other) {
    const DYGR_ROUTE_INFO* info = DMGR_UTILITY::get_current_device()->get_route_info();
    for (std::uint32_t node = 0; node < info->get_node_count(); ++node) {
        const std::uint32_t gid = info->get_global_id(node);
        const DYGR_ROUTE_ELEMENT* e = info->get_route_element(gid);
        if (e == nullptr) continue;
        const bool clock = e->get_element_enum() == DEV_ELEMENT_GCLK || e->get_element_enum() == DEV_ELEMENT_SCLK;
        if (clock != other) return gid;
    }
    return 0xFFFFFFFFu;
}

class BbicCrossRouting : public BbicPortMaps {
protected:
    void add_top_routing_model() {
        KDB_STATE& state = partition("root_partition")->get_state(KHD_PARTITION::DEFAULT)->get_db_state();
        state.add_model(std::make_unique<CDB_ROUTING_MODEL>(design()->model_path("root_partition", "routing")));
    }
    static LIST journal() { return calls("CDB_RE_STITCHED_NETWORK_MODIFIER::"); }
};

// The parent's loads of the child box are cut with the clock filter; the
// box's inputs from parent logic are cut but for the sinks that stay; a
// port driver with a global load is left alone.
TEST_F(BbicCrossRouting, ModifierHearsTheCrossingTerminals) {
    open_with_bundle(recompiled_b());
    add_top_routing_model();
    const std::uint32_t clock = clock_gid(false);
    const std::uint32_t wire = clock_gid(true);
    ASSERT_NE(0xFFFFFFFFu, clock);
    ASSERT_NE(0xFFFFFFFFu, wire);
    const CDB_ATOM_LOGICAL_PORT u(m_design.iterm("top|u", CDB_IPORT_DATAA));
    m_port_maps.add(u, U2B2_PORT_MAP_TYPE_PHYSICAL, clock);
    m_port_maps.add(u, U2B2_PORT_MAP_TYPE_PHYSICAL, wire);
    m_design.iterm("top|y~input", CDB_IPORT_PADIN)->set_global(CDB_GLOBAL_GCLK);
    suite_test::clear_calls();
    remove_cross_partition_routing();
    char answers[64];
    std::snprintf(answers, sizeof answers, "0x%08X=1 0x%08X=0", clock, wire);
    EXPECT_EQ((LIST{"CDB_RE_STITCHED_NETWORK_MODIFIER::remove_connectivity_for_iterm(" +
                        cdb_terminal_label(m_design.iterm("top|u", CDB_IPORT_DATAA)) + ", " + answers + ")",
                    "CDB_RE_STITCHED_NETWORK_MODIFIER::remove_connectivity_for_oterm(" +
                        cdb_terminal_label(m_design.oterm("top|t", CDB_OPORT_COMBOUT)) + ", " +
                        cdb_terminal_label(m_design.iterm("top|s", CDB_IPORT_D)) + ")",
                    "CDB_RE_STITCHED_NETWORK_MODIFIER::commit()"}),
              journal());
    EXPECT_EQ(1, count_fdrgn_debug("BEFORE: blc=0, fcd=0, crf=0"));
    EXPECT_EQ(1, count_fdrgn_debug("AFTER: blc=0, fcd=0, crf=0"));
    EXPECT_TRUE(bbic_route_element_filter(DMGR_UTILITY::get_current_device()->get_route_info(), clock));
    EXPECT_FALSE(bbic_route_element_filter(DMGR_UTILITY::get_current_device()->get_route_info(), wire));
    EXPECT_FALSE(bbic_route_element_filter(DMGR_UTILITY::get_current_device()->get_route_info(), 0x7FFFFFFFu));
}

// A port that drives the box and no global load is a stated limit.
TEST_F(BbicCrossRouting, PortDriverWithoutGlobalLoadStops) {
    open_with_bundle(recompiled_b());
    add_top_routing_model();
    EXPECT_INTERNAL_ERROR(remove_cross_partition_routing(), "!src_node->is_port()");
}

// Nothing to do: no modifier, nothing fetched (no bundle, which would be
// an internal error); a parent without a routing model stops after the
// fetches.
TEST_F(BbicCrossRouting, NothingToDoFetchesNothing) {
    open_run(recompiled_b());
    // Everything writable: no preserved parent.
    partition("root_partition")->get_netlist()->set_modifiable(true);
    suite_test::clear_calls();
    remove_cross_partition_routing();
    EXPECT_TRUE(journal().empty());
    EXPECT_EQ(0, count_fdrgn_debug("BEFORE: blc=0, fcd=0, crf=0"));
}

TEST_F(BbicCrossRouting, ParentWithoutRoutingModelSkipsTheRemoval) {
    open_with_bundle(recompiled_b());
    suite_test::clear_calls();
    remove_cross_partition_routing();
    EXPECT_TRUE(journal().empty());
}

}  // namespace
