// The resynthesis library's mapper: which logic cells it collapses, the
// merged function, the import lists and the critical-path rule of the
// timing-driven types.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/amm.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_tdc.h"
#include "suite/fit/watm.h"
#include "suite/testkit/cycle_sim.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/suite_test.h"

namespace {

using suite_test::DESIGN;
using suite_test::DESIGN_BUILDER;

// A mask holds one output bit for each input row, with A as the lowest bit of the row number. 0x8
// sets only bit 3, the row A=1, B=1; 0x1 sets only bit 0, the row A=0.
constexpr std::uint64_t AND2 = 0x8;  // A & B
constexpr std::uint64_t NOT1 = 0x1;  // !A

// Pins x, y, z; a = x & y feeds only b = !a ^ z, which the register samples.
DESIGN_BUILDER pair_design() {
    DESIGN_BUILDER b;
    b.io_in("top|x").io_in("top|y").io_in("top|z").io_in("top|clk").io_out("top|q");
    // 0x9 sets bits 0 and 3, the rows where A and B are equal, which is the same function as !A ^
    // B.
    b.lcell("top|a", AND2).lcell("top|b", 0x9 /* !A ^ B */).ff("top|r");
    b.connect("top|x~input", CDB_OPORT_O, 0, "top|a", CDB_IPORT_DATAA)
        .connect("top|y~input", CDB_OPORT_O, 0, "top|a", CDB_IPORT_DATAB)
        .connect("top|a", CDB_OPORT_COMBOUT, 0, "top|b", CDB_IPORT_DATAA)
        .connect("top|z~input", CDB_OPORT_O, 0, "top|b", CDB_IPORT_DATAB)
        .connect("top|b", CDB_OPORT_COMBOUT, 0, "top|r", CDB_IPORT_D)
        .connect("top|clk~input", CDB_OPORT_O, 0, "top|r", CDB_IPORT_CLK)
        .connect("top|r", CDB_OPORT_Q, 0, "top|q~output", CDB_IPORT_I);
    return b;
}

// Builds a small design with the fitter environment around it, runs the mapper on it and keeps the
// three import lists for the test to compare. open() must come before map(). A test that maps
// twice calls remove_deleted() in between, because the mapper leaves the cells it replaced in the
// netlist.
class WatmMapperTest : public suite_test::WORLD_TEST {
protected:
    // Each object is given pointers to the ones made before it, so the order is fixed: design,
    // facade, environment, mapper.
    void open(DESIGN_BUILDER&& builder) {
        m_design = builder.build();
        m_cmp = suite_test::make_facade(m_design);
        m_env = suite_test::make_fitter_env(m_design, m_cmp.get());
        m_watm = std::make_unique<WATM_ENV>(m_cmp.get(), m_env->get_atom_netlist(),
                                            m_env->get_algorithm_independent_amu(), nullptr);
    }
    void TearDown() override {
        // Users go before what they point to, the reverse of open(); the base class tears down
        // last.
        m_watm.reset();
        m_env.reset();
        m_cmp.reset();
        m_design = DESIGN();
        suite_test::WORLD_TEST::TearDown();
    }
    // One mapper pass over the timing netlist of the design as it is.
    bool map(WATM_RESYN_TYPE type, const WATM_FIT_INFO_MAP& fit_info = {}) {
        // Tests edit the netlist between two passes, so the timing netlist has to follow those
        // changes rather than be reused as it was.
        FITCC_TDC_UTILITY* tdc = m_env->get_tdc_utility_or_create_if_necessary(
            FITCC_ENV::MUST_REFLECT_NETLIST_CHANGES, TDC_ACCESSORIES::INVOKE_MODE_2, 0, false, false, false, false,
            nullptr, false, false);
        m_watm->export_netlist(tdc, fit_info);
        const bool ok = m_watm->resynthesize(type);
        // Cleared before the result is looked at, so that a failed pass leaves empty lists and not
        // those of the pass before.
        m_new.clear();
        m_deleted.clear();
        m_modified.clear();
        if (ok) m_watm->import_netlist(&m_new, &m_deleted, &m_modified);
        return ok;
    }
    // What the system does with the deleted list.
    void remove_deleted() {
        // Take names() of the list before this call; the nodes are not to be used after it. The
        // next map() clears the list.
        for (CDB_ATOM_NODE* a : m_deleted) m_env->get_algorithm_independent_amu()->remove_node(a, true);
    }
    // Full paths in list order, so comparing the result checks the order as well as the contents.
    std::vector<std::string> names(const std::vector<CDB_ATOM_NODE*>& atoms) const {
        std::vector<std::string> out;
        for (const CDB_ATOM_NODE* a : atoms) out.push_back(a->get_string_hpath());
        return out;
    }

