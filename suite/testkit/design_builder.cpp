/*
 * Makes small atom netlists for tests step by step; build() then places the atoms, opens a project
 * around them and hands everything over as a DESIGN. The builder fills an unfinished DESIGN whose
 * map from name to atom serves the later calls, so an atom has to be made before it is connected,
 * placed or given parameters. Places, transfer sites, partitions, assignments and models are only
 * recorded until build(), while parameters, metadata and clusters go at once into interfaces
 * outside the DESIGN. A DESIGN owns its netlists and knows its project by serial number. Errors
 * found here are thrown as std::invalid_argument.
 */
#include "suite/testkit/design_builder.h"

#include "suite/dev/u2b2.h"
#include "suite/cdb/cdb_routing_model.h"

#include "h/cdb_atom_netlist_sys.h"
#include "suite/cdb/a2c.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dev.h"
#include "suite/dev/u2b2.h"
#include "suite/fit/cut_clkbuf.h"
#include "suite/fit/cut_delay_chain.h"
#include "suite/fit/cut_ram.h"
#include "suite/hdb/acf.h"
#include "suite/hdb/khd.h"
#include "suite/io/design_json.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace suite_test {

namespace {
// Being noreturn, it lets callers use a pointer right after the null check that calls it.
[[noreturn]] void fail(const std::string& what) { throw std::invalid_argument("DESIGN_BUILDER: " + what); }
}  // namespace

// ---- DESIGN ---------------------------------------------------------------------------

DESIGN::DESIGN() { m_netlists.push_back(std::make_unique<CDB_ATOM_NETLIST>()); }
// Zeroing the source's serial number keeps its destructor from closing the project that now
// belongs to this object. The netlists stay at their addresses, so the atom pointers in the map
// remain valid.
DESIGN::DESIGN(DESIGN&& other) noexcept
    : m_netlists(std::move(other.m_netlists)), m_atoms(std::move(other.m_atoms)), m_project(other.m_project) {
    other.m_project = 0;
}

DESIGN& DESIGN::operator=(DESIGN&& other) noexcept {
    if (this != &other) {
        // The old project has to go first, because it refers to the netlists that the next
        // assignment destroys.
        close_project();
        m_netlists = std::move(other.m_netlists);
        m_atoms = std::move(other.m_atoms);
        m_project = other.m_project;
        other.m_project = 0;
    }
    return *this;
}

// Runs before the members are destroyed, so the project is closed while its netlists still exist.
DESIGN::~DESIGN() { close_project(); }

// A serial number of 0 means no project, so calling this again does nothing.
void DESIGN::close_project() {
    // The project refers to these netlists; another project may have
    // replaced it meanwhile.
    if (m_project != 0 && KHD_ROOT::get() != nullptr && KHD_ROOT::get()->get_serial() == m_project)
        suite::khd_close();
    m_project = 0;
}

// Works only while this design's own project is the open one. An empty name skips the parser and
// fails because `ok` stays false; a snapshot outside the range from SOURCE to FINAL is refused as
// well.
void DESIGN::set_snapshot(const std::string& name) const {
    KHD_ROOT* root = KHD_ROOT::get();
    if (m_project == 0 || root == nullptr || root->get_serial() != m_project)
        throw std::invalid_argument("set_snapshot " + name + ": the design's project is not open");
    KHD_SNAPSHOT snapshot;
    bool ok = false;
    if (!name.empty()) snapshot.from_string(name, &ok);
    if (!ok || snapshot < KHD_SNAPSHOT_BASE::SOURCE || snapshot > KHD_SNAPSHOT_BASE::FINAL)
        throw std::invalid_argument("set_snapshot: no snapshot " + name);
    KHD_DATABASE_UTILS(root->get_design()).set_current_snapshot(snapshot, false, false);
}

// Gives the netlist inside a box. A box made by blackbox() has none and fails here.
CDB_ATOM_NETLIST* DESIGN::netlist(const std::string& box_name) const {
    CDB_ATOM_NETLIST* child = box(box_name)->get_child_netlist();
    if (child == nullptr) fail("box " + box_name + " has no child netlist");
    return child;
}

// Returns null for an unknown name, where atom() throws; use it to test whether an atom exists.
CDB_ATOM_NODE* DESIGN::find_atom(const std::string& name) const {
    auto it = m_atoms.find(name);
    return it != m_atoms.end() ? it->second : nullptr;
}

CDB_ATOM_NODE* DESIGN::atom(const std::string& name) const {
    CDB_ATOM_NODE* a = find_atom(name);
    if (a == nullptr) fail("no atom " + name);
    return a;
}

CDB_ATOM_BLACKBOX* DESIGN::box(const std::string& name) const {
    CDB_ATOM_BLACKBOX* b = atom(name)->as_blackbox();
    if (b == nullptr) fail(name + " is not a box");
    return b;
}

// Picks one terminal by port type and index, and throws instead of returning null, so that tests
// can chain calls on the result.
CDB_ATOM_ITERM* DESIGN::iterm(const std::string& name, std::uint32_t port_type, std::uint16_t index) const {
    CDB_ATOM_ITERM* t = atom(name)->get_input_term_by_type(port_type, index);
    if (t == nullptr)
        fail(name + " has no input terminal " + std::to_string(port_type) + "[" + std::to_string(index) + "]");
    return t;
}

