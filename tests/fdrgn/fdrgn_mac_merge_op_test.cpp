// The DSP merge operation on hand-made DSP grids: the floorplan model, the
// gathering of MACs into chains and groups, first-fit placement, spreading,
// the capacity check with its user messages, the merge itself, the estimate
// and the debug dumps.
#include <algorithm>
#include <iterator>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fitter/fdrgn/fdrgn_mac_merge_op.h"
#include "h/cdb_atom_netlist_sys.h"
#include "h/u2b2_port_map_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cga.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/dev/u2b2.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_atom_mod_rules.h"
#include "suite/msg/msg.h"
#include "suite/testkit/device_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"
#include "tests/fdrgn/fdrgn_mac_merge_grid.h"
#include "tests/fdrgn/fdrgn_run_fixture.h"

using suite_test::DESIGN_BUILDER;
using suite_test::DEVICE_BUILDER;
using BOX = KTL::BBOX<2, int>;

using namespace mac_merge_test;

// Runs the DSP merge operation against small hand-built devices and designs. A test describes a
// design with a builder and passes it to open(), which builds the netlist, the facade and the
// fitter environment. Then op() makes an operation bound to that environment. Tests either call
// work() and look at the atoms and messages left behind, or drive single phases through the static
// accessors, in the order gather, place_all, check, spread. An operation holds the raw environment
// pointer, so it must not be used after the next open() or close().
class FDRGN_MAC_MERGE_OP_TEST : public suite_test::WORLD_TEST {
protected:
    // Rebuilds the whole world, so a test may call it once per case. It returns void because a
    // fatal gtest assertion needs that. A failed ASSERT here leaves only this function, and the
    // calling test runs on.
    void open(DESIGN_BUILDER& b) {
        // The old environment has to go before m_design is overwritten, since it was made from
        // that design and from the facade.
        close();
        m_design = b.build();
        m_cmp = suite_test::make_facade(m_design);
        m_env = suite_test::make_fitter_env(m_design, m_cmp.get());
        ASSERT_TRUE(m_env->get_design()->load_atom_information_which_requires_basic_information_load());
    }
    void open(DESIGN_BUILDER&& b) { open(b); }
    // The settings in force when this is called matter: the location cap, for one, already shows
    // in the counts of a freshly made operation. A SETTINGS_SCOPE therefore has to be opened
    // before op().
    std::unique_ptr<FDRGN_MAC_MERGE_OP> op(bool estimate_only = false) {
        return std::make_unique<FDRGN_MAC_MERGE_OP>(m_env.get(), estimate_only);
    }
    // Tears down in the reverse of the order used by open(): the environment was given the facade
    // and the design, and the facade was given the design. It also runs on a fixture that was
    // never opened, where both pointers are null and reset() does nothing.
    void close() {
        m_env.reset();
        m_cmp.reset();
        m_design = suite_test::DESIGN();
    }
    void TearDown() override {
        // The design objects are released while the world set up by the base class still exists.
        close();
        suite_test::WORLD_TEST::TearDown();
    }
    CDB_ATOM_NODE* atom(const std::string& name) const { return m_design.atom(name); }
    // DSP atoms left in the netlist.
    int dsp_atoms() const {
        int n = 0;
        // The conditional binds looser than the ||, so an atom adds one if either test holds, and
        // one that met both would still count once.
        for (CDB_ATOM_NODE* a : m_env->get_atom_netlist()->nodes(CDB_TRAVERSE::FLATTEN))
            n += a->is_mac() || a->is_other_dsp() ? 1 : 0;
        return n;
    }
    // The message log keeps growing over the cases of one test, so callers with several cases note
    // the size beforehand and look only at what was added.
    static std::vector<suite_test::MESSAGE> errors() {
        std::vector<suite_test::MESSAGE> out;
        for (const auto& m : suite_test::messages())
            if (m.kind == MSG_POST_TYPE_ERROR) out.push_back(m);
        return out;
    }
    static std::vector<std::string> sub_texts(const suite_test::MESSAGE& m) {
        std::vector<std::string> out;
        for (const auto& s : m.subs) out.push_back(s.text);
        return out;
    }

