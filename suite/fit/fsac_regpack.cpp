/*
 * Finds registers that can join an I/O buffer, RAM or MAC block and packs those that the host's
 * legality listeners accept. Both public passes go through run_pass, which picks the registers by
 * whether the user constrained them, finds a neighbouring block, asks the listeners and then
 * changes the register's mode or records a pair. Counts, pairs and report lines build up in the op
 * over its passes, and its destructor posts them as one message. The host interface must be
 * installed before a pass runs, and the interface creates and deletes the packers.
 */
#include "suite/fit/fsac_regpack.h"

#include <set>

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/fit/cut_mac.h"
#include "suite/fit/fitcc.h"
#include "suite/hdb/acf.h"
#include "suite/hdb/hdb.h"
#include "suite/msg/msg.h"

namespace {

// The installed interface lives in the world's slot, not in an op, so every op of that world sees
// the same one.
struct REGPACK_STATE {
    suite::INSTALLED<FSAC_FF_REGISTER_PACKER_OP_INTERFACE> op_interface;
};

REGPACK_STATE& state() { return suite::world_slot<REGPACK_STATE>(); }

enum class TARGET_KIND { IO_IN, IO_OUT, RAM, MAC };

// A block a register could join, with the connection between them.
struct CANDIDATE {
    CDB_ATOM_NODE* target = nullptr;
    TARGET_KIND kind = TARGET_KIND::IO_IN;
    CDB_ATOM_OTERM* driver = nullptr;
    CDB_ATOM_ITERM* sink = nullptr;
};

// Writes kind only when the atom is a RAM or MAC; otherwise the caller's preset value stands.
bool wide_block(const CDB_ATOM_NODE* atom, TARGET_KIND* kind) {
    if (atom->is_ram()) *kind = TARGET_KIND::RAM;
    else if (atom->is_mac()) *kind = TARGET_KIND::MAC;
    else return false;
    return true;
}

// Tries the choices in a fixed order: a block feeding the register, then output buffers only, then
// any RAM or MAC it drives. A register between an input buffer and an output buffer is therefore
// paired with the input buffer. The out argument is written only when the result is true.
bool find_candidate(CDB_ATOM_NODE* reg, const std::vector<DB_INPUT_PORT_TYPE>& ports, CANDIDATE* out) {
    for (DB_INPUT_PORT_TYPE port : ports) {
        CDB_ATOM_ITERM* in = reg->get_input_term_by_type(port, 0);
        CDB_ATOM_OTERM* source = in ? in->get_source() : nullptr;
        // The register may lack this port, or the port may be unconnected; the next port type is
        // tried.
        if (source == nullptr) continue;
        CDB_ATOM_NODE* driver = source->get_node();
        TARGET_KIND kind = TARGET_KIND::IO_IN;
        // For an input buffer wide_block is not called, so kind keeps its IO_IN preset.
        if (driver->is_io_ibuf() || wide_block(driver, &kind)) {
            *out = {driver, kind, source, in};
            return true;
        }
    }
    CDB_ATOM_OTERM* q = reg->get_output_term_by_type(CDB_OPORT_Q, 0);
    // Without this test an undriven output would pass the check below with no sink at all, and
    // there would be no first fanout to use.
    if (q == nullptr || q->get_first_fanout() == nullptr) return false;
    // The output register drives its buffer's data only: an output enable
    // (from the same register or not) leaves the block through the fabric.
    bool only_obufs = true;
    for (CDB_ATOM_ITERM* sink : q->fanout(CDB_TRAVERSE::LOCAL))
        only_obufs = only_obufs && sink->get_node()->is_io_obuf() && sink->get_port_type() == CDB_IPORT_I;
    // One other sink is enough to rule this out: Q driving a buffer's data and a logic cell fails,
    // while Q driving the data of two buffers passes, with the first as target.
    if (only_obufs) {
        CDB_ATOM_ITERM* sink = q->get_first_fanout();
        *out = {sink->get_node(), TARGET_KIND::IO_OUT, q, sink};
        return true;
    }
    // Here a mixed fanout is allowed: the first RAM or MAC among the sinks is taken, whatever else
    // Q drives.
    for (CDB_ATOM_ITERM* sink : q->fanout(CDB_TRAVERSE::LOCAL)) {
        TARGET_KIND kind = TARGET_KIND::RAM;
        if (wide_block(sink->get_node(), &kind)) {
            *out = {sink->get_node(), kind, q, sink};
            return true;
        }
    }
    return false;
}

// Whether a periphery-core transfer assignment asks something of the
// register: the transfer pass places such a register in the core beside
// its periphery block (or says why it cannot), so packing must leave it
// there. The switches (force into an interconnect register, optimise, the
// UIB/ESRAM transfer) ask nothing when OFF.
bool has_transfer_requirement(const CDB_ATOM_NODE* reg) {
    const HDB_INSTANCE_NAME* name = reg->get_instance_name();
    if (name == nullptr) return false;
    // For these variables a value of OFF counts as not set, so the search goes on.
    for (int variable : {836, 838, 839, 840}) {
        const HDB_OPTION* o = HDB_OPTION::get_option(name, variable, HDB_OPTION_INHERIT);
        if (o != nullptr && o->get_enum_value() != ACF_ENUM_VALUE_OFF) return true;
    }
    // For these the mere presence of an option, own or inherited, is a requirement, whatever its
    // value.
    for (int variable : {841, 842, 843, 844, 845, 846, 848, 849, 850, 851})
        if (HDB_OPTION::get_option(name, variable, HDB_OPTION_INHERIT) != nullptr) return true;
    return false;
}

// Stops at the first refusal, so later listeners are not asked and add no explanation. With no
// listeners every candidate is accepted.
bool all_accept(const std::vector<FSAC_REGISTER_PACKER_LEGALITY_CHECK_LISTENER*>& listeners, CDB_ATOM_NODE* reg,
                const CANDIDATE& c, FSAC_RP_EXPLANATION* explanation) {
    for (FSAC_REGISTER_PACKER_LEGALITY_CHECK_LISTENER* listener : listeners) {
        bool ok = false;
        switch (c.kind) {
            case TARGET_KIND::IO_IN:
            case TARGET_KIND::IO_OUT: ok = listener->check_io_register_packing(reg, c.target, 0, explanation); break;
            case TARGET_KIND::RAM: ok = listener->check_ram_register_packing(reg, c.target); break;
            case TARGET_KIND::MAC: ok = listener->check_mac_register_packing(reg, c.target); break;
        }
        if (!ok) return false;
    }
    return true;
}

}  // namespace

