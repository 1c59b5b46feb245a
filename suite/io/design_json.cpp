/*
 * Writes designs as JSON text and reads them back, and also dispatches design files by extension.
 * Writing goes from document to partition to atom, with parameters, memory contents and metadata
 * fetched from stores outside the netlist. Reading creates atoms as they appear but keeps source
 * texts, parent names and IP data in READ_STATE, because they may refer to atoms that come later.
 * After the last byte the partitions are linked, the sources resolved, the global clocks marked
 * and the IP data applied, in that order. Errors travel as JSON_ERROR to read_document, which
 * turns them into a false result and a message.
 */
#include "suite/io/design_json.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <iterator>
#include <unordered_map>

#include "h/cdb_atom_netlist_sys.h"
#include "suite/base/fio.h"
#include "suite/cdb/a2c.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cdb/cga.h"
#include "suite/cdb/cdb_reconfig_info.h"
#include "suite/io/blif.h"
#include "suite/io/json_stream.h"

namespace suite::io {

DESIGN_DATA::DESIGN_DATA() = default;
// Popping from the back destroys children first because a partition read from a file always stands
// after its parent; link_partitions refuses any other order. Code that builds partitions itself
// has to keep that order too.
DESIGN_DATA::~DESIGN_DATA() {
    // Children first: a box refers to its child netlist.
    while (!partitions.empty()) partitions.pop_back();
}
DESIGN_DATA::DESIGN_DATA(DESIGN_DATA&&) noexcept = default;
DESIGN_DATA& DESIGN_DATA::operator=(DESIGN_DATA&&) noexcept = default;

namespace {

// The reader compares this exactly and wants it before the partitions, so the writers put it
// first.
constexpr const char* FORMAT = "korvane-design";
// The reader accepts this number alone.
constexpr int VERSION = 1;

// The namespace is looked up on the first call and kept for later atoms.
KSYM_NAMESPACE wysiwyg_type_ns() {
    static const KSYM_NAMESPACE ns = KSYM::use_namespace("CDB_WYSIWYG_TYPE");
    return ns;
}

// Masks and memory words are written as strings in this form, unpadded: 0 gives "0x0". The longest
// text, "0x" and 16 digits, fits the buffer easily.
std::string hex(std::uint64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
    return buf;
}

// ---- parameters and metadata ----------------------------------------------------------
//
// "params": {<name or kind#number>: value} for parameters of the atom, and
// {<port label>: value} for the per-port ones; bools are true/false, the
// other kinds integers. "meta": {<key>: <value>} of the atom's metadata of
// namespace 4, by key. A clock buffer's CLOCK_TYPE is written by its name
// ("LPCLK") and read by name or number; other values are refused.

// ---- clock-buffer clock types ----
bool is_clock_type(CGA_KIND kind, std::uint32_t param) {
    // The number is compared together with its kind, since the stores address a parameter by the
    // pair.
    return kind == CGA_KIND::ENUM && param == CGA_ENUM_CLKBUF_CLOCK_TYPE;
}

std::int64_t read_clock_type(JSON_READER& r, const CDB_ATOM_NODE* a) {
    if (!a->is_clkbuf()) r.fail("parameter 'CLOCK_TYPE' belongs to clock buffers");
    std::uint32_t type = CGA_CLOCK_TYPE_NONE;
    if (r.peek() == JSON_READER::STRING) {
        const std::string name = r.read_string();
        if (!cga_clock_type_by_name(name, &type)) r.fail("unknown clock type '" + name + "'");
        return type;
    }
    if (r.peek() != JSON_READER::NUMBER) r.fail("parameter 'CLOCK_TYPE' takes a clock type name");
    const std::uint64_t v = r.read_uint();
    // The width is tested before the cast; otherwise 0x100000001 would be cut to 1 and looked up
    // as that type.
    if (v > 0xFFFFFFFFu || cga_clock_type_name(static_cast<std::uint32_t>(v)) == nullptr)
        r.fail("unknown clock type " + std::to_string(v));
    return static_cast<std::int64_t>(v);
}
// ---- end clock-buffer clock types ----

void write_param_value(JSON_WRITER& w, CGA_KIND kind, std::int64_t value) {
    // The store holds bools as integers; any value other than 0 is written as true.
    if (kind == CGA_KIND::BOOL) w.value(value != 0);
    else w.value(value);
}

// Walks the stored values once. A value without a port becomes a plain member, and a run of values
// that differ only in port becomes one object. This relies on get_all returning the ports of a
// parameter next to each other, or its key would appear twice.
void write_params(JSON_WRITER& w, const CDB_ATOM_NODE* a) {
    const std::vector<CGA_INTERFACE::VALUE> values = cga_current_interface()->get_all(a->get_id());
    // ---- memory initialisation ----
    const std::string* init_file = CDB_MEMORY_INIT::get_init_file(a);
    // An atom with neither values nor an initialisation file gets no "params" member at all.
    if (values.empty() && init_file == nullptr) return;
    w.key("params").begin_object();
    if (init_file != nullptr) w.key("INIT_FILE").value(*init_file);
    // ---- end memory initialisation ----
    for (std::size_t i = 0; i < values.size();) {
        const CGA_INTERFACE::VALUE& v = values[i];
        w.key(cga_vocabulary_label(v.kind, v.param));
        // ---- clock-buffer clock types ----
        if (is_clock_type(v.kind, v.param) && v.port == CGA_INTERFACE::NO_PORT &&
            cga_clock_type_name(static_cast<std::uint32_t>(v.value)) != nullptr) {
            // A clock type that has no name does not come here and is written as a plain number
            // below.
            w.value(cga_clock_type_name(static_cast<std::uint32_t>(v.value)));
            ++i;
            continue;
        }
        // ---- end clock-buffer clock types ----
        if (v.port == CGA_INTERFACE::NO_PORT) {
            write_param_value(w, v.kind, v.value);
            ++i;
            continue;
        }
        CGA_PARAMETER_ENTRY entry;
        // The scope decides which label table names the ports, since inputs and outputs are
        // labelled separately. A label that the vocabulary does not find is treated as an input
        // parameter.
        const bool output = cga_vocabulary_lookup(cga_vocabulary_label(v.kind, v.param), &entry) &&
                            entry.scope == CGA_SCOPE::OUTPUT_PORT;
        w.begin_object();
        // Advances the outer index through the whole run: a parameter set on three ports moves i
        // by 3 and writes one object with three members.
        for (; i < values.size() && values[i].kind == v.kind && values[i].param == v.param; ++i) {
            w.key(cdb_vocabulary_port_label(!output, values[i].port));
            write_param_value(w, v.kind, values[i].value);
        }
        w.end_object();
    }
    w.end_object();
}

// Collects into a sorted map first, so the members come out in key order whatever order the store
// returns. Entries whose key or value belongs to another namespace are left out.
void write_meta(JSON_WRITER& w, const CDB_ATOM_NODE* a) {
    const A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance();
    if (a2c == nullptr) return;
    std::map<std::string, std::string> meta;
    for (const auto& [key, value] : a2c->get_all_atom_metadata(a->get_id()))
        if (key.get_namespace().id() == KSYM_NS_METADATA && value.get_namespace().id() == KSYM_NS_METADATA)
            meta.emplace(key.name(), value.name());
    if (meta.empty()) return;
    w.key("meta").begin_object();
    for (const auto& [key, value] : meta) w.key(key).value(value);
    w.end_object();
}

// Checks the JSON type before reading, so a mismatch is reported under the parameter's name, and
// then checks the range of the kind. The result is always a signed 64-bit value, which holds every
// accepted number.
std::int64_t read_param_value(JSON_READER& r, const std::string& name, CGA_KIND kind) {
    const JSON_READER::TYPE type = r.peek();
    switch (kind) {
        case CGA_KIND::BOOL:
            if (type != JSON_READER::BOOL) r.fail("parameter '" + name + "' takes true or false");
            return r.read_bool() ? 1 : 0;
        case CGA_KIND::INT: {
            if (type != JSON_READER::NUMBER) r.fail("parameter '" + name + "' takes an integer");
            const std::int64_t v = r.read_int();
            if (v < INT32_MIN || v > INT32_MAX) r.fail("parameter '" + name + "' is out of range");
            return v;
        }
        default: {
            if (type != JSON_READER::NUMBER) r.fail("parameter '" + name + "' takes an unsigned integer");
            const std::uint64_t v = r.read_uint();
            // A value of 256 is refused for a BYTE and accepted for the other unsigned kinds,
            // whose limit is 32 bits.
            if (v > (kind == CGA_KIND::BYTE ? 0xFFu : 0xFFFFFFFFu)) r.fail("parameter '" + name + "' is out of range");
            return static_cast<std::int64_t>(v);
        }
    }
}

// Reads each member straight into the parameter store under the atom's id. The atom must therefore
// exist already, and its old entries must have been cleared by forget_atom_data.
void read_params(JSON_READER& r, const CDB_ATOM_NODE* a) {
    CGA_INTERFACE* cga = cga_current_interface();
    r.begin_object();
    std::string name;
    while (r.next_key(&name)) {
        // ---- memory initialisation ----
        if (name == "INIT_FILE") {
            // The file name is kept by CDB_MEMORY_INIT and not by the parameter store, so it is
            // handled before the vocabulary lookup.
            if (!a->is_ram() && !a->is_lutram()) r.fail("parameter 'INIT_FILE' belongs to RAM and LUT-RAM atoms");
            if (r.peek() != JSON_READER::STRING) r.fail("parameter 'INIT_FILE' takes a file name");
            const std::string file = r.read_string();
            if (file.empty()) r.fail("parameter 'INIT_FILE' takes a file name");
            CDB_MEMORY_INIT::set_init_file(a, file);
            continue;
        }
        // ---- end memory initialisation ----
        CGA_PARAMETER_ENTRY entry;
        if (!cga_vocabulary_lookup(name, &entry)) r.fail("unknown parameter '" + name + "'");
        // The shape of the value must agree with the parameter's scope: an object for port
        // parameters, anything else for parameters of the atom.
        const bool per_port = r.peek() == JSON_READER::OBJECT;
        if (per_port != (entry.scope != CGA_SCOPE::ATOM))
            r.fail(per_port ? "parameter '" + name + "' is not a port parameter"
                            : "parameter '" + name + "' takes an object of ports");
        if (!per_port) {
            const std::int64_t value =
                is_clock_type(entry.kind, entry.number) ? read_clock_type(r, a) : read_param_value(r, name, entry.kind);
            cga->set(a->get_id(), entry.kind, entry.number, value);
            continue;
        }
        r.begin_object();
        std::string port_name;
        while (r.next_key(&port_name)) {
            const bool input = entry.scope == CGA_SCOPE::INPUT_PORT;
            // The scope picks the table for the lookup, matching the choice write_params makes
            // when it labels the ports.
            const std::uint32_t port =
                input ? cdb_vocabulary_input_port_type(port_name) : cdb_vocabulary_output_port_type(port_name);
            if (port == CDB_VOCABULARY_NONE) r.fail("unknown port '" + port_name + "'");
            cga->set(a->get_id(), entry.kind, entry.number, read_param_value(r, name, entry.kind), port);
        }
    }
}

// The store is created when the first entry arrives. write_meta only asks for an existing one and
// writes nothing if there is none.
void read_meta(JSON_READER& r, const CDB_ATOM_NODE* a) {
    r.begin_object();
    std::string key;
    while (r.next_key(&key)) {
        if (r.peek() != JSON_READER::STRING) r.fail("metadata '" + key + "' takes a string");
        const std::string value = r.read_string();
        A2C_INTERFACE::get_or_create_instance()->set_atom_metadata(a, KSYM::use(KSYM_NS_METADATA, key.c_str()),
                                                                 KSYM::use(KSYM_NS_METADATA, value.c_str()));
    }
}

// ---- memory initialisation ----
// "init_data": {"width": <bits>, "words": ["0x..", ...]}, the contents a RAM
// or LUT-RAM atom took from its initialisation file.
void write_init_data(JSON_WRITER& w, const CDB_ATOM_NODE* a) {
    // Atoms without contents get no member. An image with no words still writes its width and an
    // empty array.
    const CDB_MEMORY_IMAGE* image = CDB_MEMORY_INIT::get_contents(a);
    if (image == nullptr) return;
    w.key("init_data").begin_object().key("width").value(image->width).key("words").begin_array();
    for (std::uint64_t word : image->words) w.value(hex(word));
    w.end_array().end_object();
}

// The two members may come in either order. The image is handed over only when the object has been
// read to its end.
void read_init_data(JSON_READER& r, const CDB_ATOM_NODE* a) {
    if (!a->is_ram() && !a->is_lutram()) r.fail("'init_data' belongs to RAM and LUT-RAM atoms");
    CDB_MEMORY_IMAGE image;
    r.begin_object();
    std::string key;
    while (r.next_key(&key)) {
        if (key == "width") {
            const std::uint64_t width = r.read_uint();
            // A word is held in 64 bits, which sets the upper limit.
            if (width == 0 || width > 64) r.fail("'init_data' width must be 1 to 64");
            image.width = static_cast<unsigned>(width);
        } else if (key == "words") {
            r.begin_array();
            while (r.next_element()) {
                char* end = nullptr;
                const std::string text = r.read_string();
                const unsigned long long v = std::strtoull(text.c_str(), &end, 16);
                // strtoull alone would also take signs, leading blanks and a missing prefix, so
                // the text is checked as well. "0x" is too short, and "0x1g" leaves `end` on the
                // 'g'.
                if (text.size() < 3 || text.compare(0, 2, "0x") != 0 || *end != '\0')
                    r.fail("'init_data' words are 0x numbers");
                image.words.push_back(v);
            }
        } else {
            r.fail("unknown member '" + key + "'");
        }
    }
    // A width of 0 was refused above, so 0 here means that the member was absent.
    if (image.width == 0) r.fail("'init_data' needs its width");
    CDB_MEMORY_INIT::set_contents(a, std::move(image));
}
// ---- end memory initialisation ----

// An atom read afresh carries only what its file says.
void forget_atom_data(const CDB_ATOM_NODE* a) {
    // Parameters and metadata are stored by atom id outside the netlist, so an id taken from a
    // file may still have entries of an earlier atom. Metadata of other namespaces stays.
    CDB_MEMORY_INIT::forget(a);
    cga_current_interface()->clear_atom(a->get_id());
    if (A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance())
        for (const auto& kv : a2c->get_all_atom_metadata(a->get_id()))
            if (kv.first.get_namespace().id() == KSYM_NS_METADATA) a2c->delete_atom_metadata(a, kv.first);
}

// Appends the name's hierarchical path (levels joined by '|').
void append_hpath(std::string& out, const HDB_INSTANCE_NAME* name) {
    // Recurses to the outermost level first, so leaf "c" below "b" below "a" gives "a|b|c". A null
    // name appends nothing.
    if (name == nullptr) return;
    if (name->get_parent() != nullptr) {
        append_hpath(out, name->get_parent());
        out.push_back('|');
    }
    out.append(name->get_leaf_name());
}

// "<atom name>/<output port>[<index>]" into out.
void source_text(const CDB_ATOM_OTERM* source, std::string& out) {
    // find_source takes this text apart again, so the two must change together. The port label and
    // the index come last, which lets it split at the last '/'.
    out.clear();
    append_hpath(out, source->get_node()->get_instance_name());
    out += '/';
    out += cdb_vocabulary_port_label(false, source->get_port_type());
    out += '[';
    out += std::to_string(source->get_literal_index());
    out += ']';
}

// scratch: reused for the texts an atom's entry builds.
void write_atom(JSON_WRITER& w, const CDB_ATOM_NETLIST& nl, const CDB_ATOM_NODE* a, std::string& scratch) {
    // The id, name and kind come first because read_atom creates the atom when it meets the kind
    // and needs the other two by then.
    w.newline().begin_object();
    w.key("id").value(a->get_id());
    scratch.clear();
    append_hpath(scratch, a->get_instance_name());
    w.key("name").value(scratch);
    w.key("kind").value(cdb_vocabulary_kind(a->get_kind()).name);
    w.key("basic").value(static_cast<unsigned>(a->get_basic_type()));
    w.key("type").value(static_cast<unsigned>(a->get_atom_type()));
    w.key("mode").value(static_cast<unsigned>(a->get_mode()));
    w.key("wysiwyg").value(a->get_wysiwyg_type().cname());
    // An unplaced atom has no "loc" member, and reading it back sets no location.
    if (a->get_location_index() != CDB_ATOM_UNPLACED) {
        w.key("loc").begin_array().value(a->get_location_index()).value(a->get_location_element()).end_array();
    }
    // Left out for the default state, in which all 64 bits are legal and none is set.
    if (a->get_legal_bits() != ~std::uint64_t(0) || a->get_set_bits() != 0)
        w.key("bits").begin_array().value(hex(a->get_legal_bits())).value(hex(a->get_set_bits())).end_array();
    CDB_LUTMASK mask;
    if (nl.get_lutmask(a, &mask))
        w.key("lutmask").begin_object().key("inputs").value(static_cast<unsigned>(mask.inputs))
            .key("mask").value(hex(mask.mask)).end_object();
    write_params(w, a);
    write_init_data(w, a);
    write_meta(w, a);
    // Asks before fetching, so an atom without IP data gets no "ip" member.
    if (HDB_IP::has_basic_ip_info(a->get_instance_name())) {
        const HDB_BASIC_IP_INFO ip = HDB_IP::get_basic_ip_info(a->get_instance_name(), false);
        w.key("ip").begin_object().key("valid").value(ip.valid).key("instance").value(ip.ip_instance_id).end_object();
    }
    // Terminals of a box take their names from the box, those of other atoms from the terminal
    // itself.
    const CDB_ATOM_BLACKBOX* box = a->as_blackbox();
    w.key("in").begin_array();
    // Each entry is [port, index, name, source], with a fifth element only if there are flags.
    // read_terminal reads these by position.
    for (const CDB_ATOM_ITERM* t : a->citerms()) {
        w.begin_array()
            .value(cdb_vocabulary_port_label(true, t->get_port_type()))
            .value(static_cast<unsigned>(t->get_literal_index()));
        if (box) w.value(box->get_name(t));
        else w.value(t->get_wysiwyg_port_name());
        // The source is an atom text, "vcc", "gnd" or null for an open input. The two tie words
        // contain no '/', so they cannot be mistaken for an atom's terminal.
        if (const CDB_ATOM_OTERM* s = t->get_source()) {
            source_text(s, scratch);
            w.value(scratch);
        } else if (t->get_tie() == CDB_ATOM_TIE_VCC) {
            w.value("vcc");
        } else if (t->get_tie() == CDB_ATOM_TIE_GND) {
            w.value("gnd");
        } else {
            w.null();
        }
        // Only flags that differ from the default are written. The reader notes that "global" was
        // present and then leaves the terminal alone when it marks clocks.
        if (t->is_inverted() || t->get_global() != 0) {
            w.begin_object();
            if (t->is_inverted()) w.key("invert").value(true);
            if (t->get_global() != 0) w.key("global").value(static_cast<unsigned>(t->get_global()));
            w.end_object();
        }
        w.end_array();
    }
    w.end_array();
    w.key("out").begin_array();
    for (const CDB_ATOM_OTERM* t : a->coterms()) {
        w.begin_array()
            .value(cdb_vocabulary_port_label(false, t->get_port_type()))
            .value(static_cast<unsigned>(t->get_literal_index()));
        if (box) w.value(box->get_name(t));
        else w.value(t->get_wysiwyg_port_name());
        // The signal's name: the terminal's own, else the atom's for its
        // main output (the readers name no signal).
        const HDB_INSTANCE_NAME* signal = t->get_instance_name();
        // Boxes are excluded, matching the reader, which refuses the flag on a box terminal.
        if (signal == nullptr && !box && a->get_preferred_oterm() == t) signal = a->get_instance_name();
        if (signal != nullptr && signal->get_flags().test_flag(HDB_INSTANCE_NAME_FLAG::TAPPABLE))
            w.begin_object().key("tappable").value(true).end_object();
        w.end_array();
    }
    w.end_array();
    w.end_object();
}

// ---- reader ------------------------------------------------------------------------------

struct PENDING_SOURCE {
    // Null for a ground terminal, where the text names an output and there is no input to connect.
    CDB_ATOM_ITERM* term;
    std::string source;
    // Sources are resolved after the whole document is read, so the line is kept for the message.
    int line;
};

struct READ_STATE {
    // read_document initialises this struct by position, so a new or moved field has to be matched
    // there.
    JSON_READER& r;
    DESIGN_DATA& d;
    // A design pin and the virtual I/O standing for it share their name; no
    // other two atoms do.
    std::unordered_multimap<std::string, CDB_ATOM_NODE*> atoms;
    // Inputs whose source is an atom; ties and open inputs are settled at once and do not appear
    // here.
    std::vector<PENDING_SOURCE> sources;
    // Parallel to d.partitions: entry i belongs to partition i.
    std::vector<std::pair<std::string, int>> parents;  // per partition: parent name, line
    // Clock terminals in this set keep the global value from the file, even if it is 0.
    std::unordered_set<const CDB_ATOM_ITERM*> global_given;
    // IP membership, applied once the whole file has been read.
    std::vector<std::pair<const HDB_INSTANCE_NAME*, HDB_BASIC_IP_INFO>> ips;
    // The atoms take fresh ids from the counter instead of the file's.
    bool fresh_ids = false;
    // Per partition's netlist, its ground output terminal as written.
    std::vector<std::pair<CDB_ATOM_NETLIST*, PENDING_SOURCE>> gnds;
};

// Base 0 lets the prefix decide: "0x10" is 16, "10" is ten and "010" is octal 8. Empty text and
// trailing characters are refused.
std::uint64_t parse_hex(JSON_READER& r, const std::string& text) {
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (text.empty() || *end) r.fail("bad number '" + text + "'");
    return v;
}

// Creates one terminal of `a` from its positional entry. Ties take effect here, while an atom
// source is queued, because the atom it names may stand further down or in this same atom's "out"
// list.
void read_terminal(READ_STATE& st, CDB_ATOM_NODE* a, bool input) {
    JSON_READER& r = st.r;
    r.begin_array();
    if (!r.next_element()) r.fail("empty terminal entry");
    std::string pname = r.read_string();
    std::uint32_t type = input ? cdb_vocabulary_input_port_type(pname) : cdb_vocabulary_output_port_type(pname);
    if (type == CDB_VOCABULARY_NONE) r.fail("unknown port '" + pname + "'");
    if (!r.next_element()) r.fail("terminal entry without an index");
    std::uint64_t index = r.read_uint();
    // The index is passed on as 16 bits, so a larger one must be refused before the cast.
    if (index > 0xFFFF) r.fail("port index out of range");
    if (!r.next_element()) r.fail("terminal entry without a name");
    std::string name = r.read_string();
    if (input) {
        // Looks the terminal up before creating it, so that a second entry for the same port and
        // index is reported.
        CDB_ATOM_ITERM* t = a->get_input_term_by_type(type, static_cast<std::uint16_t>(index));
        if (t) r.fail("terminal " + pname + "[" + std::to_string(index) + "] given twice");
        t = a->create_input_term(type, static_cast<std::uint16_t>(index));
        // Only a box takes the name from the entry. For other atoms it is read to keep the
        // position and then dropped.
        if (CDB_ATOM_BLACKBOX* box = a->as_blackbox()) box->set_port_by_name(t, name);
        if (!r.next_element()) r.fail("input terminal entry without a source");
        // Taken before the value is read, so a later error points at the source itself.
        const int line = r.line();
        if (r.peek() == JSON_READER::NULL_VALUE) {
            r.read_null();
        } else {
            std::string src = r.read_string();
            if (src == "vcc") t->set_vcc();
            else if (src == "gnd") t->set_gnd();
            else st.sources.push_back({t, std::move(src), line});
        }
        if (r.next_element()) {
            std::string key;
            r.begin_object();
            while (r.next_key(&key)) {
                if (key == "invert") t->set_invert(r.read_bool());
                else if (key == "global") {
                    t->set_global(static_cast<std::uint8_t>(r.read_uint()));
                    st.global_given.insert(t);
                }
                else r.fail("unknown member '" + key + "'");
            }
            if (r.next_element()) r.fail("too many values in a terminal entry");
        }
    } else {
        CDB_ATOM_OTERM* t = a->get_output_term_by_type(type, static_cast<std::uint16_t>(index));
        if (t) r.fail("terminal " + pname + "[" + std::to_string(index) + "] given twice");
        t = a->create_output_term(type, static_cast<std::uint16_t>(index));
        CDB_ATOM_BLACKBOX* box = a->as_blackbox();
        if (box) box->set_port_by_name(t, name);
        if (r.next_element()) {
            std::string key;
            r.begin_object();
            while (r.next_key(&key)) {
                if (key == "tappable") {
                    // Marks the signal's name: the terminal's own, else the
                    // atom's, which stands for its main output.
                    const bool on = r.read_bool();
                    if (box) r.fail("a box terminal cannot be tappable");
                    const HDB_INSTANCE_NAME* signal =
                        t->get_instance_name() != nullptr ? t->get_instance_name() : a->get_instance_name();
                    // False is accepted and changes nothing. The flag sits on the interned name,
                    // so the atom must have been named before its outputs are read.
                    if (on) signal->get_flags().set_flag(HDB_INSTANCE_NAME_FLAG::TAPPABLE);
                } else {
                    r.fail("unknown member '" + key + "'");
                }
            }
            if (r.next_element()) r.fail("too many values in a terminal entry");
        }
    }
}

// {"valid": <bool>, "instance": <unsigned 32-bit>}, both members required.
HDB_BASIC_IP_INFO read_ip(JSON_READER& r) {
    if (r.peek() != JSON_READER::OBJECT) r.fail("'ip' needs {\"valid\": <bool>, \"instance\": <number>}");
    HDB_BASIC_IP_INFO ip;
    // Flags are needed because false and 0 are valid values and could not show that a member is
    // missing.
    bool has_valid = false, has_id = false;
    r.begin_object();
    std::string key;
    while (r.next_key(&key)) {
        if (key == "valid") {
            if (r.peek() != JSON_READER::BOOL) r.fail("'ip' member 'valid' takes true or false");
            ip.valid = r.read_bool();
            has_valid = true;
        } else if (key == "instance") {
            if (r.peek() != JSON_READER::NUMBER) r.fail("'ip' member 'instance' takes an IP instance number");
            const std::uint64_t v = r.read_uint();
            // Compared in 64 bits, so a number such as 4294967296 is refused and not cut to 0.
            if (v > UINT32_MAX) r.fail("IP instance " + std::to_string(v) + " is out of range");
            ip.ip_instance_id = static_cast<std::uint32_t>(v);
            has_id = true;
        } else {
            r.fail("unknown member '" + key + "' of 'ip'");
        }
    }
    if (!has_valid || !has_id) r.fail("'ip' needs both 'valid' and 'instance'");
    return ip;
}

// Reads one atom object into `nl`. Members may follow in any order once "kind" has created the
// atom; need_atom reports those that come too early.
void read_atom(READ_STATE& st, CDB_ATOM_NETLIST* nl) {
    JSON_READER& r = st.r;
    const int line = r.line();
    r.begin_object();
    std::string key;
    // The kind decides how the atom is made, so it must come before the
    // members that need the atom; the writer puts id, name and kind first.
    std::uint32_t id = CDB_VOCABULARY_NONE;
    std::string name;
    CDB_ATOM_NODE* a = nullptr;
    auto need_atom = [&] {
        if (!a) r.fail("'kind' must come before the atom's other members");
    };
    while (r.next_key(&key)) {
        if (key == "id") {
            const std::uint64_t value = r.read_uint();
            if (value > UINT32_MAX) r.fail("atom id " + std::to_string(value) + " is out of range");
            id = static_cast<std::uint32_t>(value);
        } else if (key == "name") {
            name = r.read_string();
        } else if (key == "kind") {
            std::string kname = r.read_string();
            CDB_ATOM_KIND kind;
            if (!cdb_vocabulary_kind_by_name(kname, &kind)) r.fail("unknown atom kind '" + kname + "'");
            if (name.empty()) r.fail("atom without a name");
            const auto same = st.atoms.equal_range(name);
            const bool port = kind == CDB_ATOM_KIND::PORT_IN || kind == CDB_ATOM_KIND::PORT_OUT;
            // A name may occur twice only as one port and one other atom. A third use fails the
            // std::next test, and two ports or two non-ports fail the comparison.
            if (same.first != same.second &&
                (std::next(same.first) != same.second || same.first->second->is_port() == port))
                r.fail("duplicate atom '" + name + "'");
            // The pin's partner is its virtual I/O, never a box: a box's name
            // stands for its hierarchy level, which a pin's name would shadow.
            if (same.first != same.second && (kind == CDB_ATOM_KIND::BOX || same.first->second->is_box()))
                r.fail("box '" + name + "' has the name of a pin");
            // With fresh_ids the id in the file is read but not used. CDB_VOCABULARY_NONE asks the
            // factory to assign one, which also happens when no id came before the kind.
            a = CDB_ATOM_FACTORY::create_bare_node(kind, st.fresh_ids ? CDB_VOCABULARY_NONE : id, nl);
            // Has to run before "params", "init_data" and "meta" are read, or it would erase what
            // they store.
            forget_atom_data(a);
            a->set_instance_name(HDB_INSTANCE_NAME::intern(name));
            nl->add_node(a);
            st.atoms.emplace(name, a);
        } else if (key == "basic") {
            need_atom();
            // The basic type follows from the kind, so it is only checked and not set.
            if (r.read_uint() != a->get_basic_type()) r.fail("basic type does not match the kind");
        } else if (key == "type") {
            need_atom();
            a->set_atom_type(static_cast<std::uint16_t>(r.read_uint()));
        } else if (key == "mode") {
            need_atom();
            a->set_mode(static_cast<std::uint16_t>(r.read_uint()));
        } else if (key == "wysiwyg") {
            need_atom();
            a->set_wysiwyg_type(KSYM::use(wysiwyg_type_ns(), r.read_string().c_str()));
        } else if (key == "loc") {
            need_atom();
            r.begin_array();
            if (!r.next_element()) r.fail("'loc' needs [index, element]");
            auto index = static_cast<std::uint32_t>(r.read_uint());
            if (!r.next_element()) r.fail("'loc' needs [index, element]");
            auto element = static_cast<std::uint32_t>(r.read_uint());
            if (r.next_element()) r.fail("'loc' needs [index, element]");
            a->set_location(index, element);
        } else if (key == "bits") {
            need_atom();
            r.begin_array();
            if (!r.next_element()) r.fail("'bits' needs [legal, set]");
            a->set_legal_bits(parse_hex(r, r.read_string()));
            if (!r.next_element()) r.fail("'bits' needs [legal, set]");
            std::uint64_t set = parse_hex(r, r.read_string());
            // Sets the bits one at a time: 0x5 sets bits 0 and 2.
            for (unsigned b = 0; b < 64; ++b)
                if ((set >> b) & 1u) a->set_bit(b);
            if (r.next_element()) r.fail("'bits' needs [legal, set]");
        } else if (key == "lutmask") {
            need_atom();
            CDB_LUTMASK m;
            r.begin_object();
            std::string k2;
            while (r.next_key(&k2)) {
                if (k2 == "inputs") m.inputs = static_cast<std::uint8_t>(r.read_uint());
                else if (k2 == "mask") m.mask = parse_hex(r, r.read_string());
                else r.fail("unknown member '" + k2 + "'");
            }
            // Six inputs have 2^6 = 64 rows, which fills the 64-bit mask.
            if (m.inputs > 6) r.fail("a LUT mask has at most 6 inputs");
            nl->set_lutmask(a, m);
        } else if (key == "params") {
            need_atom();
            read_params(r, a);
        } else if (key == "init_data") {
            need_atom();
            read_init_data(r, a);
        } else if (key == "meta") {
            need_atom();
            read_meta(r, a);
        } else if (key == "ip") {
            need_atom();
            // Only queued here; read_document applies it once nothing else can fail.
            st.ips.emplace_back(a->get_instance_name(), read_ip(r));
        } else if (key == "in" || key == "out") {
            need_atom();
            r.begin_array();
            while (r.next_element()) read_terminal(st, a, key == "in");
        } else {
            r.fail("unknown member '" + key + "'");
        }
    }
    if (!a) {
        r.fail("atom without a kind");
    }
    (void)line;
}

// Reads one partition into a local value and appends it when complete. The parent is kept as a
// name, since link_partitions turns names into indexes.
void read_partition(READ_STATE& st) {
    JSON_READER& r = st.r;
    const int line = r.line();
    r.begin_object();
    DESIGN_PARTITION p;
    p.netlist = std::make_unique<CDB_ATOM_NETLIST>();
    std::string parent;
    std::string key;
    while (r.next_key(&key)) {
        if (key == "name") p.name = r.read_string();
        else if (key == "instance_path") p.instance_path = r.read_string();
        else if (key == "parent") {
            if (r.peek() == JSON_READER::NULL_VALUE) r.read_null();
            else parent = r.read_string();
        } else if (key == "preserved") p.preserved = r.read_bool();
        else if (key == "gnd") {
            const int at = r.line();
            // The raw netlist pointer stays valid when `p` is moved into the design, because
            // moving a unique_ptr does not move the netlist.
            st.gnds.push_back({p.netlist.get(), PENDING_SOURCE{nullptr, r.read_string(), at}});
        } else if (key == "atoms") {
            r.begin_array();
            while (r.next_element()) read_atom(st, p.netlist.get());
        } else r.fail("unknown member '" + key + "'");
    }
    if (p.name.empty()) r.fail("partition without a name");
    // A hierarchy input port has an open input; files written before it
    // had one lack it.
    if (!parent.empty())
        for (CDB_ATOM_NODE* atom : p.netlist->nodes(CDB_TRAVERSE::LOCAL))
            if (atom->get_kind() == CDB_ATOM_KIND::PORT_IN && atom->get_input_term_by_type(CDB_IPORT_D, 0) == nullptr)
                atom->create_input_term(CDB_IPORT_D, 0);
    // Set after the atoms and terminals are in place, since a preserved partition is not
    // modifiable from here on.
    p.netlist->set_modifiable(!p.preserved);
    // Pushed together with the partition to keep the two lists parallel.
    st.parents.emplace_back(parent, line);
    st.d.partitions.push_back(std::move(p));
}

// Gives every partition except the first its parent index and attaches its netlist to the box that
// stands for it. It needs all atoms to be read, because the boxes are found by name in st.atoms.
void link_partitions(READ_STATE& st, const std::string& file) {
    auto fail = [&](int line, const std::string& why) {
        throw JSON_ERROR(file + ":" + std::to_string(line) + ": " + why);
    };
    auto& parts = st.d.partitions;
    if (parts.empty()) fail(st.r.line(), "design without partitions");
    for (size_t i = 0; i < parts.size(); ++i) {
        const auto& [parent, line] = st.parents[i];
        if (i == 0) {
            if (!parent.empty() || !parts[0].instance_path.empty())
                fail(line, "the first partition must be the root (no parent, no instance path)");
            continue;
        }
        int found = -1;
        // Searching only earlier partitions rules out cycles and partitions that are their own
        // parent, and it ensures the order that the destructor relies on.
        for (size_t k = 0; k < i; ++k)
            if (parts[k].name == parent) found = static_cast<int>(k);
        if (found < 0) fail(line, "partition '" + parts[i].name + "' has no earlier parent '" + parent + "'");
        parts[i].parent = found;
        CDB_ATOM_BLACKBOX* box = nullptr;
        // instance_path is the full atom name of the box. as_blackbox gives null for other atoms,
        // so the loop passes over them.
        for (auto [it, end] = st.atoms.equal_range(parts[i].instance_path); it != end && box == nullptr; ++it)
            box = it->second->as_blackbox();
        // A box of that name in some other partition is not enough; it must lie in the netlist of
        // the named parent.
        if (!box || box->get_parent_netlist() != parts[found].netlist.get())
            fail(line, "partition '" + parts[i].name + "': no box '" + parts[i].instance_path + "' in its parent");
        box->set_child_netlist(parts[i].netlist.get());
    }
}

// The output terminal a source text names: "<atom name>/<output
// port>[<index>]" (atom names may hold '/').
CDB_ATOM_OTERM* find_source(READ_STATE& st, const PENDING_SOURCE& s, const std::string& file) {
    auto fail = [&](int line, const std::string& why) {
        throw JSON_ERROR(file + ":" + std::to_string(line) + ": " + why);
    };
    // Splitting at the last '/' keeps slashes in the atom's name: "a/b/X[3]" gives atom "a/b",
    // port "X" and index 3.
    const size_t slash = s.source.rfind('/');
    const size_t open = s.source.rfind('[');
    // The order of the two marks matters: in "a[1]/X]" the last '[' comes before the last '/', so
    // it belongs to the name and the text is refused.
    if (slash == std::string::npos || open == std::string::npos || open < slash || s.source.back() != ']')
        fail(s.line, "bad source '" + s.source + "'");
    const auto same = st.atoms.equal_range(s.source.substr(0, slash));
    if (same.first == same.second) fail(s.line, "source atom of '" + s.source + "' does not exist");
    std::uint32_t type = cdb_vocabulary_output_port_type(s.source.substr(slash + 1, open - slash - 1));
    char* end = nullptr;
    // `end` should stop at the closing bracket. The test below catches an index such as "3x",
    // where it stops earlier.
    unsigned long index = std::strtoul(s.source.c_str() + open + 1, &end, 10);
    // Of a pin and its virtual I/O, the one with that output.
    CDB_ATOM_OTERM* o = nullptr;
    // An unknown port label skips the loop and ends in the same message as a terminal that is
    // missing.
    for (auto it = same.first; it != same.second && o == nullptr && type != CDB_VOCABULARY_NONE; ++it)
        o = it->second->get_output_term_by_type(type, static_cast<std::uint16_t>(index));
    if (!o || *end != ']') fail(s.line, "source terminal '" + s.source + "' does not exist");
    return o;
}

// Runs when every atom of every partition exists, so the order of atoms in the file does not
// matter.
void resolve_sources(READ_STATE& st, const std::string& file) {
    auto fail = [&](int line, const std::string& why) {
        throw JSON_ERROR(file + ":" + std::to_string(line) + ": " + why);
    };
    for (const PENDING_SOURCE& s : st.sources) {
        CDB_ATOM_OTERM* o = find_source(st, s, file);
        // Atom names are looked up across the whole document, so a text may find an atom of
        // another partition. Connections have to stay within one netlist.
        if (o->get_node()->get_parent_netlist() != s.term->get_node()->get_parent_netlist())
            fail(s.line, "source '" + s.source + "' is in another netlist");
        s.term->set_source(o);
    }
    for (const auto& [netlist, s] : st.gnds) {
        CDB_ATOM_OTERM* o = find_source(st, s, file);
        if (o->get_node()->get_parent_netlist() != netlist)
            fail(s.line, "ground terminal '" + s.source + "' is in another netlist");
        netlist->set_gnd_oterm(o);
    }
}

// after_atom, when given, runs after each atom is written (the streaming
// writer hands its text on there).
void write_partition(JSON_WRITER& w, const std::string& name, const std::string& instance_path,
                     const std::string* parent, bool preserved, const CDB_ATOM_NETLIST& netlist,
                     const std::function<void()>& after_atom = {}) {
    // `parent` is null for the root, which is written as JSON null. An empty instance_path goes
    // with it, as link_partitions demands.
    w.newline().begin_object();
    w.key("name").value(name).key("instance_path").value(instance_path);
    w.key("parent");
    if (parent == nullptr) w.null();
    else w.value(*parent);
    w.key("preserved").value(preserved);
    w.key("atoms").begin_array();
    std::string scratch;
    // The traversal covers this netlist's own atoms. Those below a box belong to the child
    // partition and are written there.
    for (const CDB_ATOM_NODE* a : netlist.cnodes(CDB_TRAVERSE::LOCAL)) {
        write_atom(w, netlist, a, scratch);
        if (after_atom) after_atom();
    }
    w.end_array();
    // The netlist's ground output terminal, when it has one.
    if (const CDB_ATOM_OTERM* gnd = netlist.get_gnd_oterm()) {
        source_text(gnd, scratch);
        w.key("gnd").value(scratch);
    }
    w.end_object();
}

bool write_file(const std::string& path, const std::string& text, std::string* error) {
    return fio_write_text_replacing(path, text, error);
}

}  // namespace

// Builds the whole document in one string. Partitions keep their order in the vector, so parents
// precede children in the text if they do so in the design.
std::string design_json_write_text(const DESIGN_DATA& design) {
    std::string out;
    JSON_WRITER w(out);
    w.begin_object();
    w.key("format").value(FORMAT).key("version").value(VERSION).key("name").value(design.name);
    w.key("partitions").begin_array();
    for (const DESIGN_PARTITION& p : design.partitions)
        write_partition(w, p.name, p.instance_path, p.parent < 0 ? nullptr : &design.partitions[p.parent].name,
                        p.preserved, *p.netlist);
    w.end_array().end_object();
    out += "\n";
    return out;
}

// The text is complete before the file is touched.
bool design_json_write(const std::string& path, const DESIGN_DATA& design, std::string* error) {
    return write_file(path, design_json_write_text(design), error);
}

namespace {

// Writes a full document with a single partition, which read_document accepts in its single mode.
// The parent appears by name only. The preserved flag comes from the netlist itself, being the
// opposite of modifiable.
void write_partition_document(std::string& out, const std::string& design, const DESIGN_PARTITION_REF& partition,
                              const std::function<void()>& after_atom) {
    JSON_WRITER w(out);
    w.begin_object();
    w.key("format").value(FORMAT).key("version").value(VERSION).key("name").value(design);
    w.key("partitions").begin_array();
    write_partition(w, partition.name, partition.instance_path, partition.parent.empty() ? nullptr : &partition.parent,
                    !partition.netlist->is_modifiable(), *partition.netlist, after_atom);
    w.end_array().end_object();
    out += "\n";
}

}  // namespace

// Passes no callback, so the text collects in `out` until it is complete.
std::string design_json_write_partition_text(const std::string& design, const DESIGN_PARTITION_REF& partition) {
    std::string out;
    write_partition_document(out, design, partition, {});
    return out;
}

bool design_json_write_partition_stream(std::ostream& out, const std::string& design,
                                        const DESIGN_PARTITION_REF& partition) {
    // The text goes out in pieces of about a megabyte: a large netlist's
    // document is never whole in memory.
    constexpr std::size_t PIECE = std::size_t{1} << 20;
    std::string text;
    // One mebibyte and a quarter, 1310720 bytes. The limit is tested only after a whole atom, so
    // the spare quarter takes the overshoot without growing the string in the usual case.
    text.reserve(PIECE + (PIECE >> 2));
    // The callback empties the string that the JSON writer is still appending to, so the writer
    // must not depend on text it has already produced.
    write_partition_document(text, design, partition, [&] {
        if (text.size() < PIECE) return;
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        text.clear();
    });
    // Sends what is left after the last full piece, including the closing brackets.
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // A stream that has failed stays failed, so this one test covers the earlier writes too.
    return static_cast<bool>(out);
}

// single: a document of exactly one partition, whose parent is only named
// (returned in single_parent) and whose boxes are not linked.
static bool read_document(JSON_READER& r, const std::string& file, DESIGN_DATA* design, std::string* error,
                          std::string* single_parent = nullptr, bool fresh_ids = false) {
    // Everything is built in `d` and moved out at the end, so after an error *design is as it was.
    // Data already put into the stores for atom ids is not taken back.
    DESIGN_DATA d;
    // Positional: reader, design, atoms, sources, parents, global_given and ips. The remaining
    // fields keep their defaults.
    READ_STATE st{r, d, {}, {}, {}, {}, {}};
    st.fresh_ids = fresh_ids;
    try {
        r.begin_object();
        std::string key;
        bool format_ok = false;
        while (r.next_key(&key)) {
            if (key == "format") {
                if (r.read_string() != FORMAT) r.fail("not a korvane-design file");
                format_ok = true;
            } else if (key == "version") {
                std::int64_t v = r.read_int();
                if (v != VERSION) r.fail("unsupported version " + std::to_string(v) + " (this reader knows 1)");
            } else if (key == "name") {
                d.name = r.read_string();
            } else if (key == "partitions") {
                if (!format_ok) r.fail("'format' must come first");
                r.begin_array();
                while (r.next_element()) read_partition(st);
            } else {
                r.fail("unknown member '" + key + "'");
            }
        }
        // Nothing may follow the closing brace. From here on the steps work on the complete set of
        // atoms.
        r.expect_end();
        if (single_parent != nullptr) {
            if (d.partitions.size() != 1) r.fail("a netlist file holds exactly one partition");
            *single_parent = st.parents[0].first;
        } else {
            link_partitions(st, file);
        }
        // Comes before clock marking, which follows the source of each clock terminal and would
        // find none.
        resolve_sources(st, file);
        design_mark_global_clocks(d, st.global_given);
        // Applied last, when no step that reports an error is left, so a rejected file does not
        // change the IP data.
        for (const auto& [name, ip] : st.ips) HDB_IP::set_basic_ip_info(name, ip);
    } catch (const JSON_ERROR& e) {
        *error = e.what();
        return false;
    }
    *design = std::move(d);
    return true;
}

static bool read_stream(std::istream& in, const std::string& file, DESIGN_DATA* design, std::string* error,
                        std::string* single_parent = nullptr) {
    JSON_READER r(in, file);
    return read_document(r, file, design, error, single_parent);
}

// `file` is used only in messages; nothing is opened.
bool design_json_read_text(const std::string& text, const std::string& file, DESIGN_DATA* design,
                           std::string* error) {
    JSON_READER r(text, file);
    return read_document(r, file, design, error);
}

bool design_json_read(const std::string& path, DESIGN_DATA* design, std::string* error) {
    // Binary mode hands the bytes to the reader without newline translation.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": cannot open";
        return false;
    }
    return read_stream(in, path, design, error);
}

