/*
 * Writes a Tcl script that has an equivalence checker compare two netlists of neighbouring fitter
 * stages. The entry point turns the snapshot stage into an index, and that index selects the row
 * of the stage table which gives the output folder and both netlist names. Before writing, it
 * removes the folders of this stage and of later ones, so scripts of an earlier run don't outlive
 * the results they were made for. Nothing is written without an open design, or unless both the
 * project option and the matching configuration setting are on. Text from the project passes
 * through Tcl quoting before it enters the script.
 */
#include "fitter/fdrgn/fdrgn_formal_verification.h"

#include <tcl.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "fitter/fdrgn/fdrgn_debug.h"
#include "suite/base/fio.h"
#include "suite/base/gen_run.h"
#include "suite/cfg/cfg.h"
#include "suite/fit/fit_queries.h"
#include "suite/hdb/hdb.h"
#include "suite/hdb/khd.h"
#include "suite/msg/msg.h"

namespace {

const char* const SOURCE_FILE = "fitter/fdrgn/fdrgn_formal_verification";
const int ASSIGNMENT_FORMAL_VERIFICATION = 628;
const int ASSIGNMENT_DEVICE_FAMILY = 379;
const int TOOL_CATEGORY_FORMAL_VERIFICATION = 2;

struct STAGE {
    // Ends in a slash because file names are appended directly: "planned/" plus "onespin.tcl".
    const char* dir;
    const char* golden;  // null: no read lines
    // Set or null together with golden; the script writer tests only golden before using both.
    const char* revised;
};

// By verification stage index; any other index uses DEFAULT_STAGE.
const STAGE STAGES[] = {
    {"planned/", "synthesized", "planned"},
    {"placed/", "planned", "placed"},
    {"routed/", "placed", "routed"},
    {"retimed/", nullptr, nullptr},
};
// Must equal the number of rows in STAGES. It bounds both the lookup and the clearing loop, so a
// row added without raising it would be looked up as DEFAULT_STAGE and its folder never cleared.
const int STAGE_COUNT = 4;
const STAGE DEFAULT_STAGE = {"fitter_default/", nullptr, nullptr};

const STAGE& stage_of(int index) { return index >= 0 && index < STAGE_COUNT ? STAGES[index] : DEFAULT_STAGE; }

std::string verification_dir() { return gen_get_project_dir_path() + "/" + "verification/"; }

std::string stage_dir(int index) { return verification_dir() + stage_of(index).dir; }

// The text as one Tcl word: braces, brackets, '$', quotes and blanks in
// user text must not change the script.
std::string tcl_word(const std::string& text) {
    // Merging a one-element list yields that element quoted as Tcl needs it: "a b" becomes {a b},
    // while "ab" stays as it is. Tcl allocates the result, so it is copied into a string and
    // released with Tcl_Free.
    const char* argv[] = {text.c_str()};
    char* merged = Tcl_Merge(1, argv);
    std::string word(merged);
    Tcl_Free(merged);
    return word;
}

// A plain word keeps its double quotes; anything else is written as a Tcl
// list element.
std::string tcl_quoted(const std::string& text) {
    // An unchanged word needed no quoting, so plain double quotes are harmless: ostrel10 gives
    // "ostrel10", but a name with a blank gives {my family}. Adding quotes around the braced form
    // would make the braces part of the value.
    const std::string word = tcl_word(text);
    return word == text ? "\"" + text + "\"" : word;
}

// Both switches must agree: the formal verification option in the default section of the top
// partition's namespace, and a configuration setting whose name carries the stage. A missing
// namespace, section or option counts as off.
bool formal_verification_enabled(const KHD_PARTITION* top, KHD_SNAPSHOT stage) {
    const HDB_NAMESPACE* name_space = top->get_namespace();
    const HDB_SECTION* section = name_space ? name_space->find_section(HDB_SECTION_DEFAULT, "") : nullptr;
    if (section == nullptr) return false;
    const auto option =
        HDB_DERIVED_OPTION<ACF_VALUE_BOOL>::get_single_option(section, ASSIGNMENT_FORMAL_VERIFICATION, false);
    std::string setting = "fitter_write_onespin";
    // NONE keeps the bare setting name; a real stage appends its text after "_for_".
    if (stage != KHD_SNAPSHOT_BASE::NONE) setting += std::string("_for_") + stage.to_string();
    return option && option->get_value() && cfg_is_on(setting.c_str(), false);
}

// Clears the given stage and those after it. Index 1 removes placed/, routed/ and retimed/ but
// keeps planned/; a negative index starts at 0. It has to run before the script is written, since
// the stage's own folder goes too.
void clear_verification_dirs(int index) {
    for (int i = std::max(index, 0); i < STAGE_COUNT; ++i) {
        const FIO_PATH dir(stage_dir(i));
        if (FIO_FILE_SYSTEM::exists(dir)) FIO_FILE_SYSTEM::remove_recursively(dir);
    }
}

// Returns the stage folder, creating missing parents one level at a time. For
// /p/verification/planned/ the prefixes are the empty string, which is skipped, then /p,
// /p/verification and /p/verification/planned. The trailing slash makes the loop create the last
// level itself.
std::string formal_verification_dir(int index) {
    const std::string path = stage_dir(index);
    if (FIO_FILE_SYSTEM::exists(FIO_PATH(path))) return path;
    for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (!prefix.empty() && !FIO_FILE_SYSTEM::exists(FIO_PATH(prefix))) FIO_FILE_SYSTEM::mkdir(FIO_PATH(prefix));
    }
    if (path.back() != '/') FIO_FILE_SYSTEM::mkdir(FIO_PATH(path));
    return path;
}