    // ---- the operation's insides ----
    static const std::vector<BOX>& column_boxes(const FDRGN_MAC_MERGE_OP& o) { return o.m_dsp_column_bboxes; }
    static int dsp_height(const FDRGN_MAC_MERGE_OP& o) { return o.m_dsp_height; }
    static int dsp_locations(const FDRGN_MAC_MERGE_OP& o) { return o.m_num_dsp_locations; }
    static int virtual_dsps(const FDRGN_MAC_MERGE_OP& o) { return o.m_num_virtual_dsps; }
    static void gather(FDRGN_MAC_MERGE_OP& o) { o.gather_mac_info(); }
    static int chains(const FDRGN_MAC_MERGE_OP& o) { return o.m_num_chains; }
    static const std::vector<FDRGN_MAC_MERGE_MAC_INFO*>& infos(const FDRGN_MAC_MERGE_OP& o) { return o.m_mac_infos; }
    // Finds the gathered record by comparing atom pointers. The result is null for a name that was
    // not gathered, and most callers dereference it directly, so gather() must have run on a
    // design containing that MAC.
    const FDRGN_MAC_MERGE_MAC_INFO* info(const FDRGN_MAC_MERGE_OP& o, const std::string& name) const {
        for (const FDRGN_MAC_MERGE_MAC_INFO* i : o.m_mac_infos)
            if (i->atom == atom(name)) return i;
        return nullptr;
    }
    // Places the MACs in the order gather() left them, which decides who gets the first locations.
    static bool place_all(FDRGN_MAC_MERGE_OP& o) {
        bool all = true;
        // The placement call stands left of the && so that it runs for each MAC even after one has
        // failed. With the operands swapped, the first failure would leave the remaining MACs
        // unplaced.
        for (FDRGN_MAC_MERGE_MAC_INFO* m : o.m_mac_infos) all = o.find_placement_for_given_mac(m, true) && all;
        return all;
    }
    static bool check(FDRGN_MAC_MERGE_OP& o, int* used) { return o.check_floorplan(used); }
    static void spread(FDRGN_MAC_MERGE_OP& o, int used) { o.spread_macs(used); }
    static const std::vector<BOX>& region_boxes(const FDRGN_MAC_MERGE_OP& o, int id) {
        // The checked at() makes an id of -1, a MAC without a region, throw instead of reading out
        // of bounds, because the cast turns it into a huge index.
        return o.m_pwb_dsp_bboxes.at(static_cast<std::size_t>(id));
    }
    static void capacity(FDRGN_MAC_MERGE_OP& o, int id, int* count, int* longest) {
        o.get_pwb_dsp_capacity(id, *count, *longest);
    }
    // The slots of the location anchored at (x, y): atom names, "" when empty.
    std::vector<std::string> slots(const FDRGN_MAC_MERGE_OP& o, int x, int y) const {
        std::vector<std::string> out;
        // A column can have no array at all, so x is tested before y is indexed. Both a missing
        // column and a missing cell give the single entry "no location", which cannot be confused
        // with the three empty strings of a free location.
        const FDRGN_MAC_TRIO* cell = o.m_dsp_floorplan[x] ? o.m_dsp_floorplan[x][y] : nullptr;
        if (cell == nullptr) return {"no location"};
        for (const FDRGN_MAC_MERGE_MAC_INFO* m : cell->macs)
            out.push_back(m == nullptr ? "" : m->atom->get_instance_name()->get_short_hpath());
        return out;
    }

    suite_test::DESIGN m_design;
    std::unique_ptr<CMP_FACADE> m_cmp;
    std::unique_ptr<FITCC_ENV> m_env;
};

