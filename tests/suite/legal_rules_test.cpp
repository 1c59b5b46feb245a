// The ALE and LAB rules, LBLK_LAB, the site compatibility table and the
// placement database.
#include <functional>
#include <string>
#include <vector>

#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_data.h"
#include "suite/dev/place_db.h"
#include "suite/fit/fitcc.h"
#include "suite/legal/lblk.h"
#include "suite/legal/lsite.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/lab_fixture.h"
#include "suite/testkit/suite_test.h"

namespace {

using suite_test::DESIGN;
using suite_test::DESIGN_BUILDER;
using suite_test::FULL_LAB;

// These tests drive the legality checks from a completely filled LAB, changing one thing at a time
// and comparing the rule reported. The block is an array of 60 sub-locations: ALE a holds 6a to 6a
// + 5, and each half-ALE is a LUT position followed by two register positions, so sub / 3 names
// the half-ALE. The same verdicts are asked of the whole-block check, of the incremental check on
// a tally and of LBLK_LAB::apply. The last two tests cover which atoms a site holds and how the
// placement database follows atoms as they move.
class LegalRulesTest : public suite_test::WORLD_TEST {};

// Builds a new netlist on each call. The rule cases edit the netlist in place, so sharing one
// design would carry the change of one case into the next.
DESIGN full_lab_design(const std::string& part = "duskar_s1") {
    DESIGN_BUILDER b(part);
    FULL_LAB::add(b);
    return b.build();
}

// Connects an input of the atom at a sub-location to the input buffer named from + "~input". Such
// a buffer is not one of the 60 atoms, so the signal comes from outside the block. The netlist
// changes although the design is passed as const. An output of a LUT or register cannot be named
// this way; a case that needs one calls set_source itself.
void rewire(const DESIGN& d, const std::string& from, int sub, std::uint32_t port) {
    d.iterm(FULL_LAB::atom(sub), port)->set_source(d.oterm(from + "~input", CDB_OPORT_O));
}

TEST_F(LegalRulesTest, EachRuleOfTheLabBreaksAlone) {
    struct CASE {
        const char* name;
        std::function<void(const DESIGN&, std::vector<const CDB_ATOM_NODE*>&)> change;
        LBLK_RULE rule;
    };
    // A change may edit the netlist, swap entries of the atom array, or both. The block starts at
    // its limits, so a small change is enough to go over one, and the change has to avoid breaking
    // another rule that would be reported instead.
    const std::vector<CASE> cases = {
        {"filled to every limit", [](const DESIGN&, auto&) {}, LBLK_RULE::NONE},
        {"a 41st outside signal", [](const DESIGN& d, auto&) { rewire(d, FULL_LAB::spare(0), 0, CDB_IPORT_DATAA); },
         LBLK_RULE::OUTSIDE_SIGNALS},
        {"nine data signals in one ALE",
         [](const DESIGN& d, auto&) { rewire(d, FULL_LAB::data(8), 3, CDB_IPORT_DATAA); }, LBLK_RULE::ALE_DATA_PINS},
        {"a third clock",
         [](const DESIGN& d, auto&) {
             // Sub-locations 1 and 2 are the two registers of one half-ALE and must move together.
             // Moving only one would split their clock, which is the HALF_ALE_CONTROL case further
             // down.
             rewire(d, FULL_LAB::spare(0), 1, CDB_IPORT_CLK);
             rewire(d, FULL_LAB::spare(0), 2, CDB_IPORT_CLK);
         },
         LBLK_RULE::CLOCKS},
        {"a third enable",
         [](const DESIGN& d, auto&) {
             // As with the clock, both registers take the new enable, so the half-ALE still agrees
             // and only the count for the block goes from two to three.
             rewire(d, FULL_LAB::spare(0), 1, CDB_IPORT_ENA);
             rewire(d, FULL_LAB::spare(0), 2, CDB_IPORT_ENA);
         },
         LBLK_RULE::ENABLES},
        {"a second asynchronous clear",
         [](const DESIGN& d, auto&) {
             // One new signal is enough here, because the other registers keep the clear they had
             // and the block then has two against a limit of one.
             rewire(d, FULL_LAB::spare(0), 1, CDB_IPORT_CLRN);
             rewire(d, FULL_LAB::spare(0), 2, CDB_IPORT_CLRN);
         },
         LBLK_RULE::ACLRS},
        {"a second synchronous clear",
         [](const DESIGN& d, auto&) {
             rewire(d, FULL_LAB::spare(0), 1, CDB_IPORT_SCLR);
             rewire(d, FULL_LAB::spare(0), 2, CDB_IPORT_SCLR);
         },
         LBLK_RULE::SCLRS},
        {"half-ALE registers on two clocks",
         [](const DESIGN& d, auto&) { rewire(d, FULL_LAB::clock(1), 1, CDB_IPORT_CLK); }, LBLK_RULE::HALF_ALE_CONTROL},
        {"half-ALE registers with one enable inverted",
         [](const DESIGN& d, auto&) { d.iterm(FULL_LAB::atom(2), CDB_IPORT_ENA)->set_invert(true); },
         LBLK_RULE::HALF_ALE_CONTROL},
        {"a register at a LUT position", [](const DESIGN&, auto& atoms) { std::swap(atoms[0], atoms[1]); },
         LBLK_RULE::SITE_KIND},
        {"an I/O register in an ALE",
         [](const DESIGN& d, auto&) { d.atom(FULL_LAB::atom(1))->set_mode(CDB_MODE_IO_INPUT_FF); },
         LBLK_RULE::SITE_KIND},
        // The register's direct pin is one of the ALE's eight: the signal
        // takes that pin and the LUTs read it there.
        {"register data from outside on its direct pin",
         [](const DESIGN& d, auto&) { rewire(d, FULL_LAB::data(0), 1, CDB_IPORT_D); }, LBLK_RULE::NONE},
        // One signal, one pin: it cannot sit on two registers' direct pins.
        {"one outside signal into two registers",
         [](const DESIGN& d, auto&) {
             rewire(d, FULL_LAB::data(0), 1, CDB_IPORT_D);
             rewire(d, FULL_LAB::data(0), 2, CDB_IPORT_D);
         },
         LBLK_RULE::ALE_DATA_PINS},
        // A half-ALE has two output pins: its LUT may leave the block only
        // while one of its registers does not.
        {"a LUT and both registers of its half-ALE leave the block",
         [](const DESIGN& d, auto&) {
             // Each takes the place of a data signal only its LUT reads.
             d.iterm(FULL_LAB::atom(42), CDB_IPORT_DATAA)->set_source(d.oterm(FULL_LAB::atom(0), CDB_OPORT_COMBOUT));
             // The readers at 42, 48 and 54 are in ALEs 7, 8 and 9, so all three outputs of
             // sub-locations 0, 1 and 2 are read outside ALE 0, against two output pins. The same
             // division by six explains the ALE numbers listed in changed.
             d.iterm(FULL_LAB::atom(48), CDB_IPORT_DATAA)->set_source(d.oterm(FULL_LAB::atom(1), CDB_OPORT_Q));
             d.iterm(FULL_LAB::atom(54), CDB_IPORT_DATAA)->set_source(d.oterm(FULL_LAB::atom(2), CDB_OPORT_Q));
         },
         LBLK_RULE::ALE_OUTPUT_PINS},
    };
    // What the rules read of 60 atoms, and pointers to it.
    struct VIEWS {
        // The entries of at point into atoms, which is why atoms gets its full size before any
        // address is taken. Growing it later, or copying a VIEWS and dropping the original, would
        // leave those pointers dangling.
        std::vector<LALE_ATOM> atoms;
        std::vector<const LALE_ATOM*> at;
        explicit VIEWS(const std::vector<const CDB_ATOM_NODE*>& nodes) : atoms(nodes.size()), at(nodes.size()) {
            for (std::size_t k = 0; k < nodes.size(); ++k) {
                atoms[k] = LALE_ATOM(nodes[k]);
                // An empty sub-location is a null pointer, not a pointer to a blank entry.
                at[k] = nodes[k] ? &atoms[k] : nullptr;
            }
        }
    };
    // The ALEs the cases change (sub-locations 0 to 3, 42, 48, 54).
    const int changed[] = {0, 7, 8, 9};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        DESIGN d = full_lab_design();
        std::vector<const CDB_ATOM_NODE*> atoms = FULL_LAB::atoms(d);
        // This view has to be taken before the change runs: it supplies the state the incremental
        // check starts from.
        const VIEWS full(atoms);
        c.change(d, atoms);
        const LBLK_RULES* rules = suite::lblk_rules_of_current_device(DEV_PHYS_IMPL_LAB);
        ASSERT_NE(nullptr, rules);
        std::string why;
        EXPECT_EQ(std::string(lblk_rule_name(c.rule)), lblk_rule_name(rules->check(atoms.data(), 60, &why))) << why;
        // The same verdict from the full block's tally and the changed ALEs alone.
        const VIEWS after(atoms);
        LBLK_RULES::TALLY tally;
        // The second argument is a weight: 1 adds an ALE's six atoms to the tally, and -1 further
        // down takes them out again.
        for (int a = 0; a < 10; ++a) LBLK_RULES::tally_ale(full.at.data() + 6 * a, 1, &tally);
        std::vector<const LALE_ATOM*> was, now;
        for (int a : changed) {
            // The four ALEs are packed one after another, 24 pointers in all, in the order of
            // changed. ALE 7, second in that list, therefore fills entries 6 to 11 of both arrays.
            was.insert(was.end(), full.at.begin() + 6 * a, full.at.begin() + 6 * a + 6);
            now.insert(now.end(), after.at.begin() + 6 * a, after.at.begin() + 6 * a + 6);
        }
        // At this point the tally still describes the block before the change; check_change is
        // given the old and new atoms of the four ALEs to work out the difference.
        EXPECT_EQ(std::string(lblk_rule_name(c.rule)),
                  lblk_rule_name(rules->check_change(tally, changed, 4, was.data(), now.data())));
        // Counted over to the changed block, the tally alone gives its
        // block-wide verdict, and emptying the changed ALEs leaves a block
        // within every limit.
        const std::vector<const LALE_ATOM*> empty(24, nullptr);
        // This has to follow the check above, which needs the old tally. Each ALE's old atoms go
        // out and its new ones come in, so the tally ends up describing the changed block.
        for (int k = 0; k < 4; ++k) {
            LBLK_RULES::tally_ale(was.data() + 6 * k, -1, &tally);
            LBLK_RULES::tally_ale(now.data() + 6 * k, 1, &tally);
        }
        // (The whole check with no ALE's own rules: the block-wide limits.)
        EXPECT_EQ(std::string(lblk_rule_name(rules->check(after.at.data(), 60, nullptr, 0))),
                  lblk_rule_name(rules->check_change(tally, changed, 4, empty.data(), empty.data())));
        // The changed block is now the starting state, so now takes the place of the old atoms and
        // the empty set that of the new ones.
        EXPECT_EQ(LBLK_RULE::NONE, rules->check_change(tally, changed, 4, now.data(), empty.data()));
    }
}

