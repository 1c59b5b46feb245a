#pragma once
// Process-wide objects of the ECO packages that the library creates when it
// loads and destroys when it unloads (ftcl_startup.cpp): the constant texts
// of the change log and reports, the change log's containers, and the
// containers of the tap flow and of the change engine. All start empty.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "h/ktl_hash_lite_sys.h"
#include "suite/route/vcm.h"

class CDB_ATOM_NODE;
class HDB_INSTANCE_NAME;

// Reason of the connection changes the user asked for: "ECO".
const std::string& ftcl_eco_reason();
// Reason of connection changes that ECO operations make on their own:
// "Auto RAM ECO", one copy for the edits, one for the change log.
const std::string& ftcl_eco_auto_ram_reason();
const std::string& ftcl_eco_log_auto_ram_reason();
// The console named with the row action of a report table: "vozar_tcl_console".
const std::string& ftcl_eco_console_name();

// A report table as a value: name, column titles, an optional row action
// (title, menu text, description, command template) and rows of text cells.
struct ECO_ROW_ACTION {
    std::string title;
    std::string menu_text;
    std::string description;
    std::string command_template;
};
using ECO_TABLE_ROW = std::vector<std::string>;
struct ECO_CHANGE_TABLE {
    std::string name;
    std::vector<std::string> columns;
    std::optional<ECO_ROW_ACTION> action;
    std::vector<ECO_TABLE_ROW> rows;
};

// The change log: rows by table name, and the heads of the logged tables
// (no rows) in the order their names were first logged.
struct FTCL_ECO_CHANGE_LOG {
    KTL_HASH_LITE<std::string, std::vector<ECO_TABLE_ROW>> rows;
    std::vector<ECO_CHANGE_TABLE> logged_tables;
};
FTCL_ECO_CHANGE_LOG& ftcl_eco_change_log();

// The tap flow's state: made by its first run, kept to library unload.
class FTCL_ECO_TAP_STATE {
public:
    virtual ~FTCL_ECO_TAP_STATE() = default;
};
struct FTCL_ECO_TAP_CONTAINERS {
    // Instance name to port node over the partition netlists.
    KTL_HASH_LITE<const HDB_INSTANCE_NAME*, CDB_ATOM_NODE*> port_index;
    bool port_index_built = false;
    std::unique_ptr<FTCL_ECO_TAP_STATE> state;
};
FTCL_ECO_TAP_CONTAINERS& ftcl_eco_tap_containers();

// The change engine's last implement result (status 11 until the first
// implement); it outlives every engine object.
VCM_RESULT& ftcl_eco_get_last_implement_result();
