#pragma once
// The host object through which the fitter operation library's register
// packer makes its I/O, RAM and DSP packers and legality listeners, asks for
// connection delays and learns which register inputs packing considers.
// The fitter utility set-up makes one per run and installs it with
// FSAC_FF_REGISTER_PACKER_OP::set_op_interface.
#include <vector>

#include "suite/fit/fsac_regpack.h"

class FDRGN_REGISTER_PACKER_OP_INTERFACE : public FSAC_FF_REGISTER_PACKER_OP_INTERFACE {
public:
    FDRGN_REGISTER_PACKER_OP_INTERFACE();
    // Releases the packers that delete_register_packers did not.
    ~FDRGN_REGISTER_PACKER_OP_INTERFACE() override;

    FSAC_IO_REGISTER_PACKER_INTERFACE* create_io_register_packer(FITCC_ENV* env, FITCC_DESIGN* design) override;
    FSAC_FF_RAM_REGISTER_PACKER* create_ram_register_packer(FITCC_ENV* env) override;
    FSAC_FF_DSP_REGISTER_PACKER* create_mac_register_packer(FITCC_ENV* env) override;
    // Appends one clock-region callback; the vector must be empty.
    void create_register_packer_legality_listeners(
        std::vector<FSAC_REGISTER_PACKER_LEGALITY_CHECK_LISTENER*>& listeners) override;
    // Releases every packer made so far; a second call does nothing.
    void delete_register_packers() override;
    // Delay estimate of the connection; *direct becomes true for an output
    // buffer driving its pad and a pad driving its input buffer.
    int get_delay_for_connection(CDB_ATOM_OTERM* driver, CDB_ATOM_ITERM* sink, bool* direct) const override;
    // Clears the vector and appends 20, 32 and 0.
    void get_packing_input_ports_for_register(std::vector<DB_INPUT_PORT_TYPE>* ports) override;

    FSAC_IO_REGISTER_PACKER_INTERFACE* get_io_register_packer() const { return m_io_register_packer; }
    FSAC_FF_RAM_REGISTER_PACKER* get_ram_register_packer() const { return m_ram_register_packer; }
    FSAC_FF_DSP_REGISTER_PACKER* get_dsp_register_packer() const { return m_dsp_register_packer; }

private:
    FSAC_IO_REGISTER_PACKER_INTERFACE* m_io_register_packer = nullptr;
    FSAC_FF_RAM_REGISTER_PACKER* m_ram_register_packer = nullptr;
    FSAC_FF_DSP_REGISTER_PACKER* m_dsp_register_packer = nullptr;
    FSAC_CV_KDSP_REGISTER_PACKER_INTERFACE* m_kdsp_interface = nullptr;
};
