// Register packing: which passes run under which settings and answers, what
// the packer op packs through the installed op interface, and what follows.
#include <gtest/gtest.h>

#include "fitter/fdrgn/fdrgn_register_packer.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/testkit/device_builder.h"
#include "suite/testkit/rapid_recompile_test.h"
#include "tests/fdrgn/fdrgn_regpack_fixture.h"

namespace {

using fdrgn_test::REGPACK_TEST;
using suite_test::calls;

// The trailing "::" keeps calls of classes whose names merely begin the same way, such as the op's
// interface class, from matching this prefix. The same prefix builds the keys for scripting an
// answer, so the recorded name and the scripted name cannot drift apart.
const std::string OP = "FSAC_FF_REGISTER_PACKER_OP::";

// The packer op's, the sweep's and the periphery flow's calls, in order.
std::vector<std::string> packing_calls() {
    // rfind(prefix, 0) can match at position 0 alone, so it is a starts-with test. Installing or
    // removing the interface is set-up rather than packing, so set_op_interface is filtered out.
    // Chip manager calls and the I/O packer's own calls are dropped too, which keeps the expected
    // lists at the level of whole passes.
    std::vector<std::string> out;
    for (const std::string& c : calls())
        if ((c.rfind(OP, 0) == 0 && c.rfind(OP + "set_op_interface", 0) != 0) || c.rfind("FSAC_RP_UTIL::", 0) == 0 ||
            c.rfind("PCC_PERIPH_FLOW::", 0) == 0)
            out.push_back(c);
    return out;
}

// One row of the pass table: settings and scripted answers in, ordered calls and result out. An
// empty expected list is a strong claim: the run stopped before it even asked the periphery flow
// whether it was ready.
struct PACKING_CASE {
    const char* name;
    const char* regpack;            // fdrgn_enable_regpack
    const char* all_prefit;         // fdrgn_enable_all_prefit_ops
    const char* early_exit;         // fdrgn_allow_early_exit_skip_of_user_regpack
    bool all_preserved;             // rapid recompile preserves every partition
    bool periphery_ready;           // PCC_PERIPH_FLOW::pre_regpack
    bool lock_rin;                  // a location assignment on rin
    bool bit46;                     // atom bit 46 set on rin
    // The test dereferences this pointer to see whether it is empty, so a row without a failure
    // must give "" and not a null pointer.
    const char* failing;            // a packer-op operation scripted to fail, or ""
    std::vector<std::string> expected;
    bool result;
};

const std::string PRE = "PCC_PERIPH_FLOW::pre_regpack()";
// The recorded constructor argument tells the two entry points apart: false for
// fdrgn_pack_registers, true for the aggressive RAM packing checked further down.
const std::string MAKE = OP + "FSAC_FF_REGISTER_PACKER_OP(false)";
const std::string TIMING = OP + "perform_timing_analysis()";
const std::string SWEEP = "FSAC_RP_UTIL::sweep_inverters_and_wire_luts_at_packable_boundaries()";
const std::string INIT = OP + "initialize_and_sweep_netlist()";
// In the rows below, destruction and then freeing the permanent data follow wherever the op was
// constructed, including the rows where a step fails. An early return that skips either one breaks
// those rows.
const std::string GONE = OP + "~FSAC_FF_REGISTER_PACKER_OP()";
const std::string FREE = OP + "free_permanent_data()";
const std::string RERUN = "PCC_PERIPH_FLOW::post_plan_rerun_fpp()";
// The suffix reads packed/candidates. With two registers competing for one input buffer, for
// instance, the pass records "1/2": both were considered and one went in.
std::string user(const char* r) { return OP + "pack_registers_due_to_location_assignments() -> " + r; }
std::string opportunistic(const char* r) { return OP + "pack_registers_opportunistically() -> " + r; }

class PACKING_TABLE : public REGPACK_TEST, public ::testing::WithParamInterface<PACKING_CASE> {};

// Each row builds the same design, two registers beside I/O buffers, and differs in settings,
// constraints and scripted answers. The result and the call list are both checked, because a run
// can return false and still have packed registers.
TEST_P(PACKING_TABLE, RunsThePassesInOrder) {
    const PACKING_CASE& c = GetParam();
    // The scope object must stay alive until packing has run, since it holds the row's settings in
    // place.
    suite_test::SETTINGS_SCOPE settings({{"fdrgn_enable_regpack", c.regpack},
                                         {"fdrgn_enable_all_prefit_ops", c.all_prefit},
                                         {"fdrgn_allow_early_exit_skip_of_user_regpack", c.early_exit}});
    open_run(fdrgn_test::registered_io_builder());
    install();
    // Locking and setting the bit need the atom to exist, so both come after open_run.
    if (c.lock_rin) lock("top|rin");
    if (c.bit46) m_design.atom("top|rin")->set_bit(46);
    suite_test::rapid_recompile().all_partitions_skip_fitter = c.all_preserved;
    suite_test::script("PCC_PERIPH_FLOW::pre_regpack", {c.periphery_ready});
    // A scripted failure changes the answer of the operation and not its work: the UserPassFails
    // row still records "1/1" for the pass that reports false.
    if (*c.failing) suite_test::script(OP + c.failing, {false});
    // Clearing comes last in the set-up, so the comparison sees just what fdrgn_pack_registers
    // itself does.
    suite_test::clear_calls();

    EXPECT_EQ(c.result, fdrgn_pack_registers());
    EXPECT_EQ(c.expected, packing_calls());
}

// The counts follow the two registers of the design. With nothing locked, the opportunistic pass
// takes rin and rout, "2/2". With rin locked, the user pass takes it first, "1/1", and leaves
// rout, another "1/1". The periphery rerun appears in the rows where a register went into I/O,
// even when the run then reports failure, and is absent from SweepFails, where neither pass was
// reached. NoEarlyExit shows the sweep and the user pass running with nothing to do, "0/0".
INSTANTIATE_TEST_SUITE_P(
    Cases, PACKING_TABLE,
    ::testing::Values(
        PACKING_CASE{"Default", "on", "on", "on", false, true, false, false, "",
                     {PRE, MAKE, TIMING, opportunistic("2/2"), GONE, FREE, RERUN}, true},
        PACKING_CASE{"RegpackOff", "off", "on", "on", false, true, true, false, "", {}, true},
        PACKING_CASE{"PrefitOpsOff", "on", "off", "on", false, true, true, false, "", {}, true},
        PACKING_CASE{"AllPartitionsPreserved", "on", "on", "on", true, true, true, false, "", {}, true},
        PACKING_CASE{"PeripheryNotReady", "on", "on", "on", false, false, true, false, "",
                     {PRE, MAKE, TIMING, GONE, FREE}, false},
        PACKING_CASE{"UserLocked", "on", "on", "on", false, true, true, false, "",
                     {PRE, MAKE, TIMING, SWEEP, INIT, user("1/1"), opportunistic("1/1"), GONE, FREE, RERUN}, true},
        // Bit 46 exempts rin from the user pass, and the opportunistic pass
        // leaves registers with a location assignment alone.
        PACKING_CASE{"UserLockedWithBit46", "on", "on", "on", false, true, true, true, "",
                     {PRE, MAKE, TIMING, opportunistic("1/1"), GONE, FREE, RERUN}, true},
        PACKING_CASE{"NoEarlyExit", "on", "on", "off", false, true, false, false, "",
                     {PRE, MAKE, TIMING, SWEEP, INIT, user("0/0"), opportunistic("2/2"), GONE, FREE, RERUN}, true},
        PACKING_CASE{"SweepFails", "on", "on", "on", false, true, true, false, "initialize_and_sweep_netlist",
                     {PRE, MAKE, TIMING, SWEEP, INIT, GONE, FREE}, false},
        // What the failed pass packed stays packed, and the floorplan follows.
        PACKING_CASE{"UserPassFails", "on", "on", "on", false, true, true, false,
                     "pack_registers_due_to_location_assignments",
                     {PRE, MAKE, TIMING, SWEEP, INIT, user("1/1"), GONE, FREE, RERUN}, false},
        PACKING_CASE{"OpportunisticPassFails", "on", "on", "on", false, true, false, false,
                     "pack_registers_opportunistically",
                     {PRE, MAKE, TIMING, opportunistic("2/2"), GONE, FREE, RERUN}, false}),
    [](const ::testing::TestParamInfo<PACKING_CASE>& info) { return std::string(info.param.name); });

// Follows one default run from the atom modes through the posted message down to the calls made on
// the packers and the chip manager.
TEST_F(REGPACK_TEST, PacksEachRegisterBesideAnIoBufferAndReportsIt) {
    open_run(fdrgn_test::registered_io_builder());
    install();
    suite_test::clear_calls();
    ASSERT_TRUE(fdrgn_pack_registers());

    // Packing into I/O shows up as a changed mode on the register atom: the register after the
    // input buffer gets the input mode, the one before the output buffer the output mode.
    EXPECT_EQ(CDB_MODE_IO_INPUT_FF, mode("top|rin"));
    EXPECT_EQ(CDB_MODE_IO_OUTPUT_FF, mode("top|rout"));
    // The buffers stay for the placer.
    EXPECT_NE(nullptr, m_design.find_atom("top|x~input"));
    EXPECT_NE(nullptr, m_design.find_atom("top|y~output"));

    const auto infos = suite_test::messages();
    // The count must be fatal on failure, since the next line takes back() of the list and would
    // be undefined on an empty one. Together the two checks also demand that the packing message
    // is the last one posted.
    ASSERT_EQ(1, std::count_if(infos.begin(), infos.end(), [](const suite_test::MESSAGE& m) {
                  return m.text.rfind("Register packing:", 0) == 0;
              }));
    const suite_test::MESSAGE& m = infos.back();
    EXPECT_EQ("Register packing: 2 candidate register(s); packed 2 into I/O, 0 into RAM and 0 into DSP blocks",
              m.text);
    // Fatal as well, because the two checks after it index the sub-messages. Their order matches
    // the order of packing, rin before rout.
    ASSERT_EQ(2u, m.subs.size());
    EXPECT_EQ("Register top|rin packed into top|x~input", m.subs[0].text);
    EXPECT_EQ("Register top|rout packed into top|y~output", m.subs[1].text);

    // The op drives the interface in its fixed order.
    EXPECT_TRUE(fdrgn_test::in_order(
        calls(), {"FSAC_MORROW_IO_REGISTER_PACKER_OP::FSAC_MORROW_IO_REGISTER_PACKER_OP()",
                  "FSAC_FF_RAM_REGISTER_PACKER::FSAC_FF_RAM_REGISTER_PACKER()",
                  "FSAC_FF_KDSP_REGISTER_PACKER_INTERFACE::create_dsp_register_packer()",
                  "LCHIP_MANAGER::initialize_devices(true, 1)",
                  "LCHIP_MANAGER::can_pack_atoms(top|rin, top|x~input, 0)",
                  "LCHIP_MANAGER::pack_atoms(top|rin, top|x~input, 0)",
                  "LCHIP_MANAGER::pack_atoms(top|rout, top|y~output, 0)",
                  "FSAC_MORROW_IO_REGISTER_PACKER_OP::~FSAC_MORROW_IO_REGISTER_PACKER_OP()",
                  "FSAC_FF_KDSP_REGISTER_PACKER_INTERFACE::delete_dsp_register_packer()",
                  "FSAC_FF_RAM_REGISTER_PACKER::~FSAC_FF_RAM_REGISTER_PACKER()", opportunistic("2/2")}));
}

// A register the transfer pass is asked to place stays a core register;
// packed into its output buffer, the pass never saw it. A switch set OFF
// asks nothing.
struct TRANSFER_CASE {
    const char* test;
    const char* name;
    const char* value;
    bool packed;
};

// Puts one transfer assignment on rout and leaves rin without any, so rin acts as the control that
// shows packing still works in the same run.
class TRANSFER_TABLE : public REGPACK_TEST, public ::testing::WithParamInterface<TRANSFER_CASE> {};

TEST_P(TRANSFER_TABLE, LeavesRegistersWithATransferAssignmentInTheCore) {
    const TRANSFER_CASE& c = GetParam();
    open_run(fdrgn_test::registered_io_builder().assignment(c.name, c.value, "top|rout"));
    install();
    suite_test::clear_calls();
    ASSERT_TRUE(fdrgn_pack_registers());
    EXPECT_EQ(CDB_MODE_IO_INPUT_FF, mode("top|rin"));
    EXPECT_EQ(c.packed ? CDB_MODE_IO_OUTPUT_FF : CDB_MODE_FF, mode("top|rout"));
    // A register with such an assignment is dropped before counting, not counted and refused: the
    // pass records "1/1", where a refusal would give "1/2".
    EXPECT_EQ(1, fdrgn_test::count(calls(), opportunistic(c.packed ? "2/2" : "1/1")));
}

// The last two rows share an assignment name and differ in value, so they show that the value is
// read and not just the presence of the assignment.
INSTANTIATE_TEST_SUITE_P(
    Cases, TRANSFER_TABLE,
    ::testing::Values(TRANSFER_CASE{"MaxWires", "MAX_WIRES_FOR_PERIPHERY_CORE_TRANSFER", "3", false},
                      TRANSFER_CASE{"MinDelay", "MIN_DELAY_FOR_CORE_PERIPHERY_TRANSFER", "0.1ns", false},
                      TRANSFER_CASE{"OptimizationOn", "PERIPHERY_CORE_TRANSFER_OPTIMIZATION", "ON", false},
                      TRANSFER_CASE{"OptimizationOff", "PERIPHERY_CORE_TRANSFER_OPTIMIZATION", "OFF", true}),
    [](const ::testing::TestParamInfo<TRANSFER_CASE>& info) { return std::string(info.param.test); });

// Covers both directions: the RAM's data output feeds rr, while rd feeds an input of the MAC.
// Neither register touches an I/O buffer, so both have to be found through the block they are
// wired to.
TEST_F(REGPACK_TEST, RecordsRegistersPairedWithRamAndMac) {
    suite_test::DESIGN_BUILDER b("duskar_s1");
    b.atom(CDB_ATOM_KIND::RAM, "top|m")
        .ff("top|rr")
        .ff("top|rd")
        .atom(CDB_ATOM_KIND::MAC, "top|d")
        .connect("top|m", cdb_vocabulary_output_port_type("PORTADATAOUT"), 0, "top|rr", CDB_IPORT_D)
        .connect("top|rd", CDB_OPORT_Q, 0, "top|d", 408);
    open_run(b);
    install();
    suite_test::clear_calls();
    ASSERT_TRUE(fdrgn_pack_registers());

    // Paired registers keep their mode; the pairs are taken in the chip manager.
    EXPECT_EQ(CDB_MODE_FF, mode("top|rr"));
    // With no mode change to look at, the recorded pair is the evidence that the register was
    // packed, and each pair must be taken exactly once.
    EXPECT_EQ(1, fdrgn_test::count(calls(), "LCHIP_MANAGER::pack_atoms(top|rr, top|m, 0)"));
    EXPECT_EQ(1, fdrgn_test::count(calls(), "LCHIP_MANAGER::pack_atoms(top|rd, top|d, 0)"));
    EXPECT_EQ("Register packing: 2 candidate register(s); packed 0 into I/O, 1 into RAM and 1 into DSP blocks",
              suite_test::messages().back().text);
    // Nothing went into an I/O cell: the periphery floorplan stays.
    EXPECT_EQ(0, fdrgn_test::count(calls(), RERUN));
}

// One input buffer drives the data of two registers, so both are candidates for the same place.
// The first one takes it and the second must stay unchanged in the core.
TEST_F(REGPACK_TEST, RefusesASecondRegisterForOneBuffer) {
    suite_test::DESIGN_BUILDER b("duskar_s1");
    b.io_in("top|x")
        .ff("top|r1")
        .ff("top|r2")
        .connect("top|x~input", CDB_OPORT_O, 0, "top|r1", CDB_IPORT_D)
        .connect("top|x~input", CDB_OPORT_O, 0, "top|r2", CDB_IPORT_D);
    open_run(b);
    install();
    suite_test::clear_calls();
    ASSERT_TRUE(fdrgn_pack_registers());

    EXPECT_EQ(CDB_MODE_IO_INPUT_FF, mode("top|r1"));
    EXPECT_EQ(CDB_MODE_FF, mode("top|r2"));
    // The chip manager is asked about r2, and after its refusal pack_atoms must not follow.
    // Checking both calls separates a refusal from a register that was skipped without being asked
    // about.
    EXPECT_EQ(1, fdrgn_test::count(calls(), "LCHIP_MANAGER::can_pack_atoms(top|r2, top|x~input, 0)"));
    EXPECT_EQ(0, fdrgn_test::count(calls(), "LCHIP_MANAGER::pack_atoms(top|r2, top|x~input, 0)"));
    EXPECT_EQ(1, fdrgn_test::count(calls(), opportunistic("1/2")));
}

TEST_F(REGPACK_TEST, OnlyARegisterDrivingTheDataOfOutputBuffersGoesIntoOne) {
    // The output register feeds its buffer's data alone; an output enable
    // is routed from the core, whether its register drives data too or not.
    const struct {
        const char* what;
        bool data, enable;
        int mode;
    } cases[] = {{"data", true, false, CDB_MODE_IO_OUTPUT_FF},
                 {"enable", false, true, CDB_MODE_FF},
                 {"data and enable", true, true, CDB_MODE_FF}};
    // Each case needs its own design and interface, so the loop runs the fixture's TearDown and
    // SetUp by hand. The final SetUp is balanced by the TearDown that the framework calls after
    // the test body.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        suite_test::DESIGN_BUILDER b("duskar_s1");
        b.ff("top|r").io_out("top|y");
        if (c.data) b.connect("top|r", CDB_OPORT_Q, 0, "top|y~output", CDB_IPORT_I);
        if (c.enable) b.connect("top|r", CDB_OPORT_Q, 0, "top|y~output", CDB_IPORT_OE);
        open_run(b);
        install();
        ASSERT_TRUE(fdrgn_pack_registers());
        EXPECT_EQ(c.mode, mode("top|r"));
        TearDown();
        SetUp();
    }
}