TEST_F(FDRGN_MAC_MERGE_OP_TEST, FloorplanBoxesAreTheDspRunsOfEachColumn) {
    struct CASE {
        const char* what;
        GRID grid;
        std::vector<BOX> boxes;
    };
    // A box runs from the first anchor of a run to the last anchor plus height minus one. Anchors
    // 0 and 2 at height 2 touch and give rows 0 to 3, while anchors 0 and 8 at height 4 leave rows
    // 4 to 7 uncovered and give two boxes.
    const std::vector<CASE> cases = {
        {"height 1, a gap", {6, 12, 1, {{1, {0, 1, 3}}}}, {BOX(1, 0, 1, 1), BOX(1, 3, 1, 3)}},
        {"height 2, two columns", {6, 12, 2, {{1, {0, 2}}, {4, {4}}}}, {BOX(1, 0, 1, 3), BOX(4, 4, 4, 5)}},
        {"height 4, one run", {6, 12, 4, {{2, {0, 4, 8}}}}, {BOX(2, 0, 2, 11)}},
        {"height 4, a gap", {6, 12, 4, {{2, {0, 8}}}}, {BOX(2, 0, 2, 3), BOX(2, 8, 2, 11)}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        open(design(register_grid(c.grid)));
        auto o = op();
        EXPECT_EQ(c.grid.height, dsp_height(*o));
        EXPECT_EQ(c.boxes, column_boxes(*o));
        // Without element 264 data the virtual count falls back to the number of physical blocks,
        // so both counts are compared with the anchors in the grid.
        int blocks = 0;
        for (const auto& column : c.grid.columns) blocks += static_cast<int>(column.second.size());
        EXPECT_EQ(blocks, dsp_locations(*o));
        EXPECT_EQ(blocks, virtual_dsps(*o));
        // The DSP type is reported at the anchors only.
        FITCC_DEVICE* device = m_env->get_device();
        // The second probe depends on the height. For taller blocks it is the top row of the first
        // block, which is no anchor and reads as invalid. For height 1 it is the next row, y + 1,
        // which is itself an anchor in the one case of that height.
        const int x = c.grid.columns.front().first, y = c.grid.columns.front().second.front();
        EXPECT_EQ(DEV_ELEMENT_DSP, device->get_physical_location_type(x, y, 0));
        EXPECT_EQ(c.grid.height > 1 ? DEV_ELEMENT_INVALID : DEV_ELEMENT_DSP,
                  device->get_physical_location_type(x, y + c.grid.height - 1 + (c.grid.height > 1 ? 0 : 1), 0));
    }
}

TEST_F(FDRGN_MAC_MERGE_OP_TEST, DeviceCapacityFromElementDataAndTheCap) {
    GRID g{6, 12, 1, {{1, {0, 1, 2, 3}}}};
    // Set below the four physical blocks so that the two counts can be told apart: the element
    // data changes the virtual count and leaves the location count at 4.
    g.virtual_dsps = 3;
    open(design(register_grid(g)));
    {
        auto o = op();
        EXPECT_EQ(4, dsp_locations(*o));
        EXPECT_EQ(3, virtual_dsps(*o));
    }
    // The cap lowers the location count from 4 to 2. The scope lasts to the end of the test, so it
    // also covers the device without DSP blocks below, whose count is 0 either way.
    suite_test::SETTINGS_SCOPE cap({{"fdrgn_max_dsp_locations_to_use", "2"}});
    auto o = op();
    EXPECT_EQ(2, dsp_locations(*o));
    // A device without DSP blocks still makes an estimate-only operation.
    open(design(register_grid(GRID{4, 4, 1, {}})));
    auto none = op(true);
    EXPECT_EQ(0, dsp_locations(*none));
    // With no block to take a height from, the height is 1 and not 0.
    EXPECT_EQ(1, dsp_height(*none));
}

TEST_F(FDRGN_MAC_MERGE_OP_TEST, ChainsGroupsAndOrder) {
    const std::string part = register_grid({6, 12, 1, {{1, {0, 1, 2, 3, 4, 5}}}});
    DESIGN_BUILDER b = design(part);
    // Chain b -> c -> d declared from its middle; e -> f -> e a loop; g's
    // cascade input driven by a logic cell; h's tied to VCC.
    for (const char* n : {"top|c", "top|b", "top|d", "top|e", "top|f", "top|u"}) mac(b, n);
    mac(b, "top|g", {{244, 1}});
    mac(b, "top|h", {{244, 1}});
    // A clear on m only: it cannot share with the others.
    mac(b, "top|m", {{CLR, 1}});
    b.other_dsp("top|o");
    // The link b to c is declared after the MACs were created in the order c, b, d, so finding the
    // chain cannot depend on starting from its head.
    b.scan_chain("top|b", "top|c", 18).scan_chain("top|c", "top|d", 18);
    b.scan_chain("top|e", "top|f", 1).scan_chain("top|f", "top|e", 1);
    b.connect("top|src", CDB_OPORT_COMBOUT, 0, "top|g", 244, 0);
    b.tie("top|h", 244, 0, CDB_ATOM_TIE_VCC);
    b.connect("top|c1", CDB_OPORT_COMBOUT, 0, "top|m", CLR, 0);
    b.assignment("LOCATION", "X1Y2N0", "top|u").region("top|d", "X1Y0X1Y3");
    open(b);
    auto o = op();
    gather(*o);
    // Ten records: the six MACs of the loop, then g, h, m and the other DSP atom o, which is
    // gathered too although it cannot merge.
    ASSERT_EQ(10u, infos(*o).size());
    const int chain = info(*o, "top|c")->chain_id;
    EXPECT_NE(-1, chain);
    EXPECT_EQ(chain, info(*o, "top|b")->chain_id);
    EXPECT_EQ(chain, info(*o, "top|d")->chain_id);
    EXPECT_NE(-1, info(*o, "top|e")->chain_id);
    EXPECT_EQ(info(*o, "top|e")->chain_id, info(*o, "top|f")->chain_id);
    // A cascade input driven by logic makes g a chain of one. The constant on h's input does not
    // count as a cascade, so h keeps -1.
    EXPECT_NE(-1, info(*o, "top|g")->chain_id);
    EXPECT_EQ(-1, info(*o, "top|h")->chain_id);
    // The three chains are b-c-d, the loop e-f and g alone.
    EXPECT_EQ(3, chains(*o));
    // Groups: one MAC that nothing accepts is a group of its own.
    EXPECT_EQ(-1, info(*o, "top|o")->mode);
    EXPECT_NE(info(*o, "top|m")->logical_group, info(*o, "top|u")->logical_group);
    for (const FDRGN_MAC_MERGE_MAC_INFO* i : infos(*o)) {
        if (i == info(*o, "top|o")) continue;
        EXPECT_NE(info(*o, "top|o")->logical_group, i->logical_group);
    }
    // Order: an exact location, then a box, then the rest, non-mergeable
    // first, then by group and id.
    std::vector<std::string> order;
    for (const FDRGN_MAC_MERGE_MAC_INFO* i : infos(*o)) order.push_back(i->atom->get_instance_name()->get_short_hpath());
    EXPECT_EQ("top|u", order[0]);
    EXPECT_EQ("top|d", order[1]);
    // Starts at 3 because positions 0 and 1 belong to the constrained MACs; the first pair
    // compared is positions 2 and 3.
    for (std::size_t k = 3; k < order.size(); ++k) {
        const FDRGN_MAC_MERGE_MAC_INFO* a = info(*o, order[k - 1]);
        const FDRGN_MAC_MERGE_MAC_INFO* c = info(*o, order[k]);
        // Modes are reduced to -1 for non-mergeable and 0 for the rest, so two mergeable MACs tie
        // here and are ordered by logical group and then by atom id.
        const int ta = a->mode == -1 ? -1 : 0, tc = c->mode == -1 ? -1 : 0;
        EXPECT_TRUE(ta < tc || (ta == tc && (a->logical_group < c->logical_group ||
                                             (a->logical_group == c->logical_group &&
                                              a->atom->get_id() < c->atom->get_id()))))
            << order[k - 1] << " before " << order[k];
    }
}

TEST_F(FDRGN_MAC_MERGE_OP_TEST, FirstFitSharesInScanOrderAndSpreadingUsesFreeLocations) {
    const std::string part = register_grid({6, 12, 1, {{1, {0, 1, 2, 3}}}});
    DESIGN_BUILDER b = design(part);
    for (int k = 0; k < 6; ++k) mac(b, "top|m" + std::to_string(k));
    // x may only take the location anchored at (1, 3); y's box covers no
    // anchor.
    mac(b, "top|x");
    mac(b, "top|y");
    b.assignment("LOCATION", "X1Y3N0", "top|x").region("top|y", "X2Y0X3Y3");
    open(b);
    auto o = op();
    gather(*o);
    // Only y fails, as the DSP column is x = 1 and its box covers columns 2 and 3. The other seven
    // are still placed, which the slot checks below rely on.
    EXPECT_FALSE(place_all(*o));
    EXPECT_FALSE(info(*o, "top|y")->has_been_placed);
    // x has an exact location and so is placed before the unconstrained MACs. These fill rows 0 to
    // 2 in pairs and never need to join it in row 3.
    EXPECT_EQ((std::vector<std::string>{"top|x", "", ""}), slots(*o, 1, 3));
    EXPECT_EQ((std::vector<std::string>{"top|m0", "top|m1", ""}), slots(*o, 1, 0));
    EXPECT_EQ((std::vector<std::string>{"top|m4", "top|m5", ""}), slots(*o, 1, 2));

    // Without x and y: spreading moves slot 1 of the first shared location
    // to the free one and stops when the locations are used up.
    auto six = [&] {
        DESIGN_BUILDER d = design(part);
        for (int k = 0; k < 6; ++k) mac(d, "top|m" + std::to_string(k));
        return d;
    };
    open(six());
    o = op();
    gather(*o);
    ASSERT_TRUE(place_all(*o));
    int used = 0;
    ASSERT_TRUE(check(*o, &used));
    // Six MACs in pairs take three of the four locations, which leaves one free location for
    // spreading.
    EXPECT_EQ(3, used);
    spread(*o, used);
    EXPECT_EQ((std::vector<std::string>{"top|m0", "", ""}), slots(*o, 1, 0));
    EXPECT_EQ((std::vector<std::string>{"top|m2", "top|m3", ""}), slots(*o, 1, 1));
    // m1 left slot 1 of row 0 for the free row 3. That used up the last location, so the pair m2
    // and m3 in row 1 stays together.
    EXPECT_EQ((std::vector<std::string>{"top|m1", "", ""}), slots(*o, 1, 3));
    // Used equal to the locations: nothing moves.
    spread(*o, 4);
    EXPECT_EQ((std::vector<std::string>{"top|m2", "top|m3", ""}), slots(*o, 1, 1));

    // A location whose first MAC is in a chain is never thinned.
    open(six());
    o = op();
    gather(*o);
    // Marks m0 as a chain member by hand, without a real scan chain, so that only the rule about
    // the first MAC of a location differs from the run above. It is set before placement and
    // spreading read it.
    const_cast<FDRGN_MAC_MERGE_MAC_INFO*>(info(*o, "top|m0"))->chain_id = 0;
    ASSERT_TRUE(place_all(*o));
    // The count 3 is passed directly in place of a check() result. Row 0 is now skipped, so the
    // one free location goes to m3 from row 1.
    spread(*o, 3);
    EXPECT_EQ((std::vector<std::string>{"top|m0", "top|m1", ""}), slots(*o, 1, 0));
    EXPECT_EQ((std::vector<std::string>{"top|m2", "", ""}), slots(*o, 1, 1));
    EXPECT_EQ((std::vector<std::string>{"top|m3", "", ""}), slots(*o, 1, 3));
}

TEST_F(FDRGN_MAC_MERGE_OP_TEST, WorkMergesOnlyWhatTheDeviceNeedsOrFailsWithNothingMerged) {
    struct CASE {
        const char* what;
        std::vector<int> anchors;
        const char* setting;  // "name=value" or ""
        bool result;
        int atoms_after;
        int error_id;
        std::vector<int> error_args;  // numbers in the error text, in order
    };
    // Each case has six mergeable MACs. Four locations need only two merges, leaving 4 atoms,
    // while density merging makes all three pairs and leaves 3. Two locations hold four MACs, so 2
    // cannot be placed. With the cap at 2 the pairs still take 3 blocks, hence the numbers 3 and
    // 2. A cap of 0 and physical merging both succeed without merging anything.
    const std::vector<CASE> cases = {
        {"pairs as needed", {0, 1, 2, 3}, "", true, 4, 0, {}},
        {"every pair for density", {0, 1, 2, 3}, "fdrgn_mac_merge_for_density=on", true, 3, 0, {}},
        {"too many MACs for pairs", {0, 1}, "", false, 6, 184036, {2}},
        {"cap below the pairs", {0, 1, 2, 3}, "fdrgn_max_dsp_locations_to_use=2", false, 6, 184035, {3, 2}},
        {"cap at 0", {0, 1, 2, 3}, "fdrgn_max_dsp_locations_to_use=0", true, 6, 0, {}},
        {"physical merge on", {0, 1, 2, 3}, "use_physical_mac_merge=on", true, 6, 0, {}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string part = register_grid({6, 12, 1, {{1, c.anchors}}});
        DESIGN_BUILDER b = design(part);
        for (int k = 0; k < 6; ++k) mac(b, "top|m" + std::to_string(k));
        open(b);
        const std::string setting = c.setting;
        // Held by pointer because a setting is only wanted in some cases. It must live through
        // work() and is undone at the end of the iteration, so it does not leak into the next
        // case.
        std::unique_ptr<suite_test::SETTINGS_SCOPE> scope;
        if (!setting.empty())
            scope = std::make_unique<suite_test::SETTINGS_SCOPE>(std::initializer_list<std::pair<std::string, std::string>>{
                {setting.substr(0, setting.find('=')), setting.substr(setting.find('=') + 1)}});
        const std::size_t before = errors().size();
        EXPECT_EQ(c.result, op()->work());
        // In the failing cases this is still 6, which shows that a failed run leaves the netlist
        // as it was.
        EXPECT_EQ(c.atoms_after, dsp_atoms());
        const auto now = errors();
        if (c.error_id == 0) {
            EXPECT_EQ(before, now.size());
            continue;
        }
        ASSERT_EQ(before + 1, now.size());
        EXPECT_EQ(c.error_id, now.back().id);
        std::string expected_start = c.error_id == 184036
                                         ? "Cannot place the following " + std::to_string(c.error_args[0]) + " DSP cells"
                                         : "Design uses " + std::to_string(c.error_args[0]) + " DSP blocks, but only " +
                                               std::to_string(c.error_args[1]) + " DSP blocks are available";
        // Comparing the position with 0 pins the text to the start of the message; whatever
        // follows is left open.
        EXPECT_EQ(0u, now.back().text.find(expected_start)) << now.back().text;
    }
    // The finishing line counts the atoms left and those before.
    const auto lines = suite_test::debug_lines("FDRGN");
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(),
                                     "FDRGN_MAC_MERGE: MAC Merging finished with 4 MAC atoms (down from 6)"));
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(),
                                     "FDRGN_MAC_MERGE: MAC Merging finished with 3 MAC atoms (down from 6)"));
}