// ---- Explanation ---------------------------------------------------------------

FSAC_RP_EXPLANATION::FSAC_RP_EXPLANATION() { suite::ledger_add("FSAC_RP_EXPLANATION", this); }

FSAC_RP_EXPLANATION::~FSAC_RP_EXPLANATION() {
    // The explanation owns the messages it was given, so a listener must not delete them itself;
    // the entries keep only copies of the texts.
    for (MSG_POST* msg : m_messages) delete msg;
    suite::ledger_remove("FSAC_RP_EXPLANATION", this);
}

void FSAC_RP_EXPLANATION::add_io_explanation(FSAC_IO_RP_STATUS status, CDB_ATOM_NODE* reg, CDB_ATOM_NODE* io_atom) {
    suite::record("FSAC_RP_EXPLANATION::add_io_explanation", static_cast<int>(status), cdb_atom_label(reg),
                  cdb_atom_label(io_atom));
    // A null atom is stored as id 0.
    m_io.push_back({status, reg ? reg->get_id() : 0u, io_atom ? io_atom->get_id() : 0u, {}});
}

// Null messages are skipped: "a", null, "b" is journalled as "a|b".
void FSAC_RP_EXPLANATION::io_set_submessages(std::vector<MSG_POST*> messages) {
    std::string texts;
    for (MSG_POST* msg : messages) {
        if (msg == nullptr) continue;
        texts += (texts.empty() ? "" : "|") + msg->get_text();
        // With no explanation added yet the text belongs to no entry, but the message is still
        // journalled and owned. Listeners must call add_io_explanation first.
        if (!m_io.empty()) m_io.back().submessages.push_back(msg->get_text());
        m_messages.push_back(msg);
    }
    suite::record("FSAC_RP_EXPLANATION::io_set_submessages", texts);
}

