// Stand-in pieces the keep sets read: the logic-module kind and its ALE
// rule, periphery atoms, single input terminals, the netlist's GND driver and
// the IP instances of design files.
#include <string>
#include <vector>

#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dev.h"
#include "suite/fit/cut_lcell.h"
#include "suite/hdb/hdb.h"
#include "suite/io/design_json.h"
#include "suite/legal/lblk.h"
#include "suite/legal/lsite.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/suite_test.h"

namespace {

using suite_test::DESIGN;
using suite_test::DESIGN_BUILDER;
using KeepSetPiecesTest = suite_test::WORLD_TEST;

// Asks the same rule check twice for each pair of atoms, once within one ALE and once across two.
// A clash that disappears in the second answer belongs to the ALE and not to the block.
TEST_F(KeepSetPiecesTest, LogicModulesAreLutsOnePerAle) {
    DESIGN_BUILDER b("duskar_s1");
    b.logic_module("top|m").logic_module("top|n").lcell("top|l");
    DESIGN d = b.build();
    CDB_ATOM_NODE* m = d.atom("top|m");
    EXPECT_TRUE(m->is_lcell());
    EXPECT_TRUE(m->is_logic_module());
    EXPECT_FALSE(d.atom("top|l")->is_logic_module());
    // The input count follows the mask: a mask of 4 inputs reads back as 4, while the plain logic
    // cell reads 0.
    d.top()->set_lutmask(m, CDB_LUTMASK{4, 0x6996});
    EXPECT_EQ(4, CUT_LOGIC_MODULE_UTIL::get_num_lut_inputs(m));
    EXPECT_EQ(0, CUT_LOGIC_MODULE_UTIL::get_num_lut_inputs(d.atom("top|l")));

    const LBLK_RULES* rules = suite::lblk_rules_of_current_device(DEV_PHYS_IMPL_LAB);
    // A null rule set has to end the test here, since the loop below dereferences it.
    ASSERT_NE(nullptr, rules);
    struct CASE {
        const char* name;
        const char* lut0;
        const char* lut3;
        LBLK_RULE rule;
    };
    for (const CASE& c : {CASE{"two logic modules", "top|m", "top|n", LBLK_RULE::SITE_KIND},
                          CASE{"a logic module beside a logic cell", "top|m", "top|l", LBLK_RULE::NONE}}) {
        SCOPED_TRACE(c.name);
        // One slot per site of the block, indexed by sub-location, with null for an empty site.
        // The length has to match the 60 passed to the check.
        std::vector<const CDB_ATOM_NODE*> atoms(60, nullptr);
        atoms[0] = d.atom(c.lut0);
        atoms[3] = d.atom(c.lut3);
        std::string why;
        // Comparing rule names rather than enum values makes a failure print which rule was
        // broken; the std::string on the left makes it a comparison of text, not of pointers.
        EXPECT_EQ(std::string(lblk_rule_name(c.rule)), lblk_rule_name(rules->check(atoms.data(), 60, &why))) << why;
        // Slot 3 is emptied first, or the atom would sit on two sites and the pair would still
        // share the first ALE.
        atoms[3] = nullptr;
        atoms[6] = d.atom(c.lut3);  // the next ALE
        EXPECT_EQ(std::string(lblk_rule_name(LBLK_RULE::NONE)), lblk_rule_name(rules->check(atoms.data(), 60, &why)))
            << why;
    }
}

TEST_F(KeepSetPiecesTest, PeripheryTerminalsAndGndDriver) {
    DESIGN_BUILDER b("duskar_s1");
    b.io_in("top|x").io_out("top|y").ff("top|r").ff("top|ir").lcell("top|l").clkbuf("top|c").atom(CDB_ATOM_KIND::EMIF, "top|e");
    b.atom(CDB_ATOM_KIND::IO_PAD, "top|p").gnd_driver("top|g");
    DESIGN d = b.build();
    // Only the mode sets this register apart from top|r, so the two rows below show that the kind
    // alone does not decide whether a flip-flop is peripheral.
    d.atom("top|ir")->set_mode(CDB_MODE_IO_INPUT_FF);
    struct CASE {
        const char* atom;
        bool peripheral;
    };
    // An input pin yields two atoms here: the buffer top|x~input is peripheral, the pin atom top|x
    // is not.
    for (const CASE& c : {CASE{"top|x~input", true}, CASE{"top|y~output", true}, CASE{"top|p", true},
                          CASE{"top|ir", true}, CASE{"top|c", true}, CASE{"top|e", true}, CASE{"top|r", false},
                          CASE{"top|l", false}, CASE{"top|x", false}}) {
        SCOPED_TRACE(c.atom);
        EXPECT_EQ(c.peripheral, d.atom(c.atom)->is_peripheral());
    }
    EXPECT_EQ(d.iterm("top|y", CDB_IPORT_D), d.atom("top|y")->get_single_iterm(false));
    EXPECT_EQ(nullptr, d.atom("top|x")->get_single_iterm(false));  // none
    EXPECT_EQ(nullptr, d.atom("top|r")->get_single_iterm(false));  // several
    // With true, a node with several input terminals is an internal error instead of the null
    // answer above.
    EXPECT_INTERNAL_ERROR((void)d.atom("top|r")->get_single_iterm(true), "single iterm");

    EXPECT_EQ(d.oterm("top|g", CDB_OPORT_COMBOUT), d.top()->get_gnd_oterm());
    // Removing the driver must also end the netlist's answer for it, or callers would get a
    // terminal of a removed node.
    d.top()->remove_node(d.atom("top|g"));
    EXPECT_EQ(nullptr, d.top()->get_gnd_oterm());
    // The temporary design lives until the end of this full expression, so its netlist can still
    // be asked here.
    EXPECT_EQ(nullptr, DESIGN_BUILDER("duskar_s1").lcell("top|l").build().top()->get_gnd_oterm());
}

// The '@' marks where a test puts the third atom's IP value. It sits on the fifth line of the
// text, which the expected errors below name, so changing the line breaks changes those messages.
const char* const IP_DESIGN = R"({"format": "korvane-design", "version": 1, "name": "m", "partitions": [
 {"name": "root", "instance_path": "", "parent": null, "preserved": false, "atoms": [
  {"id": 1, "name": "a", "kind": "LOGIC_MODULE", "ip": {"valid": true, "instance": 7}},
  {"id": 2, "name": "b", "kind": "LCELL", "ip": {"valid": false, "instance": 0}},
  {"id": 3, "name": "c", "kind": "LCELL", "ip": @}]}]})";