TEST_F(REGPACK_TEST, RerunsThePeripheryFloorplanOnlyOnFamily28AfterPackingIntoIo) {
    struct ROW {
        const char* part;
        bool registers_at_io;
        int reruns;
    };
    // The first two rows differ in whether there are registers to pack beside I/O, the first and
    // third in the part. The rerun needs both conditions: corvel_s1 expects none even with
    // registers at its buffers.
    for (const ROW& row : {ROW{"duskar_s1", true, 1}, ROW{"duskar_s1", false, 0}, ROW{"corvel_s1", true, 0}}) {
        open_run(row.registers_at_io ? fdrgn_test::registered_io_builder(row.part)
                                     : fdrgn_test::small_design_builder(row.part));
        // One interface serves all three runs. Installing again would overwrite m_interface, the
        // pointer TearDown deletes through, and leak the earlier object.
        if (m_interface == nullptr) install();
        suite_test::clear_calls();
        EXPECT_TRUE(fdrgn_pack_registers()) << row.part;
        EXPECT_EQ(row.reruns, fdrgn_test::count(calls(), RERUN)) << row.part << " " << row.registers_at_io;
    }
}

// A rerun that reports false is not passed back as a false result; it raises an internal error
// naming fpp_success.
TEST_F(REGPACK_TEST, FailedFloorplanRerunIsAnInternalError) {
    open_run(fdrgn_test::registered_io_builder());
    install();
    suite_test::script("PCC_PERIPH_FLOW::post_plan_rerun_fpp", {false});
    EXPECT_INTERNAL_ERROR(fdrgn_pack_registers(), "fpp_success");
    // Even after a failed packing step.
    suite_test::script("PCC_PERIPH_FLOW::pre_regpack", {false});
    // The first call has already packed both registers into I/O, which is the difference from the
    // PeripheryNotReady row, where no rerun follows a failed pre_regpack. The rerun's answer is
    // scripted anew for this second call.
    suite_test::script("PCC_PERIPH_FLOW::post_plan_rerun_fpp", {false});
    EXPECT_INTERNAL_ERROR(fdrgn_pack_registers(), "fpp_success");
}

