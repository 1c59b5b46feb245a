// The netlist utilities of ::korvane::fitx on a loaded stage: virtual I/Os
// for the design's ports, atom settings from assignments, the interconnect
// register marking and the carry-chain configuration.
#include <memory>
#include <string>
#include <vector>

#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cdb/cga.h"
#include "suite/hdb/hdb.h"
#include "suite/testkit/design_builder.h"
#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"

namespace {

using suite_test::DESIGN;
using suite_test::DESIGN_BUILDER;
using suite_test::TCL_RESULT;
using suite_test::TCL_SESSION;

// Fixture for one loaded design at a time. A test builds a design and hands it to load(), then
// runs commands through eval() and inspects the atoms through design. Tests that go through a
// table call restart() before each new load().
class FitxUtilTest : public suite_test::WORLD_TEST {
protected:
    // Takes over the design and keeps it on the heap, so that it outlives the call. The package
    // must be loaded before fitx_load_stage exists as a command. The journal is cleared last,
    // which leaves a test with only the calls of its own commands. A failing ASSERT returns from
    // load() only, not from the test that called it.
    void load(DESIGN built) {
        design = std::make_unique<DESIGN>(std::move(built));
        session = std::make_unique<TCL_SESSION>();
        ASSERT_EQ(TCL_OK, session->eval("load_package fitx").code);
        const TCL_RESULT loaded = session->eval("fitx_load_stage -stage plan");
        ASSERT_EQ(TCL_OK, loaded.code) << loaded.result;
        suite_test::clear_calls();
    }
    void TearDown() override {
        // The netlist is deleted through the session, so this must come first, while session and
        // design both exist. A test that never called load() has no session and skips it.
        if (session) session->eval("delete_fitter_netlist");
        session.reset();
        design.reset();
        WORLD_TEST::TearDown();
    }
    // Back to an empty world, for a table of designs in one test.
    void restart() {
        // Same order as in TearDown, and only then the world reset, so that nothing built in the
        // old world is released after it. In the first row of a table there is no session yet and
        // the resets do nothing.
        if (session) session->eval("delete_fitter_netlist");
        session.reset();
        design.reset();
        suite::world_reset();
        suite::set_internal_errors_throw(true);
    }
    // Needs an earlier load(), as session is null until then.
    TCL_RESULT eval(const std::string& script) { return session->eval(script); }

    // Atoms of the top netlist named `name`, in netlist order.
    std::vector<CDB_ATOM_NODE*> named(const std::string& name) const {
        // A list rather than a single atom, because a virtual I/O gets the same name as its port.
        // After an insertion the port and its new atom are both found under that name.
        std::vector<CDB_ATOM_NODE*> out;
        for (CDB_ATOM_NODE* a = design->top()->begin_raw_node_list(); a != nullptr; a = a->m_next)
            if (a->get_string_hpath() == name) out.push_back(a);
        return out;
    }
    // "<source>" of an input terminal, "-" when it has none.
    static std::string source_of(const CDB_ATOM_ITERM* iterm) {
        return iterm != nullptr && iterm->get_source() != nullptr ? cdb_terminal_label(iterm->get_source()) : "-";
    }