CDB_ATOM_OTERM* DESIGN::oterm(const std::string& name, std::uint32_t port_type, std::uint16_t index) const {
    CDB_ATOM_OTERM* t = atom(name)->get_output_term_by_type(port_type, index);
    if (t == nullptr)
        fail(name + " has no output terminal " + std::to_string(port_type) + "[" + std::to_string(index) + "]");
    return t;
}

// Looks a terminal up by port name, where iterm() needs type and index. An unknown name and a port
// without an input terminal end in the same failure.
CDB_ATOM_ITERM* DESIGN::box_iterm(const std::string& box_name, const std::string& port) const {
    CDB_ATOM_BLACKBOX* b = box(box_name);
    const int k = b->find_port(port);
    CDB_ATOM_ITERM* t = k >= 0 ? b->get_iterm_of_port(static_cast<std::uint32_t>(k)) : nullptr;
    if (t == nullptr) fail(box_name + " has no input port " + port);
    return t;
}

CDB_ATOM_OTERM* DESIGN::box_oterm(const std::string& box_name, const std::string& port) const {
    CDB_ATOM_BLACKBOX* b = box(box_name);
    const int k = b->find_port(port);
    CDB_ATOM_OTERM* t = k >= 0 ? b->get_oterm_of_port(static_cast<std::uint32_t>(k)) : nullptr;
    if (t == nullptr) fail(box_name + " has no output port " + port);
    return t;
}

// ---- DESIGN_BUILDER -----------------------------------------------------------------------

DESIGN_BUILDER::DESIGN_BUILDER(std::string part) : m_part(std::move(part)) {}

// Finds the innermost box whose path is a prefix of the name. For "u1|u2|r" it tries "u1|u2", then
// "u1", then falls back to the top netlist. The test for bar > 0 ends the search at a leading bar,
// where bar - 1 would wrap around.
CDB_ATOM_NETLIST* DESIGN_BUILDER::netlist_for(const std::string& name) const {
    for (std::size_t bar = name.rfind('|'); bar != std::string::npos && bar > 0; bar = name.rfind('|', bar - 1)) {
        auto it = m_children.find(name.substr(0, bar));
        if (it != m_children.end()) return it->second;
    }
    return m_design.top();
}

// Names are full paths and unique over all netlists of the design. A box has to be made before the
// atoms inside it: "u1|r" made before box u1 would land in the enclosing netlist. A bare node gets
// its terminals from the caller.
CDB_ATOM_NODE* DESIGN_BUILDER::make(CDB_ATOM_KIND kind, const std::string& name, bool bare) {
    if (name.empty()) fail("atom without a name");
    if (m_design.m_atoms.count(name)) fail("duplicate atom " + name);
    CDB_ATOM_NETLIST* netlist = netlist_for(name);
    CDB_ATOM_NODE* node = bare ? CDB_ATOM_FACTORY::create_bare_node(kind, CDB_VOCABULARY_NONE, netlist)
                               : CDB_ATOM_FACTORY::create_node(kind, netlist);
    node->set_instance_name(HDB_INSTANCE_NAME::intern(name));
    netlist->add_node(node);
    m_design.m_atoms.emplace(name, node);
    return node;
}

DESIGN_BUILDER& DESIGN_BUILDER::blif(const suite::io::BLIF_MODEL& model, const std::string& file) {
    // The model replaces the whole top netlist, so it has to come before any other atom; earlier
    // entries in the name map would point into a destroyed netlist.
    if (!m_design.m_atoms.empty() || !m_design.top()->empty()) fail("blif: the builder has made atoms already");
    suite::io::DESIGN_DATA data;
    std::string error;
    if (!suite::io::blif_build_design(model, file, &data, &error)) fail(error);
    m_design.m_netlists.front() = std::move(data.partitions.front().netlist);
    // Atoms at every level are entered under their hierarchical path, so later calls can name them
    // like atoms made here.
    for (CDB_ATOM_NODE* node : m_design.top()->nodes(CDB_TRAVERSE::FLATTEN))
        m_design.m_atoms.emplace(node->get_string_hpath(), node);
    return *this;
}

DESIGN_BUILDER& DESIGN_BUILDER::atom(CDB_ATOM_KIND kind, const std::string& name) {
    // A box needs make_box() even without ports; everything else takes the default terminals of
    // its kind.
    if (kind == CDB_ATOM_KIND::BOX) {
        make_box(name, {});
    } else {
        make(kind, name);
    }
    return *this;
}

// ---- atoms as the design readers make them ----
DESIGN_BUILDER& DESIGN_BUILDER::bare_atom(CDB_ATOM_KIND kind, const std::string& name,
                                          const std::vector<std::uint32_t>& inputs,
                                          const std::vector<std::uint32_t>& outputs) {
    if (kind == CDB_ATOM_KIND::BOX) fail("a bare box: use blackbox()");
    CDB_ATOM_NODE* node = make(kind, name, true);
    // Only the listed ports get a terminal, so a later connect() or tie() to another port fails.
    for (std::uint32_t port : inputs) node->create_input_term(port);
    for (std::uint32_t port : outputs) node->create_output_term(port);
    return *this;
}
// ---- end of atoms as the design readers make them ----