TEST_F(REGPACK_TEST, TechnologyMigrationFamiliesCannotPackUserRegisters) {
    // The part has to be registered before open_run builds a design on it, and the name given here
    // must equal the one passed to the design builder.
    suite_test::DEVICE_BUILDER device("regpack_migration");
    device.family_trait(153).family_trait(25).register_part();
    open_run(fdrgn_test::registered_io_builder("regpack_migration"));
    install();
    // The expected text is the failed condition itself, so rewording that condition in the packer
    // breaks this check. No register is locked here, so the error does not depend on a user-placed
    // register being present.
    EXPECT_INTERNAL_ERROR(fdrgn_pack_registers(),
                          "!family_mgr.test_trait_of(FITCC_ENV::get_env()->get_base_family_code(), "
                          "DEV_FAMILY_TRAIT_HAS_TECHNOLOGY_MIGRATION_SUPPORT)");
}

// The separate entry point shares construction, destruction and freeing with the normal run, but
// its expected calls hold no timing analysis, no sweep and no periphery rerun.
TEST_F(REGPACK_TEST, AggressiveRamPackingRunsOnlyThatPass) {
    struct ROW {
        bool periphery_ready;
        bool aggressive_ok;
        bool result;
    };
    open_run(fdrgn_test::registered_io_builder());
    install();
    for (const ROW& row : {ROW{true, true, true}, ROW{true, false, false}, ROW{false, true, false}}) {
        suite_test::script("PCC_PERIPH_FLOW::pre_regpack", {row.periphery_ready});
        suite_test::script(OP + "pack_ram_register_aggressively", {row.aggressive_ok});
        suite_test::clear_calls();
        EXPECT_EQ(row.result, FDRGN_REGISTER_PACKER::do_packing_with_u2b2(FITCC_ENV::get_env()));
        std::vector<std::string> expected{PRE, OP + "FSAC_FF_REGISTER_PACKER_OP(true)"};
        // If the periphery is not ready, the op is still constructed and destroyed but the pass is
        // skipped, and the result is false although the pass was scripted to succeed.
        if (row.periphery_ready) expected.push_back(OP + "pack_ram_register_aggressively()");
        expected.insert(expected.end(), {GONE, FREE});
        EXPECT_EQ(expected, packing_calls());
    }
}