// Two MACs with operands of distinct signals, results read by logic, and
// clock, enable and clear driven, merged onto the one DSP block of a grid:
// the merged atom's terminals all find pins, each distinct signal its own.
TEST_F(FDRGN_MAC_MERGE_OP_TEST, AMergedMacWithEnableAndClearFindsPinsOnTheDspBlock) {
    const std::string part = register_grid({6, 12, 2, {{1, {0}}}});
    DESIGN_BUILDER b = design(part);
    // One running number names sources and sinks across both MACs, so no operand or result signal
    // is shared. Otherwise two terminals could rightly use one pin and the distinctness check
    // would prove less.
    int serial = 0;
    for (const char* name : {"top|m0", "top|m1"}) {
        b.mac(name, 2, {{408, 18, 0, false, 1, 1}, {409, 18, 0, true, 1, 1}, {CLK, 1}, {ENA, 1}, {CLR, 1}},
              {{363, 37}});
        b.param(name, CGA_KIND::BYTE, 489, 0);
        for (std::uint32_t port : {408u, 409u})
            for (std::uint16_t k = 0; k < 18; ++k) {
                const std::string src = "top|s" + std::to_string(serial++);
                b.lcell(src, 0xAAAA).connect(src, CDB_OPORT_COMBOUT, 0, name, port, k);
            }
        for (std::uint16_t k = 0; k < 37; ++k) {
            const std::string sink = "top|o" + std::to_string(serial++);
            b.lcell(sink, 0xAAAA).connect(name, 363, k, sink, CDB_IPORT_DATAA, 0);
        }
        b.connect("top|clk", CDB_OPORT_COMBOUT, 0, name, CLK, 0);
        b.connect("top|c1", CDB_OPORT_COMBOUT, 0, name, ENA, 0);
        b.connect("top|c2", CDB_OPORT_COMBOUT, 0, name, CLR, 0);
    }
    open(b);
    ASSERT_TRUE(op()->work());
    ASSERT_EQ(1, dsp_atoms());
    // Either atom may be the one that survives the merge, so the test accepts both names.
    CDB_ATOM_NODE* merged = atom("top|m0") ? atom("top|m0") : atom("top|m1");
    ASSERT_NE(nullptr, merged);

    DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    const DEV_GID block = device->get_place_info()->get_block_at(1, 0);
    // The atom gets its location, and the bundle is loaded, before the prefit step runs; the port
    // map read afterwards comes from that bundle.
    merged->set_location(block + 1, DEV_ELEMENT_MAC);
    ASSERT_NE(nullptr, suite::dbcm_load_bundle(m_design.top(), part));
    ASSERT_TRUE(m_env->run_u2b2_prefit());

    const U2B2_PORT_MAP_DB& maps = *DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db();
    std::map<const CDB_ATOM_OTERM*, std::set<std::uint32_t>> pins_of_signal;
    std::map<std::uint32_t, int> inputs_by_port;
    for (const CDB_ATOM_ITERM* in : merged->citerms()) {
        if (!suite::u2b2_iterm_needs_pin(*device, in)) continue;
        const U2B2_PORT_MAP_RANGE range = maps.get(CDB_ATOM_LOGICAL_PORT(in), true);
        // An input that needs a pin must map to exactly one. This also guards the dereference of
        // range.begin() below, which would be invalid on an empty range.
        ASSERT_EQ(1, std::distance(range.begin(), range.end())) << cdb_terminal_label(in);
        // Pins are collected by driving signal and not by terminal, so a signal that reached two
        // different pins would show up as a set of two.
        pins_of_signal[in->get_source(CDB_TRAVERSE::FLATTEN)].insert(
            U2B2_PORT_MAP_CONTAINER::storage_to_value(*range.begin()));
        ++inputs_by_port[in->get_port_type()];
    }
    // Both MACs' operands (multiplier 1's on 410 and 411), the clock, the enable
    // and the clear.
    EXPECT_EQ((std::map<std::uint32_t, int>{{CLR, 1}, {CLK, 1}, {ENA, 1}, {408, 18}, {409, 18}, {410, 18}, {411, 18}}),
              inputs_by_port);
    std::set<std::uint32_t> input_pins;
    for (const auto& [signal, pins] : pins_of_signal) {
        EXPECT_EQ(1u, pins.size());
        input_pins.insert(pins.begin(), pins.end());
    }
    // Each signal has one pin at this point, so equal sizes mean that no two signals share one.
    // Here that is 72 operand bits plus clock, enable and clear, 75 in all; a shared pin would
    // make the pin set smaller.
    EXPECT_EQ(pins_of_signal.size(), input_pins.size());
    int outputs = 0;
    for (const CDB_ATOM_OTERM* out : merged->coterms()) {
        if (!suite::u2b2_oterm_needs_pin(*device, out)) continue;
        EXPECT_EQ(1, std::distance(maps.get(CDB_ATOM_LOGICAL_PORT(out), true).begin(),
                                   maps.get(CDB_ATOM_LOGICAL_PORT(out), true).end()))
            << cdb_terminal_label(out);
        ++outputs;
    }
    // Two results of 37 bits each, all of them read by logic cells.
    EXPECT_EQ(74, outputs);
}

