#pragma once
// Fitter operation library: register packing.
//
// FSAC_FF_REGISTER_PACKER_OP packs for real through the op interface that
// the host installs with set_op_interface (the library owns nothing it is
// given). Its two passes, the user pass (registers with a source-9 location
// constraint) and the opportunistic pass (the others), drive the interface
// in this order: create the I/O, RAM and MAC packers; create the legality
// listeners; get_packing_input_ports_for_register; then for each candidate
// register get_delay_for_connection and the listeners' check; delete the
// packers; delete the listeners. A candidate is a register in core mode
// (392) whose input on one of those ports comes from an input buffer, whose
// output drives only an output buffer, or that is wired to a RAM or MAC.
// A register every listener accepts is packed: beside an input buffer it
// takes mode 396, beside an output buffer 397 (the buffer stays for the
// placer); with a RAM or MAC the pair is recorded. Each pass journals
// "FSAC_FF_REGISTER_PACKER_OP::<pass>() -> <packed>/<candidates>" and
// answers its script (default true). The op posts one info message with
// the counts when it goes, if a pass ran with an interface; without an
// interface a pass packs nothing and says so on the SUITE debug channel.
//
// The packers, listeners and explanations are outside objects on the
// ledger; the rest of the library's operations here are recording.
#include <cstdint>
#include <string>
#include <vector>

class CUT_MAC_UNIFIED_UTIL;
class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class FITCC_DESIGN;
class FITCC_ENV;
class MSG_POST;

using DB_INPUT_PORT_TYPE = std::uint32_t;

// Why a register could not join an I/O buffer.
enum FSAC_IO_RP_STATUS : int {
    FSAC_IO_RP_STATUS_CLOCK_ILLEGAL = 8,
};

// Reasons a pass collects for the registers it did not pack. Kept in the
// ledger. add_io_explanation journals
// "FSAC_RP_EXPLANATION::add_io_explanation(<status>, <register>, <I/O atom>)";
// io_set_submessages takes the messages (deleted with the explanation) and
// journals "FSAC_RP_EXPLANATION::io_set_submessages(<text>|<text>...)".
class FSAC_RP_EXPLANATION {
public:
    struct IO_ENTRY {
        int status;
        std::uint32_t reg;
        std::uint32_t io_atom;
        std::vector<std::string> submessages;
    };

    FSAC_RP_EXPLANATION();
    virtual ~FSAC_RP_EXPLANATION();
    FSAC_RP_EXPLANATION(const FSAC_RP_EXPLANATION&) = delete;
    FSAC_RP_EXPLANATION& operator=(const FSAC_RP_EXPLANATION&) = delete;

    void add_io_explanation(FSAC_IO_RP_STATUS status, CDB_ATOM_NODE* reg, CDB_ATOM_NODE* io_atom);
    // Attaches the messages, in order, to the latest I/O explanation.
    void io_set_submessages(std::vector<MSG_POST*> messages);

    const std::vector<IO_ENTRY>& get_io_explanations() const { return m_io; }

private:
    std::vector<IO_ENTRY> m_io;
    std::vector<MSG_POST*> m_messages;
};

// ---- Packers the op interface makes (kept in the ledger) -------------------

class FSAC_IO_REGISTER_PACKER_INTERFACE {
public:
    FSAC_IO_REGISTER_PACKER_INTERFACE();
    virtual ~FSAC_IO_REGISTER_PACKER_INTERFACE();
    FSAC_IO_REGISTER_PACKER_INTERFACE(const FSAC_IO_REGISTER_PACKER_INTERFACE&) = delete;
    FSAC_IO_REGISTER_PACKER_INTERFACE& operator=(const FSAC_IO_REGISTER_PACKER_INTERFACE&) = delete;
};

// The I/O register packer of the families with Morrow I/O.
class FSAC_MORROW_IO_REGISTER_PACKER_OP : public FSAC_IO_REGISTER_PACKER_INTERFACE {
public:
    FSAC_MORROW_IO_REGISTER_PACKER_OP(FITCC_ENV* env, FITCC_DESIGN* design);
    ~FSAC_MORROW_IO_REGISTER_PACKER_OP() override;

private:
    FITCC_ENV* m_env;
    FITCC_DESIGN* m_design;
};