    // Declared in order of dependence: members are destroyed in reverse, which drops the mapper
    // first and the design last.
    DESIGN m_design;
    std::unique_ptr<CMP_FACADE> m_cmp;
    std::unique_ptr<FITCC_ENV> m_env;
    std::unique_ptr<WATM_ENV> m_watm;
    std::vector<CDB_ATOM_NODE*> m_new, m_deleted, m_modified;
};

TEST_F(WatmMapperTest, CollapsesACellIntoItsOnlyReaderKeepingTheFunction) {
    open(pair_design());
    CDB_ATOM_ITERM* d = m_design.iterm("top|r", CDB_IPORT_D);
    // The mapper edits this same netlist, so the reference trace has to be taken before the pass.
    const suite_test::SIM_TRACE before = suite_test::simulate_cycles(m_design.top());

    ASSERT_TRUE(map(WATM_RESYN_MAP_AREA_RECOVERY));
    EXPECT_EQ(m_watm->get_merge_count(), 1);
    EXPECT_EQ(names(m_new), std::vector<std::string>{"top|b~RESYN"});
    EXPECT_EQ(names(m_deleted), (std::vector<std::string>{"top|a", "top|b"}));
    EXPECT_EQ(names(m_modified), std::vector<std::string>{"top|r"});
    // The merged cell drives the register; the old pair is still linked (the
    // caller removes it) and drives nothing outside itself.
    EXPECT_EQ(d->get_source()->get_node(), m_new[0]);
    EXPECT_TRUE(m_design.atom("top|b")->is_linked());
    CDB_LUTMASK mask;
    ASSERT_TRUE(m_env->get_atom_netlist()->get_lutmask(m_new[0], &mask));
    // Each old cell has two inputs, and the net from a to b disappears inside the merged cell: 2 +
    // 2 - 1 = 3, namely x, y and z.
    EXPECT_EQ(mask.inputs, 3);
    remove_deleted();
    EXPECT_EQ(suite_test::trace_difference(before, suite_test::simulate_cycles(m_design.top())), "");
    const std::vector<std::string> lines = suite_test::debug_lines("SUITE");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                // rfind with position 0 is a prefix test, which leaves the delay
                                // figures at the end of the line open.
                                return l.rfind("watm: resynthesize type 0: 1 merges, critical delay ", 0) == 0;
                            }),
              1);
    // Once the caller removed the pair, a second pass finds nothing to merge.
    ASSERT_TRUE(map(WATM_RESYN_MAP_AREA_RECOVERY));
    // The count belongs to one pass: it was 1 after the first and is not added up.
    EXPECT_EQ(m_watm->get_merge_count(), 0);
}

// The unchanged pair does merge, as the test above shows, so a count of zero here comes from the
// one thing each case changes.
TEST_F(WatmMapperTest, RefusesWhatItMustNotMerge) {
    // change edits the builder before the design is built; fit_info runs after, since its map is
    // keyed by atoms of the built design.
    struct CASE {
        const char* name;
        std::function<void(DESIGN_BUILDER&)> change;
        std::function<WATM_FIT_INFO_MAP(const DESIGN&)> fit_info;
    };
    auto dont_touch = [](const char* atom) {
        return [atom](const DESIGN& d) {
            WATM_FIT_INFO_MAP m;
            m[d.atom(atom)].dont_touch = true;
            return m;
        };
    };
    auto none = [](const DESIGN&) { return WATM_FIT_INFO_MAP(); };
    // In the case names C is the cell that would be swallowed, top|a, and D is its reader, top|b.
    const CASE cases[] = {
        {"C don't-touch", [](DESIGN_BUILDER&) {}, dont_touch("top|a")},
        {"D don't-touch", [](DESIGN_BUILDER&) {}, dont_touch("top|b")},
        {"C feeds two cells",
         [](DESIGN_BUILDER& b) {
             // With c as a second reader, a would still be needed after a merge into b.
             b.lcell("top|c", NOT1).connect("top|a", CDB_OPORT_COMBOUT, 0, "top|c", CDB_IPORT_DATAA);
         },
         none},
        {"seven distinct inputs",
         [](DESIGN_BUILDER& b) {
             // Beside the net between them, a reads x, y, p1, p2 and b reads z, p3, p4: 4 + 3 = 7.
             for (const char* p : {"top|p1", "top|p2", "top|p3", "top|p4"}) b.io_in(p);
             b.connect("top|p1~input", CDB_OPORT_O, 0, "top|a", CDB_IPORT_DATAC)
                 .connect("top|p2~input", CDB_OPORT_O, 0, "top|a", CDB_IPORT_DATAD)
                 .connect("top|p3~input", CDB_OPORT_O, 0, "top|b", CDB_IPORT_DATAC)
                 .connect("top|p4~input", CDB_OPORT_O, 0, "top|b", CDB_IPORT_DATAD);
         },
         none},
        {"carry into C", [](DESIGN_BUILDER& b) { b.tie("top|a", CDB_IPORT_CIN, 0, CDB_ATOM_TIE_GND); }, none},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        DESIGN_BUILDER b = pair_design();
        c.change(b);
        open(std::move(b));
        // Refusing a merge is no failure: the pass succeeds and reports nothing.
        ASSERT_TRUE(map(WATM_RESYN_MAP_AREA_RECOVERY, c.fit_info(m_design)));
        EXPECT_EQ(m_watm->get_merge_count(), 0);
        EXPECT_TRUE(m_new.empty() && m_deleted.empty() && m_modified.empty());
        // The next open() replaces m_design first, so everything that points into the old design
        // must be gone by then.
        m_watm.reset();
        m_env.reset();
        m_cmp.reset();
        m_design = DESIGN();
    }
}