// ---- Packers -------------------------------------------------------------------

FSAC_IO_REGISTER_PACKER_INTERFACE::FSAC_IO_REGISTER_PACKER_INTERFACE() {
    suite::ledger_add("FSAC_IO_REGISTER_PACKER_INTERFACE", this);
}
FSAC_IO_REGISTER_PACKER_INTERFACE::~FSAC_IO_REGISTER_PACKER_INTERFACE() {
    suite::ledger_remove("FSAC_IO_REGISTER_PACKER_INTERFACE", this);
}

FSAC_MORROW_IO_REGISTER_PACKER_OP::FSAC_MORROW_IO_REGISTER_PACKER_OP(FITCC_ENV* env, FITCC_DESIGN* design)
    : m_env(env), m_design(design) {
    // The base constructor has already put the object in the ledger; on destruction the journal
    // entry comes first and the base then removes it.
    suite::record("FSAC_MORROW_IO_REGISTER_PACKER_OP::FSAC_MORROW_IO_REGISTER_PACKER_OP");
}
FSAC_MORROW_IO_REGISTER_PACKER_OP::~FSAC_MORROW_IO_REGISTER_PACKER_OP() {
    suite::record("FSAC_MORROW_IO_REGISTER_PACKER_OP::~FSAC_MORROW_IO_REGISTER_PACKER_OP");
}

FSAC_FF_RAM_REGISTER_PACKER::FSAC_FF_RAM_REGISTER_PACKER(FITCC_ENV* env) : m_env(env) {
    suite::ledger_add("FSAC_FF_RAM_REGISTER_PACKER", this);
    suite::record("FSAC_FF_RAM_REGISTER_PACKER::FSAC_FF_RAM_REGISTER_PACKER");
}
FSAC_FF_RAM_REGISTER_PACKER::~FSAC_FF_RAM_REGISTER_PACKER() {
    suite::ledger_remove("FSAC_FF_RAM_REGISTER_PACKER", this);
    suite::record("FSAC_FF_RAM_REGISTER_PACKER::~FSAC_FF_RAM_REGISTER_PACKER");
}

// Unlike the RAM packer, this one is only kept in the ledger and makes no journal entry of its
// own.
FSAC_FF_DSP_REGISTER_PACKER::FSAC_FF_DSP_REGISTER_PACKER(FITCC_ENV* env) : m_env(env) {
    suite::ledger_add("FSAC_FF_DSP_REGISTER_PACKER", this);
}
FSAC_FF_DSP_REGISTER_PACKER::~FSAC_FF_DSP_REGISTER_PACKER() {
    suite::ledger_remove("FSAC_FF_DSP_REGISTER_PACKER", this);
}

FSAC_FF_KDSP_REGISTER_PACKER_INTERFACE::FSAC_FF_KDSP_REGISTER_PACKER_INTERFACE(FITCC_ENV* env) : m_env(env) {
    suite::ledger_add("FSAC_FF_KDSP_REGISTER_PACKER_INTERFACE", this);
}
FSAC_FF_KDSP_REGISTER_PACKER_INTERFACE::~FSAC_FF_KDSP_REGISTER_PACKER_INTERFACE() {
    suite::ledger_remove("FSAC_FF_KDSP_REGISTER_PACKER_INTERFACE", this);
}

