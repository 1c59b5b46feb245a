// The final interconnect-register placement checks on a small hand-made
// device: periphery-to-core and core-to-periphery registers, and the data
// registers of LUT-RAMs, against the interconnect register a breadth-first
// walk from their block's port reaches first.
#include <string>
#include <vector>

#include "fdrgn_run_fixture.h"
#include "fitter/fdrgn/fdrgn_expert.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/dev/u2b2.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/device_builder.h"
#include "suite/testkit/suite_test.h"

namespace {

using suite_test::DESIGN_BUILDER;
using suite_test::SETTINGS_SCOPE;

// Both make_device and design default to this name, so a design finds the device registered under
// it. The family test compares against it through std::string, since comparing two const char
// pointers would compare addresses.
constexpr const char* PART = "final_checks_brisa";

// A periphery block (source pin dout, sink pins din and din2), a LAB (data
// input pin data) and the routing between them:
//   dout -> e1 -> {va, vb}, dout -> e2 -> vc              (va, vb, vc: wire registers)
//   ve -> w2 -> w1 -> din, vd -> w1                       (vd, ve: wire registers)
//   w3 -> din2                                            (no register upstream)
//   lf -> w4 -> lm -> data                                (lm, lf: LAB input registers)
// The design's periphery cells psrc (COMBOUT on dout), psink (DATAA and
// DATAB on din), psink2 (DATAA on din2) and the LUT-RAM ram (data input on
// data) are mapped there.
class FINAL_CHECKS : public fdrgn_test::RUN_TEST {
public:
    // Builds the device by one fixed sequence of calls and stores the node ids in the members. A
    // second call overwrites them; a test that makes two parts can use one set of ids for both
    // because the same sequence built both.
    void make_device(const std::string& part = PART, int family = 48) {
        suite_test::DEVICE_BUILDER d(part, 3, 1);
        // The trait is set for whichever family is passed, so what separates the two devices of
        // the family test is the family number and not the trait.
        d.family(static_cast<DEV_FAMILY_ENUM>(family)).family_trait(153);
        d.block_type(
            "PERI", DEV_ELEMENT_IO, {},
            {{"dout", 2, DEV_ELEMENT_IO_RE, 0}, {"din", 1, DEV_ELEMENT_IO_RE, 1}, {"din2", 1, DEV_ELEMENT_IO_RE, 2}});
        d.block_type("LAB", DEV_ELEMENT_LAB, {DEV_ELEMENT_FF}, {{"data", 1, DEV_ELEMENT_LAB_RE, 0}});
        const DEV_GID peri = d.block(0, 0, "PERI");
        const DEV_GID lab = d.block(2, 0, "LAB");
        // The pin nodes must be fetched before the edges are made, because edges join node ids.
        dout = d.pin_node(peri, "dout");
        din = d.pin_node(peri, "din");
        din2 = d.pin_node(peri, "din2");
        data = d.pin_node(lab, "data");
        // One counter serves wires and LAB inputs, so no two elements share an index: e1 gets 0,
        // va 2, vd 7, w4 10, lm 11 and lf 12.
        int index = 0;
        // The flag is what lets an element hold an interconnect register. Without it a walk passes
        // through the element and goes on, as it must at e1 or w1.
        auto wire = [&](bool velp) {
            return d.element(DEV_ELEMENT_H1, 1, 0, 0, index++, 1, DYGR_DIRECTION_RIGHT,
                             velp ? DYGR_ROUTE_NODE::FLAG_VELP_CAPABLE : 0);
        };
        // LAB inputs lie in the column of the LAB and carry the register flag without a choice, so
        // both lm and lf are candidates in the walk from data.
        auto leim = [&] {
            return d.element(DEV_ELEMENT_LAB_RE, 2, 0, 0, index++, 0, 0, DYGR_ROUTE_NODE::FLAG_VELP_CAPABLE);
        };
        // The comma operator evaluates from left to right, which fixes the index that each element
        // takes from the counter.
        e1 = wire(false), e2 = wire(false), va = wire(true), vb = wire(true), vc = wire(true);
        w1 = wire(false), w2 = wire(false), vd = wire(true), ve = wire(true), w3 = wire(false);
        w4 = wire(false), lm = leim(), lf = leim();
        // The order of these edges matters. With e1 hung on dout before e2, the walk meets va
        // first, then vb under the same driver, and vc later under another driver.
        d.edge(dout, e1).edge(dout, e2).edge(e1, va).edge(e1, vb).edge(e2, vc);
        // Walking back from din gives w1 after one step, w2 and vd after two and ve after three,
        // so vd is the closest register. From din2 the walk ends at w3 with no register found.
        d.edge(ve, w2).edge(w2, w1).edge(vd, w1).edge(w1, din).edge(w3, din2);
        // Walking back from data gives lm after one step, w4 after two and lf after three, so lm
        // is the closest LAB input register.
        d.edge(lf, w4).edge(w4, lm).edge(lm, data);
        d.register_part();
    }