    std::unique_ptr<DESIGN> design;
    std::unique_ptr<TCL_SESSION> session;
};

const std::string AMM = "AMM_ATOM_MOD_UTILITY::";

// A port driving only, driven only, both, or neither: the atom-modification
// calls, the pin flag and where the signals run afterwards.
TEST_F(FitxUtilTest, VirtualIoPerPortDirection) {
    // One row per kind of port: the expected journal in exact order, then the wiring that must
    // result from it.
    struct CASE {
        const char* port;
        std::vector<std::string> calls;
        std::uint32_t pin_flag;  // 0: no new atom
        // The new atom's input 12 and the load's input after the change.
        const char* lut_input;
        const char* load;
        const char* load_input;
    };
    // A mask of 0xaaaaaaaaaaaaaaaa has a one at each odd index, so the LUT passes DATAA through,
    // while 0x0 gives a constant zero. For top|x the fan-out moves before DATAA is connected; in
    // the other order the new LUT's own input would be among the fan-out of PORTOUT. For top|y the
    // driver is taken off D, put on DATAA, and COMBOUT then feeds D. top|z gets both halves, but
    // its D stays open since PORTOUT no longer drives the load.
    const std::vector<CASE> cases = {
        {"top|x",
         {AMM + "create_atom(201, 9, top|x)", AMM + "set_lutmask(top|x, 6, 0x0)",
          AMM + "move_fanout(top|x.PORTOUT[0], top|x.COMBOUT[0])", AMM + "connect(top|x.PORTOUT[0], top|x.DATAA[0])"},
         HDB_INSTANCE_NAME_FLAG::INPUT_PIN,
         "top|x.PORTOUT[0]",
         "top|x~input",
         "top|x.COMBOUT[0]"},
        {"top|y",
         {AMM + "create_atom(201, 9, top|y)", AMM + "set_lutmask(top|y, 6, 0xaaaaaaaaaaaaaaaa)",
          AMM + "disconnect_iterm(top|y.D[0], top|y~output.PADOUT[0])",
          AMM + "reconnect(top|y~output.PADOUT[0], top|y.DATAA[0])", AMM + "connect(top|y.COMBOUT[0], top|y.D[0])"},
         HDB_INSTANCE_NAME_FLAG::OUTPUT_PIN,
         "top|y~output.PADOUT[0]",
         "top|y",
         "top|y.COMBOUT[0]"},
        {"top|z",
         {AMM + "create_atom(201, 9, top|z)", AMM + "set_lutmask(top|z, 6, 0xaaaaaaaaaaaaaaaa)",
          AMM + "move_fanout(top|z.PORTOUT[0], top|z.COMBOUT[0])",
          AMM + "disconnect_iterm(top|z.D[0], top|s.COMBOUT[0])", AMM + "reconnect(top|s.COMBOUT[0], top|z.DATAA[0])"},
         HDB_INSTANCE_NAME_FLAG::BIDIR_PIN,
         "top|s.COMBOUT[0]",
         "top|t",
         "top|z.COMBOUT[0]"},
        {"top|n", {}, 0, "", "", ""},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.port);
        restart();
        DESIGN_BUILDER builder("duskar_t1");
        // io_in and io_out also bring the buffers top|x~input and top|y~output that the expected
        // calls name. Every row builds all four ports, and the loop after the load keeps just one.
        builder.io_in("top|x").io_out("top|y").lcell("top|s").lcell("top|t").atom(CDB_ATOM_KIND::PORT_IN, "top|z");
        builder.atom(CDB_ATOM_KIND::PORT_IN, "top|n").connect("top|z", CDB_OPORT_PORTOUT, 0, "top|t", 12);
        DESIGN built = builder.build();
        // The bidirectional pin: driven by top|s, driving top|t.
        CDB_ATOM_ITERM* z_in = built.atom("top|z")->create_input_term(CDB_IPORT_D);
        // The D input of top|z is added to the finished design by hand, so this has to happen
        // before the design is moved into load().
        built.oterm("top|s", CDB_OPORT_COMBOUT)->insert_fanout(z_in);
        load(std::move(built));
        // Only the case's port stays a port: the others become plain cells.
        for (const char* other : {"top|x", "top|y", "top|z", "top|n"})
            if (std::string(other) != c.port) design->top()->remove_node(design->atom(other));
        // Cleared again after the removals, so that the journal holds nothing but the insertion.
        suite_test::clear_calls();

        const TCL_RESULT r = eval("fitx_insert_virtual_ios");
        ASSERT_EQ(TCL_OK, r.code) << r.result;
        const std::vector<CDB_ATOM_NODE*> atoms = named(c.port);
        std::vector<std::string> calls;
        // Calls to reset are left out, as the rows list only the edits to the netlist.
        for (const std::string& call : suite_test::calls(AMM))
            if (call.find("::reset(") == std::string::npos) calls.push_back(call);
        EXPECT_EQ(c.calls, calls);
        CDB_ATOM_NODE* port = design->atom(c.port);
        // Checked before the rows part ways: even top|n, which has no connections and gets no new
        // atom, is marked.
        EXPECT_TRUE(port->test_bit(CDB_ATOM_BITS_VIRTUAL_IO));
        if (c.pin_flag == 0) {
            EXPECT_EQ(1u, atoms.size());
            continue;
        }
        ASSERT_EQ(2u, atoms.size());
        // The new atom follows the port in netlist order, so index 0 is the port and index 1 the
        // virtual I/O.
        CDB_ATOM_NODE* vio = atoms[1];
        EXPECT_TRUE(vio->is_lcell());
        EXPECT_TRUE(vio->test_bit(CDB_ATOM_BITS_VIRTUAL_IO));
        // The whole flag value is compared, so a second flag set beside the expected one would
        // fail as well.
        EXPECT_EQ(c.pin_flag, port->get_instance_name()->get_flags().get_value());
        EXPECT_EQ(c.lut_input, source_of(vio->get_input_term_by_type(CDB_IPORT_DATAA, 0)));
        // For top|y the load is the port itself, now fed by the LUT; in the other rows it is a
        // separate atom.
        const CDB_ATOM_NODE* load = std::string(c.load) == c.port ? port : design->atom(c.load);
        for (const CDB_ATOM_ITERM* in : load->citerms()) {
            // Open inputs are skipped; each connected one must come from the expected output.
            if (in->get_source() != nullptr) {
                EXPECT_EQ(c.load_input, source_of(in));
            }
        }
    }
}