TEST_F(LegalRulesTest, RuleLimitsAndPinAssignmentComeFromEachFamilysPinTable) {
    for (const char* part : {"duskar_t1", "brisa_t1", "corvel_s1"}) {
        SCOPED_TRACE(part);
        DESIGN d = full_lab_design(part);
        const DEV_DEVICE* device = DMGR_UTILITY::create_device(part);
        for (std::uint32_t impl : {DEV_PHYS_IMPL_LAB, DEV_PHYS_IMPL_MLAB}) {
            const LBLK_RULES* rules = suite::lblk_rules_of_current_device(impl);
            ASSERT_NE(nullptr, rules);
            // The limits are the same for both block kinds and all three parts. They are also the
            // counts that the third clock, third enable and second clears above exceed by one.
            EXPECT_EQ(10, rules->ale().get_ale_count());
            EXPECT_EQ(2, rules->get_clock_pins());
            EXPECT_EQ(2, rules->get_enable_pins());
            EXPECT_EQ(1, rules->get_aclr_pins());
            EXPECT_EQ(1, rules->get_sclr_pins());
        }
        const DEV_TILE_TYPE* lab = nullptr;
        for (const DEV_TILE_TYPE& t : device->data().tile_types)
            if (t.block_element == DEV_ELEMENT_LAB && t.block_impl == DEV_PHYS_IMPL_LAB) lab = &t;
        // The pointer stays null if no tile type matches both the element and the implementation,
        // so it is checked before the engine dereferences it.
        ASSERT_NE(nullptr, lab);
        // A register fed from outside: its signal lands on the register's
        // own direct pin, every other signal on a distinct data pin of the ALE.
        rewire(d, FULL_LAB::data(0), 1, CDB_IPORT_D);
        std::vector<const CDB_ATOM_NODE*> atoms = FULL_LAB::atoms(d);
        const LALE_ENGINE engine(*lab);
        std::vector<LALE_PIN_USE> uses;
        ASSERT_TRUE(engine.assign_data_pins(0, atoms.data(), &uses));
        // ALE 0 already reads eight data signals, data(0) among them. Giving data(0) to a register
        // as well adds a use but no signal, so there are still eight pins.
        ASSERT_EQ(8u, uses.size());
        std::vector<int> pins;
        for (const LALE_PIN_USE& u : uses) {
            // The LUT at sub-location 0 lists the data pins allowed here. Each assigned pin must
            // be on that list and must not have been seen before.
            const std::vector<int> lut = lab->pins_serving(0, DEV_SITE_PORT::DATA);
            EXPECT_NE(lut.end(), std::find(lut.begin(), lut.end(), u.pin));
            EXPECT_EQ(pins.end(), std::find(pins.begin(), pins.end(), u.pin));
            pins.push_back(u.pin);
            if (u.signal == d.oterm(FULL_LAB::data(0) + "~input", CDB_OPORT_O)) {
                // Comparing with a one-element list checks two things: the register at
                // sub-location 1 has a single direct pin, and data(0) was put on it.
                EXPECT_EQ(lab->pins_serving(1, DEV_SITE_PORT::DIRECT), std::vector<int>{u.pin});
            }
        }
    }
}