TEST_F(FDRGN_MAC_MERGE_OP_TEST, NofitListsTenNamesThenHowManyMore) {
    DESIGN_BUILDER b = design(register_grid({6, 12, 1, {{1, {0}}}}));
    for (int k = 0; k < 13; ++k) b.other_dsp("top|o" + std::to_string(k));
    open(b);
    // Thirteen atoms that cannot share meet a single location. One is placed and twelve are left
    // for the message.
    EXPECT_FALSE(op()->work());
    const auto e = errors();
    ASSERT_EQ(1u, e.size());
    EXPECT_EQ(184036, e[0].id);
    const auto subs = sub_texts(e[0]);
    // Ten names and one closing line. The list starts at o1 because o0 holds the location, and 12
    // minus the 10 named gives the "2 more".
    ASSERT_EQ(11u, subs.size());
    EXPECT_EQ("Node \"top|o1\"", subs[0]);
    EXPECT_EQ("And 2 more similar nodes (full list omitted for brevity)", subs[10]);
}

TEST_F(FDRGN_MAC_MERGE_OP_TEST, ChainLengthLimitHonoursTheAddressRegisterRow) {
    struct CASE {
        int address_register_row;
        bool fits;
    };
    // The column has eight locations, so a chain of six fits when nothing divides it. An
    // address-register row at 5 leaves rows 0 to 4 below it, a run of five, and a shorter run
    // above, so the chain no longer fits anywhere.
    for (const CASE& c : std::vector<CASE>{{-1, true}, {5, false}}) {
        SCOPED_TRACE(c.address_register_row);
        GRID g{6, 12, 1, {{1, {0, 1, 2, 3, 4, 5, 6, 7}}}};
        g.address_register_row = c.address_register_row;
        DESIGN_BUILDER b = design(register_grid(g));
        for (int k = 0; k < 6; ++k) b.mac("top|o" + std::to_string(k), 0, {});
        // Six MACs need five links, so the loop stops one short of the last MAC.
        for (int k = 0; k + 1 < 6; ++k) b.scan_chain("top|o" + std::to_string(k), "top|o" + std::to_string(k + 1), 1);
        open(b);
        const std::size_t before = errors().size();
        EXPECT_EQ(c.fits, op()->work());
        if (c.fits) continue;
        const auto e = errors();
        ASSERT_EQ(before + 1, e.size());
        EXPECT_EQ(14704, e.back().id);
        EXPECT_NE(std::string::npos, e.back().text.find("length 6. Maximum allowed DSP chain length on the current "
                                                        "device is 5."));
        // As many sub-messages as the chain has members.
        EXPECT_EQ(6u, e.back().subs.size());
    }
}