TEST_F(WatmMapperTest, TimingTypesMergeOnlyNearTheCriticalPath) {
    // The pair a -> b sits behind four not-gates (the critical path); the
    // pair s -> t reads pins and feeds a register directly.
    DESIGN_BUILDER b = pair_design();
    const char* chain[] = {"top|l1", "top|l2", "top|l3", "top|l4"};
    for (const char* l : chain) b.lcell(l, NOT1);
    b.connect("top|x~input", CDB_OPORT_O, 0, "top|l1", CDB_IPORT_DATAA);
    // k runs from 0 to 2 and makes the links l1-l2, l2-l3 and l3-l4.
    for (int k = 0; k + 1 < 4; ++k) b.connect(chain[k], CDB_OPORT_COMBOUT, 0, chain[k + 1], CDB_IPORT_DATAA);
    // The path x, l1 to l4, a, b is now six cells long, against two for s, t.
    b.connect("top|l4", CDB_OPORT_COMBOUT, 0, "top|a", CDB_IPORT_DATAC);
    b.io_in("top|u").lcell("top|s", AND2).lcell("top|t", NOT1).ff("top|w");
    b.connect("top|u~input", CDB_OPORT_O, 0, "top|s", CDB_IPORT_DATAA)
        .connect("top|z~input", CDB_OPORT_O, 0, "top|s", CDB_IPORT_DATAB)
        .connect("top|s", CDB_OPORT_COMBOUT, 0, "top|t", CDB_IPORT_DATAA)
        .connect("top|t", CDB_OPORT_COMBOUT, 0, "top|w", CDB_IPORT_D)
        .connect("top|clk~input", CDB_OPORT_O, 0, "top|w", CDB_IPORT_CLK);
    open(std::move(b));

    ASSERT_TRUE(map(WATM_RESYN_MAP_PURE_TIMING));
    const std::vector<std::string> timing_deleted = names(m_deleted);
    // The not-gates lie on the same path and have one reader each, so the exact number of merges
    // is left open.
    EXPECT_GE(m_watm->get_merge_count(), 1);
    EXPECT_EQ(std::count(timing_deleted.begin(), timing_deleted.end(), "top|s"), 0);
    EXPECT_LT(m_watm->get_critical_delay_after(), m_watm->get_critical_delay_before());
    // The area type takes the short pair too.
    remove_deleted();
    // The first pass left s alone, so it is still there for this one to take.
    ASSERT_TRUE(map(WATM_RESYN_MAP_AREA_RECOVERY));
    const std::vector<std::string> area_deleted = names(m_deleted);
    EXPECT_EQ(std::count(area_deleted.begin(), area_deleted.end(), "top|s"), 1);
    // A scripted failure changes nothing.
    suite_test::script("WATM_ENV::resynthesize", {false});
    EXPECT_FALSE(map(WATM_RESYN_MAP_AREA_RECOVERY));
    EXPECT_TRUE(m_new.empty());
}

}  // namespace