// Puts the value in verbatim, so it may be malformed on purpose. The template needs its '@':
// without one, find gives npos and replace throws.
std::string ip_design(const std::string& third) {
    std::string text = IP_DESIGN;
    return text.replace(text.find('@'), 1, third);
}

TEST_F(KeepSetPiecesTest, DesignFilesCarryLogicModulesAndIpInstances) {
    suite::io::DESIGN_DATA d;
    std::string error;
    // The members stand in the opposite order to the other atoms', so this also shows that their
    // order does not matter.
    ASSERT_TRUE(suite::io::design_json_read_text(ip_design(R"({"instance": 9, "valid": true})"), "m.json", &d, &error))
        << error;
    const std::string written = suite::io::design_json_write_text(d);
    auto info = [](const char* name) { return HDB_IP::get_basic_ip_info(HDB_INSTANCE_NAME::intern(name), false); };
    EXPECT_TRUE(info("a").valid);
    EXPECT_EQ(7u, info("a").ip_instance_id);
    EXPECT_FALSE(info("b").valid);
    EXPECT_EQ(9u, info("c").ip_instance_id);
    // With the entries cleared, what the lookups find after the second read can only come from the
    // written text.
    for (const char* n : {"a", "b", "c"}) HDB_IP::clear_basic_ip_info(HDB_INSTANCE_NAME::intern(n));
    suite::io::DESIGN_DATA back;
    ASSERT_TRUE(suite::io::design_json_read_text(written, "w.json", &back, &error)) << error << "\n" << written;
    EXPECT_EQ(written, suite::io::design_json_write_text(back));
    EXPECT_EQ(7u, info("a").ip_instance_id);
    // An entry marked invalid is still an entry: b survives the round trip, while d, which the
    // file does not name, has none.
    EXPECT_TRUE(HDB_IP::has_basic_ip_info(HDB_INSTANCE_NAME::intern("b")));
    EXPECT_FALSE(HDB_IP::has_basic_ip_info(HDB_INSTANCE_NAME::intern("d")));

    // A malformed member is refused at its line, and no atom of the file gets
    // its IP.
    struct CASE {
        const char* ip;
        const char* error;
    };
    // The number 4294967296 is 2^32, one more than an unsigned 32-bit instance number can hold.
    for (const CASE& c : {CASE{"5", "m.json:5: 'ip' needs {\"valid\": <bool>, \"instance\": <number>}"},
                          CASE{R"({"valid": true})", "m.json:5: 'ip' needs both 'valid' and 'instance'"},
                          CASE{R"({"valid": 1, "instance": 2})", "m.json:5: 'ip' member 'valid' takes true or false"},
                          CASE{R"({"valid": true, "instance": "x"})", "m.json:5: 'ip' member 'instance' takes an IP instance number"},
                          CASE{R"({"valid": true, "instance": 4294967296})", "m.json:5: IP instance 4294967296 is out of range"},
                          CASE{R"({"valid": true, "instance": 1, "name": "x"})", "m.json:5: unknown member 'name' of 'ip'"}}) {
        SCOPED_TRACE(c.ip);
        // The successful read above left entries for these names, which would make the last check
        // of the first round fail.
        for (const char* n : {"a", "b", "c"}) HDB_IP::clear_basic_ip_info(HDB_INSTANCE_NAME::intern(n));
        suite::io::DESIGN_DATA bad;
        EXPECT_FALSE(suite::io::design_json_read_text(ip_design(c.ip), "m.json", &bad, &error));
        EXPECT_EQ(c.error, error);
        // Atom a is well formed and comes two lines before the fault, so its missing entry shows
        // that nothing is recorded ahead of the error.
        EXPECT_FALSE(HDB_IP::has_basic_ip_info(HDB_INSTANCE_NAME::intern("a")));
    }
}

}  // namespace
