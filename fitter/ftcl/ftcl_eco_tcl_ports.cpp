// The report_ports handler of ::korvane::eco and its port table.
#include <tcl.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fitter/ftcl/ftcl_eco_msgs.h"
#include "fitter/ftcl/ftcl_eco_reports.h"
#include "fitter/ftcl/ftcl_eco_tcl.h"
#include "fitter/ftcl/ftcl_eco_translator.h"
#include "fitter/ftcl/ftcl_tcl_args_auto.h"
#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/hdb/khd.h"
#include "suite/tcl/vtcl.h"

namespace {

// The leading space belongs to the text, so it can follow a port name directly; its 17 characters
// count toward the width of the port column.
const char* const PARTITION_PORT_SUFFIX = " (Partition Port)";

// Text as wide as the column or wider comes back whole, never cut. The size test also keeps the
// unsigned subtraction from wrapping around. "D" in a width of 4 becomes three spaces and "D".
std::string padded_left(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// The three parts of a line: the type in six characters, then the port and
// the signal right-aligned in their columns, four spaces apart.
std::string port_line(const char* type, const std::string& port, const std::string& signal, std::size_t port_width,
                      std::size_t signal_width) {
    // The type is not padded here, so callers pass exactly six characters, as in "  Type" and "
    // Input"; a shorter one would shift the line against the others.
    return std::string(type) + "    " + padded_left(port, port_width) + "    " + padded_left(signal, signal_width);
}

// Every line of the table in posting order: heading, input rows, output rows.
std::vector<std::string> port_table_lines(const std::vector<ECO_PORT_ROW>& inputs,
                                          const std::vector<ECO_PORT_ROW>& outputs) {
    // Starting from the heading lengths keeps the heading aligned when there are no rows or only
    // short names.
    std::size_t port_width = 4, signal_width = 11;  // "Port", "Signal Name"
    // Both lists feed one pair of widths, so input and output rows line up under the single
    // heading.
    for (const std::vector<ECO_PORT_ROW>* rows : {&inputs, &outputs})
        for (const ECO_PORT_ROW& row : *rows) {
            port_width = std::max(port_width, row[0].size());
            signal_width = std::max(signal_width, row[1].size());
        }
    std::vector<std::string> lines;
    lines.push_back(port_line("  Type", "Port", "Signal Name", port_width, signal_width));
    for (const ECO_PORT_ROW& row : inputs) lines.push_back(port_line(" Input", row[0], row[1], port_width, signal_width));
    for (const ECO_PORT_ROW& row : outputs)
        lines.push_back(port_line("Output", row[0], row[1], port_width, signal_width));
    return lines;
}

// Null when there is no root or no design. Otherwise the pointer refers to the design's own list,
// so it must not be kept beyond the design.
const std::vector<KHD_PARTITION*>* design_partitions() {
    const KHD_ROOT* root = KHD_ROOT::get();
    const KHD_DESIGN* design = root != nullptr ? root->get_design() : nullptr;
    return design != nullptr ? &design->get_partitions() : nullptr;
}

// Boxes are matched by address, and without a design nothing matches. ftcl_report_ports uses the
// answer to choose the suffix of the port names.
bool is_partition_box(const CDB_ATOM_BLACKBOX* box) {
    if (const std::vector<KHD_PARTITION*>* partitions = design_partitions())
        for (const KHD_PARTITION* partition : *partitions)
            if (partition->get_box() == box) return true;
    return false;
}

// The name lookup never holds a box with contents (the hierarchical walks
// step into it), so a partition's box is found by its instance name here.
CDB_ATOM_NODE* find_partition_box(const std::string& name) {
    // The text is resolved to an instance name once; the loop then compares pointers, not strings.
    const HDB_INSTANCE_NAME* iname = find_design_instance_name(name);
    const std::vector<KHD_PARTITION*>* partitions = design_partitions();
    if (iname == nullptr || partitions == nullptr) return nullptr;
    for (const KHD_PARTITION* partition : *partitions) {
        CDB_ATOM_BLACKBOX* box = partition->get_box();
        // A partition may have no box, hence the null test before its name is read.
        if (box != nullptr && box->get_instance_name() == iname) return box;
    }
    return nullptr;
}

// Port types of the node with more than one bit: from the definition's
// widths, and from terminals past index 0 (a RAM's address bits).
std::set<std::uint32_t> bus_ports(CDB_ATOM_NODE* node, const CDB_ATOM_DEFINITION& def, bool input) {
    // The set holds port types, so one terminal at a higher index turns all bits of that type into
    // indexed names. With a defined width of 1 and a terminal at index 3, the keys become "[0]"
    // and "[3]" forms.
    std::set<std::uint32_t> bus;
    const std::uint32_t count = input ? def.get_num_input_ports() : def.get_num_output_ports();
    for (std::uint32_t i = 0; i < count; ++i) {
        const CDB_PORT_DEFINITION& port = input ? def.get_input_port(i) : def.get_output_port(i);
        if (port.width > 1) bus.insert(port.port_type);
    }
    if (input) {
        for (const CDB_ATOM_ITERM* iterm : node->iterms())
            if (iterm->get_literal_index() > 0) bus.insert(iterm->get_port_type());
    } else {
        for (const CDB_ATOM_OTERM* oterm : node->oterms())
            if (oterm->get_literal_index() > 0) bus.insert(oterm->get_port_type());
    }
    return bus;
}

// A bit of a bus port is named "<port>[<index>]", as the eco commands' port
// lookup reads it back; a port of one bit by its name alone.
std::string port_key(const char* name, std::uint32_t port_type, unsigned index, const std::set<std::uint32_t>& bus) {
    // A null name becomes empty text, since a std::string must not be built from a null pointer.
    // For port "A" and index 2 the key is "A[2]" when its type is in the set, else plain "A" with
    // the index dropped.
    std::string key = name != nullptr ? name : "";
    if (bus.count(port_type) != 0) key += "[" + std::to_string(index) + "]";
    return key;
}

// The rows of an ordinary node: every definition port "Not connected", then
// what each terminal carries.
void add_node_rows(CDB_ATOM_NODE* node, ECO_PORT_MAP* inputs, ECO_PORT_MAP* outputs) {
    // Both bus sets are computed before any row is written, because the definition pass and the
    // terminal pass must build the same key for the same bit. Otherwise a connected bit would get
    // a second row beside its "Not connected" one.
    const CDB_ATOM_DEFINITION& def = CDB_ATOM_DEFINITION::get(node->get_kind());
    const std::set<std::uint32_t> in_bus = bus_ports(node, def, true);
    const std::set<std::uint32_t> out_bus = bus_ports(node, def, false);
    for (std::uint32_t i = 0; i < def.get_num_input_ports(); ++i)
        for (unsigned k = 0; k < def.get_input_port(i).width; ++k)
            (*inputs)[port_key(def.get_input_wysiwyg_symbol(i).cname(), def.get_input_port(i).port_type, k, in_bus)] =
                "Not connected";
    for (std::uint32_t i = 0; i < def.get_num_output_ports(); ++i)
        for (unsigned k = 0; k < def.get_output_port(i).width; ++k)
            (*outputs)[port_key(def.get_output_wysiwyg_symbol(i).cname(), def.get_output_port(i).port_type, k,
                                out_bus)] = "Not connected";
    for (CDB_ATOM_ITERM* iterm : node->iterms()) {
        const std::string key =
            port_key(iterm->get_wysiwyg_port_name(), iterm->get_port_type(), iterm->get_literal_index(), in_bus);
        // A real source wins over a tie. A terminal with neither writes nothing, so the "Not
        // connected" from the definition pass stands.
        if (const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::LOCAL))
            (*inputs)[key] = source->get_string_hpath();
        else if (iterm->is_vcc_or_gnd())
            (*inputs)[key] = iterm->get_tie() == CDB_ATOM_TIE_VCC ? "VCC" : "GND";
    }
    // An output row shows the terminal's own path, whether or not anything reads it.
    for (CDB_ATOM_OTERM* oterm : node->oterms())
        (*outputs)[port_key(oterm->get_wysiwyg_port_name(), oterm->get_port_type(), oterm->get_literal_index(),
                            out_bus)] = oterm->get_string_hpath();
}

}  // namespace