class FSAC_FF_RAM_REGISTER_PACKER {
public:
    explicit FSAC_FF_RAM_REGISTER_PACKER(FITCC_ENV* env);
    ~FSAC_FF_RAM_REGISTER_PACKER();
    FSAC_FF_RAM_REGISTER_PACKER(const FSAC_FF_RAM_REGISTER_PACKER&) = delete;
    FSAC_FF_RAM_REGISTER_PACKER& operator=(const FSAC_FF_RAM_REGISTER_PACKER&) = delete;

private:
    FITCC_ENV* m_env;
};

class FSAC_FF_DSP_REGISTER_PACKER {
public:
    explicit FSAC_FF_DSP_REGISTER_PACKER(FITCC_ENV* env);
    ~FSAC_FF_DSP_REGISTER_PACKER();
    FSAC_FF_DSP_REGISTER_PACKER(const FSAC_FF_DSP_REGISTER_PACKER&) = delete;
    FSAC_FF_DSP_REGISTER_PACKER& operator=(const FSAC_FF_DSP_REGISTER_PACKER&) = delete;

private:
    FITCC_ENV* m_env;
};

// Makes and takes back the DSP register packer of a device family.
class FSAC_FF_KDSP_REGISTER_PACKER_INTERFACE {
public:
    explicit FSAC_FF_KDSP_REGISTER_PACKER_INTERFACE(FITCC_ENV* env);
    // Slot 1.
    virtual ~FSAC_FF_KDSP_REGISTER_PACKER_INTERFACE();
    // Slot 2.
    virtual FITCC_ENV* get_env() const { return m_env; }
    // Slot 3: a new DSP register packer, owned by the caller until slot 4.
    virtual FSAC_FF_DSP_REGISTER_PACKER* create_dsp_register_packer();
    // Slot 4: takes back and deletes a packer of slot 3.
    virtual void delete_dsp_register_packer(FSAC_FF_DSP_REGISTER_PACKER* packer);

    FSAC_FF_KDSP_REGISTER_PACKER_INTERFACE(const FSAC_FF_KDSP_REGISTER_PACKER_INTERFACE&) = delete;
    FSAC_FF_KDSP_REGISTER_PACKER_INTERFACE& operator=(const FSAC_FF_KDSP_REGISTER_PACKER_INTERFACE&) = delete;

private:
    FITCC_ENV* m_env;
};

class FSAC_CV_KDSP_REGISTER_PACKER_INTERFACE : public FSAC_FF_KDSP_REGISTER_PACKER_INTERFACE {
public:
    explicit FSAC_CV_KDSP_REGISTER_PACKER_INTERFACE(FITCC_ENV* env);
    ~FSAC_CV_KDSP_REGISTER_PACKER_INTERFACE() override;
};

// ---- Interfaces the host implements ------------------------------------------

// Judges each proposed packing; made by the op interface, deleted by the
// op through the virtual destructor. Kept in the ledger.
class FSAC_REGISTER_PACKER_LEGALITY_CHECK_LISTENER {
public:
    FSAC_REGISTER_PACKER_LEGALITY_CHECK_LISTENER();
    // Slot 1.
    virtual ~FSAC_REGISTER_PACKER_LEGALITY_CHECK_LISTENER();
    // Slot 2: may the register join the I/O buffer? The explanation, when
    // given, collects the reason of a refusal.
    virtual bool check_io_register_packing(CDB_ATOM_NODE* reg, CDB_ATOM_NODE* io_atom, int unused,
                                           FSAC_RP_EXPLANATION* explanation) = 0;
    // Slot 3: may the register join the RAM?
    virtual bool check_ram_register_packing(CDB_ATOM_NODE* reg, CDB_ATOM_NODE* ram) = 0;
    // Slot 4: may the register join the MAC?
    virtual bool check_mac_register_packing(CDB_ATOM_NODE* reg, CDB_ATOM_NODE* mac) = 0;

    FSAC_REGISTER_PACKER_LEGALITY_CHECK_LISTENER(const FSAC_REGISTER_PACKER_LEGALITY_CHECK_LISTENER&) = delete;
    FSAC_REGISTER_PACKER_LEGALITY_CHECK_LISTENER& operator=(const FSAC_REGISTER_PACKER_LEGALITY_CHECK_LISTENER&) =
        delete;
};