TEST_F(LegalRulesTest, LabApplyFillsFirstFitKeepsRegistersBesideTheirLutAndKeepsItsLastResultOnFailure) {
    DESIGN d = full_lab_design();
    EXPECT_TRUE(LBLK_LAB::initialize());
    LBLK_LAB::initialize_cache(d.top());
    LBLK_LAB lab;
    LBLK_TX_ON_ATOMS tx;
    // Registers first (they wait for their LUT's place), then the LUTs.
    for (int sub = 59; sub >= 0; --sub) {
        // The LUTs are entered from the highest sub-location down, each with its location given.
        // The registers follow in rising order without one, so apply has to choose their places.
        CDB_ATOM_NODE* atom = d.atom(FULL_LAB::atom(sub));
        if (atom->is_lcell()) tx.add_atom(atom, sub);
    }
    for (int sub = 0; sub < 60; ++sub)
        if (!d.atom(FULL_LAB::atom(sub))->is_lcell()) tx.add_atom(d.atom(FULL_LAB::atom(sub)));
    ASSERT_TRUE(lab.apply(tx, LBLK_OPTS{})) << lab.get_last_reason();
    for (int sub = 0; sub < 60; ++sub) {
        const int at = lab.get_atom_location(d.atom(FULL_LAB::atom(sub)), -1);
        // Only the half-ALE has to match. The registers of sub-locations 4 and 5 may trade places,
        // since both divide to 1.
        EXPECT_EQ(sub / 3, at / 3) << FULL_LAB::atom(sub);
    }
    // Kept for comparison: after each refused transaction below, the lab must still report exactly
    // these atoms.
    const std::vector<CDB_ATOM_NODE*> before = lab.get_atoms();

    struct CASE {
        const char* name;
        std::function<void(LBLK_TX_ON_ATOMS&)> fill;
        LBLK_RULE rule;
    };
    // The cases share one lab and one design and run in this order. The last one rewires the LUT
    // of sub-location 3 for good, so a case added after it would see that netlist.
    const std::vector<CASE> cases = {
        {"two atoms at one sub-location",
         [&](LBLK_TX_ON_ATOMS& t) {
             // Both atoms are LUTs and sub-location 0 is a LUT position, so either would fit
             // alone; it is the collision that is refused.
             t.add_atom(d.atom(FULL_LAB::atom(0)), 0);
             t.add_atom(d.atom(FULL_LAB::atom(3)), 0);
         },
         LBLK_RULE::SITE_KIND},
        {"a 61st atom",
         [&](LBLK_TX_ON_ATOMS& t) {
             for (int sub = 0; sub < 60; ++sub) t.add_atom(d.atom(FULL_LAB::atom(sub)), sub);
             t.add_atom(d.atom(FULL_LAB::spare(0) + "~input"));
         },
         LBLK_RULE::SITE_KIND},
        {"a LUT that no ALE takes",
         [&](LBLK_TX_ON_ATOMS& t) {
             // 39 signals in the half-filled block; the LUT's inputs fit the
             // last ALE's pins but bring signals 40 and 41.
             for (int sub = 0; sub < 60; ++sub)
                 if (sub % 6 < 3) t.add_atom(d.atom(FULL_LAB::atom(sub)), sub);
             // DATAA to DATAD get data(0) to data(3), which the block already reads, so they add
             // nothing to its count. This relies on the four port numbers being consecutive. The
             // two spares below make it 39 + 2 = 41, over the limit of 40.
             for (std::uint32_t i = 0; i < 4; ++i) rewire(d, FULL_LAB::data(static_cast<int>(i)), 3, CDB_IPORT_DATAA + i);
             rewire(d, FULL_LAB::spare(1), 3, CDB_IPORT_DATAE);
             rewire(d, FULL_LAB::spare(2), 3, CDB_IPORT_DATAF);
             // Added without a location, so the refusal means that no free LUT position was
             // acceptable, not just a particular one.
             t.add_atom(d.atom(FULL_LAB::atom(3)));
         },
         LBLK_RULE::OUTSIDE_SIGNALS},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        LBLK_TX_ON_ATOMS t;
        c.fill(t);
        EXPECT_FALSE(lab.apply(t, LBLK_OPTS{}));
        EXPECT_EQ(std::string(lblk_rule_name(c.rule)), lblk_rule_name(lab.get_last_rule())) << lab.get_last_reason();
        EXPECT_EQ(before, lab.get_atoms());
    }
    // Adding an atom again moves its entry.
    LBLK_TX_ON_ATOMS moved;
    moved.add_atom(d.atom(FULL_LAB::atom(0)), 0);
    moved.add_atom(d.atom(FULL_LAB::atom(0)), 6);
    ASSERT_EQ(1u, moved.get_entries().size());
    ASSERT_TRUE(lab.apply(moved));
    // A successful apply replaces the former contents instead of adding to them: the atom of
    // sub-location 1 was placed by the first apply and now gets the fallback value -1.
    EXPECT_EQ(6, lab.get_atom_location(d.atom(FULL_LAB::atom(0)), -1));
    EXPECT_EQ(-1, lab.get_atom_location(d.atom(FULL_LAB::atom(1)), -1));
}