// Serves every black box, not just partitions; for the others the suffix is empty. An input
// without a source reads "none" here, where add_node_rows says "Not connected".
void add_partition_iterm_row(ECO_PORT_MAP* inputs, const CDB_ATOM_BLACKBOX* box, const std::string& suffix,
                             const CDB_ATOM_ITERM* iterm) {
    const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::LOCAL);
    const int index = box->get_index(iterm);
    // The index is signed, and a negative one means the box has no port for the terminal. It must
    // be tested before the cast, which would turn -1 into a huge index.
    const std::string port = index >= 0 ? box->get_port_by_index(static_cast<std::uint32_t>(index)) : "";
    (*inputs)[port + suffix] = source != nullptr ? source->get_string_hpath() : "none";
}

void add_partition_oterm_row(ECO_PORT_MAP* outputs, const CDB_ATOM_BLACKBOX* box, const std::string& suffix,
                             const CDB_ATOM_OTERM* oterm) {
    const int index = box->get_index(oterm);
    const std::string port = index >= 0 ? box->get_port_by_index(static_cast<std::uint32_t>(index)) : "";
    (*outputs)[port + suffix] = oterm->get_string_hpath();
}

// Map keys are unique, so no two rows compare equal and the order is fully determined. Indexes
// sort as text: "A[10]" comes before "A[2]".
std::vector<ECO_PORT_ROW> sorted_port_rows(const ECO_PORT_MAP& ports) {
    std::vector<ECO_PORT_ROW> rows;
    rows.reserve(ports.size());
    for (const auto& [port, signal] : ports) rows.push_back({port, signal});
    // std::string compares as unsigned bytes, the shorter text first on a common prefix.
    std::sort(rows.begin(), rows.end(), [](const ECO_PORT_ROW& a, const ECO_PORT_ROW& b) { return a[0] < b[0]; });
    return rows;
}

