#pragma once
// Prefit register packing: whether packing runs, which passes of the
// fitter operation library's packer op run in which order, and what must
// follow on one device family. The packer op reaches the system's own
// packers and legality checks through the op interface of the fitter
// utility set-up (fdrgn_register_packer_op_interface.h).
class FITCC_ENV;
class FSAC_FF_REGISTER_PACKER_OP;

class FDRGN_REGISTER_PACKER {
public:
    // The full packing step of the post-plan operations and of
    // fdrgn_pack_registers.
    static bool do_packing(FITCC_ENV* env);
    // The aggressive RAM-register form, for the fitter flow.
    static bool do_packing_with_u2b2(FITCC_ENV* env);

private:
    static bool do_user_register_packing(FITCC_ENV* env, FSAC_FF_REGISTER_PACKER_OP& op);
    static bool do_opportunistic_register_packing(FITCC_ENV* env, FSAC_FF_REGISTER_PACKER_OP& op);
    static bool check_for_user_locked_ffs(FITCC_ENV* env);
};