TEST_F(LegalRulesTest, SiteCompatibilityTable) {
    DESIGN d = DESIGN_BUILDER("brisa_t1").build();
    const DEV_DEVICE* device = DMGR_UTILITY::create_device("brisa_t1");
    const DEV_DEVICE_DATA& data = device->data();
    FITCC_DEVICE fit_device(nullptr, const_cast<DEV_DEVICE*>(device));
    // Each kind's elements by its WYSIWYG type.
    const struct {
        // The element lists are compared as vectors, so their order matters too. An empty list
        // means that the kind has no element to go to.
        CDB_ATOM_KIND kind;
        std::vector<DEV_ELEMENT_ENUM> elements;
    } kinds[] = {
        {CDB_ATOM_KIND::LCELL, {DEV_ELEMENT_LCELL_COMB, DEV_ELEMENT_LUTRAM}},
        {CDB_ATOM_KIND::FF, {DEV_ELEMENT_FF, DEV_ELEMENT_IO_IREG, DEV_ELEMENT_IO_OREG, DEV_ELEMENT_IO_OEREG}},
        {CDB_ATOM_KIND::LUTRAM, {DEV_ELEMENT_LUTRAM}},
        {CDB_ATOM_KIND::RAM, {DEV_ELEMENT_RAM}},
        {CDB_ATOM_KIND::MAC, {DEV_ELEMENT_MAC}},
        {CDB_ATOM_KIND::IO_IBUF, {DEV_ELEMENT_IO_IBUF}},
        {CDB_ATOM_KIND::IO_PLL, {DEV_ELEMENT_IOPLL}},
        {CDB_ATOM_KIND::PORT_IN, {}},
    };
    for (const auto& k : kinds) {
        CDB_ATOM_NODE* atom = CDB_ATOM_FACTORY::create_node(k.kind, d.top());
        EXPECT_EQ(k.elements, fit_device.get_compatible_element_enums(atom->get_wysiwyg_type()))
            << cdb_vocabulary_kind(k.kind).name;
    }
    EXPECT_TRUE(fit_device.get_compatible_element_enums(KSYM()).empty());
    // Sites: (kind, mode) at a site of the LAB at the first LAB tile.
    DEV_GID lab = DEV_ILLEGAL_GLOBAL_ID, mlab = DEV_ILLEGAL_GLOBAL_ID;
    for (DEV_GID g = 0; g < data.gid_count(); ++g) {
        // Only ids with this gid_sub value are taken as blocks; the scan keeps the first LAB and
        // the first MLAB it meets.
        if (data.gid_sub[g] != 0xFFFF) continue;
        const DEV_TILE_TYPE& t = data.type_at(data.gid_x[g], data.gid_y[g]);
        if (t.block_impl == DEV_PHYS_IMPL_LAB && lab == DEV_ILLEGAL_GLOBAL_ID) lab = g;
        if (t.block_impl == DEV_PHYS_IMPL_MLAB && mlab == DEV_ILLEGAL_GLOBAL_ID) mlab = g;
    }
    ASSERT_NE(DEV_ILLEGAL_GLOBAL_ID, lab);
    ASSERT_NE(DEV_ILLEGAL_GLOBAL_ID, mlab);
    const struct {
        DEV_GID block;
        int sub;
        CDB_ATOM_KIND kind;
        std::uint16_t mode;
        bool holds;
    } sites[] = {
        {lab, 0, CDB_ATOM_KIND::LCELL, 0, true},
        {lab, 1, CDB_ATOM_KIND::LCELL, 0, false},
        {lab, 1, CDB_ATOM_KIND::FF, CDB_MODE_FF, true},
        {lab, 1, CDB_ATOM_KIND::FF, CDB_MODE_IO_INPUT_FF, false},
        {lab, 60, CDB_ATOM_KIND::FF, CDB_MODE_FF, false},  // interconnect-register sites
        {lab, 60, CDB_ATOM_KIND::INTERCONNECT_REG, CDB_MODE_INTERCONNECT_REG, true},
        {lab, 1, CDB_ATOM_KIND::INTERCONNECT_REG, CDB_MODE_INTERCONNECT_REG, false},
        {lab, 0, CDB_ATOM_KIND::LUTRAM, 0, false},
        {mlab, 3, CDB_ATOM_KIND::LUTRAM, 0, true},
        {mlab, 3, CDB_ATOM_KIND::LCELL, 0, true},
    };
    for (const auto& s : sites) {
        // The ids of a block's sites follow the block's own id directly, so sub-location 3 is the
        // block's id plus 4.
        const DEV_GID g = s.block + 1 + static_cast<DEV_GID>(s.sub);
        EXPECT_EQ(s.holds, suite::site_holds(data, g, s.kind, s.mode))
            << cdb_vocabulary_kind(s.kind).name << " mode " << s.mode << " at sub " << s.sub;
        CDB_ATOM_NODE* atom = CDB_ATOM_FACTORY::create_node(s.kind, d.top());
        // The same question in other terms: tile coordinates and sub-location instead of the id,
        // and the WYSIWYG type instead of the kind. Both routes must give the expected answer.
        EXPECT_EQ(s.holds, fit_device.can_atom_type_and_mode_be_placed_at_location(
                               atom->get_wysiwyg_type(), static_cast<DEV_PHYS_IMPL_ENUM>(s.mode), data.gid_x[g],
                               data.gid_y[g], s.sub));
    }
    EXPECT_FALSE(suite::site_holds(data, lab, CDB_ATOM_KIND::LCELL, 0));  // a block is no site
}