    // Tests add their registers to the returned builder and then pass it to open. Atom ids do not
    // exist until that point.
    static DESIGN_BUILDER design(const std::string& part = PART) {
        DESIGN_BUILDER b(part);
        b.lcell("top|psrc").lcell("top|psink").lcell("top|psink2").lutram("top|ram");
        return b;
    }

    // The run, its device bundle and the periphery cells' port maps.
    void open(DESIGN_BUILDER& b) {
        // The run comes first because the mappings below look atoms up in m_design, and the bundle
        // next because map writes into its port map.
        open_run(b);
        fdrgn_test::load_bundle();
        map(m_design.oterm("top|psrc", CDB_OPORT_COMBOUT)->get_logical_port(), dout);
        map(m_design.iterm("top|psink", CDB_IPORT_DATAA)->get_logical_port(), din);
        // DATAA and DATAB share din, so a register driving either input of psink is measured from
        // the same port.
        map(m_design.iterm("top|psink", CDB_IPORT_DATAB)->get_logical_port(), din);
        map(m_design.iterm("top|psink2", CDB_IPORT_DATAA)->get_logical_port(), din2);
        map(m_design.iterm("top|ram", CDB_IPORT_PORTADATAIN)->get_logical_port(), data);
    }
    // Ties an atom's logical port to one physical routing node. The checks start their walk from
    // this node, so an atom left out of open has no port to start from.
    static void map(const CDB_ATOM_LOGICAL_PORT& port, std::uint32_t node) {
        DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db()->add(port, U2B2_PORT_MAP_TYPE_PHYSICAL, gid(node));
    }

    // Edges use plain node ids, whereas locations, port maps and the expected messages use the id
    // with the route bit set. Mixing the two makes a comparison fail.
    static DEV_GID gid(std::uint32_t node) { return DEV_ROUTE_GID_BIT | node; }
    // Can be called once open has run, since it reads the opened design. The expected texts are
    // built late for this reason.
    int id(const std::string& name) const { return static_cast<int>(m_design.atom(name)->get_id()); }