FSAC_FF_DSP_REGISTER_PACKER* FSAC_FF_KDSP_REGISTER_PACKER_INTERFACE::create_dsp_register_packer() {
    suite::record("FSAC_FF_KDSP_REGISTER_PACKER_INTERFACE::create_dsp_register_packer");
    return new FSAC_FF_DSP_REGISTER_PACKER(m_env);
}

// Must get a packer made by create_dsp_register_packer, since it is released with delete. Null is
// journalled and otherwise has no effect.
void FSAC_FF_KDSP_REGISTER_PACKER_INTERFACE::delete_dsp_register_packer(FSAC_FF_DSP_REGISTER_PACKER* packer) {
    suite::record("FSAC_FF_KDSP_REGISTER_PACKER_INTERFACE::delete_dsp_register_packer");
    delete packer;
}

// The base does the ledger work, so these objects are listed under the base's name.
FSAC_CV_KDSP_REGISTER_PACKER_INTERFACE::FSAC_CV_KDSP_REGISTER_PACKER_INTERFACE(FITCC_ENV* env)
    : FSAC_FF_KDSP_REGISTER_PACKER_INTERFACE(env) {}
FSAC_CV_KDSP_REGISTER_PACKER_INTERFACE::~FSAC_CV_KDSP_REGISTER_PACKER_INTERFACE() = default;

// ---- Host interfaces -----------------------------------------------------------

FSAC_REGISTER_PACKER_LEGALITY_CHECK_LISTENER::FSAC_REGISTER_PACKER_LEGALITY_CHECK_LISTENER() {
    suite::ledger_add("FSAC_REGISTER_PACKER_LEGALITY_CHECK_LISTENER", this);
}
FSAC_REGISTER_PACKER_LEGALITY_CHECK_LISTENER::~FSAC_REGISTER_PACKER_LEGALITY_CHECK_LISTENER() {
    suite::ledger_remove("FSAC_REGISTER_PACKER_LEGALITY_CHECK_LISTENER", this);
}

FSAC_FF_REGISTER_PACKER_OP_INTERFACE::FSAC_FF_REGISTER_PACKER_OP_INTERFACE() {
    suite::ledger_add("FSAC_FF_REGISTER_PACKER_OP_INTERFACE", this);
}
FSAC_FF_REGISTER_PACKER_OP_INTERFACE::~FSAC_FF_REGISTER_PACKER_OP_INTERFACE() {
    suite::ledger_remove("FSAC_FF_REGISTER_PACKER_OP_INTERFACE", this);
}

// ---- The packer op -------------------------------------------------------------

FSAC_FF_REGISTER_PACKER_OP::FSAC_FF_REGISTER_PACKER_OP(bool aggressive_ram) : m_aggressive_ram(aggressive_ram) {
    suite::record("FSAC_FF_REGISTER_PACKER_OP::FSAC_FF_REGISTER_PACKER_OP", aggressive_ram);
}

FSAC_FF_REGISTER_PACKER_OP::~FSAC_FF_REGISTER_PACKER_OP() {
    suite::record("FSAC_FF_REGISTER_PACKER_OP::~FSAC_FF_REGISTER_PACKER_OP");
    // Nothing is posted when no pass got as far as using an interface; a pass that ran but packed
    // nothing still reports its zero counts.
    if (!m_report) return;
    MSG_I msg;
    msg.fill_args("Register packing: %1!d! candidate register(s); packed %2!d! into I/O, %3!d! into RAM and %4!d! "
                  "into DSP blocks",
                  m_counts.candidates, m_counts.io, m_counts.ram, m_counts.dsp);
    // Each packed register becomes a submessage. Its line is passed as an argument, so a percent
    // sign in an atom name is not read as part of the format.
    for (const std::string& line : m_packed_lines) {
        auto* sub = new MSG_I();
        sub->fill_args("%1!s!", line);
        msg.add_msg(sub);
    }
    msg.post();
}