// A bidirectional pin whose input source drives more than the pin: every
// port is looked at first, so nothing changes, and the error names the pin.
TEST_F(FitxUtilTest, BidirectionalPinWithSharedSourceIsRefused) {
    DESIGN_BUILDER builder("duskar_t1");
    // top|x could be converted on its own. It is here to show that a refusal over top|z leaves
    // other ports untouched too.
    builder.io_in("top|x").lcell("top|s").lcell("top|t").lcell("top|u").atom(CDB_ATOM_KIND::PORT_IN, "top|z");
    builder.connect("top|z", CDB_OPORT_PORTOUT, 0, "top|t", 12).connect("top|s", CDB_OPORT_COMBOUT, 0, "top|u", 12);
    DESIGN built = builder.build();
    CDB_ATOM_ITERM* z_in = built.atom("top|z")->create_input_term(CDB_IPORT_D);
    // top|s now drives both top|u and the D input of top|z, which is the shared source the command
    // must refuse.
    built.oterm("top|s", CDB_OPORT_COMBOUT)->insert_fanout(z_in);
    load(std::move(built));
    // Taken after the load, so the comparison below covers the command alone. Equal cookie and
    // size together stand for an unchanged netlist.
    const std::uint64_t cookie = design->top()->get_cookie();
    const std::size_t size = design->top()->size();

    const TCL_RESULT r = eval("fitx_insert_virtual_ios");
    EXPECT_EQ(TCL_ERROR, r.code);
    EXPECT_EQ(
        "Error: bidirectional port top|z: its input source top|s.COMBOUT[0] drives other atoms too; no virtual I/O "
        "was inserted",
        r.result);
    EXPECT_EQ(cookie, design->top()->get_cookie());
    EXPECT_EQ(size, design->top()->size());
    EXPECT_FALSE(design->atom("top|x")->test_bit(CDB_ATOM_BITS_VIRTUAL_IO));
    // The text stops at "create", so a created atom would be found whatever its arguments.
    EXPECT_TRUE(suite_test::calls(AMM + "create").empty());
    // The shell goes on.
    EXPECT_EQ(TCL_OK, eval("fitx_mark_as_velp -atom top|nobody").code);
}

TEST_F(FitxUtilTest, AtomSettingsMarkingAndCarryChains) {
    DESIGN_BUILDER builder("duskar_t1");
    builder.lcell("top|a").lcell("top|b").ff("top|r").ff("top|q");
    // Only top|a has the assignment; top|b is the atom that must come out without a setting.
    builder.assignment("#1204", "on", "top|a");
    load(builder.build());
    CGA_INTERFACE* cga = cga_current_interface();

    EXPECT_EQ(TCL_OK, eval("fitx_apply_atom_settings").code);
    bool value = false;
    // The return value says whether the atom has the setting, and the setting itself goes to
    // value. Since value starts as false, true can only have come from this call.
    EXPECT_TRUE(cga->get_bool_data(design->atom("top|a"), 5, &value));
    EXPECT_TRUE(value);
    EXPECT_FALSE(cga->get_bool_data(design->atom("top|b"), 5, &value));

    // Marked as an interconnect register; an unknown atom is no error.
    EXPECT_EQ(TCL_OK, eval("fitx_mark_as_velp -atom top|r").code);
    EXPECT_TRUE(design->atom("top|r")->is_interconnect_reg());
    EXPECT_EQ(CDB_MODE_INTERCONNECT_REG, design->atom("top|r")->get_mode());
    EXPECT_FALSE(design->atom("top|q")->is_interconnect_reg());
    // top|R differs from top|r only in case and serves as the unknown atom. The command succeeds,
    // and top|q must still be unmarked.
    EXPECT_EQ(TCL_OK, eval("fitx_mark_as_velp -atom top|R").code);
    EXPECT_FALSE(design->atom("top|q")->is_interconnect_reg());

    suite_test::clear_calls();
    EXPECT_EQ(TCL_OK, eval("fitx_populate_a2c_carry_chains").code);
    EXPECT_EQ(std::vector<std::string>{"U2B2_CONFIG_CREATOR_MODULE::process_carry_chains(chip)"},
              suite_test::calls("U2B2_CONFIG_CREATOR_MODULE::"));
}