DESIGN_BUILDER& DESIGN_BUILDER::lcell(const std::string& name, std::uint64_t mask) {
    CDB_ATOM_NODE* node = make(CDB_ATOM_KIND::LCELL, name);
    // Bit i of the mask is the output for input value i, with DATAA as bit 0. A 16-bit constant
    // such as 0xAAAA covers the cases where the upper two of the six inputs are 0.
    node->get_parent_netlist()->set_lutmask(node, CDB_LUTMASK{6, mask});
    return *this;
}

DESIGN_BUILDER& DESIGN_BUILDER::ff(const std::string& name) {
    make(CDB_ATOM_KIND::FF, name);
    return *this;
}

DESIGN_BUILDER& DESIGN_BUILDER::ram(const std::string& name) {
    make(CDB_ATOM_KIND::RAM, name);
    return *this;
}

DESIGN_BUILDER& DESIGN_BUILDER::ram_slice(const std::string& name, const RAM_SLICE& slice) {
    make(CDB_ATOM_KIND::RAM, name);
    // Both RAM ports get the same slice; the values are kept apart by the port number passed to
    // param().
    for (std::uint32_t port : {CDB_RAM_PORT_A, CDB_RAM_PORT_B}) {
        param(name, CGA_KIND::UINT, CGA_UINT_RAM_ADDRESS_WIDTH, slice.address_width, port);
        param(name, CGA_KIND::UINT, CGA_UINT_RAM_BYTE_ENABLE_MASK_WIDTH, slice.byte_enable_width, port);
        param(name, CGA_KIND::UINT, CGA_UINT_RAM_FIRST_BIT_NUMBER, slice.first_bit, port);
    }
    return *this;
}

DESIGN_BUILDER& DESIGN_BUILDER::lutram(const std::string& name) {
    make(CDB_ATOM_KIND::LUTRAM, name);
    return *this;
}

DESIGN_BUILDER& DESIGN_BUILDER::a2c_cluster(const std::vector<std::pair<std::string, int>>& atoms) {
    std::vector<A2C_INTERFACE::ATOM_AT> pairs;
    // Names are resolved to atom ids at once, so the atoms must exist. The cluster is added right
    // away and does not wait for build().
    for (const auto& [name, sub] : atoms) pairs.emplace_back(m_design.atom(name)->get_id(), sub);
    A2C_INTERFACE::get_or_create_instance()->add_cluster(std::move(pairs));
    return *this;
}

DESIGN_BUILDER& DESIGN_BUILDER::velp_location(const std::string& name, const std::string& location) {
    // Recorded as an instance assignment, so it takes effect in build(). The atom name is not
    // looked up here.
    return assignment("#1185", location, name);
}

// Makes a pin and its input buffer and joins them. Pin "x" drives buffer "x~input", and the
// design's logic connects to the buffer's output.
DESIGN_BUILDER& DESIGN_BUILDER::io_in(const std::string& name) {
    CDB_ATOM_NODE* pin = make(CDB_ATOM_KIND::PORT_IN, name);
    CDB_ATOM_NODE* buffer = make(CDB_ATOM_KIND::IO_IBUF, name + "~input");
    buffer->get_input_term_by_type(CDB_IPORT_PADIN, 0)->set_source(pin->get_output_term_by_type(CDB_OPORT_PORTOUT, 0));
    return *this;
}

// The mirror image of io_in(): logic drives buffer "y~output", which drives pin "y".
DESIGN_BUILDER& DESIGN_BUILDER::io_out(const std::string& name) {
    CDB_ATOM_NODE* buffer = make(CDB_ATOM_KIND::IO_OBUF, name + "~output");
    CDB_ATOM_NODE* pin = make(CDB_ATOM_KIND::PORT_OUT, name);
    pin->get_input_term_by_type(CDB_IPORT_D, 0)->set_source(buffer->get_output_term_by_type(CDB_OPORT_PADOUT, 0));
    return *this;
}

CDB_ATOM_BLACKBOX* DESIGN_BUILDER::make_box(const std::string& name, const std::vector<BOX_PORT>& ports) {
    CDB_ATOM_BLACKBOX* b = make(CDB_ATOM_KIND::BOX, name)->as_blackbox();
    // The terminal index is the position in the whole port list, counted over both directions.
    // Ports a (in), q (out), b (in) become D[0], PORTOUT[1] and D[2], and connect() needs these
    // numbers.
    for (std::size_t k = 0; k < ports.size(); ++k) {
        // Ports are found by name later, so a second port of the same name could not be told
        // apart.
        if (b->find_port(ports[k].name) >= 0) fail("duplicate port " + ports[k].name + " on " + name);
        const auto index = static_cast<std::uint16_t>(k);
        if (ports[k].input)
            b->set_port_by_name(b->create_input_term(CDB_IPORT_D, index), ports[k].name);
        else
            b->set_port_by_name(b->create_output_term(CDB_OPORT_PORTOUT, index), ports[k].name);
    }
    return b;
}