void print_port_table(Tcl_Interp*, const std::vector<ECO_PORT_ROW>& inputs, const std::vector<ECO_PORT_ROW>& outputs) {
    // The line goes through "%s", so a percent sign in a name is printed and not read as a format.
    for (const std::string& line : port_table_lines(inputs, outputs)) ftcl_eco_post_typed_message("info", "%s", line.c_str());
}

// The returned object has no reference yet; the caller hands it to Tcl_SetObjResult, which takes
// one. The list has at least one element, because the heading line is always there.
Tcl_Obj* port_table_list(Tcl_Interp*, const std::vector<ECO_PORT_ROW>& inputs,
                         const std::vector<ECO_PORT_ROW>& outputs) {
    Tcl_Obj* list = Tcl_NewObj();
    for (const std::string& line : port_table_lines(inputs, outputs)) {
        // The command as a list: evaluated, it posts the line as it stands.
        Tcl_Obj* words[] = {Tcl_NewStringObj("post_message", -1), Tcl_NewStringObj("-type", -1),
                            Tcl_NewStringObj("info", -1),
                            Tcl_NewStringObj(line.c_str(), -1)};
        Tcl_Obj* command = Tcl_NewListObj(4, words);
        // The reference is held while the string form is copied into the outer list; releasing it
        // then frees the command list along with its four words.
        Tcl_IncrRefCount(command);
        Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(Tcl_GetString(command), -1));
        Tcl_DecrRefCount(command);
    }
    return list;
}

int ftcl_report_ports(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    VTCL_ARGS args;
    bool done = false;
    const int code = ftcl_process_report_ports_args(&args, &done, objc, objv);
    if (code != TCL_OK) return code;
    // The argument step has already completed the command, so it ends as a success without a
    // report.
    if (done) return TCL_OK;
    // The name lookup exists only with a loaded design.
    if (check_design_loaded() != 0) return TCL_ERROR;
    const std::string name = args.get_one_arg_option(FTCL_AUTO_ARGUMENT_NAME);
    CDB_ATOM_NODE* node = get_node_by_name(name);
    // The ordinary lookup goes first; the partition search is only the fallback for names it does
    // not find.
    if (node == nullptr) node = find_partition_box(name);
    if (node == nullptr) {
        ftcl_eco_post_message(make_EFTCL_ECO_NODE_NOT_FOUND(name));
        return TCL_ERROR;
    }
    ECO_PORT_MAP inputs, outputs;
    // A black box takes its port names from its own index table, any other node from its atom
    // definition. Both paths fill the same two maps, so sorting and output are shared.
    if (const CDB_ATOM_BLACKBOX* box = node->as_blackbox()) {
        const std::string suffix = is_partition_box(box) ? PARTITION_PORT_SUFFIX : "";
        for (const CDB_ATOM_ITERM* iterm : box->citerms()) add_partition_iterm_row(&inputs, box, suffix, iterm);
        for (const CDB_ATOM_OTERM* oterm : box->coterms()) add_partition_oterm_row(&outputs, box, suffix, oterm);
    } else {
        add_node_rows(node, &inputs, &outputs);
    }
    const std::vector<ECO_PORT_ROW> input_rows = sorted_port_rows(inputs);
    const std::vector<ECO_PORT_ROW> output_rows = sorted_port_rows(outputs);
    // Text is printed only outside the IPC shell mode, while the two tables below are published in
    // either mode.
    if (!vtcl_is_ipc_sh_mode()) print_port_table(interp, input_rows, output_rows);
    // The list becomes the command's result only on request, independently of whether the text was
    // printed.
    if (args.get_no_arg_option(FTCL_AUTO_ARGUMENT_RETURN_RESULT))
        Tcl_SetObjResult(interp, port_table_list(interp, input_rows, output_rows));
    publish_eco_table(make_input_ports_table(name, input_rows));
    publish_eco_table(make_output_ports_table(name, output_rows));
    return TCL_OK;
}
