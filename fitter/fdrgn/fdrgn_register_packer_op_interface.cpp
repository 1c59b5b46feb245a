/*
 * Supplies the packer op with its helper packers, a legality listener and rough connection delays.
 * The packers are created on request, kept as members and returned as plain pointers, which stay
 * valid until delete_register_packers or the destructor releases them. The listener goes into the
 * caller's vector and is not kept here. Delays come from a fixed table chosen by driver kind, then
 * sink kind, with a few cases split by port or output usage; pairs that cannot occur stop with an
 * internal error.
 */
#include "fitter/fdrgn/fdrgn_register_packer_op_interface.h"

#include <cmath>
#include <cstdio>

#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_register_packer_clk_region_callback.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/msg/msg.h"

namespace {

const char* const SOURCE_FILE = "fitter/fdrgn/fdrgn_register_packer_op_interface";
// Delay units per unit of the estimate factors below.
const double DELAY_SCALE = 208.0;
const double DEFAULT_FACTOR = 3.25;
const std::uint32_t USAGE_COMBOUT = 0;
const std::uint32_t USAGE_SHAREOUT = 252;
const std::uint32_t PORT_IBUF_I = 9;

[[noreturn]] void internal_error(const char* condition, int line) {
    MSG_INTERNAL_ERROR::report(condition, "FDRGN", SOURCE_FILE, line);
}

// Rounds down to whole delay units: the default factor 3.25 gives exactly 676, and 2.349 gives
// 488.592, hence 488.
int scaled(double factor) { return static_cast<int>(std::floor(factor * DELAY_SCALE)); }

// Sinks of the delay table, in the order its columns are tested.
enum class SINK { OBUF, RAM, LCELL, FF, IBUF_OR_PAD, OTHER };

// The first match wins, so the order matters for an atom that answers yes to more than one test.
// Input buffers and pads share one value, so code that must tell them apart tests is_io_pad again.
SINK sink_kind(const CDB_ATOM_NODE* s) {
    if (s->is_io_obuf()) return SINK::OBUF;
    if (s->is_ram()) return SINK::RAM;
    if (s->is_lcell()) return SINK::LCELL;
    if (s->is_ff()) return SINK::FF;
    if (s->is_io_ibuf() || s->is_io_pad()) return SINK::IBUF_OR_PAD;
    return SINK::OTHER;
}

}  // namespace

FDRGN_REGISTER_PACKER_OP_INTERFACE::FDRGN_REGISTER_PACKER_OP_INTERFACE() = default;

FDRGN_REGISTER_PACKER_OP_INTERFACE::~FDRGN_REGISTER_PACKER_OP_INTERFACE() { delete_register_packers(); }

FSAC_IO_REGISTER_PACKER_INTERFACE* FDRGN_REGISTER_PACKER_OP_INTERFACE::create_io_register_packer(
    FITCC_ENV* env, FITCC_DESIGN* design) {
    m_io_register_packer = new FSAC_MORROW_IO_REGISTER_PACKER_OP(env, design);
    return m_io_register_packer;
}

FSAC_FF_RAM_REGISTER_PACKER* FDRGN_REGISTER_PACKER_OP_INTERFACE::create_ram_register_packer(FITCC_ENV* env) {
    m_ram_register_packer = new FSAC_FF_RAM_REGISTER_PACKER(env);
    return m_ram_register_packer;
}

FSAC_FF_DSP_REGISTER_PACKER* FDRGN_REGISTER_PACKER_OP_INTERFACE::create_mac_register_packer(FITCC_ENV* env) {
    // The DSP packer is made by this interface object and must be given back to it, so both are
    // kept as a pair.
    m_kdsp_interface = new FSAC_CV_KDSP_REGISTER_PACKER_INTERFACE(env);
    if (m_kdsp_interface == nullptr) internal_error("kdsp_interface", __LINE__);
    m_dsp_register_packer = m_kdsp_interface->create_dsp_register_packer();
    if (m_dsp_register_packer == nullptr) internal_error("m_dsp_register_packer != NULL", __LINE__);
    return m_dsp_register_packer;
}

void FDRGN_REGISTER_PACKER_OP_INTERFACE::create_register_packer_legality_listeners(
    std::vector<FSAC_REGISTER_PACKER_LEGALITY_CHECK_LISTENER*>& listeners) {
    if (!listeners.empty()) internal_error("listeners.empty()", __LINE__);
    auto* listener = new FDRGN_REGISTER_PACKER_CLK_REGION_CALLBACK();
    if (listener == nullptr) internal_error("listener", __LINE__);
    listeners.push_back(listener);
}