// Makes a box with a netlist of its own and one port atom inside for each port: an input port
// becomes a PORT_IN that drives the inner logic, an output port a PORT_OUT that collects from it.
// The DESIGN owns the child netlist; the box and m_children only point to it.
DESIGN_BUILDER& DESIGN_BUILDER::box(const std::string& name, const std::vector<BOX_PORT>& ports, bool modifiable) {
    CDB_ATOM_BLACKBOX* b = make_box(name, ports);
    m_design.m_netlists.push_back(std::make_unique<CDB_ATOM_NETLIST>());
    CDB_ATOM_NETLIST* child = m_design.m_netlists.back().get();
    child->set_modifiable(modifiable);
    b->set_child_netlist(child);
    // Must precede the loop, since make() finds the child netlist through this entry; without it
    // the port atoms would land outside the box.
    m_children.emplace(name, child);
    for (const BOX_PORT& p : ports) {
        CDB_ATOM_NODE* port = make(p.input ? CDB_ATOM_KIND::PORT_IN : CDB_ATOM_KIND::PORT_OUT, name + "|" + p.name);
        // ---- ports made after the fit ----
        // A hierarchy input port has an open input, as a made port has.
        if (p.input) port->create_input_term(CDB_IPORT_D, 0);
        // ---- end ports made after the fit ----
    }
    return *this;
}

DESIGN_BUILDER& DESIGN_BUILDER::blackbox(const std::string& name, const std::vector<BOX_PORT>& ports) {
    // Nothing enters m_children, so an atom named as if inside this box goes to the enclosing
    // netlist.
    make_box(name, ports);
    return *this;
}

DESIGN_BUILDER& DESIGN_BUILDER::connect(const std::string& src, std::uint32_t oport, std::uint16_t oindex,
                                        const std::string& dst, std::uint32_t iport, std::uint16_t iindex) {
    CDB_ATOM_OTERM* o = m_design.oterm(src, oport, oindex);
    CDB_ATOM_ITERM* i = m_design.iterm(dst, iport, iindex);
    // A signal crosses a box in two connections: outside to the box's terminal, and inside from
    // the port atom, for example from "u1|a" with CDB_OPORT_PORTOUT.
    if (o->get_node()->get_parent_netlist() != i->get_node()->get_parent_netlist())
        fail(src + " and " + dst + " are in different netlists");
    o->insert_fanout(i);
    return *this;
}

DESIGN_BUILDER& DESIGN_BUILDER::tie(const std::string& dst, std::uint32_t iport, std::uint16_t iindex,
                                    CDB_ATOM_TIE tie) {
    // Drops any source the terminal has and leaves the given tie in its place.
    m_design.iterm(dst, iport, iindex)->disconnect_from_source(tie);
    return *this;
}

DESIGN_BUILDER& DESIGN_BUILDER::location(const std::string& name, std::uint32_t index, std::uint32_t element) {
    // Set at once and without a check against the device. A place() for the same atom overrides
    // it, because places are applied in build().
    m_design.atom(name)->set_location(index, element);
    return *this;
}

DESIGN_BUILDER& DESIGN_BUILDER::eplace(const std::string& name, int x, int y) {
    m_design.atom(name)->set_eplace_location(x, y);
    return *this;
}

DESIGN_BUILDER& DESIGN_BUILDER::place(const std::string& name, const std::string& location) {
    m_design.atom(name);  // fails early on an unknown atom
    // The text is parsed in build(), where the device is at hand. Places are applied in order, so
    // the last one for an atom wins.
    m_places.emplace_back(name, location);
    return *this;
}

// ---- periphery-core transfers ----
DESIGN_BUILDER& DESIGN_BUILDER::transfer(CDB_ATOM_KIND kind, const std::string& name, int site) {
    // The site is an index into the device's list for the atom's default element, so only kinds
    // placed that way are accepted. Its range is checked in build().
    if (kind != CDB_ATOM_KIND::EMIF_TRANSFER && kind != CDB_ATOM_KIND::UIB_TRANSFER &&
        kind != CDB_ATOM_KIND::ESRAM_TRANSFER)
        fail("transfer " + name + ": not a transfer atom kind");
    make(kind, name);
    m_transfer_sites.emplace_back(name, site);
    return *this;
}
// ---- end periphery-core transfers ----

// ---- EMIF blocks and clock types ----
DESIGN_BUILDER& DESIGN_BUILDER::emif(const std::string& name) {
    make(CDB_ATOM_KIND::EMIF, name);
    m_transfer_sites.emplace_back(name, 0);  // the one EMIF site of the block
    return *this;
}

DESIGN_BUILDER& DESIGN_BUILDER::clkbuf(const std::string& name, std::uint32_t clock_type) {
    if (!CUT_CLKBUF_UTIL::set_clock_type(make(CDB_ATOM_KIND::CLKBUF, name), clock_type))
        fail("clock buffer " + name + ": unknown clock type " + std::to_string(clock_type));
    return *this;
}
// ---- end EMIF blocks and clock types ----

// ---- delay chains and PLLs ----
DESIGN_BUILDER& DESIGN_BUILDER::delay_chain(const std::string& pad, std::uint32_t kind, const std::string& value) {
    // The kind is translated to its assignment variable, and 0 means there is none. The setting
    // becomes an instance assignment on the pad.
    const int variable = CUT_ATOM_IO::get_delay_chain_acf_variable(kind);
    if (variable == 0) fail("delay-chain kind " + std::to_string(kind) + " has no assignment variable");
    return assignment(acf_variable_name(variable), value, pad);
}