    // Registers at routing elements (the wire or LAB input kind).
    void at(DESIGN_BUILDER& b, const std::string& name, std::uint32_t node) const {
        // The location kind has to agree with the kind make_device gave the element: lm and lf are
        // LAB inputs, and the other nodes used for registers are wires.
        b.location(name, gid(node), node == lm || node == lf ? DEV_ELEMENT_LAB_RE : DEV_ELEMENT_H1);
    }
    // Passing FF as the kind keeps the wiring, metadata and place correct and makes the atom's
    // kind the sole thing for the check to object to.
    void p2c(DESIGN_BUILDER& b, const std::string& name, std::uint32_t node,
             CDB_ATOM_KIND kind = CDB_ATOM_KIND::INTERCONNECT_REG) const {
        b.atom(kind, name).connect("top|psrc", CDB_OPORT_COMBOUT, 0, name, CDB_IPORT_D).meta(name, "P2C_VELP", "P2C");
        at(b, name, node);
    }
    // The metadata key is P2C_VELP in this direction too; the value is what tells the two
    // directions apart.
    void c2p(DESIGN_BUILDER& b, const std::string& name, std::uint32_t node, const char* value = "C2P",
             CDB_ATOM_KIND kind = CDB_ATOM_KIND::INTERCONNECT_REG) const {
        b.atom(kind, name).connect(name, CDB_OPORT_Q, 0, "top|psink", CDB_IPORT_DATAA).meta(name, "P2C_VELP", value);
        at(b, name, node);
    }
    // Sets no metadata, because the LUT-RAM check finds its registers through what drives the data
    // input.
    void ram_data(DESIGN_BUILDER& b, const std::string& name, std::uint32_t node,
                  CDB_ATOM_KIND kind = CDB_ATOM_KIND::INTERCONNECT_REG) const {
        b.atom(kind, name).connect(name, CDB_OPORT_Q, 0, "top|ram", CDB_IPORT_PORTADATAIN);
        at(b, name, node);
    }