TEST_F(FDRGN_MAC_MERGE_OP_TEST, RegionBoxesJoinInAnyOrderAndCountLocations) {
    struct CASE {
        const char* what;
        GRID grid;
        std::string region;  // PLACE_REGION value of region r
        std::vector<BOX> boxes;
        int capacity, longest;
    };
    GRID run{6, 12, 1, {{1, {0, 1, 2, 3}}, {3, {0, 1}}}};
    GRID tall{6, 24, 4, {{1, {8, 12, 16, 20}}}};
    tall.address_register_row = 12;
    // Pieces are cut down to the DSP columns and joined whatever their order, so column 2
    // disappears from the boxes. Overlapping rows count once: rows 1 to 3 and 0 to 2 give 4
    // locations, not 6. The longest run stays within a column, so the floating region has 4 + 2 =
    // 6 locations but a longest run of 4.
    const std::vector<CASE> cases = {
        {"lower piece first", run, "r X1Y0X1Y1 X1Y2X2Y3", {BOX(1, 0, 1, 3)}, 4, 4},
        {"upper piece first", run, "r X1Y2X2Y3 X1Y0X1Y1", {BOX(1, 0, 1, 3)}, 4, 4},
        {"overlapping pieces", run, "r X0Y1X1Y3 X1Y0X1Y2", {BOX(1, 0, 1, 3)}, 4, 4},
        {"two columns", run, "r X0Y1X5Y1", {BOX(1, 1, 1, 1), BOX(3, 1, 3, 1)}, 2, 1},
        {"floating", run, "r FLOATING", {BOX(1, 0, 1, 3), BOX(3, 0, 3, 1)}, 6, 4},
        // Rows 8..23 at height 4 hold 4 locations; the address-register row
        // 12 leaves runs of 1 below and 3 above.
        {"address-register row", tall, "r X1Y8X1Y23", {BOX(1, 8, 1, 23)}, 4, 3},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        DESIGN_BUILDER b = design(register_grid(c.grid));
        mac(b, "top|m");
        b.named_region("top|m", c.region);
        open(b);
        auto o = op();
        gather(*o);
        // The only region in the design gets id 0, which is the index used for the boxes and the
        // capacity below.
        ASSERT_EQ(0, info(*o, "top|m")->pwb_id);
        EXPECT_EQ(c.boxes, region_boxes(*o, 0));
        // Starting at -1 makes a result that was never written fail the comparison.
        int count = -1, longest = -1;
        capacity(*o, 0, &count, &longest);
        EXPECT_EQ(c.capacity, count);
        EXPECT_EQ(c.longest, longest);
    }
}