DESIGN_BUILDER& DESIGN_BUILDER::pll(const std::string& name, std::uint16_t type, std::int64_t compensation_mode) {
    // Type 288 selects a transceiver PLL and every other type an I/O PLL.
    CDB_ATOM_NODE* node = make(type == 288 ? CDB_ATOM_KIND::XCVR_PLL : CDB_ATOM_KIND::IO_PLL, name);
    node->set_atom_type(type);
    // A negative mode leaves the parameter unset, while 0 is written as a real value.
    if (compensation_mode >= 0) param(name, CGA_KIND::ENUM, CGA_ENUM_PLL_COMPENSATION_MODE, compensation_mode);
    return *this;
}
// ---- end delay chains and PLLs ----

DESIGN_BUILDER& DESIGN_BUILDER::partition(const std::string& name, const std::string& box_name) {
    m_design.netlist(box_name);  // fails on a box without a child netlist
    // Each name and each box can carry one partition. Declare an outer partition before one nested
    // in it, because build() looks for the parent among the earlier ones.
    for (const auto& p : m_partitions)
        if (p.first == name || p.second == box_name) fail("partition " + name + " or its box declared twice");
    if (name == "root_partition") fail("the root partition is made by build()");
    m_partitions.emplace_back(name, box_name);
    return *this;
}

// ---- partial reconfiguration ----
DESIGN_BUILDER& DESIGN_BUILDER::pr_partition(const std::string& name, const std::string& box_name) {
    partition(name, box_name);
    // The name is kept in both lists; build() sets the reconfiguration flag of the partitions
    // found in this one.
    m_pr_partitions.push_back(name);
    return *this;
}
// ---- end partial reconfiguration ----

DESIGN_BUILDER& DESIGN_BUILDER::assignment(const std::string& name, const std::string& value, const std::string& to) {
    suite::io::RAW_ASSIGNMENT a;
    // Without a target the assignment applies to the whole design.
    a.kind = to.empty() ? suite::io::RAW_ASSIGNMENT::GLOBAL : suite::io::RAW_ASSIGNMENT::INSTANCE;
    a.name = name;
    a.value = value;
    a.to = to;
    // Entries are numbered from 1 in the order of the calls, as if each stood on its own line of a
    // settings file.
    a.line = static_cast<int>(m_assignments.size()) + 1;
    m_assignments.push_back(std::move(a));
    return *this;
}

DESIGN_BUILDER& DESIGN_BUILDER::mac(const std::string& name, unsigned mode, const std::vector<MAC_INPUT>& inputs,
                                    const std::vector<MAC_OUTPUT>& outputs) {
    CDB_ATOM_NODE* node = make(CDB_ATOM_KIND::MAC, name);
    CGA_INTERFACE* cga = cga_current_interface();
    cga->set_enum_data(node, CGA_ENUM_MAC_MODE, mode);
    const std::uint32_t id = node->get_id();
    for (const MAC_INPUT& in : inputs) {
        // One terminal per bit: width 18 gives indexes 0 to 17. connect() can reach only these.
        for (unsigned b = 0; b < in.width; ++b) node->create_input_term(in.port, static_cast<std::uint16_t>(b));
        cga->set(id, CGA_KIND::UINT, CGA_UINT_MAC_INPUT_WIDTH, in.width, in.port);
        // Zero or false leaves the parameter unset, so a test can also cover an input that lacks
        // it.
        if (in.natural_width) cga->set(id, CGA_KIND::UINT, CGA_UINT_MAC_INPUT_NATURAL_WIDTH, in.natural_width, in.port);
        if (in.is_signed) cga->set(id, CGA_KIND::BOOL, CGA_BOOL_MAC_INPUT_SIGNED, 1, in.port);
        if (in.clock) cga->set(id, CGA_KIND::UINT, CGA_UINT_MAC_INPUT_CLOCK, in.clock, in.port);
        if (in.clock_enable) cga->set(id, CGA_KIND::UINT, CGA_UINT_MAC_INPUT_CLOCK_ENABLE, in.clock_enable, in.port);
    }
    for (const MAC_OUTPUT& out : outputs) {
        for (unsigned b = 0; b < out.width; ++b) node->create_output_term(out.port, static_cast<std::uint16_t>(b));
        cga->set(id, CGA_KIND::UINT, CGA_UINT_MAC_OUTPUT_WIDTH, out.width, out.port);
    }
    return *this;
}

DESIGN_BUILDER& DESIGN_BUILDER::other_dsp(const std::string& name) {
    make(CDB_ATOM_KIND::OTHER_DSP, name);
    return *this;
}

// ---- logic modules, GND drivers, IP instances ----
DESIGN_BUILDER& DESIGN_BUILDER::logic_module(const std::string& name, std::uint64_t mask) {
    CDB_ATOM_NODE* node = make(CDB_ATOM_KIND::LOGIC_MODULE, name);
    node->get_parent_netlist()->set_lutmask(node, CDB_LUTMASK{6, mask});
    return *this;
}

DESIGN_BUILDER& DESIGN_BUILDER::gnd_driver(const std::string& name) {
    CDB_ATOM_NODE* node = make(CDB_ATOM_KIND::LCELL, name);
    CDB_ATOM_NETLIST* netlist = node->get_parent_netlist();
    // A LUT with no inputs and mask 0 drives a constant 0; its output is then entered as the
    // netlist's ground terminal.
    netlist->set_lutmask(node, CDB_LUTMASK{0, 0});
    netlist->set_gnd_oterm(node->get_output_term_by_type(CDB_OPORT_COMBOUT, 0));
    return *this;
}

