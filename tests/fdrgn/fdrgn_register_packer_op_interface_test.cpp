// The register-packer op interface and its clock-region callback.
#include <gtest/gtest.h>

#include <cstdio>

#include "fitter/fdrgn/fdrgn_register_packer_clk_region_callback.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/testkit/device_builder.h"
#include "tests/fdrgn/fdrgn_regpack_fixture.h"

namespace {

using fdrgn_test::REGPACK_TEST;
using suite_test::calls;

// Every atom kind of the delay table, unconnected; the table asks only for terminals.
suite_test::DESIGN_BUILDER delay_design() {
    suite_test::DESIGN_BUILDER b("duskar_s1");
    // Pins come with their buffers: the input x brings the atom top|x~input and the output y
    // brings top|y~output, which the tables below use by those names.
    b.lcell("top|l")
        .lcell("top|l2")
        .ff("top|f")
        .atom(CDB_ATOM_KIND::RAM, "top|m")
        .atom(CDB_ATOM_KIND::MAC, "top|d")
        .atom(CDB_ATOM_KIND::IO_PAD, "top|p")
        .io_in("top|x")
        .io_out("top|y");
    return b;
}

// Adds short helpers that make a terminal on a named atom, so a table row can be given as plain
// atom names and port types.
class OP_INTERFACE_TEST : public REGPACK_TEST {
protected:
    CDB_ATOM_OTERM* out(const std::string& atom, std::uint32_t port) {
        // Index 0 is used throughout, because the delay table tells terminals apart by atom kind
        // and port type.
        return m_design.atom(atom)->create_output_term(port, 0);
    }
    CDB_ATOM_ITERM* in(const std::string& atom, std::uint32_t port) {
        return m_design.atom(atom)->create_input_term(port, 0);
    }
};

TEST_F(OP_INTERFACE_TEST, DelayTable) {
    open_design(delay_design());
    m_design.atom("top|l")->create_output_term(CDB_OPORT_SHAREOUT, 0);
    // The RAM output port type is looked up by its name at run time, so it cannot stand among the
    // port constants used in the rows.
    const std::uint32_t RAM_OUT = cdb_vocabulary_output_port_type("PORTADATAOUT");
    // One driver and sink pair with the expected delay and the expected value of the direct flag,
    // which the method returns through a pointer.
    struct ROW {
        const char* driver;
        std::uint32_t oport;
        const char* sink;
        std::uint32_t iport;
        int delay;
        bool direct;
    };
    // Ports matter as well as kinds. Between two lcells the source port decides: 45 from COUT, 320
    // from SHAREOUT, 488 from COMBOUT. From an lcell to a flip-flop the sink port decides: 104
    // into D, 416 into ports 0 and 32, 488 into CLK. Direction counts too: an input buffer to an
    // lcell takes 1021, the way back 676. The two pad rows are direct and cost 0.
    const ROW rows[] = {
        {"top|l", CDB_OPORT_COMBOUT, "top|y~output", CDB_IPORT_I, 1284, false},
        {"top|l", CDB_OPORT_COMBOUT, "top|m", CDB_IPORT_PORTADATAIN, 717, false},
        {"top|l", CDB_OPORT_COUT, "top|l2", CDB_IPORT_DATAA, 45, false},
        {"top|l", CDB_OPORT_SHAREOUT, "top|l2", CDB_IPORT_DATAA, 320, false},
        {"top|l", CDB_OPORT_COMBOUT, "top|l2", CDB_IPORT_DATAA, 488, false},
        {"top|l", CDB_OPORT_COMBOUT, "top|f", 0, 416, false},
        {"top|l", CDB_OPORT_COMBOUT, "top|f", 32, 416, false},
        {"top|l", CDB_OPORT_COMBOUT, "top|f", CDB_IPORT_D, 104, false},
        {"top|l", CDB_OPORT_COMBOUT, "top|f", CDB_IPORT_CLK, 488, false},
        {"top|l", CDB_OPORT_COMBOUT, "top|x~input", CDB_IPORT_PADIN, 676, false},
        {"top|l", CDB_OPORT_COMBOUT, "top|d", 408, 676, false},
        {"top|f", CDB_OPORT_Q, "top|y~output", CDB_IPORT_I, 1284, false},
        {"top|f", CDB_OPORT_Q, "top|m", CDB_IPORT_PORTADATAIN, 717, false},
        {"top|f", CDB_OPORT_Q, "top|l", CDB_IPORT_DATAA, 488, false},
        {"top|f", CDB_OPORT_Q, "top|f", CDB_IPORT_D, 488, false},
        {"top|p", CDB_OPORT_PADOUT, "top|x~input", CDB_IPORT_PADIN, 0, true},
        {"top|x~input", CDB_OPORT_O, "top|y~output", CDB_IPORT_I, 1015, false},
        {"top|x~input", CDB_OPORT_O, "top|m", CDB_IPORT_PORTADATAIN, 1517, false},
        {"top|x~input", CDB_OPORT_O, "top|l", CDB_IPORT_DATAA, 1021, false},
        {"top|x~input", CDB_OPORT_O, "top|f", CDB_IPORT_D, 1021, false},
        {"top|x~input", CDB_OPORT_O, "top|x~input", CDB_IPORT_PADIN, 676, false},
        {"top|y~output", CDB_OPORT_PADOUT, "top|p", CDB_IPORT_PADIN, 0, true},
        {"top|m", RAM_OUT, "top|y~output", CDB_IPORT_I, 1581, false},
        {"top|m", RAM_OUT, "top|m", CDB_IPORT_PORTADATAIN, 676, false},
        {"top|m", RAM_OUT, "top|l", CDB_IPORT_DATAA, 706, false},
        {"top|m", RAM_OUT, "top|f", CDB_IPORT_D, 706, false},
        {"top|d", 223, "top|l", CDB_IPORT_DATAA, 676, false},
    };
    FDRGN_REGISTER_PACKER_OP_INTERFACE op_interface;
    for (const ROW& r : rows) {
        // Set back for each row, so a true left by a pad row cannot pass for the answer of the
        // next one.
        bool direct = false;
        EXPECT_EQ(r.delay, op_interface.get_delay_for_connection(out(r.driver, r.oport), in(r.sink, r.iport), &direct))
            << r.driver << " -> " << r.sink << " port " << r.iport;
        EXPECT_EQ(r.direct, direct) << r.driver << " -> " << r.sink;
    }
    // The placeholder notice comes once per process.
    int notices = 0;
    // Each matching line adds 1. The 27 lookups above must have left one notice between them.
    for (const std::string& line : suite_test::debug_lines("FDRGN"))
        notices += line.find("tracked by case 19515") != std::string::npos;
    EXPECT_EQ(1, notices);

    char lcell_text[160];
    // Atom ids are known only once the design is built, so the expected text is put together here.
    // It names the driver first and the sink second.
    std::snprintf(lcell_text, sizeof lcell_text, "lcell (id: %d) cannot drive pads or ibufs, only obufs (id: %d)",
                  static_cast<int>(m_design.atom("top|l")->get_id()), static_cast<int>(m_design.atom("top|p")->get_id()));
    struct BAD {
        const char* driver;
        std::uint32_t oport;
        const char* sink;
        std::uint32_t iport;
        std::string condition;
    };
    // Pairs that have no delay because the connection is illegal: a pad is reached only through an
    // output buffer and drives only input buffers. Such a pair ends in an internal error instead
    // of returning a number.
    const BAD bad[] = {
        {"top|l", CDB_OPORT_COMBOUT, "top|p", CDB_IPORT_PADIN, lcell_text},
        {"top|f", CDB_OPORT_Q, "top|x~input", CDB_IPORT_PADIN, "ff cannot drive pads or ibufs, only obufs"},
        {"top|p", CDB_OPORT_PADOUT, "top|l", CDB_IPORT_DATAA, "Pad should only drive ibufs"},
        {"top|x~input", CDB_OPORT_O, "top|p", CDB_IPORT_PADIN, "Morrow IBUF cannot drive a pad"},
        {"top|y~output", CDB_OPORT_PADOUT, "top|l", CDB_IPORT_DATAA, "Vesko IO output buffer should only drive pads"},
        {"top|m", RAM_OUT, "top|p", CDB_IPORT_PADIN, "lcell cannot drive pads or ibufs, only obufs"},
    };
    for (const BAD& b : bad) {
        bool direct = false;
        EXPECT_INTERNAL_ERROR(op_interface.get_delay_for_connection(out(b.driver, b.oport), in(b.sink, b.iport), &direct),
                              b.condition);
    }
    // An input buffer driven on port type 9 counts as a pad.
    char ibuf_text[160];
    std::snprintf(ibuf_text, sizeof ibuf_text, "lcell (id: %d) cannot drive pads or ibufs, only obufs (id: %d)",
                  static_cast<int>(m_design.atom("top|l")->get_id()),
                  static_cast<int>(m_design.atom("top|x~input")->get_id()));
    bool direct = false;
    EXPECT_INTERNAL_ERROR(op_interface.get_delay_for_connection(out("top|l", CDB_OPORT_COMBOUT),
                                                                in("top|x~input", CDB_IPORT_I), &direct),
                          ibuf_text);
}

TEST_F(OP_INTERFACE_TEST, PackingInputPortsReplaceTheVector) {
    FDRGN_REGISTER_PACKER_OP_INTERFACE op_interface;
    // Four old entries go in and three come out, so the test tells replacing from appending, and
    // also from overwriting in place, which would leave a 7 at the end.
    std::vector<DB_INPUT_PORT_TYPE> ports{7, 7, 7, 7};
    op_interface.get_packing_input_ports_for_register(&ports);
    // The order is part of the result: the vectors are compared element by element.
    EXPECT_EQ((std::vector<DB_INPUT_PORT_TYPE>{20, 32, 0}), ports);
}

TEST_F(OP_INTERFACE_TEST, PackersAreReleasedOnceAndByTheDestructor) {
    open_run();
    FITCC_ENV* env = FITCC_ENV::get_env();
    // Held by a raw pointer so that the test can pick the moment of destruction, which its last
    // part checks.
    auto* op_interface = new FDRGN_REGISTER_PACKER_OP_INTERFACE();
    op_interface->create_io_register_packer(env, env->get_design());
    op_interface->create_ram_register_packer(env);
    ASSERT_NE(nullptr, op_interface->create_mac_register_packer(env));
    suite_test::clear_calls();

    op_interface->delete_register_packers();
    // The release order is fixed as I/O, DSP, RAM, which differs from the creation order I/O, RAM,
    // MAC. The DSP packer goes through its own delete function, the other two through their
    // destructors.
    const std::vector<std::string> released{
        "FSAC_MORROW_IO_REGISTER_PACKER_OP::~FSAC_MORROW_IO_REGISTER_PACKER_OP()",
        "FSAC_FF_KDSP_REGISTER_PACKER_INTERFACE::delete_dsp_register_packer()",
        "FSAC_FF_RAM_REGISTER_PACKER::~FSAC_FF_RAM_REGISTER_PACKER()"};
    EXPECT_EQ(released, calls());
    // The pointers must be null after the release: this is what lets the second release below, and
    // later the destructor, find nothing to free twice.
    EXPECT_EQ(nullptr, op_interface->get_io_register_packer());
    EXPECT_EQ(nullptr, op_interface->get_ram_register_packer());
    EXPECT_EQ(nullptr, op_interface->get_dsp_register_packer());
    op_interface->delete_register_packers();
    // The recorded calls were not cleared, so the same three entries mean that the second release
    // added none.
    EXPECT_EQ(released, calls());

    // Packers still held when the interface goes are released with it (the
    // fixture fails on leaked outside objects).
    op_interface->create_io_register_packer(env, env->get_design());
    // New packers can be created after a release, so the interface can be used for more than one
    // round.
    op_interface->create_ram_register_packer(env);
    op_interface->create_mac_register_packer(env);
    suite_test::clear_calls();
    delete op_interface;
    // The destructor frees the packers in the same order as the explicit release.
    EXPECT_EQ(released, calls());
}

TEST_F(OP_INTERFACE_TEST, ListenersGoIntoAnEmptyVectorOnly) {
    open_run();
    FDRGN_REGISTER_PACKER_OP_INTERFACE op_interface;
    std::vector<FSAC_REGISTER_PACKER_LEGALITY_CHECK_LISTENER*> listeners;
    op_interface.create_register_packer_legality_listeners(listeners);
    ASSERT_EQ(1u, listeners.size());
    // The element type is the listener base class; the cast proves that the object behind it is
    // the clock-region callback.
    EXPECT_NE(nullptr, dynamic_cast<FDRGN_REGISTER_PACKER_CLK_REGION_CALLBACK*>(listeners[0]));
    // A vector that already holds a listener is refused before anything is added, so its size is
    // still 1 afterwards.
    EXPECT_INTERNAL_ERROR(op_interface.create_register_packer_legality_listeners(listeners), "listeners.empty()");
    EXPECT_EQ(1u, listeners.size());
    // The listener belongs to whoever receives the vector. The interface does not free it, so the
    // test has to.
    delete listeners[0];
}

TEST_F(OP_INTERFACE_TEST, ChipManagerOrClockLibraryByFamily) {
    struct ROW {
        const char* part;
        bool chip_manager;
    };
    // Both ways of checking are covered: duskar and brisa parts ask the chip manager, the two
    // corvel parts ask the clock library.
    for (const ROW& row : {ROW{"duskar_s1", true}, ROW{"brisa_s1", true}, ROW{"corvel_s1", false},
                           ROW{"corvel_s1x", false}}) {
        suite_test::DESIGN_BUILDER b(row.part);
        // The register feeds the single connected data input of the RAM, which is what the last
        // step of this test relies on.
        b.atom(CDB_ATOM_KIND::RAM, "top|m").ff("top|r").connect("top|r", CDB_OPORT_Q, 0, "top|m",
                                                                   CDB_IPORT_PORTADATAIN);
        open_run(b);
        suite_test::clear_calls();
        // The callback is built after the clearing on purpose, since the device initialisation in
        // the expected calls would otherwise be lost.
        FDRGN_REGISTER_PACKER_CLK_REGION_CALLBACK callback;
        EXPECT_EQ(row.chip_manager, callback.uses_chip_manager()) << row.part;
        EXPECT_TRUE(callback.check_ram_register_packing(m_design.atom("top|r"), m_design.atom("top|m")));
        // On both paths a question is followed by a commit: can_pack_atoms then pack_atoms, or
        // can_use_clocks then use_clocks. A passing check therefore claims the resources, and
        // callers must not treat it as a plain query.
        const std::vector<std::string> expected =
            row.chip_manager ? std::vector<std::string>{"LCHIP_MANAGER::initialize_devices(true, 1)",
                                                        "LCHIP_MANAGER::can_pack_atoms(top|r, top|m, 0)",
                                                        "LCHIP_MANAGER::pack_atoms(top|r, top|m, 0)"}
                             : std::vector<std::string>{"CCLK::can_use_clocks(top|r, top|m)",
                                                        "CCLK::use_clocks(top|r, top|m)"};
        EXPECT_EQ(expected, calls()) << row.part;
        // The RAM has one connected data terminal: its place is taken now.
        if (row.chip_manager) {
            // The RAM atom is handed to the MAC check here. It is the pack made by the first check
            // that refuses it, so repeating a check for the same pair can change the answer.
            EXPECT_FALSE(callback.check_mac_register_packing(m_design.atom("top|r"), m_design.atom("top|m")));
        }
    }
}

// The I/O check on a family that checks clock resources: pin x drives input
// buffer x~input, which feeds register r.
class IO_CHECK_TEST : public REGPACK_TEST {
protected:
    // The default part belongs to a family that uses the clock library. The callback is created
    // once the run is open, and the calls recorded up to then are dropped.
    void open(const std::string& part = "corvel_s1") {
        suite_test::DESIGN_BUILDER b(part);
        b.io_in("top|x").ff("top|r").connect("top|x~input", CDB_OPORT_O, 0, "top|r", CDB_IPORT_D);
        open_run(b);
        m_callback = std::make_unique<FDRGN_REGISTER_PACKER_CLK_REGION_CALLBACK>();
        suite_test::clear_calls();
    }
    // The callback goes first, while the run is still there. Left to the member destructor it
    // would outlive the base TearDown, which runs before the fixture is destroyed.
    void TearDown() override {
        m_callback.reset();
        REGPACK_TEST::TearDown();
    }
    // Locks the input buffer to the site of the device's first input buffer.
    DEV_GID lock_to_first_ibuf_site() {
        DYGR_PLACE_INFO* place = DMGR_UTILITY::get_current_device()->get_place_info();
        const DEV_GID gid = place->gids(DEV_ELEMENT_IO_IBUF).front();
        // Tile and sub-location together name one site. The exact flag keeps its default here; the
        // box test below clears it.
        FMAIN_LOCKED_CONSTRAINT c;
        c.x = place->get_x(gid);
        c.y = place->get_y(gid);
        c.sub = place->get_sub(gid);
        lock("top|x~input", c);
        return gid;
    }
    // The explanation is optional. With null the answer is the same but the reasons are not kept.
    bool check(FSAC_RP_EXPLANATION* explanation = nullptr) {
        return m_callback->check_io_register_packing(m_design.atom("top|r"), m_design.atom("top|x~input"), 0,
                                                     explanation);
    }
    std::unique_ptr<FDRGN_REGISTER_PACKER_CLK_REGION_CALLBACK> m_callback;
};

TEST_F(IO_CHECK_TEST, UnlockedBufferAcceptsAnyRegister) {
    open();
    FSAC_RP_EXPLANATION explanation;
    EXPECT_TRUE(check(&explanation));
    // Without a location for the buffer there is no register site to ask about, so the clock
    // library is not called and the register is accepted.
    EXPECT_TRUE(calls("CCLK::").empty());
    EXPECT_TRUE(explanation.get_io_explanations().empty());
}

TEST_F(IO_CHECK_TEST, LockedBufferUsesTheClocksOfItsRegisterSite) {
    open();
    const DEV_GID buffer = lock_to_first_ibuf_site();
    DYGR_PLACE_INFO* place = DMGR_UTILITY::get_current_device()->get_place_info();
    DEV_GID target = DEV_ILLEGAL_GLOBAL_ID;
    // The register site belonging to the buffer shares its tile and has the same value of property
    // 162. The test finds it independently and then expects the callback to name the same site.
    for (DEV_GID g : place->gids(DEV_ELEMENT_IO_IREG))
        if (place->get_x(g) == place->get_x(buffer) && place->get_y(g) == place->get_y(buffer) &&
            place->get_int_property(g, 162) == place->get_int_property(buffer, 162))
            target = g;
    ASSERT_NE(DEV_ILLEGAL_GLOBAL_ID, target);

    EXPECT_TRUE(check());
    const std::string t = std::to_string(target);
    // The question names the buffer as well as the register and its site, while the commit names
    // only the register and the site.
    EXPECT_EQ((std::vector<std::string>{"CCLK::can_use_clocks(top|r, " + t + ", top|x~input)",
                                        "CCLK::use_clocks(top|r, " + t + ")"}),
              calls("CCLK::"));
}

TEST_F(IO_CHECK_TEST, RefusalIsExplainedWithTheClockMessagesInOrder) {
    open();
    lock_to_first_ibuf_site();
    // Two refusals are scripted because check runs twice. The message script runs in step with it:
    // the first text is split at the bar into two reasons, the second belongs to the call without
    // an explanation.
    suite_test::script("CCLK::can_use_clocks", {false, false});
    suite_test::script("CCLK::can_use_clocks.messages", {"first reason|second reason", "dropped"});
    FSAC_RP_EXPLANATION explanation;
    EXPECT_FALSE(check(&explanation));
    // A refusal must not be followed by the commit, or clocks would be taken for a register that
    // is not packed.
    EXPECT_TRUE(calls("CCLK::use_clocks").empty());
    ASSERT_EQ(1u, explanation.get_io_explanations().size());
    const auto& e = explanation.get_io_explanations()[0];
    EXPECT_EQ(8, e.status);
    // The explanation keeps atom ids, not pointers, and the reasons follow in the order in which
    // they were given.
    EXPECT_EQ(m_design.atom("top|r")->get_id(), e.reg);
    EXPECT_EQ(m_design.atom("top|x~input")->get_id(), e.io_atom);
    EXPECT_EQ((std::vector<std::string>{"first reason", "second reason"}), e.submessages);
    // Without an explanation the messages are dropped.
    EXPECT_FALSE(check());
}

TEST_F(IO_CHECK_TEST, BoxLockedBufferRefusesWithoutAborting) {
    // A tile without a site (what an assignment like "X9Y0" gives) is a box
    // of one tile and is named once.
    const struct {
        int x, y, x2, y2;
        const char* text;
    } boxes[] = {
        {0, 1, 2, 3, "X0Y1X2Y3"},
        {9, 0, 9, 0, "X9Y0"},
    };
    open();
    for (const auto& b : boxes) {
        SCOPED_TRACE(b.text);
        suite_test::clear_calls();
        FMAIN_LOCKED_CONSTRAINT box;
        // Cleared for the one-tile box as well: a single tile still does not say which site in it
        // is meant.
        box.exact = false;
        box.x = b.x;
        box.y = b.y;
        box.x2 = b.x2;
        box.y2 = b.y2;
        lock("top|x~input", box);
        FSAC_RP_EXPLANATION explanation;
        EXPECT_FALSE(check(&explanation));
        // The refusal is decided from the constraint alone, before the clock library is asked.
        EXPECT_TRUE(calls("CCLK::").empty());
        ASSERT_EQ(1u, explanation.get_io_explanations().size());
        EXPECT_EQ(8, explanation.get_io_explanations()[0].status);
        // The location is part of the line, so the line from the first box does not count for the
        // second.
        EXPECT_EQ(1, fdrgn_test::count_fdrgn_debug(std::string("Register top|r not packed into I/O top|x~input: its "
                                                               "location ") +
                                                   b.text + " is not an exact site"));
    }
}

TEST_F(IO_CHECK_TEST, ChipManagerRefusalIsExplained) {
    open("duskar_s1");
    // The buffer is not locked in this test. On this family the chip manager is asked all the
    // same, unlike the clock library path, which accepts an unlocked buffer without asking.
    suite_test::script("LCHIP_MANAGER::can_pack_atoms", {false});
    FSAC_RP_EXPLANATION explanation;
    EXPECT_FALSE(check(&explanation));
    ASSERT_EQ(1u, explanation.get_io_explanations().size());
    EXPECT_EQ(8, explanation.get_io_explanations()[0].status);
    // As on the other path, a refusal leaves nothing packed.
    EXPECT_TRUE(calls("LCHIP_MANAGER::pack_atoms").empty());
}

TEST_F(IO_CHECK_TEST, RegisterSiteMustBeUniqueForTheBuffer) {
    struct ROW {
        const char* part;
        std::vector<DEV_ELEMENT_ENUM> sites;
        const char* condition;
    };
    // The two conditions are opposites. Without a register site the search ends with no target,
    // which breaks the first; with two sites the second match finds a target already set, which
    // breaks the other.
    const ROW rows[] = {
        {"regpack_no_ireg", {DEV_ELEMENT_IO_PAD, DEV_ELEMENT_IO_IBUF}, "target_gid != DEV_ILLEGAL_GLOBAL_ID"},
        {"regpack_two_iregs",
         {DEV_ELEMENT_IO_PAD, DEV_ELEMENT_IO_IBUF, DEV_ELEMENT_IO_IREG, DEV_ELEMENT_IO_IREG},
         "target_gid == DEV_ILLEGAL_GLOBAL_ID"},
    };
    for (const ROW& row : rows) {
        suite_test::DEVICE_BUILDER device(row.part);
        device.family(static_cast<DEV_FAMILY_ENUM>(50)).family_trait(153);
        device.block_type("IO", DEV_ELEMENT_IO, row.sites, {}, 1, static_cast<int>(row.sites.size()), 0);
        device.block(0, 0, "IO");
        // The part has to be registered before open can build a design on it by name.
        device.register_part();
        open(row.part);
        FMAIN_LOCKED_CONSTRAINT c;
        c.x = 0;
        c.y = 0;
        // Sub-location 1 is the input buffer, which comes second in both site lists.
        c.sub = 1;
        lock("top|x~input", c);
        EXPECT_INTERNAL_ERROR(check(), row.condition);
        // The next pass opens a new run, so the callback of this one is released first and does
        // not outlive the run it was made for.
        m_callback.reset();
    }
}

}  // namespace
