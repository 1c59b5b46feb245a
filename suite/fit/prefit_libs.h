#pragma once
// Outside libraries that the post-plan chain and placement pre-processing
// call and that have no folder of their own yet: I/O rules (CIO),
// transceiver deskew, RAM mapping (FRAMS), the Verilog netlist writer and the
// port-map configuration. Recording:
// each call is journalled as "<TYPE>::<operation>(<args>)" and answers the
// script of that name, default true.
#include <string>

class CDB_ATOM_NETLIST;
class CDB_CHIP_DB_ENTRY;
class FITCC_ENV;

// I/O rules library.
class CIO {
public:
    static bool translate_current_strengths(bool flag);
    // Recording: journal "CIO::report_io_rules()".
    static void report_io_rules();
};

// Transmitter deskew of the transceivers. Construction is journalled
// ("HSSI_BR_TX_DESKEW_OP(<chip|null>, <netlist|null>)",
// "HSSI_CV_TX_DESKEW_OP(<netlist|null>)"); init() and work() record.
class HSSI_BR_TX_DESKEW_OP {
public:
    HSSI_BR_TX_DESKEW_OP(CDB_CHIP_DB_ENTRY* chip, CDB_ATOM_NETLIST* netlist);
    virtual ~HSSI_BR_TX_DESKEW_OP() = default;
    bool init();
    bool work();
};

class HSSI_CV_TX_DESKEW_OP {
public:
    explicit HSSI_CV_TX_DESKEW_OP(CDB_ATOM_NETLIST* netlist);
    virtual ~HSSI_CV_TX_DESKEW_OP() = default;
    bool init();
    bool work();
};

// RAM mapping library. Construction and destruction are journalled
// ("FRAMS()", "~FRAMS()").
class FRAMS {
public:
    FRAMS();
    virtual ~FRAMS();
    FRAMS(const FRAMS&) = delete;
    FRAMS& operator=(const FRAMS&) = delete;
    // Journal "FRAMS::perform_lutram_conversion(<env|null>)".
    bool perform_lutram_conversion(FITCC_ENV* env);
    // Journal "FRAMS::perform_ram_power_opt(<env|null>)".
    static bool perform_ram_power_opt(FITCC_ENV* env);
};

// Verilog netlist writer. write(directory, name) writes
// "<directory>/<name>.vo" (making the directory): a header line and an empty
// module of that name
// (the netlist's contents are not modelled). Journal
// "VLGO_NETLIST_WRITER::write(<directory>, <name>)"; false (a SUITE debug
// line) when the file cannot be written.
class VLGO_NETLIST_WRITER {
public:
    explicit VLGO_NETLIST_WRITER(CDB_ATOM_NETLIST* netlist) : m_netlist(netlist) {}
    bool write(const std::string& directory, const std::string& name);

private:
    CDB_ATOM_NETLIST* m_netlist;
};

// Port-map configuration. Journal
// "U2B2_CONFIG_CREATOR_MODULE::set_atom_locations(<chip|null>)"; no result.
// process_carry_chains (the staged fitter's carry chains): journal
// "U2B2_CONFIG_CREATOR_MODULE::process_carry_chains(<chip|null>)", script of
// that name, default true.
class U2B2_CONFIG_CREATOR_MODULE {
public:
    static void set_atom_locations(CDB_CHIP_DB_ENTRY* chip);
    static bool process_carry_chains(CDB_CHIP_DB_ENTRY* chip);
};
