// Stand-in pieces of the ECO node creation: the ALM legality library's check
// of one ALE, atoms made by basic type with the clock-pulse atom's symbols,
// and the constant and wire logic cells.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/a2c.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_data.h"
#include "suite/dev/dev_part_manager.h"
#include "suite/fit/cut_lcell.h"
#include "suite/legal/lale_br.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/lab_fixture.h"
#include "suite/testkit/suite_test.h"

namespace {

using suite_test::DESIGN;
using suite_test::DESIGN_BUILDER;
using suite_test::FULL_LAB;
using EcoCreatePiecesTest = suite_test::WORLD_TEST;

// Falls back to the device itself when the part manager knows no base device, so callers need not
// handle DEV_DEVICE_INVALID. The current device is dereferenced at once: create a device or build
// a design before calling it.
DEV_DEVICE_ENUM base_device_of_current() {
    const DEV_DEVICE_ENUM device = DMGR_UTILITY::get_current_device()->get_basic_info()->get_device_enum();
    const DEV_DEVICE_ENUM base = DEV_PART_MANAGER::get_base_device_of(device);
    return base != DEV_DEVICE_INVALID ? base : device;
}

int terminal_count(CDB_ATOM_NODE* atom) {
    int n = 0;
    for ([[maybe_unused]] CDB_ATOM_ITERM* t : atom->iterms()) ++n;
    for ([[maybe_unused]] CDB_ATOM_OTERM* t : atom->oterms()) ++n;
    return n;
}

// The ALE's six atoms handed over as the ECO check does: LUT places 0 and 3
// as LUT 0 and 1, register places 1, 2, 4, 5 as FF 0 .. 3.
void add_ale(LALE_BR_ARGS& args, const std::vector<const CDB_ATOM_NODE*>& lab, int ale) {
    // Indexed by the place within the ALE. The -1 entries stand at the LUT places 0 and 3 and
    // never reach add_ff_node, because those places take the other branch. Place 4, for example,
    // is handed over as FF 2.
    const int ff_index[] = {-1, 0, 1, -1, 2, 3};
    for (int p = 0; p < LALE_ENGINE::SITES; ++p) {
        // The LAB's atoms lie in one flat list, SITES per ALE: with six places, ALE 2 covers
        // entries 12 to 17. The index is not checked, so the list must reach at least to the end
        // of the ALE asked for.
        const CDB_ATOM_NODE* atom = lab[static_cast<std::size_t>(ale * LALE_ENGINE::SITES + p)];
        // Dividing by 3 turns place 0 into LUT 0 and place 3 into LUT 1.
        if (p == 0 || p == 3)
            args.add_lut_node(atom, p / 3);
        else
            args.add_ff_node(atom, ff_index[p]);
    }
}

TEST_F(EcoCreatePiecesTest, TheEngineIsMadeOnlyForTheCurrentDevicesFamilyAndBaseDevice) {
    ASSERT_NE(nullptr, DMGR_UTILITY::create_device("duskar_t1"));
    const DEV_DEVICE_ENUM base = base_device_of_current();
    struct CASE {
        unsigned family;
        DEV_DEVICE_ENUM base_device;
        bool made;
    };
    // Each refused row differs from the accepted one in a single argument, so a wrong answer
    // points at either the family or the base device. Adding 1 to the base gives a value that
    // cannot equal it.
    const CASE cases[] = {
        {28, base, true},
        {48, base, false},  // not the device's family
        {50, base, false},  // a family without the engine
        {28, static_cast<DEV_DEVICE_ENUM>(base + 1), false},
    };
    for (const CASE& c : cases) {
        std::unique_ptr<LALE_ENGINE> engine(LALE_ENGINE::create(static_cast<DEV_FAMILY_ENUM>(c.family), c.base_device));
        EXPECT_EQ(c.made, engine != nullptr) << c.family << " " << c.base_device;
    }
    // Engine, arguments and result stay in the ledger until deleted.
    LALE_ENGINE* engine = LALE_ENGINE::create(static_cast<DEV_FAMILY_ENUM>(28), base);
    // Held by raw pointers, so all three are still alive when the ledger is asked. run() returns a
    // result of its own that the caller must delete.
    auto* args = new LALE_BR_ARGS(6);
    LALE_BR_RESULT* result = engine->run(*args);
    EXPECT_TRUE(suite::ledger_is_live(engine));
    EXPECT_TRUE(suite::ledger_is_live(args));
    EXPECT_TRUE(suite::ledger_is_live(result));
    EXPECT_TRUE(result->is_legal());  // an empty ALE
    delete result;
    delete args;
    delete engine;
    // A count other than the engine's number of places is an internal error, not an illegal ALE.
    // The 6 given elsewhere therefore has to equal LALE_ENGINE::SITES.
    EXPECT_INTERNAL_ERROR_IN(LALE_BR_ARGS(5), "sites == LALE_ENGINE::SITES", "SUITE");
}

// Every rule the ALE can break, judged through the arguments, gives the
// verdict of the ALE rule of the block type itself.
TEST_F(EcoCreatePiecesTest, RunGivesTheVerdictOfTheAleRuleOfTheBlockTheAtomsStandIn) {
    DESIGN_BUILDER b("duskar_t1");
    FULL_LAB::add(b, true, 1, 1);
    const DESIGN d = b.build();
    const DEV_DEVICE_DATA& data = DMGR_UTILITY::get_current_device()->data();
    // Two engines are compared: this one is made straight from the block type at (1, 1), the other
    // comes from create() by family and base device.
    const LALE_ENGINE rule(data.type_at(1, 1));
    const std::unique_ptr<LALE_ENGINE> engine(LALE_ENGINE::create(static_cast<DEV_FAMILY_ENUM>(28), base_device_of_current()));
    ASSERT_NE(nullptr, engine);
    // Changes the design in place and nothing undoes it, so later cases see the earlier edits. The
    // atom number counts through the LAB six per ALE: 16 is ALE 2, place 4, which add_ale hands
    // over as FF 2.
    auto rewire = [&](const std::string& from, int sub, std::uint32_t port) {
        d.iterm(FULL_LAB::atom(sub), port)->set_source(d.oterm(from + "~input", CDB_OPORT_O));
    };
    struct CASE {
        const char* name;
        std::function<void()> change;
        int ale;
        LBLK_RULE rule;
    };
    // The edits pile up from row to row, so each broken row works on an ALE of its own: atoms 7,
    // 16 and 21 lie in ALEs 1, 2 and 3. The first row judges ALE 4, which no edit touches.
    const std::vector<CASE> cases = {
        {"as filled", [] {}, 4, LBLK_RULE::NONE},
        {"half-ALE registers on two clocks", [&] { rewire(FULL_LAB::clock(1), 7, CDB_IPORT_CLK); }, 1,
         LBLK_RULE::HALF_ALE_CONTROL},
        {"registers of the second half on two clocks", [&] { rewire(FULL_LAB::clock(0), 16, CDB_IPORT_CLK); }, 2,
         LBLK_RULE::HALF_ALE_CONTROL},
        {"nine data signals", [&] { rewire(FULL_LAB::data(20), 21, CDB_IPORT_DATAA); }, 3, LBLK_RULE::ALE_DATA_PINS},
    };
    for (const CASE& c : cases) {
        c.change();
        const std::vector<const CDB_ATOM_NODE*> lab = FULL_LAB::atoms(d);
        LALE_BR_ARGS args(6);
        add_ale(args, lab, c.ale);
        const std::unique_ptr<LALE_BR_RESULT> result(engine->run(args));
        EXPECT_EQ(c.rule, rule.check(c.ale, lab.data() + c.ale * LALE_ENGINE::SITES)) << c.name;
        EXPECT_EQ(c.rule, result->get_rule()) << c.name;
        // Legality, rule and reason have to agree: a legal ALE has rule NONE and an empty reason,
        // a broken one has a rule and some text.
        EXPECT_EQ(c.rule == LBLK_RULE::NONE, result->is_legal()) << c.name;
        EXPECT_EQ(c.rule == LBLK_RULE::NONE, result->get_reason().empty()) << c.name;
    }
    // The places given are judged, not where the atoms stand: a register
    // handed over as a LUT breaks the ALE, and so does a place given twice.
    const std::vector<const CDB_ATOM_NODE*> lab = FULL_LAB::atoms(d);
    LALE_BR_ARGS swapped(6);
    swapped.add_lut_node(lab[1], 0);
    swapped.add_ff_node(lab[0], 0);
    EXPECT_EQ(LBLK_RULE::SITE_KIND, std::unique_ptr<LALE_BR_RESULT>(engine->run(swapped))->get_rule());
    // Entries 0 and 3 are the ALE's two LUTs, both given as LUT 0. The arguments accept the second
    // call, remember the place as doubled and keep the first atom there; the illegal verdict comes
    // only from run().
    LALE_BR_ARGS doubled(6);
    doubled.add_lut_node(lab[0], 0);
    doubled.add_lut_node(lab[3], 0);
    EXPECT_EQ(0, doubled.get_doubled_place());
    EXPECT_EQ(lab[0], doubled.get_atom(0));
    EXPECT_FALSE(std::unique_ptr<LALE_BR_RESULT>(engine->run(doubled))->is_legal());
    // Indexes start at 0: four registers end at 3 and two LUTs at 1, so 4 and 2 are the first
    // values out of range.
    EXPECT_INTERNAL_ERROR(doubled.add_ff_node(lab[1], 4), "ff index");
    EXPECT_INTERNAL_ERROR(doubled.add_lut_node(lab[0], 2), "lut index");
}

TEST_F(EcoCreatePiecesTest, ArgumentsKeepTheirOptionsAndTheClusterCall) {
    LALE_BR_ARGS args(6);
    // Options start out off, and setting one must leave the others alone, which is why this option
    // is read again after another was set.
    EXPECT_FALSE(args.get_option(LALE_BR_OPTION_PLACED_ATOMS));
    args.set_option(LALE_BR_OPTION_NO_REPACKING, true);
    EXPECT_TRUE(args.get_option(LALE_BR_OPTION_NO_REPACKING));
    EXPECT_FALSE(args.get_option(LALE_BR_OPTION_PLACED_ATOMS));
    EXPECT_FALSE(args.was_populated_from_a2c());
    args.populate_from_a2c(A2C_INTERFACE::get_or_create_instance());
    EXPECT_TRUE(args.was_populated_from_a2c());
}

TEST_F(EcoCreatePiecesTest, ClockPulseAtomsAreMadeByBasicTypeWithoutTerminals) {
    CDB_ATOM_BASIC_TYPE type{};
    ASSERT_TRUE(cdb_vocabulary_basic_type_of_symbol(KSYM::use(KSYM_NAMESPACE(CDB_KSYM_NS_BASIC_TYPE), "CLK_PULSE"),
                                                    &type));
    EXPECT_EQ(cdb_vocabulary_kind(CDB_ATOM_KIND::CLK_PULSE).basic_type, static_cast<std::uint16_t>(type));
    // The name in another namespace, or a name of no kind, is no basic type.
    EXPECT_FALSE(cdb_vocabulary_basic_type_of_symbol(KSYM::use(KSYM_NS_METADATA, "CLK_PULSE"), &type));
    EXPECT_FALSE(cdb_vocabulary_basic_type_of_symbol(KSYM::use(KSYM_NAMESPACE(CDB_KSYM_NS_BASIC_TYPE), "PULSE"), &type));

    struct PORT {
        KSYM_NAMESPACE_ENUM name_space;
        const char* name;
        std::uint32_t port_type;  // the definition's
        const char* label;        // what the value is named by
    };
    // The expected port types are read from the atom definition, not written as numbers, so the
    // table checks that vocabulary and definition agree.
    const CDB_ATOM_DEFINITION& def = CDB_ATOM_DEFINITION::get(CDB_ATOM_KIND::CLK_PULSE);
    const PORT ports[] = {
        {KSYM_NS_INPUT_PORT, "DB_IPORT_DIRECT_IN", def.get_input_port(0).port_type, "DIRECTIN"},
        {KSYM_NS_INPUT_PORT, "DB_IPORT_DELAY_IN", def.get_input_port(1).port_type, "DELAYIN"},
        {KSYM_NS_OUTPUT_PORT, "DB_OPORT_PULSE", def.get_output_port(0).port_type, "PULSEOUT"},
    };
    for (const PORT& p : ports) {
        const std::uint32_t port_type = cdb_vocabulary_port_type_of_symbol(KSYM::use(p.name_space, p.name));
        EXPECT_EQ(p.port_type, port_type) << p.name;
        EXPECT_EQ(p.label, cdb_vocabulary_port_label(p.name_space == KSYM_NS_INPUT_PORT, port_type)) << p.name;
    }
    // A port name in the other direction's namespace names nothing.
    EXPECT_EQ(CDB_VOCABULARY_NONE, cdb_vocabulary_port_type_of_symbol(KSYM::use(KSYM_NS_OUTPUT_PORT, "DB_IPORT_DELAY_IN")));

    // Still uses the type found by the first lookup: the two failed lookups above were given the
    // same variable and must leave it alone, or another kind of atom would be asked for here.
    CDB_ATOM_NODE* pulse = CDB_ATOM_FACTORY::create_node(28u, type);
    ASSERT_NE(nullptr, pulse);
    EXPECT_TRUE(pulse->is_clk_pulse());
    EXPECT_EQ(nullptr, pulse->get_parent_netlist());
    EXPECT_EQ(0, terminal_count(pulse));
    // This is the first terminal the atom gets, yet it belongs in slot 1: the slot does not follow
    // the order in which terminals are made.
    CDB_ATOM_ITERM* delay = pulse->create_input_term(ports[1].port_type, 0);
    EXPECT_EQ(delay, pulse->get_iterm_in_slot(1));  // its definition's slot
    // The first kind of a shared basic type; none for a type no kind has.
    CDB_ATOM_NODE* reg = CDB_ATOM_FACTORY::create_node(48u, static_cast<CDB_ATOM_BASIC_TYPE>(31));
    ASSERT_NE(nullptr, reg);
    EXPECT_EQ(CDB_ATOM_KIND::FF, reg->get_kind());
    EXPECT_EQ(nullptr, CDB_ATOM_FACTORY::create_node(28u, static_cast<CDB_ATOM_BASIC_TYPE>(4321)));
}

TEST_F(EcoCreatePiecesTest, ConstantAndWireCellsComputeTheirFunctionAndTakeTheirTerminals) {
    DESIGN_BUILDER b("duskar_t1");
    b.lcell("src", 0xAAAA).lcell("dst").lcell("far");
    const DESIGN d = b.build();
    CDB_ATOM_NETLIST* top = d.top();
    const HDB_INSTANCE_NAME* hier = d.atom("src")->get_instance_name();
    // Puts the name right under the root of the netlist's own namespace, so a cell's full path is
    // just the text given, as the name check below expects.
    auto name = [&](const char* text) { return top->get_namespace()->create_instance_name(text, "", "", top->get_namespace()->get_root()); };
    suite_test::clear_calls();
    CDB_ATOM_NODE* gnd = CUT_LCELL_UTIL::create_gnd_lcell_atom(28, name("g"), nullptr, nullptr, top);
    CDB_ATOM_NODE* vcc = CUT_LCELL_UTIL::create_vcc_lcell_atom(28, name("v"), hier, d.iterm("dst", CDB_IPORT_DATAB), top);
    CDB_ATOM_NODE* wire = CUT_LCELL_UTIL::create_wire_lcell_atom(28, name("w"), nullptr, d.oterm("src", CDB_OPORT_COMBOUT),
                                                                 d.iterm("far", CDB_IPORT_DATAC), top);
    struct CASE {
        CDB_ATOM_NODE* cell;
        const char* name;
        CDB_ATOM_KIND kind;
        CDB_LUTMASK mask;
    };
    // Masks are written as input count and truth table. With no inputs only bit 0 counts, so 0x0
    // is constant 0 and 0x1 constant 1. The wire has one input: bit 0 is clear and bit 1 set, so
    // the output follows the input.
    const CASE cases[] = {
        {gnd, "g", CDB_ATOM_KIND::LCELL, {0, 0x0}},
        {vcc, "v", CDB_ATOM_KIND::LCELL, {0, 0x1}},
        {wire, "w", CDB_ATOM_KIND::WIRE_LUT, {1, 0x2}},
    };
    for (const CASE& c : cases) {
        ASSERT_NE(nullptr, c.cell) << c.name;
        EXPECT_EQ(c.name, c.cell->get_string_hpath());
        EXPECT_EQ(c.kind, c.cell->get_kind()) << c.name;
        EXPECT_EQ(top, c.cell->get_parent_netlist()) << c.name;
        EXPECT_TRUE(c.cell->is_linked()) << c.name;
        EXPECT_EQ(CDB_ATOM_UNPLACED, c.cell->get_location_index()) << c.name;
        CDB_LUTMASK mask;
        // The return value is checked before the mask, because a cell without a stored mask must
        // not pass for the constant 0 cell.
        ASSERT_TRUE(top->get_lutmask(c.cell, &mask)) << c.name;
        EXPECT_EQ(c.mask, mask) << c.name;
    }
    EXPECT_TRUE(CUT_LCELL_UTIL::atom_is_wire_lut(wire));
    EXPECT_EQ(d.oterm("src", CDB_OPORT_COMBOUT), CUT_LCELL_UTIL::get_wire_lut_iterm(wire, 0)->get_source());
    EXPECT_EQ(wire->get_output_term_by_type(CDB_OPORT_COMBOUT, 0), d.iterm("far", CDB_IPORT_DATAC)->get_source());
    EXPECT_EQ(vcc->get_output_term_by_type(CDB_OPORT_COMBOUT, 0), d.iterm("dst", CDB_IPORT_DATAB)->get_source());
    EXPECT_EQ((std::vector<std::string>{
                  "CUT_LCELL_UTIL::create_gnd_lcell_atom(28, g, null, null)",
                  "CUT_LCELL_UTIL::create_vcc_lcell_atom(28, v, src, dst.DATAB[0])",
                  "CUT_LCELL_UTIL::create_wire_lcell_atom(28, w, null, src.COMBOUT[0], far.DATAC[0])",
              }),
              suite_test::calls("CUT_LCELL_UTIL::create_"));
    // Nothing is made without a name or a netlist.
    const std::size_t atoms = top->size();
    EXPECT_EQ(nullptr, CUT_LCELL_UTIL::create_gnd_lcell_atom(28, nullptr, nullptr, nullptr, top));
    // Creating the name x adds no atom, so the netlist's size still has to match the count taken
    // after the three cells were made.
    EXPECT_EQ(nullptr, CUT_LCELL_UTIL::create_wire_lcell_atom(28, name("x"), nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(atoms, top->size());
}

}  // namespace