TEST_F(REGPACK_TEST, PacksWithoutAStageDriver) {
    open_design(fdrgn_test::registered_io_builder());
    // The environment is made directly here instead of by open_run. It is held in a local so that
    // it outlives the packing call.
    auto env = suite_test::make_fitter_env(m_design, m_cmp.get());
    install();
    EXPECT_TRUE(fdrgn_pack_registers());
    EXPECT_EQ(CDB_MODE_IO_INPUT_FF, mode("top|rin"));
}

// A missing interface is a quiet no-op, not a failure: the run returns true, the registers keep
// their mode, and a debug line is the trace it leaves.
TEST_F(REGPACK_TEST, WithoutAnInterfaceNothingIsPackedAndTheDebugChannelSaysSo) {
    open_run(fdrgn_test::registered_io_builder());
    // As in the fitx flow, where the run installs no interface.
    FSAC_FF_REGISTER_PACKER_OP::set_op_interface(nullptr);
    suite_test::clear_calls();
    EXPECT_TRUE(fdrgn_pack_registers());
    EXPECT_EQ(CDB_MODE_FF, mode("top|rin"));
    // The same design gives "2/2" with an interface installed. Here it is "0/0", so candidates are
    // not even counted without one.
    EXPECT_EQ(1, fdrgn_test::count(calls(), opportunistic("0/0")));
    EXPECT_EQ(1, fdrgn_test::count(suite_test::debug_lines("SUITE"),
                                   OP + "pack_registers_opportunistically: no register packer op interface "
                                        "installed; nothing packed"));
    for (const auto& m : suite_test::messages()) EXPECT_EQ(std::string::npos, m.text.find("Register packing"));
}

