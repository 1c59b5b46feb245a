#pragma once
// A fitter run with the register-packer op interface installed, and the
// small designs of the register-packing tests.
#include <string>
#include <vector>

#include "fitter/fdrgn/fdrgn_register_packer_op_interface.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fsac_regpack.h"
#include "tests/fdrgn/fdrgn_run_fixture.h"

namespace fdrgn_test {

// Pin x -> input buffer -> register rin -> logic cell a -> register rout ->
// output buffer -> pin y.
inline suite_test::DESIGN_BUILDER registered_io_builder(const std::string& part = "duskar_s1") {
    suite_test::DESIGN_BUILDER b(part);
    b.io_in("top|x")
        .ff("top|rin")
        .lcell("top|a", 0xAAAA)
        .ff("top|rout")
        .io_out("top|y")
        .connect("top|x~input", CDB_OPORT_O, 0, "top|rin", CDB_IPORT_D)
        .connect("top|rin", CDB_OPORT_Q, 0, "top|a", CDB_IPORT_DATAA)
        .connect("top|a", CDB_OPORT_COMBOUT, 0, "top|rout", CDB_IPORT_D)
        .connect("top|rout", CDB_OPORT_Q, 0, "top|y~output", CDB_IPORT_I);
    return b;
}

class REGPACK_TEST : public RUN_TEST {
protected:
    void install() {
        m_interface = new FDRGN_REGISTER_PACKER_OP_INTERFACE();
        FSAC_FF_REGISTER_PACKER_OP::set_op_interface(m_interface);
    }
    void TearDown() override {
        FSAC_FF_REGISTER_PACKER_OP::set_op_interface(nullptr);
        delete m_interface;
        m_interface = nullptr;
        RUN_TEST::TearDown();
    }
    // A user location assignment (source 9) on the atom.
    void lock(const std::string& atom, FMAIN_LOCKED_CONSTRAINT c = {}) {
        c.source = FMAIN_SOURCE_USER_LOCATION;
        FITCC_ENV::get_env()->get_design()->get_or_create_atom_location_constraint(m_design.atom(atom)->get_id())
            ->set_locked_constraint(c);
    }
    int mode(const std::string& atom) const { return m_design.atom(atom)->get_mode(); }

    FDRGN_REGISTER_PACKER_OP_INTERFACE* m_interface = nullptr;
};

}  // namespace fdrgn_test