void FSAC_FF_REGISTER_PACKER_OP::set_op_interface(FSAC_FF_REGISTER_PACKER_OP_INTERFACE* op_interface) {
    state().op_interface.set("FSAC_FF_REGISTER_PACKER_OP::set_op_interface", "FSAC_FF_REGISTER_PACKER_OP_INTERFACE",
                             op_interface);
}

FSAC_FF_REGISTER_PACKER_OP_INTERFACE* FSAC_FF_REGISTER_PACKER_OP::get_op_interface() {
    return state().op_interface.get();
}

void FSAC_FF_REGISTER_PACKER_OP::free_permanent_data() {
    suite::record("FSAC_FF_REGISTER_PACKER_OP::free_permanent_data");
}

bool FSAC_FF_REGISTER_PACKER_OP::perform_timing_analysis() {
    return suite::record_bool("FSAC_FF_REGISTER_PACKER_OP::perform_timing_analysis", true);
}

bool FSAC_FF_REGISTER_PACKER_OP::initialize_and_sweep_netlist() {
    return suite::record_bool("FSAC_FF_REGISTER_PACKER_OP::initialize_and_sweep_netlist", true);
}

bool FSAC_FF_REGISTER_PACKER_OP::pack_ram_register_aggressively() {
    return suite::record_bool("FSAC_FF_REGISTER_PACKER_OP::pack_ram_register_aggressively", true);
}

// Takes only registers with a user location constraint. The opportunistic pass takes exactly the
// others, so the two do not compete for a register.
bool FSAC_FF_REGISTER_PACKER_OP::pack_registers_due_to_location_assignments() {
    return run_pass("pack_registers_due_to_location_assignments", true);
}

bool FSAC_FF_REGISTER_PACKER_OP::pack_registers_opportunistically() {
    return run_pass("pack_registers_opportunistically", false);
}