DESIGN_BUILDER& DESIGN_BUILDER::ip(const std::string& name, std::uint32_t id, bool valid) {
    // Stored under the atom's instance name, not on the atom, so the atom must have been made to
    // supply that name.
    HDB_IP::set_basic_ip_info(m_design.atom(name)->get_instance_name(), HDB_BASIC_IP_INFO{valid, id});
    return *this;
}
// ---- end logic modules, GND drivers, IP instances ----

// ---- tappable register outputs ----
DESIGN_BUILDER& DESIGN_BUILDER::tappable(const std::string& name) {
    CDB_ATOM_NODE* a = m_design.atom(name);
    if (!a->is_ff()) fail("tappable " + name + ": not a register");
    // The flag sits on the instance name too; the check above keeps it to registers.
    a->get_instance_name()->get_flags().set_flag(HDB_INSTANCE_NAME_FLAG::TAPPABLE);
    return *this;
}
// ---- end tappable register outputs ----

DESIGN_BUILDER& DESIGN_BUILDER::scan_chain(const std::string& from, const std::string& to, unsigned width) {
    CDB_ATOM_NODE* a = m_design.atom(from);
    CDB_ATOM_NODE* b = m_design.atom(to);
    if (!a->is_mac() || !b->is_mac()) fail("scan chain between " + from + " and " + to + ": not two MACs");
    for (unsigned k = 0; k < width; ++k) {
        const auto bit = static_cast<std::uint16_t>(k);
        // Creates both terminals of each bit and joins them, so bit k of one MAC feeds bit k of
        // the next. Neither MAC should have these terminals yet.
        a->create_output_term(223, bit)->insert_fanout(b->create_input_term(244, bit));
    }
    // The width parameters are written to match the terminals just made, as mac() does for its own
    // ports.
    cga_current_interface()->set(a->get_id(), CGA_KIND::UINT, CGA_UINT_MAC_OUTPUT_WIDTH, width, 223);
    cga_current_interface()->set(b->get_id(), CGA_KIND::UINT, CGA_UINT_MAC_INPUT_WIDTH, width, 244);
    return *this;
}

DESIGN_BUILDER& DESIGN_BUILDER::param(const std::string& name, CGA_KIND kind, std::uint32_t number,
                                      std::int64_t value, std::uint32_t port) {
    // Written at once under the atom's id, so the atom has to exist, and a later call can still
    // change the value before build().
    cga_current_interface()->set(m_design.atom(name)->get_id(), kind, number, value, port);
    return *this;
}

// ---- change-editor fixtures ----
DESIGN_BUILDER& DESIGN_BUILDER::bypass_ff(const std::string& name) {
    // The register has no enable or clear terminal; one that needs them has to be made with
    // bare_atom() and marked separately.
    bare_atom(CDB_ATOM_KIND::FF, name, {CDB_IPORT_D, CDB_IPORT_CLK}, {CDB_OPORT_Q});
    return param(name, CGA_KIND::BOOL, CGA_BOOL_BYPASS, 1);
}

DESIGN_BUILDER& DESIGN_BUILDER::velp_chain(const std::vector<std::string>& registers, const std::string& clock,
                                           std::uint32_t clock_port) {
    // Links each register's data input to the output of the one before. Three registers get two
    // such links, and the data input of the first stays open for the caller.
    for (std::size_t k = 0; k < registers.size(); ++k) {
        ff(registers[k]);
        m_design.atom(registers[k])->set_mode(CDB_MODE_INTERCONNECT_REG);
        if (k > 0) connect(registers[k - 1], CDB_OPORT_Q, 0, registers[k], CDB_IPORT_D);
        connect(clock, clock_port, 0, registers[k], CDB_IPORT_CLK);
        // Each clock input is marked global one by one, because the mark belongs to the terminal
        // and not to the clock's driver.
        m_design.iterm(registers[k], CDB_IPORT_CLK)->set_global(CDB_GLOBAL_GCLK);
    }
    return *this;
}

DESIGN_BUILDER& DESIGN_BUILDER::shared_pin_ale(const std::string& first, const std::string& second,
                                               const std::string& source, std::uint32_t port,
                                               const std::string& tile) {
    lcell(first).lcell(second);
    // Both LUTs take the same signal at data input A. Positions N0 and N3 lie in one ALE, as an
    // ALE spans six positions, so `tile` has to be a bare tile such as "X5Y5".
    connect(source, port, 0, first, CDB_IPORT_DATAA).connect(source, port, 0, second, CDB_IPORT_DATAA);
    return place(first, tile + "N0").place(second, tile + "N3");
}
// ---- end change-editor fixtures ----

DESIGN_BUILDER& DESIGN_BUILDER::meta(const std::string& name, const std::string& key, const std::string& value) {
    A2C_INTERFACE::get_or_create_instance()->set_atom_metadata(m_design.atom(name), KSYM::use(KSYM_NS_METADATA, key.c_str()),
                                                             KSYM::use(KSYM_NS_METADATA, value.c_str()));
    return *this;
}