// Reads a document of exactly one partition and returns the parent's name in *parent, empty for a
// root. The boxes have no child netlists afterwards.
bool design_json_read_partition(const std::string& path, DESIGN_DATA* design, std::string* parent,
                                std::string* error, bool fresh_ids) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": cannot open";
        return false;
    }
    JSON_READER r(in, path);
    return read_document(r, path, design, error, parent, fresh_ids);
}

bool design_json_read_partition_copy(const std::string& text, const std::string& file, DESIGN_DATA* design,
                                     std::string* parent, std::string* error) {
    JSON_READER r(text, file);
    // Fresh ids are essential here. With the ids from the text, read_atom would call
    // forget_atom_data on them and erase the entries of the atoms being copied.
    if (!read_document(r, file, design, error, parent, true)) return false;
    // The copy's atoms take the ids of the atoms they copy, whose store
    // entries they share: what was stored under the fresh ids goes.
    for (const DESIGN_PARTITION& p : design->partitions)
        for (const CDB_ATOM_NODE* a : p.netlist->cnodes(CDB_TRAVERSE::LOCAL)) forget_atom_data(a);
    return true;
}

// Marks the clock input of a flip-flop as global when an input buffer drives it. FLATTEN looks for
// that driver across partition boundaries, so boxes should be linked and sources resolved first.
// Terminals in `keep` are passed over; a clock driven by logic or another register is left
// unchanged.
void design_mark_global_clocks(DESIGN_DATA& design, const std::unordered_set<const CDB_ATOM_ITERM*>& keep) {
    for (DESIGN_PARTITION& p : design.partitions) {
        if (!p.netlist) continue;
        for (CDB_ATOM_NODE* a : p.netlist->nodes(CDB_TRAVERSE::LOCAL)) {
            if (!a->is_ff()) continue;
            CDB_ATOM_ITERM* clk = a->get_input_term_by_type(CDB_IPORT_CLK, 0);
            // A flip-flop may lack the clock terminal, or have one that is open or tied, so both
            // pointers are tested.
            const CDB_ATOM_OTERM* source = clk ? clk->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
            if (source != nullptr && source->get_node()->is_io_ibuf() && !keep.count(clk))
                clk->set_global(CDB_GLOBAL_GCLK);
        }
    }
}

// Chooses the reader by the last extension of the path. The comparison is case-sensitive, so
// ".JSON" is refused as an unknown type.
bool design_read_file(const std::string& path, DESIGN_DATA* design, std::string* error) {
    std::string ext = std::filesystem::path(path).extension().string();
    if (ext == ".json") return design_json_read(path, design, error);
    if (ext == ".blif") {
        // BLIF takes two steps, parsing and then building. The model is local and lives until the
        // build returns, as the build keeps views of its strings.
        BLIF_MODEL model;
        if (!blif_parse_file(path, &model, error)) return false;
        return blif_build_design(model, path, design, error);
    }
    *error = path + ": unknown design file type";
    return false;
}

}  // namespace suite::io