// The pass name is used for the journal, the script and the debug lines, so it must be the public
// method's name. The result comes from the script and does not depend on how many registers were
// packed.
bool FSAC_FF_REGISTER_PACKER_OP::run_pass(const char* pass, bool user) {
    const std::string op = std::string("FSAC_FF_REGISTER_PACKER_OP::") + pass;
    int candidates = 0, packed = 0;
    FITCC_ENV* env = FITCC_ENV::get_env();
    FSAC_FF_REGISTER_PACKER_OP_INTERFACE* iface = get_op_interface();
    if (iface == nullptr || env == nullptr || env->get_atom_netlist() == nullptr) {
        msg_local_debug("SUITE", 2, "%s: no register packer op interface installed; nothing packed\n", op.c_str());
    } else {
        // Set even if no candidate turns up, so the destructor will report.
        m_report = true;
        FITCC_DESIGN* design = env->get_design();
        // The packers are not kept here: the interface holds on to what it creates until
        // delete_register_packers is called below.
        iface->create_io_register_packer(env, design);
        iface->create_ram_register_packer(env);
        iface->create_mac_register_packer(env);
        std::vector<FSAC_REGISTER_PACKER_LEGALITY_CHECK_LISTENER*> listeners;
        iface->create_register_packer_legality_listeners(listeners);
        std::vector<DB_INPUT_PORT_TYPE> ports;
        iface->get_packing_input_ports_for_register(&ports);

        // Shared by all checks of the pass. It is destroyed at the end of this block, after the
        // listeners, so its messages outlive them.
        FSAC_RP_EXPLANATION explanation;
        std::set<std::uint32_t> paired;
        // A register packed with a RAM or MAC keeps its core mode, so only this set stops a later
        // pass from packing it again. One packed into I/O is already excluded by its changed mode.
        for (const auto& p : m_pairs) paired.insert(p.first);
        for (CDB_ATOM_NODE* reg : env->get_atom_netlist()->nodes(CDB_TRAVERSE::FLATTEN)) {
            if (!reg->is_ff() || reg->get_mode() != CDB_MODE_FF || paired.count(reg->get_id())) continue;
            const FMAIN_LOCATION_CONSTRAINT* lc = design ? design->get_atom_location_constraint(reg->get_id()) : nullptr;
            // Keeps the register only when having a user constraint equals the pass's flag.
            // Without a design no register counts as constrained, so the user pass finds none.
            if ((lc != nullptr && lc->has_constraint(FMAIN_SOURCE_USER_LOCATION)) != user) continue;
            CANDIDATE c;
            if (!find_candidate(reg, ports, &c)) continue;
            // Tested after the search, so the debug line appears only for registers that had a
            // block to join; they are not counted as candidates.
            if (has_transfer_requirement(reg)) {
                msg_local_debug("SUITE", 2, "%s: %s not packed: it carries a periphery-core transfer assignment\n",
                                op.c_str(), cdb_atom_label(reg).c_str());
                continue;
            }
            ++candidates;
            bool direct = false;
            // The delay is only shown in the debug lines; the listeners alone decide.
            const int delay = iface->get_delay_for_connection(c.driver, c.sink, &direct);
            if (!all_accept(listeners, reg, c, &explanation)) {
                msg_local_debug("SUITE", 2, "%s: %s not packed with %s (delay %d)\n", op.c_str(),
                                cdb_atom_label(reg).c_str(), cdb_atom_label(c.target).c_str(), delay);
                continue;
            }
            ++packed;
            switch (c.kind) {
                // The new mode is what marks the register as packed into I/O; the buffer atom is
                // not touched.
                case TARGET_KIND::IO_IN: reg->set_mode(CDB_MODE_IO_INPUT_FF); ++m_counts.io; break;
                case TARGET_KIND::IO_OUT: reg->set_mode(CDB_MODE_IO_OUTPUT_FF); ++m_counts.io; break;
                case TARGET_KIND::RAM: ++m_counts.ram; break;
                case TARGET_KIND::MAC: ++m_counts.dsp; break;
            }
            // A RAM or MAC pairing changes no atom and is only recorded, while an I/O packing has
            // changed the register's mode, so the environment must be told.
            if (c.kind == TARGET_KIND::RAM || c.kind == TARGET_KIND::MAC) {
                m_pairs.emplace_back(reg->get_id(), c.target->get_id());
                paired.insert(reg->get_id());
            } else {
                env->indicate_that_atom_netlist_is_modified(reg->get_id(), false, false);
            }
            m_packed_lines.push_back("Register " + cdb_atom_label(reg) + " packed into " + cdb_atom_label(c.target));
            msg_local_debug("SUITE", 2, "%s: %s packed into %s (delay %d)\n", op.c_str(), cdb_atom_label(reg).c_str(),
                            cdb_atom_label(c.target).c_str(), delay);
        }
        // The packers go first, then the listeners, which the pass owns once the interface has
        // filled the list.
        iface->delete_register_packers();
        for (FSAC_REGISTER_PACKER_LEGALITY_CHECK_LISTENER* listener : listeners) delete listener;
        // The packed totals were raised per kind in the loop; candidates are added once per pass.
        m_counts.candidates += candidates;
    }
    // Three packed out of five candidates ends in "() -> 3/5". Without an interface the entry is
    // still written, as 0/0.
    suite::journal_add(op + "() -> " + std::to_string(packed) + "/" + std::to_string(candidates));
    return suite::script_bool(op, true);
}

bool FSAC_RP_UTIL::sweep_inverters_and_wire_luts_at_packable_boundaries() {
    return suite::record_bool("FSAC_RP_UTIL::sweep_inverters_and_wire_luts_at_packable_boundaries", true);
}

// Answers 0 when either the utility or the MAC is null, so callers need not test them first.
int FSAC_RP_UTIL::get_kdsp_input_port_width(const CUT_MAC_UNIFIED_UTIL* mac_util, const CDB_ATOM_NODE* mac,
                                            std::uint32_t port) {
    if (mac_util == nullptr || mac == nullptr) return 0;
    return static_cast<int>(mac_util->get_input_port_width(mac, port));
}
