#pragma once
// Fitter common library: the utilities of a fitter run that the host creates
// (LUT-RAM utility, PDC utility, the placer's register-packing hints), the
// netlist modification report table, and the periphery flow base.
#include <cstdint>
#include <string>
#include <vector>

#include "suite/base/world.h"

class RDB_REPORT;

class FITCC_ENV;
class HDB_INSTANCE_NAME;
class KSYM;

// The LUT-RAM utility of the library: create_utility(mode) makes one (the
// library keeps it, and installs it with FMAIN_ENV::set_lut_ram_utility),
// destroy_utility() deletes it. Journal
// "FITCC_LUT_RAM_UTILITY::create_utility(<mode>)", "...::destroy_utility()";
// ledger type FITCC_LUT_RAM_UTILITY.
class FITCC_LUT_RAM_UTILITY : public suite::LEDGER_OBJECT {
public:
    static FITCC_LUT_RAM_UTILITY* create_utility(int mode);
    static FITCC_LUT_RAM_UTILITY* get_utility();
    static void destroy_utility();

    int get_mode() const { return m_mode; }
    // Recording: journal "FITCC_LUT_RAM_UTILITY::flush_reports()".
    void flush_reports();

private:
    explicit FITCC_LUT_RAM_UTILITY(int mode);
    int m_mode;
};

// Journal "FITCC_PDC_UTILITY::FITCC_PDC_UTILITY()".
class FITCC_PDC_UTILITY : public suite::LEDGER_OBJECT {
public:
    FITCC_PDC_UTILITY() : LEDGER_OBJECT("FITCC_PDC_UTILITY") {}
    // Recording: journal and script "FITCC_PDC_UTILITY::extra_effort_pdc_is_on",
    // default false.
    bool extra_effort_pdc_is_on();
    // Recording: journal "FITCC_PDC_UTILITY::load_signal_activity_data()".
    void load_signal_activity_data();
};

// The placer's register-packing hints (FITCC_ENV::set_register_packing_hints_for_vpr).
class FITCC_REGISTER_PACKING_HINTS_FOR_VPR : public suite::LEDGER_OBJECT {
public:
    FITCC_REGISTER_PACKING_HINTS_FOR_VPR() : LEDGER_OBJECT("FITCC_REGISTER_PACKING_HINTS_FOR_VPR") {}
};

// One row of the netlist modification report.
class FITCC_RDB_NETLIST_MOD {
public:
    FITCC_RDB_NETLIST_MOD(const HDB_INSTANCE_NAME* name, const std::string& wysiwyg_type, int action, int list,
                          int reason, const std::vector<std::uint32_t>& other_nodes = {});
    void set_output_port(std::uint32_t port_type) { m_output_port = port_type; }
    // The node the modification leads to and the port type it enters by.
    void set_destination_node(const HDB_INSTANCE_NAME* name, const std::string& wysiwyg_type) {
        m_destination = name;
        m_destination_wysiwyg = wysiwyg_type;
    }
    void set_destination_input_port(std::uint32_t port_type) { m_destination_port = port_type; }

    // "<name>, <wysiwyg>, action <a>, list <l>, reason <r>, nodes <n>, oport <p>|-",
    // then ", to <name>, <wysiwyg>, iport <p>|-" with a destination.
    std::string describe() const;

    const HDB_INSTANCE_NAME* get_name() const { return m_name; }
    const std::string& get_wysiwyg_type() const { return m_wysiwyg; }
    int get_action() const { return m_action; }
    std::int64_t get_output_port() const { return m_output_port; }
    int get_list() const { return m_list; }
    int get_reason() const { return m_reason; }
    const HDB_INSTANCE_NAME* get_destination_node() const { return m_destination; }
    const std::string& get_destination_wysiwyg_type() const { return m_destination_wysiwyg; }
    std::int64_t get_destination_input_port() const { return m_destination_port; }

private:
    const HDB_INSTANCE_NAME* m_name;
    std::string m_wysiwyg;
    int m_action;
    int m_list;
    int m_reason;
    std::vector<std::uint32_t> m_other_nodes;
    std::int64_t m_output_port = -1;
    const HDB_INSTANCE_NAME* m_destination = nullptr;
    std::string m_destination_wysiwyg;
    std::int64_t m_destination_port = -1;
};

// A report table of netlist modifications: keeps the rows it is given.
// Journal "FITCC_RDB_TABLE::add_netlist_modification(<row>)".
class FITCC_RDB_TABLE {
public:
    FITCC_RDB_TABLE() = default;
    // ---- netlist-modification reasons (depopulation) ----
    // The table of a fitter run's algorithm. Journal
    // "FITCC_RDB_TABLE::FITCC_RDB_TABLE(<env|null>)".
    explicit FITCC_RDB_TABLE(FITCC_ENV* env);
    // A table made for a fitter environment writes its rows, when it has
    // any, into the table "Netlist Optimizations" of the fit report's
    // current folder (made when missing, appended to otherwise).
    ~FITCC_RDB_TABLE();
    FITCC_RDB_TABLE(const FITCC_RDB_TABLE&) = delete;
    FITCC_RDB_TABLE& operator=(const FITCC_RDB_TABLE&) = delete;
    // The algorithm and the stack of reasons the rows are made under.
    // Journal "FITCC_RDB_TABLE::set_algorithm(<n>)", "::push_reason(<n>)",
    // "::pop_reason()" (popping an empty stack changes nothing).
    void set_algorithm(int algorithm);
    void push_reason(int reason);
    void pop_reason();
    int get_algorithm() const { return m_algorithm; }
    const std::vector<int>& get_reasons() const { return m_reasons; }
    // ---- end netlist-modification reasons ----
    void add_netlist_modification(const FITCC_RDB_NETLIST_MOD& row);
    const std::vector<FITCC_RDB_NETLIST_MOD>& get_netlist_modifications() const { return m_rows; }
    // Writes the rows so far as the destructor does and forgets them, so
    // each row is written once. Journal "FITCC_RDB_TABLE::flush() -> <rows>".
    void flush();

private:
    void write_rows();
    std::vector<FITCC_RDB_NETLIST_MOD> m_rows;
    RDB_REPORT* m_report = nullptr;  // of the environment's compilation
    int m_algorithm = 0;
    std::vector<int> m_reasons;
};

// Periphery flow base of a host's periphery placement object. Kept in the
// ledger as FITCC_PERIPHERY_FLOW.
class FITCC_PERIPHERY_FLOW : public suite::LEDGER_OBJECT {
public:
    FITCC_PERIPHERY_FLOW() : LEDGER_OBJECT("FITCC_PERIPHERY_FLOW") {}
    ~FITCC_PERIPHERY_FLOW() override = default;  // slot 0
    // Slot 1, recording: journal "FITCC_PERIPHERY_FLOW::flush_atom_mod_report()".
    virtual void flush_atom_mod_report();
};