void FDRGN_REGISTER_PACKER_OP_INTERFACE::delete_register_packers() {
    delete m_io_register_packer;
    m_io_register_packer = nullptr;
    // The packer goes back to its interface before the interface is deleted. The pointers are
    // nulled after each release, so a repeated call, such as the one from the destructor, finds
    // nothing to do.
    if (m_dsp_register_packer != nullptr) {
        m_kdsp_interface->delete_dsp_register_packer(m_dsp_register_packer);
        m_dsp_register_packer = nullptr;
        delete m_kdsp_interface;
        m_kdsp_interface = nullptr;
    }
    delete m_ram_register_packer;
    m_ram_register_packer = nullptr;
}

// Tests the driver kind first, then the sink kind. The cases of each switch return or stop in the
// noreturn internal_error, so control does not run on into the next driver test. *direct is
// written only where it becomes true, so the caller must set it to false beforehand.
int FDRGN_REGISTER_PACKER_OP_INTERFACE::get_delay_for_connection(CDB_ATOM_OTERM* driver, CDB_ATOM_ITERM* sink,
                                                                 bool* direct) const {
    static FDRGN_HACK_RECORD record(SOURCE_FILE, __LINE__, "fdrgn", 19515,
                                    "register packing delay estimate is a placeholder");
    record.print_once();

    const CDB_ATOM_NODE* d = driver->get_node();
    const CDB_ATOM_NODE* s = sink->get_node();
    const std::uint32_t usage = driver->get_any_usage_as();
    const std::uint32_t port = sink->get_port_type();
    const SINK k = sink_kind(s);

    if (d->is_lcell()) {
        switch (k) {
            case SINK::OBUF: return scaled(6.175);
            case SINK::RAM: return scaled(3.451);
            case SINK::LCELL:
                // These two results are already in delay units and bypass scaled: 45 for usage 0
                // and 320 for usage 252, against 488 for other connections between lcells.
                if (usage == USAGE_COMBOUT) return 45;
                if (usage == USAGE_SHAREOUT) return 320;
                return scaled(2.349);
            case SINK::FF:
                // Ports 0, 32 and 20 are the ones that get_packing_input_ports_for_register
                // reports. They give 416, 416 and 104 units; other register inputs get 488.
                if (port == 0 || port == 32) return scaled(2.0);
                if (port == 20) return scaled(0.5);
                return scaled(2.349);
            case SINK::IBUF_OR_PAD:
                if (s->is_io_pad() || port == PORT_IBUF_I) {
                    char text[160];
                    std::snprintf(text, sizeof text, "lcell (id: %d) cannot drive pads or ibufs, only obufs (id: %d)",
                                  static_cast<int>(d->get_id()), static_cast<int>(s->get_id()));
                    internal_error(text, __LINE__);
                }
                // Reached by an input buffer on a port other than PORT_IBUF_I.
                return scaled(DEFAULT_FACTOR);
            case SINK::OTHER: return scaled(DEFAULT_FACTOR);
        }
    }
    if (d->is_ff()) {
        switch (k) {
            case SINK::OBUF: return scaled(6.175);
            case SINK::RAM: return scaled(3.451);
            case SINK::LCELL:
            case SINK::FF: return scaled(2.349);
            case SINK::IBUF_OR_PAD: internal_error("ff cannot drive pads or ibufs, only obufs", __LINE__);
            case SINK::OTHER: return scaled(DEFAULT_FACTOR);
        }
    }
    if (d->is_io_pad()) {
        if (!s->is_io_ibuf()) internal_error("Pad should only drive ibufs", __LINE__);
        *direct = true;
        return 0;
    }
    if (d->is_io_ibuf()) {
        switch (k) {
            case SINK::OBUF: return scaled(4.884);
            case SINK::RAM: return scaled(7.298);
            case SINK::LCELL:
            case SINK::FF: return scaled(4.911);
            case SINK::IBUF_OR_PAD:
                if (s->is_io_pad()) internal_error("Morrow IBUF cannot drive a pad", __LINE__);
                return scaled(DEFAULT_FACTOR);
            case SINK::OTHER: return scaled(DEFAULT_FACTOR);
        }
    }
    if (d->is_io_obuf()) {
        if (!s->is_io_pad()) internal_error("Vesko IO output buffer should only drive pads", __LINE__);
        *direct = true;
        return 0;
    }
    if (d->is_ram()) {
        switch (k) {
            case SINK::OBUF: return scaled(7.605);
            case SINK::RAM: return scaled(DEFAULT_FACTOR);
            case SINK::LCELL:
            case SINK::FF: return scaled(3.396);
            case SINK::IBUF_OR_PAD: internal_error("lcell cannot drive pads or ibufs, only obufs", __LINE__);
            case SINK::OTHER: return scaled(DEFAULT_FACTOR);
        }
    }
    // A driver of none of the kinds above gets the default 676, whatever its sink.
    return scaled(DEFAULT_FACTOR);
}

void FDRGN_REGISTER_PACKER_OP_INTERFACE::get_packing_input_ports_for_register(std::vector<DB_INPUT_PORT_TYPE>* ports) {
    ports->clear();
    ports->push_back(20);
    ports->push_back(32);
    ports->push_back(0);
}