TEST_F(REGPACK_TEST, AnInterfaceDeletedWhileInstalledIsStale) {
    open_run(fdrgn_test::registered_io_builder());
    install();
    // Deletes the object while the op still points to it, the reverse of the fixture's TearDown,
    // which uninstalls first. Clearing m_interface keeps TearDown from deleting it a second time.
    delete m_interface;
    m_interface = nullptr;
    EXPECT_INTERNAL_ERROR(fdrgn_pack_registers(), "stale FSAC_FF_REGISTER_PACKER_OP_INTERFACE");
}

// Reaches packing through the whole post-plan step, to check that it runs inside its profile scope
// and that its result is passed up.
TEST_F(REGPACK_TEST, PostPlanOperationsRunRegisterPackingInTheirScope) {
    open_run(fdrgn_test::registered_io_builder());
    fdrgn_test::load_bundle();
    install();
    EXPECT_TRUE(fdrgn_post_plan_ops(true));
    EXPECT_EQ(CDB_MODE_IO_OUTPUT_FF, mode("top|rout"));
    std::vector<std::string> scopes;
    for (const auto& s : suite_test::profile_scopes()) scopes.push_back(s.name);
    EXPECT_TRUE(fdrgn_test::in_order(scopes, {"FDRGN_EXPERT::post_plan_ops", "Register Packing (Opportunistic)"}));

    // With the pass scripted to fail, the post-plan step as a whole must return false and not
    // swallow the failure.
    suite_test::script(OP + "pack_registers_opportunistically", {false});
    EXPECT_FALSE(fdrgn_post_plan_ops(true));
}

}  // namespace