// What the packer op asks of its host. Kept in the ledger.
class FSAC_FF_REGISTER_PACKER_OP_INTERFACE {
public:
    FSAC_FF_REGISTER_PACKER_OP_INTERFACE();
    // Slot 1.
    virtual ~FSAC_FF_REGISTER_PACKER_OP_INTERFACE();
    // Slots 2..8.
    virtual FSAC_IO_REGISTER_PACKER_INTERFACE* create_io_register_packer(FITCC_ENV* env, FITCC_DESIGN* design) = 0;
    virtual FSAC_FF_RAM_REGISTER_PACKER* create_ram_register_packer(FITCC_ENV* env) = 0;
    virtual FSAC_FF_DSP_REGISTER_PACKER* create_mac_register_packer(FITCC_ENV* env) = 0;
    virtual void create_register_packer_legality_listeners(
        std::vector<FSAC_REGISTER_PACKER_LEGALITY_CHECK_LISTENER*>& listeners) = 0;
    virtual void delete_register_packers() = 0;
    virtual int get_delay_for_connection(CDB_ATOM_OTERM* driver, CDB_ATOM_ITERM* sink, bool* direct) const = 0;
    virtual void get_packing_input_ports_for_register(std::vector<DB_INPUT_PORT_TYPE>* ports) = 0;

    FSAC_FF_REGISTER_PACKER_OP_INTERFACE(const FSAC_FF_REGISTER_PACKER_OP_INTERFACE&) = delete;
    FSAC_FF_REGISTER_PACKER_OP_INTERFACE& operator=(const FSAC_FF_REGISTER_PACKER_OP_INTERFACE&) = delete;
};

// ---- The packer op -------------------------------------------------------------

class FSAC_FF_REGISTER_PACKER_OP {
public:
    // Journal "FSAC_FF_REGISTER_PACKER_OP::FSAC_FF_REGISTER_PACKER_OP(<b>)".
    explicit FSAC_FF_REGISTER_PACKER_OP(bool aggressive_ram);
    // Posts the counts (see above). Journal "FSAC_FF_REGISTER_PACKER_OP::~FSAC_FF_REGISTER_PACKER_OP()".
    virtual ~FSAC_FF_REGISTER_PACKER_OP();
    FSAC_FF_REGISTER_PACKER_OP(const FSAC_FF_REGISTER_PACKER_OP&) = delete;
    FSAC_FF_REGISTER_PACKER_OP& operator=(const FSAC_FF_REGISTER_PACKER_OP&) = delete;

    // Installation point (null uninstalls); journalled
    // "FSAC_FF_REGISTER_PACKER_OP::set_op_interface(<TYPE>|null)". Using an
    // installed interface that was deleted is "stale FSAC_FF_REGISTER_PACKER_OP_INTERFACE".
    static void set_op_interface(FSAC_FF_REGISTER_PACKER_OP_INTERFACE* op_interface);
    static FSAC_FF_REGISTER_PACKER_OP_INTERFACE* get_op_interface();
    // Recording: journal, script of the same name, default true.
    static void free_permanent_data();
    bool perform_timing_analysis();
    bool initialize_and_sweep_netlist();
    bool pack_ram_register_aggressively();

    // The passes (see above).
    bool pack_registers_due_to_location_assignments();
    bool pack_registers_opportunistically();

    // Counts over the passes run so far.
    struct COUNTS {
        int candidates = 0;
        int io = 0;
        int ram = 0;
        int dsp = 0;
    };
    const COUNTS& get_counts() const { return m_counts; }
    // Register and RAM or MAC atom ids packed together, in packing order.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& get_packed_pairs() const { return m_pairs; }

private:
    bool run_pass(const char* pass, bool user);

    bool m_aggressive_ram;
    bool m_report = false;  // a pass ran with an interface
    COUNTS m_counts;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_pairs;
    std::vector<std::string> m_packed_lines;
};

// Recording: journal and script
// "FSAC_RP_UTIL::sweep_inverters_and_wire_luts_at_packable_boundaries", default true.
class FSAC_RP_UTIL {
public:
    static bool sweep_inverters_and_wire_luts_at_packable_boundaries();
    // The stored width of a MAC's input port (the MAC utility's), 0 when
    // none is stored.
    static int get_kdsp_input_port_width(const CUT_MAC_UNIFIED_UTIL* mac_util, const CDB_ATOM_NODE* mac,
                                         std::uint32_t port);
};