std::string device_family_name(const KHD_PARTITION* top) {
    const HDB_OPTION* family_opt = HDB_OPTION::get_option(top->get_namespace(), ASSIGNMENT_DEVICE_FAMILY, 4);
    if (family_opt == nullptr) MSG_INTERNAL_ERROR::report("family_opt", "FDRGN", SOURCE_FILE, __LINE__);
    std::string family = family_opt->get_string_value();
    // The lambda takes unsigned char because tolower is undefined for negative char values.
    std::transform(family.begin(), family.end(), family.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (family == "brisa") return "pellion10";
    if (family == "corvel") return "ostrel10";
    // Blanks are dropped only to recognise these two families: "Pellion 10" becomes pellion10.
    // Other families return in lower case with their blanks, which is why the caller quotes the
    // result.
    std::string compact = family;
    compact.erase(std::remove(compact.begin(), compact.end(), ' '), compact.end());
    if (compact == "pellion10" || compact == "ostrel10") return compact;
    return family;
}

// The tool's output folder as the script reads it: relative to the project
// when it lies inside it.
std::string tool_output_dir(const TSET_TOOL& tool) {
    // An empty folder is tested first, so dir[0] is read only when there is a character; empty
    // then means the project folder itself.
    std::string dir = tool.output_dir();
    // Tool folders are given relative to the project.
    if (dir.empty() || dir[0] != '/') dir = gen_get_project_dir_path() + "/" + dir;
    return gen_get_relative_path_if_starts_with_project_dir(fio_get_unc_full_path(dir));
}

// Emits one read command for a side, matching every file in the folder with the extension of the
// netlist type. Any other type emits just the blank separator.
void write_read_line(std::ostream& out, int netlist_type, const char* side, const std::string& folder) {
    switch (netlist_type) {
        case 2:
            out << "read_vhdl " << side << " " << tcl_word(folder + "*.vho");
            break;
        case 3:
            out << "read_verilog " << side << " " << tcl_word(folder + "*.vo");
            break;
        case 4:
            out << "read_verilog " << side << " -sv " << tcl_word(folder + "*.sv");
            break;
        default:
            break;
    }
    out << "\n\n";
}

void write_equivalence_check_script(const KHD_PARTITION* top, int index) {
    const std::string dir = formal_verification_dir(index);
    vandrel_ofstream out(dir + "onespin.tcl", std::ios_base::trunc, VANDREL_SHARE_SHARED);

    // The environment variable is read when the checker runs the script, not while the fitter
    // writes it.
    out << "set korvane_root $::env(KORVANE_DIR);\n";
    out << "set device " << tcl_quoted(device_family_name(top)) << "\n";
    // Tcl expands ${device} from the line above. The braces are needed because $device_kcrest
    // would name a different variable.
    out << "load_settings ec_fpga_vandrel:${device}_kcrest\n";
    out << "\n";

    const STAGE& stage = stage_of(index);
    if (stage.golden != nullptr) {
        TSET_UTIL tool_settings(top->get_namespace());
        const TSET_TOOL* tool = tool_settings.get_tool(TOOL_CATEGORY_FORMAL_VERIFICATION);
        const std::string output_dir = tool_output_dir(*tool);
        const int netlist_type = tool->get_eda_netlist_type();
        write_read_line(out, netlist_type, "-golden", output_dir + "/" + stage.golden + "/");
        write_read_line(out, netlist_type, "-revised", output_dir + "/" + stage.revised + "/");
    }

    out << "elaborate -golden\n"
           "puts \"resource_usage_after_golden_elaboration\"\n"
           "report_resource_usage\n"
           "elaborate -revised\n"
           "puts \"resource_usage_after_revised_elaboration\"\n"
           "report_resource_usage\n"
           "set_mode ec\n"
           "puts \"resource_usage_after_ec_mode_setup\"\n"
           "report_resource_usage\n"
           "map\n"
           "puts \"resource_usage_after_map\"\n"
           "report_resource_usage\n"
           "compare\n"
           "puts \"resource_usage_after_compare\"\n"
           "report_resource_usage\n"
           "::vandrel::korvane::get_failing_compare_points\n";
    out.close();
}

}  // namespace

void fdrgn_write_formal_verification_flow(KHD_SNAPSHOT stage) {
    const KHD_ROOT* root = KHD_ROOT::get();
    const KHD_DESIGN* design = root ? root->get_design("") : nullptr;
    // Without an open design there is nothing to verify.
    if (design == nullptr) return;
    const KHD_PARTITION* top = design->get_top_partition();
    if (!formal_verification_enabled(top, stage)) return;

    int index;
    switch (stage.value()) {
        case KHD_SNAPSHOT_BASE::PLANNED:
            index = 0;
            break;
        case KHD_SNAPSHOT_BASE::PLACED:
            index = 1;
            break;
        case KHD_SNAPSHOT_BASE::ROUTED:
        // A retimed snapshot shares index 2 with routed, so its script goes to routed/ and
        // compares the placed netlist with the routed one.
        case KHD_SNAPSHOT_BASE::RETIMED:
            index = 2;
            break;
        default:
            fdrgn_debug(2, "Unsupported formal verification snapshot stage: %s\n", stage.to_string());
            return;
    }
    clear_verification_dirs(index);
    write_equivalence_check_script(top, index);
}