TEST_F(FDRGN_MAC_MERGE_OP_TEST, RegionChecksNameTheRegionAndListItsLocations) {
    // Row 4 has no block, so the column splits into runs of four and two. The region covers both,
    // which gives enough locations for the chain of five but no run long enough.
    const std::string part = register_grid({6, 12, 1, {{1, {0, 1, 2, 3, 5, 6}}}});
    // A chain of five confined to a region of six locations whose longest
    // run is four.
    {
        DESIGN_BUILDER b = design(part);
        for (int k = 0; k < 5; ++k) {
            b.mac("top|o" + std::to_string(k), 0, {});
            b.named_region("top|o" + std::to_string(k), "dspreg X1Y3X1Y6 X1Y0X1Y2");
        }
        for (int k = 0; k + 1 < 5; ++k) b.scan_chain("top|o" + std::to_string(k), "top|o" + std::to_string(k + 1), 1);
        open(b);
        EXPECT_FALSE(op()->work());
        const auto e = errors();
        ASSERT_EQ(1u, e.size());
        EXPECT_EQ(18728, e[0].id);
        EXPECT_NE(std::string::npos, e[0].text.find("requires 5 contiguous DSP locations"));
        EXPECT_NE(std::string::npos, e[0].text.find("Plotwall region dspreg, where the longest contiguous group of DSP "
                                                    "locations has length 4."));
        ASSERT_EQ(1u, e[0].locations.size());
        EXPECT_EQ("DSP locations in PlotWall region \"dspreg\"", e[0].locations[0].label);
        // The two region pieces meet at rows 2 and 3 but are listed by DSP run, so the areas are
        // rows 0 to 3 and rows 5 to 6.
        ASSERT_EQ(2u, e[0].locations[0].children.size());
        EXPECT_EQ(5, e[0].locations[0].children[1].y1);
        EXPECT_EQ(6, e[0].locations[0].children[1].y2);
        ASSERT_EQ(6u, e[0].subs.size());
        EXPECT_EQ(18797, e[0].subs[0].id);
        // The failed check leaves all five atoms in place.
        EXPECT_EQ(5, dsp_atoms());
        // Printed by the host: the label and each area under the error.
        const auto lines = suite::msg_print_lines(e[0]);
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ("    DSP locations in PlotWall region \"dspreg\"", lines[1]);
        EXPECT_EQ("        X1Y0X1Y3", lines[2]);
        EXPECT_EQ("        X1Y5X1Y6", lines[3]);
    }
    // A chain whose members lie in two regions: a warning, and it fits.
    {
        DESIGN_BUILDER b = design(part);
        b.mac("top|p0", 0, {}).mac("top|p1", 0, {}).scan_chain("top|p0", "top|p1", 1);
        b.named_region("top|p0", "low X1Y0X1Y3").named_region("top|p1", "high X1Y5X1Y6");
        open(b);
        // Counts all messages and not just errors, since the ones expected here are warnings.
        const std::size_t before = suite_test::messages().size();
        EXPECT_TRUE(op()->work());
        const auto all = suite_test::messages();
        // Once from each check (before and after spreading).
        ASSERT_EQ(before + 2, all.size());
        for (std::size_t k = before; k < all.size(); ++k) {
            EXPECT_EQ(18729, all[k].id);
            EXPECT_EQ(MSG_POST_TYPE_WARNING, all[k].kind);
            EXPECT_EQ(2u, all[k].subs.size());
        }
    }
}