// Every atom but the design's pins needs an element kind with locations:
// a leaf black box or a transceiver PLL has none.
TEST_F(FitxUtilTest, IpIsAvailableWhenEveryAtomHasSites) {
    // add is a plain function pointer, so the lambdas in the table must not capture anything.
    // result is text because it is compared with the Tcl result.
    struct CASE {
        const char* name;
        void (*add)(DESIGN_BUILDER&);
        const char* result;
    };
    // A box with a cell inside answers 1, while a black box without contents answers 0. One atom
    // without sites is enough for 0: in the black box row top|a alone would be fine.
    const CASE cases[] = {
        {"pins only", [](DESIGN_BUILDER&) {}, "1"},
        {"cells and registers", [](DESIGN_BUILDER& b) { b.lcell("top|a").ff("top|r").ram("top|m"); }, "1"},
        {"leaf black box",
         [](DESIGN_BUILDER& b) {
             b.lcell("top|a").blackbox("top|ip", {{"d", true}});
         },
         "0"},
        {"transceiver PLL", [](DESIGN_BUILDER& b) { b.atom(CDB_ATOM_KIND::XCVR_PLL, "top|x"); }, "0"},
        {"box with cells",
         [](DESIGN_BUILDER& b) {
             b.box("top|s", {{"d", true}}).lcell("top|s|a");
         },
         "1"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        DESIGN_BUILDER builder("duskar_t1");
        // These pins are in every design, so the first row tests them alone and the other rows
        // show that they do not change the answer.
        builder.io_in("top|i").io_out("top|o");
        c.add(builder);
        load(builder.build());
        const TCL_RESULT r = eval("fitx_check_ip_available");
        // Unavailable IP is an answer, not an error: the code is TCL_OK for "0" as well.
        EXPECT_EQ(TCL_OK, r.code);
        EXPECT_EQ(c.result, r.result);
    }
}

// The three modes, exactly as written, run their port-map run and answer
// its result; another mode runs nothing.
TEST_F(FitxUtilTest, PortMapRunPerMode) {
    // One load serves all rows, as the runs are scripted and the journal is cleared before each
    // row.
    load(DESIGN_BUILDER("duskar_t1").lcell("top|a").build());
    struct CASE {
        const char* mode;
        const char* run;  // journal entry, "" for none
        bool result;      // scripted result of the run
        int code;
    };
    // The failing results show that the command's code follows the run's result. "PREFIT" and
    // "pre" show that neither another case nor an abbreviation is taken as a mode.
    const CASE cases[] = {
        {"prefit", "FITCC_ENV::run_u2b2_prefit()", true, TCL_OK},
        {"incremental", "FITCC_ENV::run_u2b2(all)", true, TCL_OK},
        {"postfit", "FITCC_ENV::run_u2b2_postfit()", true, TCL_OK},
        {"postfit", "FITCC_ENV::run_u2b2_postfit()", false, TCL_ERROR},
        {"incremental", "FITCC_ENV::run_u2b2(all)", false, TCL_ERROR},
        {"PREFIT", "", true, TCL_ERROR},
        {"pre", "", true, TCL_ERROR},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.mode);
        suite_test::clear_calls();
        if (*c.run != '\0') {
            const std::string run(c.run);
            // The script is set under the call's name without arguments:
            // "FITCC_ENV::run_u2b2(all)" is cut to "FITCC_ENV::run_u2b2".
            suite_test::script(run.substr(0, run.find('(')), {c.result});
        }
        const TCL_RESULT r = eval(std::string("fitx_run_u2b -mode ") + c.mode);
        EXPECT_EQ(c.code, r.code);
        // The result stays empty on failure too, so the code alone tells a failed run from a good
        // one.
        EXPECT_EQ("", r.result);
        // This text begins the names of all three runs. A list of exactly one entry therefore also
        // proves that no other mode's run was started.
        const std::vector<std::string> runs = suite_test::calls("FITCC_ENV::run_u2b2");
        if (*c.run == '\0') {
            EXPECT_TRUE(runs.empty());
        } else {
            EXPECT_EQ(std::vector<std::string>{c.run}, runs);
        }
    }
}

}  // namespace