TEST_F(LegalRulesTest, PlaceDbFollowsTheLocationSetterAndRebuilds) {
    DESIGN d = DESIGN_BUILDER("duskar_t1").lcell("top|a").lcell("top|b").place("top|a", "X1Y1N0").build();
    const DEV_DEVICE* device = DMGR_UTILITY::create_device("duskar_t1");
    CDB_ATOM_NODE* a = d.atom("top|a");
    CDB_ATOM_NODE* b = d.atom("top|b");
    const DEV_GID site = a->get_location_index();
    PLACE_DB& db = PLACE_DB::get();
    // Atoms placed before this call are picked up by it, which is how a is found at its site; b
    // has no location yet and gives the illegal id.
    db.initialize(d.top());
    EXPECT_EQ(std::vector<CDB_ATOM_NODE*>{a}, db.get_atoms(site));
    EXPECT_EQ(site, db.get_gid(a->get_id()));
    EXPECT_EQ(DEV_ILLEGAL_GLOBAL_ID, db.get_gid(b->get_id()));
    b->set_location(site, DEV_ELEMENT_LCELL_COMB);
    // The database records shared sites without refusing them. The comparison depends on order: b,
    // which arrived later, comes before a.
    EXPECT_EQ((std::vector<CDB_ATOM_NODE*>{b, a}), db.get_atoms(site));
    // Three ids further on is the next LUT position of the same block. The atom leaves the list of
    // its old site, yet the block query below still returns both.
    a->set_location(site + 3, DEV_ELEMENT_LCELL_COMB);
    EXPECT_EQ(std::vector<CDB_ATOM_NODE*>{b}, db.get_atoms(site));
    EXPECT_EQ((std::vector<CDB_ATOM_NODE*>{b, a}), db.get_block_atoms(device->data().gid_block[site]));
    b->clear_location();
    // The site is free only because a moved away earlier and b has now been cleared.
    EXPECT_TRUE(db.is_free(site));
    db.reset();
    // The atom still has its location at site + 3; only the database has forgotten it.
    EXPECT_TRUE(db.get_atoms(site + 3).empty());
    a->set_location(site, DEV_ELEMENT_LCELL_COMB);  // not followed once reset
    EXPECT_TRUE(db.get_atoms(site).empty());
    // The last move of a was made while the database was not following, so finding it at the site
    // shows that the rebuild reads the atoms' own locations.
    db.initialize(d.top());
    db.update(true);
    EXPECT_EQ(std::vector<CDB_ATOM_NODE*>{a}, db.get_atoms(site));
}

}  // namespace
