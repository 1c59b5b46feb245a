#pragma once
// The basic netlist edits of the loaded ECO design: name and port lookups,
// connect / tie-off / disconnect, I/O settings, LUT masks, and the dispatcher
// of the "__legacy_" eco words with the legacy scripts. Every edit takes the
// change engine's checkpoint first and rolls back to it when it fails after
// changing anything.
#include <tcl.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "suite/cdb/cdb_atom_netlist.h"

class CUT_DEV_DYGR_DBCM_UTIL;
class DYGR_ROUTE_INFO;
class MSG_POST;
class VTCL_ARGS;
struct U2B2_PORT_MAP_RANGE;

// The five I/O delay chains an edit can set (codes shared with the legacy
// word "__legacy_modify_io_delay_chain").
enum class FTCL_ECO_DELAY_CHAIN_TYPE : int {
    INPUT = 0,
    OUTPUT = 1,
    OE = 2,
    IO_12_LANE_INPUT_DATA = 3,
    IO_12_LANE_INPUT_STROBE = 4,
};

// Static operations only: all state lives in the loaded design and the
// change engine.
class FTCL_ECO_BASIC {
public:
    // ---- lookups (ftcl_eco_basic.cpp) ----
    static CDB_ATOM_NODE* find_atom(const std::string& name, bool quiet);
    static CDB_ATOM_OTERM* find_oterm(const std::string& name, bool quiet);
    // May create the terminal of a port word on an unplaced LUT or register.
    static CDB_ATOM_ITERM* find_iterm(const std::string& node_name, const std::string& port, bool quiet);
    static bool is_unplaced_lut_or_ff(const CDB_ATOM_NODE* node);
    // The input buffer's data output behind an input pin's output (directly
    // or through its pad); null when there is no single such buffer.
    static CDB_ATOM_OTERM* get_ibuf_oterm_of_pin(CDB_ATOM_OTERM* pin_oterm);

    // ---- connections (ftcl_eco_basic.cpp) ----
    static bool connect(const std::string& source, const std::string& node, const std::string& port, bool quiet);
    static bool tieoff(bool to_vcc, const std::string& node, const std::string& port);
    static bool disconnect(const std::string& source, const std::string& node, const std::string& port);
    // Connects (or, with no source, disconnects) through the change engine,
    // then deletes the interconnect registers the old source chain leaves
    // without fan-out.
    static bool set_iterm_source(CDB_ATOM_OTERM* source, CDB_ATOM_ITERM* iterm, bool global);
    static bool has_global_fanout(const CDB_ATOM_OTERM* oterm);
    static bool iterm_can_be_rerouted(const CDB_ATOM_ITERM* iterm);
    static bool oterm_can_be_rerouted(const CDB_ATOM_OTERM* oterm);
    static bool iterm_uses_dedicated_connection(const U2B2_PORT_MAP_RANGE& entries, const CUT_DEV_DYGR_DBCM_UTIL& util,
                                                const DYGR_ROUTE_INFO& route_info);
    static bool oterm_uses_dedicated_connection(const U2B2_PORT_MAP_RANGE& entries, const CUT_DEV_DYGR_DBCM_UTIL& util,
                                                const DYGR_ROUTE_INFO& route_info);
    // What a shared RAM port change does to one RAM or LUT-RAM atom at the
    // edited one's location: its terminal of the edited terminal's port type
    // and index follows the edit. `status` is shared by the calls of one
    // propagation; rows name the sibling by its hierarchical path.
    static void ram_sibling_remove(CDB_ATOM_NODE* sibling, const CDB_ATOM_ITERM* edited, bool has_new_source,
                                   bool& status, const std::string& source, const std::string& port_label);
    static void ram_sibling_connect(CDB_ATOM_NODE* sibling, const CDB_ATOM_ITERM* edited, CDB_ATOM_OTERM* new_source,
                                    bool& status, const std::string& source, const std::string& port_label);
    static void ram_sibling_tie(CDB_ATOM_NODE* sibling, const CDB_ATOM_ITERM* edited, bool& status,
                                const std::string& source, const std::string& port_label);

    // ---- I/O settings (ftcl_eco_basic_io.cpp) ----
    static bool modify_current_strength(const std::string& pin, const std::string& value);
    static bool modify_delay_chain(const std::string& pin, int value, FTCL_ECO_DELAY_CHAIN_TYPE type);
    static bool modify_slew_rate(const std::string& pin, int value);
    static bool check_io_atom_legality(CDB_ATOM_NODE* node);
    // Posts and deletes the message without the error-suppression downgrade.
    static void post_message_now(MSG_POST* message);
    static const char* delay_chain_type_to_string(FTCL_ECO_DELAY_CHAIN_TYPE type);

    // ---- LUT masks (ftcl_eco_basic_lutmask.cpp) ----
    static bool parse_modify_lutmask(Tcl_Interp* interp, VTCL_ARGS* args);
    static bool modify_lutmask(const std::string& node_name, const CDB_LUTMASK& mask, const std::string& equation);
    static bool all_hex_digits(std::string_view text);

    // ---- legacy words and scripts (ftcl_eco_basic_legacy.cpp) ----
    static bool process_legacy_command(const std::string& word, Tcl_Interp* interp, VTCL_ARGS* args);
    static bool process_script(Tcl_Interp* interp, VTCL_ARGS* args);
    static bool source_legacy_script(const std::string& path);
};

class FTCL_ECO_VCM;

// The setting edits' engine (checked present) and their rollback: back to
// the edit's checkpoint only when anything was journalled since.
FTCL_ECO_VCM* ftcl_eco_basic_engine();
void ftcl_eco_basic_roll_back(FTCL_ECO_VCM* vcm, std::uint64_t checkpoint);

// ---- shared RAM ports (ftcl_eco_basic_ram.cpp) ----
// The change of a shared RAM port repeated on the RAM and LUT-RAM atoms at
// the edited atom's location (itself included), each other atom's change
// logged with the reason "Auto RAM ECO": disconnected, then tied as the
// edited terminal is or connected to new_source. False when a connection
// change failed (the remaining atoms are left alone; the caller rolls
// back). A port that is not shared changes nothing and answers true.
bool propagate_ram_port_change(CDB_ATOM_ITERM* iterm, CDB_ATOM_OTERM* new_source, const std::string& source);
// Whether a port type is shared by the RAM (ram true) or LUT-RAM atoms of
// one block.
bool ftcl_eco_is_shared_ram_port(std::uint32_t port_type, bool ram);

// ---- memory initialisation (ftcl_eco_basic_mif.cpp) ----
class HDB_SOURCE_FILE;
// A memory-initialisation file: its full path and the project's source file.
struct FTCL_ECO_MIF_FILE {
    std::string path;
    HDB_SOURCE_FILE* source = nullptr;
};
// Every RAM and LUT-RAM atom of the top partition takes its contents again
// from the project's MIF and HEX files; the files taken are stamped and
// digested afresh and listed in an info message.
void update_mif_files();
// Lets each RAM and LUT-RAM atom of the netlist (hierarchically) reconfigure
// itself from each file in turn; appends a file to updated for every atom
// that took it. True when any atom took a file.
bool reconfigure_ram_atoms(CDB_ATOM_NETLIST* netlist, const std::vector<FTCL_ECO_MIF_FILE>& files,
                           std::vector<FTCL_ECO_MIF_FILE>* updated);
