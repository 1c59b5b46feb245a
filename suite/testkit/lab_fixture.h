#pragma once
// A LAB filled to every rule limit, for the legality, placement and routing
// tests: ten ALEs, each with two LUTs and four registers fed by the LUT of
// their half-ALE; 36 data signals (eight distinct per ALE), two clocks, two
// enables, one asynchronous and one synchronous clear, so 40 distinct
// signals enter the LAB.
#include <string>
#include <vector>

#include "suite/dev/dev_data.h"
#include "suite/testkit/design_builder.h"

namespace suite_test {

struct FULL_LAB {
    // Design inputs (each a pin and its input buffer "<name>~input").
    static std::string data(int k) { return "top|d" + std::to_string(k); }  // k < 36
    static std::string clock(int k) { return "top|clk" + std::to_string(k); }
    static std::string enable(int k) { return "top|ena" + std::to_string(k); }
    static std::string aclr() { return "top|aclr"; }
    static std::string sclr() { return "top|sclr"; }
    // Spare inputs the fixture leaves unused: "top|x<k>", k < 4.
    static std::string spare(int k) { return "top|x" + std::to_string(k); }
    // The atom at sub-location sub (LUTs at 6a, 6a + 3, registers between).
    static std::string atom(int sub) { return "top|lab_n" + std::to_string(sub); }

    // Adds the inputs and the 60 atoms; with place, each atom is placed at
    // its sub-location of the block at (x, y).
    static void add(DESIGN_BUILDER& b, bool place = false, int x = 0, int y = 0);
    // The 60 atoms by sub-location.
    static std::vector<const CDB_ATOM_NODE*> atoms(const DESIGN& d);
};

// A LAB crowding one line class of its block type (the class whose pins
// serve the most register direct inputs): crowding ALEs each bring a
// signal of their own onto that class, first as a register reading an
// outside signal through its direct pin where the ALE has one on the class,
// then as two LUTs reading eight outside signals of their own (which fill
// every class). On the class's own lines, the rules admit as many ALEs as
// it has lines. With registers_off_class, each register takes a position
// whose direct pin lies on another class instead, and the block no longer
// crowds any class.
struct CROWDED_LAB {
    struct ATOM {
        std::string name;
        int sub;  // its place in the block
    };
    static int crowded_class(const DEV_TILE_TYPE& lab);
    // Adds the atoms (inputs "top|c<k>", registers on clock "top|cclk").
    static std::vector<ATOM> add(DESIGN_BUILDER& b, const DEV_TILE_TYPE& lab, int crowding,
                                 bool registers_off_class = false);
};

}  // namespace suite_test