TEST_F(FDRGN_MAC_MERGE_OP_TEST, EstimatePairsGreedily) {
    DESIGN_BUILDER b = design(register_grid({6, 12, 1, {{1, {0, 1}}}}));
    for (const char* n : {"top|a", "top|b", "top|c", "top|d"}) mac(b, n, {{CLR, 1}});
    // Only a-c and b-d share a clear.
    b.connect("top|c1", CDB_OPORT_COMBOUT, 0, "top|a", CLR, 0).connect("top|c1", CDB_OPORT_COMBOUT, 0, "top|c", CLR, 0);
    b.connect("top|c2", CDB_OPORT_COMBOUT, 0, "top|b", CLR, 0).connect("top|c2", CDB_OPORT_COMBOUT, 0, "top|d", CLR, 0);
    for (const char* n : {"top|e", "top|f", "top|g"}) mac(b, n);
    b.other_dsp("top|o");
    open(b);
    auto o = op(true);
    struct CASE {
        std::vector<const char*> atoms;
        std::uint64_t locations;
    };
    // In the first list a cannot join b, so it takes c, and b takes d: two locations. Three alike
    // MACs need a pair and a single. Logic cells count for nothing, and o needs a location of its
    // own beside the pair e and f.
    const std::vector<CASE> cases = {
        {{"top|a", "top|b", "top|c", "top|d"}, 2},
        {{"top|e", "top|f", "top|g"}, 2},
        {{"top|src", "top|clk"}, 0},
        {{"top|o", "top|e", "top|f"}, 2},
    };
    for (const CASE& c : cases) {
        std::list<CDB_ATOM_NODE*> list;
        for (const char* n : c.atoms) list.push_back(atom(n));
        // A null entry in the list has to be skipped without changing the count.
        list.push_back(nullptr);
        EXPECT_EQ(c.locations, o->estimate_min_macs_required(&list)) << c.atoms.front();
        // The same list again must give the same number, so an estimate may not leave marks that
        // affect a later one.
        EXPECT_EQ(c.locations, o->estimate_min_macs_required(&list)) << "again";
    }
    const std::list<CDB_ATOM_NODE*> none;
    // An empty list is a caller error, unlike a list without any DSP atom, which gives 0.
    EXPECT_INTERNAL_ERROR(o->estimate_min_macs_required(&none), "!atom_list->empty()");
    EXPECT_INTERNAL_ERROR(o->estimate_min_macs_required(nullptr), "atom_list != nullptr");
}

TEST_F(FDRGN_MAC_MERGE_OP_TEST, DebugDumpsDescribeTheModelBeforeMerging) {
    // The dumps are written to the current directory under fixed names, so the test works in a
    // temporary one.
    fdrgn_test::SCOPED_TEMP_CWD cwd;
    const std::string odd = "top|we\"ird\\name";
    DESIGN_BUILDER b = design(register_grid({3, 2, 1, {{1, {0}}}}));
    mac(b, "top|k");
    mac(b, odd);
    b.other_dsp("top|o");
    open(b);
    suite_test::SETTINGS_SCOPE debug({{"fdrgn_mac_merge_debug", "on"}});
    // The only location goes to o, which is ordered first as non-mergeable, and neither k nor the
    // oddly named MAC can share it. The run fails, yet both files are still written.
    EXPECT_FALSE(op()->work());
    const std::string k = std::to_string(atom("top|k")->get_id());
    const std::string w = std::to_string(atom(odd)->get_id());
    const std::string o = std::to_string(atom("top|o")->get_id());
    // Compared as a whole, including tabs and blank lines. In the floorplan table the columns are
    // x and the rows are y, "--" marks a place without a location and OPEN a free slot. The merge
    // section is empty because no two MACs share.
    EXPECT_EQ("----- Info on MAC atoms -----\n\n\n"
              "MAC " + o + ": top|o\n\tmode: Non Mergeable\n\tplaced: YES\n\tlogical_group: 1\n"
              "\tlocation_constraint: unconstrained\n"
              "MAC " + k + ": top|k\n\tplaced: NOE\n\tlogical_group: 0\n\tlocation_constraint: unconstrained\n"
              "MAC " + w + ": " + odd + "\n\tplaced: NOE\n\tlogical_group: 0\n\tlocation_constraint: unconstrained\n"
              "\n\n----- Info on Floorplan Placement -----\n\n\n"
              "\t0\t1\t2\n"
              "0\t--\t" + o + ", OPEN, OPEN\t--\t\n"
              "1\t--\t--\t--\t\n"
              "\n\n----- Info on MAC merges -----\n\n"
              "\n",
              suite_test::read_file("fdrgn_mac_merge_info.echo"));
    const nlohmann::json placement = nlohmann::json::parse(suite_test::read_file("fdrgn_mac_placement_dump.echo"));
    // The array ends with an empty element, so its size is one more than the number of placed
    // MACs: 2 here and 3 for the shared location below.
    ASSERT_EQ(2u, placement.size());
    EXPECT_EQ("top|o", placement[0]["name"]);
    // The three numbers are x, y and the slot within the location; the second MAC of the shared
    // location below has slot 1.
    EXPECT_EQ((std::vector<int>{1, 0, 0}), placement[0]["loc"].get<std::vector<int>>());
    EXPECT_TRUE(placement[1].empty());

    // A shared location, with the name that needs escaping in it.
    DESIGN_BUILDER shared = design(register_grid({3, 2, 1, {{1, {0}}}}));
    mac(shared, "top|k");
    mac(shared, odd);
    open(shared);
    // The debug setting is still in force, and this run replaces the files of the first one. The
    // name with a quote and a backslash must survive the trip through the JSON dump unchanged.
    EXPECT_TRUE(op()->work());
    const std::string info = suite_test::read_file("fdrgn_mac_merge_info.echo");
    const std::string kk = std::to_string(atom("top|k")->get_id());
    const std::string ww = std::to_string(atom(odd)->get_id());
    EXPECT_NE(std::string::npos, info.find("0\t--\t" + kk + ", " + ww + ", OPEN\t--\t\n"));
    EXPECT_NE(std::string::npos, info.find("----- Info on MAC merges -----\n\n" + kk + "\t" + ww + "\n\n"));
    const nlohmann::json two = nlohmann::json::parse(suite_test::read_file("fdrgn_mac_placement_dump.echo"));
    ASSERT_EQ(3u, two.size());
    EXPECT_EQ(odd, two[1]["name"]);
    EXPECT_EQ((std::vector<int>{1, 0, 1}), two[1]["loc"].get<std::vector<int>>());
}