DESIGN_BUILDER& DESIGN_BUILDER::clock_gate(const std::string& name, const std::string& group, bool original) {
    make(CDB_ATOM_KIND::SECTOR_CLOCK_GATE, name);
    // Empty arguments leave the metadata out altogether, which differs from writing an empty
    // value.
    if (!group.empty()) meta(name, "SECTOR_LEVEL_CLK_GATE_GROUP", group);
    if (original) meta(name, "SECTOR_LEVEL_CLK_GATE", "ORIGINAL");
    return *this;
}

DESIGN_BUILDER& DESIGN_BUILDER::project_dir(const std::string& dir) {
    m_dir = dir;
    return *this;
}

// ---- preserved top ----
DESIGN_BUILDER& DESIGN_BUILDER::preserved_top() {
    // build() gives a partition with an unmodifiable netlist a read-only final snapshot. Call this
    // after blif(), which replaces the top netlist and would lose the mark.
    m_design.top()->set_modifiable(false);
    return *this;
}
// ---- end preserved top ----

DESIGN DESIGN_BUILDER::build() {
    // The device is created only when something is placed, so a design without places gets no
    // location check.
    if (!m_places.empty()) {
        DEV_DEVICE* device = DMGR_UTILITY::create_device(m_part);
        if (device == nullptr) fail("unknown part " + m_part);
        for (const auto& [name, text] : m_places) {
            DEV_LOCATION_PARSE parse;
            // A text can parse and still name no usable place on this part, so the kind and the
            // global id are checked too.
            if (!device->get_die_info()->parse_location(text, &parse) || parse.kind != 1 ||
                parse.gid == DEV_ILLEGAL_GLOBAL_ID)
                fail("no location " + text + " on " + m_part);
            m_design.atom(name)->set_location(parse.gid, parse.element);
        }
        m_places.clear();
    }
    // ---- periphery-core transfers ----
    if (!m_transfer_sites.empty()) {
        DEV_DEVICE* device = DMGR_UTILITY::create_device(m_part);
        if (device == nullptr) fail("unknown part " + m_part);
        for (const auto& [name, site] : m_transfer_sites) {
            CDB_ATOM_NODE* a = m_design.atom(name);
            const auto element = static_cast<DEV_ELEMENT_ENUM>(a->get_default_element());
            const std::vector<DEV_GID>& sites = device->get_place_info()->gids(element);
            // With two sites of this element, 0 and 1 are accepted. The negative test comes first
            // because the cast would turn -1 into a huge number.
            if (site < 0 || static_cast<std::size_t>(site) >= sites.size())
                fail("no transfer site " + std::to_string(site) + " for " + name + " on " + m_part);
            a->set_location(sites[static_cast<std::size_t>(site)], element);
        }
        m_transfer_sites.clear();
    }
    // ---- end periphery-core transfers ----
    // Parents first, so that a misdeclared partition fails before the open
    // project (perhaps another design's) is replaced.
    std::vector<CDB_ATOM_NETLIST*> netlists{m_design.top()};
    // netlists[0] is the top and netlists[i + 1] belongs to partition i, while parents[i] is an
    // index into netlists. With A in the top and B inside A, parents becomes {0, 1}.
    std::vector<int> parents;
    for (const auto& [name, box_name] : m_partitions) {
        const CDB_ATOM_NETLIST* outer = m_design.box(box_name)->get_parent_netlist();
        int parent = -1;
        for (std::size_t k = 0; k < netlists.size(); ++k)
            if (netlists[k] == outer) parent = static_cast<int>(k);
        if (parent < 0) fail("partition " + name + ": box " + box_name + " is in no earlier partition's netlist");
        parents.push_back(parent);
        netlists.push_back(m_design.netlist(box_name));
    }
    suite::KHD_PROJECT_SPEC spec;
    spec.dir = m_dir;
    spec.project = spec.revision = spec.design = "builder";
    spec.part = m_part;
    KHD_ROOT* root = suite::khd_open(spec);
    // Recorded straight away, so that if a later step throws, the builder's DESIGN still closes
    // this project when it is destroyed.
    m_design.m_project = root->get_serial();
    KHD_DESIGN* khd = root->get_design();
    // The root goes in first and takes index 0, which keeps the project's partition numbers equal
    // to the indexes in `parents`. The models get plain pointers; the netlists stay with the
    // DESIGN.
    khd->add_partition("root_partition", nullptr, nullptr, false, std::make_unique<CDB_ATOM_KDB_MODEL>(m_design.top()));
    for (std::size_t i = 0; i < m_partitions.size(); ++i)
        khd->add_partition(m_partitions[i].first, HDB_INSTANCE_NAME::intern(m_partitions[i].second),
                           khd->get_partition(parents[i]),
                           std::count(m_pr_partitions.begin(), m_pr_partitions.end(), m_partitions[i].first) != 0,
                           std::make_unique<CDB_ATOM_KDB_MODEL>(netlists[i + 1]));
    // A preserved partition comes from the earlier fit's final snapshot.
    for (KHD_PARTITION* p : khd->get_partitions()) {
        KHD_PARTITION_STATE* state = p->get_state(KHD_PARTITION::DEFAULT);
        if (state->get_netlist()->is_modifiable()) continue;
        // The path is changed in a local copy and has to be set back to take effect.
        KDB_PATH path = state->get_db_state().get_path();
        path.set_snapshot("final");
        state->get_db_state().set_path(path);
        state->get_db_state().set_read_only(true);
    }
    for (const MAPPING_SPEC& spec : m_mappings) {
        // Names of mapped partitions are checked only here, once the partitions exist;
        // "root_partition" is a valid one.
        KHD_PARTITION* p = khd->find_partition(spec.partition);
        if (p == nullptr) fail("mapping model of unknown partition " + spec.partition);
        auto model = std::make_unique<U2B2_MAPPING_MODEL>();
        for (const MAPPED_PORT& port : spec.ports) {
            CDB_ATOM_NODE* atom = m_design.atom(port.atom);
            CDB_ATOM_LOGICAL_PORT lp;
            if (port.input) {
                CDB_ATOM_ITERM* t = atom->get_input_term_by_type(port.port_type, port.index);
                if (t == nullptr) fail("mapping model: " + port.atom + " has no such input");
                lp = CDB_ATOM_LOGICAL_PORT(t);
            } else {
                CDB_ATOM_OTERM* t = atom->get_output_term_by_type(port.port_type, port.index);
                if (t == nullptr) fail("mapping model: " + port.atom + " has no such output");
                lp = CDB_ATOM_LOGICAL_PORT(t);
            }
            model->get_port_map_db()->add(lp, U2B2_PORT_MAP_TYPE_PHYSICAL, port.value);
        }
        for (const MAPPED_LOCATION& l : spec.locations)
            model->get_atom_locations()[m_design.atom(l.atom)->get_id()] = U2B2_COORD{l.x, l.y, l.z};
        KDB_STATE& state = p->get_state(KHD_PARTITION::DEFAULT)->get_db_state();
        KDB_PATH path = state.get_path();
        path.set(KDB_PATH::PARTITION, p->get_name());
        path.set(KDB_PATH::MODEL, U2B2_MAPPING_MODEL::s_model_type_string);
        model->set_path(path);
        state.add_model(std::move(model));
    }
    for (const auto& [name, spec] : m_routing_models) {
        KHD_PARTITION* p = khd->find_partition(name);
        if (p == nullptr) fail("routing model of unknown partition " + name);
        if (spec.networks.size() > 3) fail("routing model of " + name + ": more than three networks");
        std::vector<CDB_ROUTING_MODEL::NETWORK*> networks;
        for (const std::optional<NETWORK_NODES>& nodes : spec.networks) {
            if (!nodes) {
                // An absent network keeps its slot as a null entry, so the ones after it do not
                // move up.
                networks.push_back(nullptr);
                continue;
            }
            auto* network = new CDB_ROUTING_MODEL::NETWORK();
            for (std::size_t i = 0; i < nodes->size(); ++i) {
                const auto [value, parent] = (*nodes)[i];
                // Parents are given as positions in this list and must already have been appended.
                // Nodes (10, -1), (11, 0), (12, 0) make a root 10 with two children; a negative
                // parent starts a new root.
                if (parent >= static_cast<int>(i)) fail("routing model of " + name + ": a parent after its child");
                if (parent < 0) network->append_root(value);
                else network->append_child(parent, value);
            }
            networks.push_back(network);
        }
        auto model = std::make_unique<CDB_ROUTING_MODEL>(networks);
        model->set_re_routing(std::make_unique<CDB_RE_ROUTING>());
        model->set_atom_netlist(p->get_netlist());
        // Tile settings and usage are passed on only when the spec has them; the voltages are
        // always set.
        if (spec.tile_settings) model->set_tile_settings(*spec.tile_settings);
        if (spec.tile_usage) model->set_tile_usage({spec.tile_usage->first, spec.tile_usage->second});
        model->set_power_supply_voltages(spec.voltages);
        KDB_STATE& state = p->get_state(KHD_PARTITION::DEFAULT)->get_db_state();
        model->set_path(khd->model_path(name, "routing"));
        state.add_model(std::move(model));
    }
    std::string error;
    // Assignments go in last, when the project and all its partitions exist. This is where a
    // rejected assignment from any of the earlier calls shows up.
    if (!suite::khd_add_assignments(m_assignments, "DESIGN_BUILDER", &error)) fail(error);
    // The atoms, netlists and project pass to the caller, and a fresh DESIGN with an empty top
    // lets the builder start again. Places and transfer sites were cleared when applied; the part
    // and the project directory are kept for the next build.
    DESIGN built = std::move(m_design);
    m_design = DESIGN();
    m_children.clear();
    m_partitions.clear();
    m_pr_partitions.clear();
    m_assignments.clear();
    m_mappings.clear();
    m_routing_models.clear();
    return built;
}

DESIGN_BUILDER& DESIGN_BUILDER::routing_model(const std::string& partition, const ROUTING_MODEL_SPEC& spec) {
    // Only recorded; an unknown partition, too many networks or a bad parent order is reported by
    // build().
    m_routing_models.emplace_back(partition, spec);
    return *this;
}

DESIGN_BUILDER& DESIGN_BUILDER::mapping_model(const std::string& partition, const std::vector<MAPPED_PORT>& ports,
                                              const std::vector<MAPPED_LOCATION>& locations) {
    // Atom names and terminals are resolved in build(), so the atoms may still be made after this
    // call.
    m_mappings.push_back({partition, ports, locations});
    return *this;
}

}  // namespace suite_test