    // Zero until make_device has run, so a test must build the device before it names a node.
    std::uint32_t dout = 0, din = 0, din2 = 0, data = 0;
    std::uint32_t e1 = 0, e2 = 0, va = 0, vb = 0, vc = 0, w1 = 0, w2 = 0, vd = 0, ve = 0, w3 = 0, w4 = 0, lm = 0,
                  lf = 0;
};

// The text of the LUT-RAM check's failures about register top|dff.
std::string lutram_text(const FINAL_CHECKS& f, const std::string& what) {
    // Common head of the LUT-RAM failures; the caller supplies the ending, such as "is not velp"
    // or "has no real driver".
    return "Final check failed: data in ff " + std::to_string(f.id("top|dff")) + " - top|dff of lutram " +
           std::to_string(f.id("top|ram")) + " - top|ram " + what;
}
// Both directions share this wording, and kind fills in "p2c" or "c2p".
std::string not_velp_text(const FINAL_CHECKS& f, const char* kind, const std::string& name) {
    return std::string("Final check failed: ") + kind + " ff " + std::to_string(f.id(name)) + " - " + name +
           " is not velp";
}

// ---- passes -------------------------------------------------------------------------

TEST_F(FINAL_CHECKS, RegistersInTheClosestInterconnectRegistersPassWithTheirDebugLines) {
    make_device();
    // The scope has to live until both checks have run, as the lines compared at the end belong to
    // the verbose output of the two checks.
    SETTINGS_SCOPE verbose({{"p2c_velp_debug_verbose", "on"}, {"lutram_velp_debug_verbose", "on"}});
    DESIGN_BUILDER b = design();
    // va is reached first; vb hangs off the same element as va, so it is as close.
    p2c(b, "top|first", va);
    // Here the walk finds va, which is not the register's place. It passes since the driver of va
    // and the driver of vb are both e1.
    p2c(b, "top|same_element", vb);
    c2p(b, "top|c2p", vd);
    // A transfer register inside a box, leaving it through the box's port.
    b.box("top|sub", {{"o", false}});
    // The register's direct sink is the port of its own box. The check has to follow that port out
    // of the box to reach psink and its mapped pin din.
    b.atom(CDB_ATOM_KIND::INTERCONNECT_REG, "top|sub|uib")
        .connect("top|sub|uib", CDB_OPORT_Q, 0, "top|sub|o", CDB_IPORT_D);
    b.meta("top|sub|uib", "P2C_VELP", "UIB_ESRAM_C2P");
    at(b, "top|sub|uib", vd);
    // DATAB is used because top|c2p already drives DATAA. Both registers sit on vd, and each is
    // compared with the closest place by itself.
    b.connect("top|sub", CDB_OPORT_PORTOUT, 0, "top|psink", CDB_IPORT_DATAB);
    ram_data(b, "top|dff", lm);
    open(b);

    EXPECT_TRUE(FDRGN_EXPERT::get().check_final_p2c2p_velps());
    EXPECT_TRUE(FDRGN_EXPERT::get().check_final_lutram_velps());

    auto u = [](std::uint32_t node) { return std::to_string(gid(node)); };
    const std::string first = std::to_string(id("top|first"));
    const std::string same = std::to_string(id("top|same_element"));
    // The wording is compared as printed: a first hit says "closestvelp", while a match through
    // the shared driver says "closest velp".
    EXPECT_TRUE(fdrgn_test::in_order(
        suite_test::debug_lines("FDRGN"),
        {"working on p2c node " + first, "found velp " + u(va),
         "Final check: verified p2c velp " + first + " is placed in the closestvelp " + u(va),
         "working on p2c node " + same, "found velp " + u(va), " " + u(va) + " is driven by " + u(e1),
         "found velp " + u(vb), " -- " + u(vb) + " is driven by " + u(e1),
         "Final check: verified p2c velp " + same + " is placed in the closest velp " + u(vb),
         "Final check: verified c2p velp " + std::to_string(id("top|c2p")) + " is placed in the closest velp " + u(vd),
         "Final check: verified c2p velp " + std::to_string(id("top|sub|uib")) + " is placed in the closest velp " +
             u(vd),
         "Final check: verified data in velp " + std::to_string(id("top|dff")) + " of lutram " +
             std::to_string(id("top|ram")) + " is placed in the closest leim velp " + u(lm)}))
        << ::testing::PrintToString(suite_test::debug_lines("FDRGN"));
}

TEST_F(FINAL_CHECKS, OtherMetadataValuesAndOtherLutramSourcesTakeNoPart) {
    make_device();
    DESIGN_BUILDER b = design();
    // Each would fail as "not velp" if it were taken.
    for (const char* value : {"UIB_ESRAM_C2P_ORIG", "p2c", "C2P_VELP"}) {
        // The three values show that the match is on the whole text and on its case: a suffix
        // after UIB_ESRAM_C2P, a lower-case p2c and a swapped name are passed over.
        const std::string name = std::string("top|other_") + value;
        b.ff(name).meta(name, "P2C_VELP", value);
    }
    // Sources that are no simple register: a logic cell, registers whose
    // asynchronous clear is driven or whose synchronous clear is tied active.
    b.lcell("top|cell").connect("top|cell", CDB_OPORT_COMBOUT, 0, "top|ram", CDB_IPORT_PORTADATAIN);
    // Each kind of source gets its own LUT-RAM, because one data input takes one driver.
    b.lutram("top|ram2").ff("top|cleared").ff("top|clr_src");
    b.connect("top|cleared", CDB_OPORT_Q, 0, "top|ram2", CDB_IPORT_PORTADATAIN);
    // The driven clear is what excludes top|cleared. With the clear unconnected it would be a
    // plain register and fail the check.
    b.connect("top|clr_src", CDB_OPORT_Q, 0, "top|cleared", CDB_IPORT_CLRN);
    b.lutram("top|ram3").ff("top|held");
    b.connect("top|held", CDB_OPORT_Q, 0, "top|ram3", CDB_IPORT_PORTADATAIN)
        .tie("top|held", CDB_IPORT_SCLR, 0, CDB_ATOM_TIE_VCC);
    open(b);
    EXPECT_TRUE(FDRGN_EXPERT::get().check_final_p2c2p_velps());
    EXPECT_TRUE(FDRGN_EXPERT::get().check_final_lutram_velps());
}

TEST_F(FINAL_CHECKS, TheLutramCheckRunsOnlyOnTheInterconnectRegisterFamilyAndUnlessSkipped) {
    make_device();
    // This call leaves its ids in the members, and the loop uses them for both parts.
    make_device("final_checks_duskar", 28);
    // A plain register feeding the LUT-RAM fails as "not velp" where the check runs.
    for (const char* part : {PART, "final_checks_duskar"}) {
        SCOPED_TRACE(part);
        DESIGN_BUILDER b = design(part);
        // The register is at lm, the closest place, so its kind is the sole reason for the
        // failure.
        ram_data(b, "top|dff", lm, CDB_ATOM_KIND::FF);
        open(b);
        if (std::string(part) == PART) {
            EXPECT_INTERNAL_ERROR(FDRGN_EXPERT::get().check_final_lutram_velps(), lutram_text(*this, "is not velp"));
            // Set after the failure has been seen, so the same register in the same run shows that
            // the setting alone changes the outcome.
            SETTINGS_SCOPE skip({{"fdrgn_skip_final_lutarm_check", "on"}});
            EXPECT_TRUE(FDRGN_EXPERT::get().check_final_lutram_velps());
        } else {
            EXPECT_TRUE(FDRGN_EXPERT::get().check_final_lutram_velps());
        }
    }
}

TEST_F(FINAL_CHECKS, TheTransferCheckCanBeSwitchedOff) {
    make_device();
    DESIGN_BUILDER b = design();
    // vc is the place that fails in the P2cOnALaterFanout case, so a true result means the check
    // did not run.
    p2c(b, "top|p2c", vc);
    open(b);
    SETTINGS_SCOPE off({{"fdrgn_run_p2c2p_velp_check", "off"}});
    EXPECT_TRUE(FDRGN_EXPERT::get().check_final_p2c2p_velps());
}

// ---- failures -----------------------------------------------------------------------

struct ERROR_CASE {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    const char* name;
    bool lutram;  // which check runs
    // Called before open, so it can add to the builder but cannot ask for atom ids. As a plain
    // function pointer it accepts lambdas without captures.
    void (*setup)(FINAL_CHECKS& f, DESIGN_BUILDER& b);
    // Called after open, when ids exist. It returns either a full message or the text of the
    // failed condition, such as "found".
    std::string (*expected)(const FINAL_CHECKS& f);
};

// Each case breaks one thing and leaves the rest as in a passing design, so the text identifies
// the rule that was hit. A register on vc is reached but too late, while one on vd is not reached
// from dout at all.
const ERROR_CASE ERROR_CASES[] = {
    {"P2cOnALaterFanout", false, [](FINAL_CHECKS& f, DESIGN_BUILDER& b) { f.p2c(b, "top|p2c", f.vc); },
     [](const FINAL_CHECKS& f) {
         return "Final check failed: p2c velp " + std::to_string(f.id("top|p2c")) +
                " is not placed in the closest velp, but placed at " + std::to_string(FINAL_CHECKS::gid(f.vc));
     }},
    {"P2cNotReached", false, [](FINAL_CHECKS& f, DESIGN_BUILDER& b) { f.p2c(b, "top|p2c", f.vd); },
     [](const FINAL_CHECKS&) { return std::string("found"); }},
    {"P2cNotVelp", false, [](FINAL_CHECKS& f, DESIGN_BUILDER& b) { f.p2c(b, "top|p2c", f.va, CDB_ATOM_KIND::FF); },
     [](const FINAL_CHECKS& f) { return not_velp_text(f, "p2c", "top|p2c"); }},
    {"P2cWithoutDataInput", false,
     [](FINAL_CHECKS& f, DESIGN_BUILDER& b) {
         // bare_atom creates just the listed ports. With CLK as the sole input there is no data
         // input to trace back from.
         b.bare_atom(CDB_ATOM_KIND::INTERCONNECT_REG, "top|p2c", {CDB_IPORT_CLK}, {CDB_OPORT_Q})
             .meta("top|p2c", "P2C_VELP", "P2C");
         f.at(b, "top|p2c", f.va);
     },
     [](const FINAL_CHECKS&) { return std::string("din_iterm"); }},
    {"P2cWithoutSource", false,
     [](FINAL_CHECKS& f, DESIGN_BUILDER& b) {
         // The data input exists here but nothing drives it, so the search fails one step later
         // than in the case before.
         b.atom(CDB_ATOM_KIND::INTERCONNECT_REG, "top|p2c").meta("top|p2c", "P2C_VELP", "P2C");
         f.at(b, "top|p2c", f.va);
     },
     [](const FINAL_CHECKS&) { return std::string("periphery_oterm"); }},
    {"P2cSourceWithoutPort", false,
     [](FINAL_CHECKS& f, DESIGN_BUILDER& b) {
         // open maps no port for this cell, so the count of port ids is 0 where the check demands
         // exactly 1.
         b.lcell("top|unmapped").atom(CDB_ATOM_KIND::INTERCONNECT_REG, "top|p2c").meta("top|p2c", "P2C_VELP", "P2C");
         b.connect("top|unmapped", CDB_OPORT_COMBOUT, 0, "top|p2c", CDB_IPORT_D);
         f.at(b, "top|p2c", f.va);
     },
     [](const FINAL_CHECKS&) {
         return std::string("std::distance(ihc_bcm_port_ids.begin(), ihc_bcm_port_ids.end()) == 1");
     }},
    {"C2pFartherAway", false, [](FINAL_CHECKS& f, DESIGN_BUILDER& b) { f.c2p(b, "top|c2p", f.ve); },
     [](const FINAL_CHECKS& f) {
         // ve lies three steps back from din and vd two, so the message names vd as the closest
         // and ve as the actual place.
         return "Final check failed: c2p velp " + std::to_string(f.id("top|c2p")) +
                " - top|c2p is not placed in the closest velp " + std::to_string(FINAL_CHECKS::gid(f.vd)) +
                ", but placed at " + std::to_string(FINAL_CHECKS::gid(f.ve));
     }},
    {"C2pWithoutRegisterUpstream", false,
     [](FINAL_CHECKS& f, DESIGN_BUILDER& b) {
         // Placed on vd but wired to psink2, whose port din2 has w3 alone upstream. The walk runs
         // out before it meets a register.
         b.atom(CDB_ATOM_KIND::INTERCONNECT_REG, "top|c2p").meta("top|c2p", "P2C_VELP", "C2P");
         b.connect("top|c2p", CDB_OPORT_Q, 0, "top|psink2", CDB_IPORT_DATAA);
         f.at(b, "top|c2p", f.vd);
     },
     [](const FINAL_CHECKS&) { return std::string("found"); }},
    {"C2pNotVelp", false,
     [](FINAL_CHECKS& f, DESIGN_BUILDER& b) { f.c2p(b, "top|c2p", f.vd, "UIB_ESRAM_C2P", CDB_ATOM_KIND::FF); },
     [](const FINAL_CHECKS& f) { return not_velp_text(f, "c2p", "top|c2p"); }},
    {"C2pWithoutDataOutput", false,
     [](FINAL_CHECKS& f, DESIGN_BUILDER& b) {
         b.bare_atom(CDB_ATOM_KIND::INTERCONNECT_REG, "top|c2p", {CDB_IPORT_D}, {}).meta("top|c2p", "P2C_VELP", "C2P");
         f.at(b, "top|c2p", f.vd);
     },
     [](const FINAL_CHECKS&) { return std::string("dout_oterm"); }},
    {"C2pWithoutSink", false,
     [](FINAL_CHECKS& f, DESIGN_BUILDER& b) {
         // The output exists but drives nothing, unlike the case above where the output itself is
         // missing.
         b.atom(CDB_ATOM_KIND::INTERCONNECT_REG, "top|c2p").meta("top|c2p", "P2C_VELP", "C2P");
         f.at(b, "top|c2p", f.vd);
     },
     [](const FINAL_CHECKS&) { return std::string("periphery_iterm"); }},
    {"LutramDataFartherAway", true, [](FINAL_CHECKS& f, DESIGN_BUILDER& b) { f.ram_data(b, "top|dff", f.lf); },
     [](const FINAL_CHECKS& f) {
         return "Final check failed: data in velp " + std::to_string(f.id("top|dff")) + " - top|dff of lutram " +
                std::to_string(f.id("top|ram")) + " - top|ram is not placed in the closest leim velp " +
                std::to_string(FINAL_CHECKS::gid(f.lm)) + ", but placed at " + std::to_string(FINAL_CHECKS::gid(f.lf));
     }},
    {"LutramDataOnAWire", true, [](FINAL_CHECKS& f, DESIGN_BUILDER& b) { f.ram_data(b, "top|dff", f.va); },
     [](const FINAL_CHECKS& f) {
         // va is a wire, so the kind of the place is reported and no distance is mentioned.
         return lutram_text(f, "is placed on " + std::to_string(FINAL_CHECKS::gid(f.va)) + " which is not LEIM velp");
     }},
    {"LutramDataUnplaced", true,
     [](FINAL_CHECKS&, DESIGN_BUILDER& b) {
         // Deliberately skips ram_data, which would give the register a location.
         b.atom(CDB_ATOM_KIND::INTERCONNECT_REG, "top|dff")
             .connect("top|dff", CDB_OPORT_Q, 0, "top|ram", CDB_IPORT_PORTADATAIN);
     },
     [](const FINAL_CHECKS&) { return std::string("dev_desc != NULL"); }},
    {"LutramDataWithoutDataInput", true,
     [](FINAL_CHECKS& f, DESIGN_BUILDER& b) {
         // A missing data input is reported here with a message naming both atoms, whereas the p2c
         // check stops on a bare condition.
         b.bare_atom(CDB_ATOM_KIND::INTERCONNECT_REG, "top|dff", {CDB_IPORT_CLK}, {CDB_OPORT_Q});
         b.connect("top|dff", CDB_OPORT_Q, 0, "top|ram", CDB_IPORT_PORTADATAIN);
         f.at(b, "top|dff", f.lm);
     },
     [](const FINAL_CHECKS& f) { return lutram_text(f, "has no real driver"); }},
};

class FINAL_CHECK_ERRORS : public FINAL_CHECKS, public ::testing::WithParamInterface<ERROR_CASE> {};

TEST_P(FINAL_CHECK_ERRORS, EndsTheRunWithItsInternalError) {
    const ERROR_CASE& c = GetParam();
    make_device();
    DESIGN_BUILDER b = design();
    // Must lie between design and open: the setup extends the builder, and open turns the result
    // into the run.
    c.setup(*this, b);
    open(b);
    FDRGN_EXPERT& expert = FDRGN_EXPERT::get();
    // The expected text is asked for at this point because it needs the atom ids of the opened
    // design.
    EXPECT_INTERNAL_ERROR_IN(c.lutram ? expert.check_final_lutram_velps() : expert.check_final_p2c2p_velps(),
                             c.expected(*this), "FDRGN");
}

INSTANTIATE_TEST_SUITE_P(Cases, FINAL_CHECK_ERRORS, ::testing::ValuesIn(ERROR_CASES),
                         [](const ::testing::TestParamInfo<ERROR_CASE>& info) { return std::string(info.param.name); });

TEST_F(FINAL_CHECKS, ALongHierarchicalNameComesOutWhole) {
    make_device();
    // The name has 4 + 5000 + 4 = 5008 characters, so a message cut to a smaller fixed buffer
    // would not match.
    const std::string name = "top|" + std::string(5000, 'n') + "|c2p";
    DESIGN_BUILDER b = design();
    c2p(b, name, vd, "C2P", CDB_ATOM_KIND::FF);
    open(b);
    EXPECT_INTERNAL_ERROR(FDRGN_EXPERT::get().check_final_p2c2p_velps(), not_velp_text(*this, "c2p", name));
}

}  // namespace
