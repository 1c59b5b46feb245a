/*
 * Saves a partitioned design as a folder of JSON files and loads it back. Writing fills a
 * temporary folder with netlists, mappings and one routing file per partition, adds design.json
 * last and renames the folder into place. Reading parses design.json first, then loads the
 * netlists it names, attaches mappings, hangs child netlists into their parents' boxes, and only
 * then reads the routing trees, whose terminals are named by hierarchical path. Both directions
 * need parents listed before their children. The helpers throw WRITE_ERROR or JSON_ERROR, which
 * snapshot_write and snapshot_read turn into false and a message.
 */
#include "suite/io/snapshot.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <unordered_map>

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "h/khd_enum_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dev.h"
#include "suite/dev/u2b2.h"
#include "suite/io/design_json.h"
#include "suite/io/json_stream.h"

namespace fs = std::filesystem;

namespace suite::io {

// Defaulted in this file, where the netlist and U2B2_MAPPING_MODEL are complete types, as the
// owning members need in order to delete them.
SNAPSHOT_STATE::SNAPSHOT_STATE() = default;
SNAPSHOT_STATE::~SNAPSHOT_STATE() = default;
SNAPSHOT_STATE::SNAPSHOT_STATE(SNAPSHOT_STATE&&) noexcept = default;
SNAPSHOT_STATE& SNAPSHOT_STATE::operator=(SNAPSHOT_STATE&&) noexcept = default;

SNAPSHOT_DATA::SNAPSHOT_DATA() = default;
// Partitions are listed parents before children, so taking them from the back destroys each child
// ahead of its parent. The vector's own destructor promises no such order.
SNAPSHOT_DATA::~SNAPSHOT_DATA() {
    // Children first: a box refers to its child netlist.
    while (!partitions.empty()) partitions.pop_back();
}
SNAPSHOT_DATA::SNAPSHOT_DATA(SNAPSHOT_DATA&&) noexcept = default;
SNAPSHOT_DATA& SNAPSHOT_DATA::operator=(SNAPSHOT_DATA&&) noexcept = default;

namespace {

constexpr const char* ROUTING_FORMAT = "korvane-routing";
constexpr int ROUTING_VERSION = 1;

// Carries a failure from the write helpers up to snapshot_write, which removes the temporary
// folder and puts the target directory in front of the text. It does not derive from
// std::exception, so a handler for that type would miss it.
struct WRITE_ERROR {
    std::string what;
};

// State 0 goes without a number: partition top gives top.netlist.json for state 0 and
// top.2.netlist.json for state 2. The stem itself holds no dot, since snapshot_file_stem escapes
// it, so the state number can't be mistaken for part of the partition's name.
std::string netlist_file(const std::string& partition, int state) {
    return snapshot_file_stem(partition) + (state == 0 ? "" : "." + std::to_string(state)) + ".netlist.json";
}

// One file per partition, however many states it has.
std::string routing_file(const std::string& partition) { return snapshot_file_stem(partition) + ".routing.json"; }
std::string mapping_file(const std::string& partition) { return snapshot_file_stem(partition) + ".mapping.json"; }
constexpr const char* MAPPING_FORMAT = "korvane-mapping";
constexpr int MAPPING_VERSION = 1;

void write_path(JSON_WRITER& w, const KDB_PATH& p) {
    w.begin_object();
    w.key("project").value(p.get_project()).key("revision").value(p.get_revision());
    w.key("snapshot").value(p.get_snapshot()).key("partition").value(p.get_partition());
    w.key("namespace").value(p.get_namespace()).key("model").value(p.get_model());
    w.end_object();
}

// Members may come in any order, and one that is missing leaves its part of the path as a new
// KDB_PATH has it. An unknown member fails.
KDB_PATH read_path(JSON_READER& r) {
    KDB_PATH p;
    r.begin_object();
    std::string key;
    while (r.next_key(&key)) {
        // Unset until the chain below picks a value. The chain's last branch counts on r.fail not
        // returning; otherwise p.set would read an unset variable.
        KDB_PATH::NAMESPACE part;
        if (key == "project") part = KDB_PATH::PROJECT;
        else if (key == "revision") part = KDB_PATH::REVISION;
        else if (key == "snapshot") part = KDB_PATH::SNAPSHOT;
        else if (key == "partition") part = KDB_PATH::PARTITION;
        else if (key == "namespace") part = KDB_PATH::NAME_SPACE;
        else if (key == "model") part = KDB_PATH::MODEL;
        else r.fail("unknown member '" + key + "'");
        p.set(part, r.read_string());
    }
    return p;
}

// An open that failed is caught here too: the stream is then already in a failed state, the output
// does nothing, and the test after the flush sees it.
void write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.flush();
    if (!out) throw WRITE_ERROR{path.string() + ": write failed"};
}

// Straight into the file as it is made: a million atoms' netlist is some
// hundreds of megabytes of text.
void write_netlist(const fs::path& path, const std::string& design, const DESIGN_PARTITION_REF& ref) {
    std::ofstream out(path, std::ios::binary);
    if (!out) throw WRITE_ERROR{path.string() + ": cannot write"};
    // The flush pushes out what is still buffered, so that a full disk shows up here and not in
    // the stream's destructor, which reports nothing.
    if (!design_json_write_partition_stream(out, design, ref) || !out.flush())
        throw WRITE_ERROR{path.string() + ": write failed"};
}

// A box of the netlist may hold only the netlist of one of the partition's
// children: the snapshot keeps netlists per partition.
void check_boxes(const SNAPSHOT_DATA& data, std::size_t index, const CDB_ATOM_NETLIST& netlist) {
    // Allowed are the netlists of direct children in all their states, plus those listed as
    // unwritten; a grandchild's netlist is refused. On reading, a partition is linked to the box
    // its instance path names, so any other netlist held by a box would be lost.
    std::set<const CDB_ATOM_NETLIST*> children;
    for (const SNAPSHOT_PARTITION& p : data.partitions)
        if (p.parent == static_cast<int>(index)) {
            // A state without a netlist puts a null in the set. It does no harm, as boxes without
            // a child netlist are passed over below.
            for (const SNAPSHOT_STATE& s : p.states) children.insert(s.netlist);
            children.insert(p.unwritten.begin(), p.unwritten.end());
        }
    for (const CDB_ATOM_NODE* a : netlist.cnodes(CDB_TRAVERSE::LOCAL)) {
        const CDB_ATOM_BLACKBOX* box = a->as_blackbox();
        if (box != nullptr && box->get_child_netlist() != nullptr && !children.count(box->get_child_netlist()))
            throw WRITE_ERROR{"partition '" + data.partitions[index].name + "': box '" + a->get_string_hpath() +
                              "' holds a netlist that is no partition's"};
    }
}

// Builds the whole of design.json in memory. The format member must stay first, because
// read_design refuses any other member before it. Lists that are optional are left out when empty
// and read back as empty.
std::string design_text(const SNAPSHOT_DATA& data) {
    std::ostringstream out;
    JSON_WRITER w(out);
    w.begin_object();
    w.key("format").value(SNAPSHOT_FORMAT).key("version").value(SNAPSHOT_VERSION);
    w.key("design").value(data.design).key("part").value(data.part).key("snapshot").value(data.snapshot);
    w.key("cookie").value(data.cookie);
    w.key("path");
    write_path(w, data.path);
    w.key("partitions").begin_array();
    for (const SNAPSHOT_PARTITION& p : data.partitions) {
        w.newline().begin_object();
        w.key("name").value(p.name).key("instance_path").value(p.instance_path).key("parent");
        // The parent goes out by name, and read_design finds its index again among the partitions
        // listed earlier. A negative parent marks the root and becomes null.
        if (p.parent < 0) w.null();
        else w.value(data.partitions[p.parent].name);
        w.key("pr").value(p.pr).key("active_state").value(p.active_state);
        // Named even for a partition without trees: read_design refuses a partition that has no
        // routing file, and snapshot_write makes one for each.
        w.key("routing").value(routing_file(p.name));
        if (!p.dangling_wires.empty()) {
            w.key("dangling_wires").begin_array();
            for (std::uint32_t id : p.dangling_wires) w.value(id);
            w.end_array();
        }
        w.key("states").begin_array();
        for (const SNAPSHOT_STATE& s : p.states) {
            w.newline().begin_object();
            w.key("state").value(s.state).key("read_only").value(s.read_only).key("path");
            write_path(w, s.path);
            w.key("models").begin_array();
            // A state without a netlist is still listed, only without this model. The file name
            // comes from the same helper that snapshot_write uses for the file itself, so the two
            // can't drift apart.
            if (s.netlist != nullptr) {
                w.begin_object().key("name").value("netlist").key("type").value(CDB_ATOM_KDB_MODEL::s_model_type_string);
                w.key("file").value(netlist_file(p.name, s.state)).end_object();
            }
            if (s.mapping != nullptr) {
                w.begin_object().key("name").value(U2B2_MAPPING_MODEL::s_model_type_string);
                w.key("type").value(U2B2_MAPPING_MODEL::s_model_type_string);
                w.key("file").value(mapping_file(p.name)).end_object();
            }
            w.end_array().end_object();
        }
        w.end_array().end_object();
    }
    w.end_array();
    if (!data.preserved_router_slacks.empty()) {
        // Key, setup and hold slack (seconds) per entry.
        w.key("preserved_router_slacks").begin_array();
        for (const CDB_RE_PRESSLACK& p : data.preserved_router_slacks)
            w.newline().begin_array().value(p.get_key()).value_float(p.get_setup_slack()).value_float(p.get_hold_slack()).end_array();
        w.end_array();
    }
    if (!data.hard_routing_nodes.empty()) {
        w.key("hard_routing_nodes").begin_array();
        for (int n : data.hard_routing_nodes) w.value(static_cast<std::int64_t>(n));
        w.end_array();
    }
    w.end_object();
    out << "\n";
    return out.str();
}

// "<atom path>/<port>[<index>]"
std::string terminal_ref(const CDB_ATOM_NODE* atom, bool input, std::uint32_t port_type, std::uint16_t index) {
    // For atom a/b, port label D and index 3 this gives a/b/D[3]. ROUTING_CONTEXT::parse splits at
    // the last slash and the last opening bracket, so the atom path may hold slashes but the port
    // label may not.
    return atom->get_string_hpath() + "/" + cdb_vocabulary_port_label(input, port_type) + "[" + std::to_string(index) +
           "]";
}

// A missing input terminal is written as null, which read_tree takes for a virtual sink when it
// stands in a node's first place.
void write_terminal(JSON_WRITER& w, const CDB_ATOM_ITERM* iterm) {
    if (iterm == nullptr) w.null();
    else w.value(terminal_ref(iterm->get_node(), true, iterm->get_port_type(), iterm->get_literal_index()));
}

// A null here, as a tree's root, is read back as a virtual source.
void write_terminal(JSON_WRITER& w, const CDB_ATOM_OTERM* oterm) {
    if (oterm == nullptr) w.null();
    else w.value(terminal_ref(oterm->get_node(), false, oterm->get_port_type(), oterm->get_literal_index()));
}

// The terminals of port nodes: through the tree's attachment, or by atom id
// over a table of atoms.
struct TREE_TERMS {
    const CDB_RE_ROUTING& routing;
    // Null means that routing.ports gives the terminals directly. With a table, the atom id in
    // routing.port_info is looked up in it. write_routing passes a table for a partition's own
    // routing and null for the routing shared by the partitions.
    const std::unordered_map<std::uint32_t, CDB_ATOM_NODE*>* atoms = nullptr;

    // Gives null both for an index past the port table and for an atom id that is not in the
    // table; either way the terminal is written as null. To be called only with atoms set, as the
    // pointer is used unchecked.
    const CDB_ATOM_NODE* atom_of(std::uint32_t v) const {
        if (v >= routing.port_info.size()) return nullptr;
        auto it = atoms->find(routing.port_info[v].atom_id);
        return it != atoms->end() ? it->second : nullptr;
    }
    const CDB_ATOM_ITERM* iterm(int n) const {
        // The value of a node that is no routing element is its index into routing.ports and
        // routing.port_info. The bounds tests turn an index past the end into a null terminal.
        const std::uint32_t v = routing.get_value(n);
        if (atoms == nullptr) return v < routing.ports.size() ? routing.ports[v].iterm : nullptr;
        const CDB_ATOM_NODE* atom = atom_of(v);
        return atom ? atom->get_parent_netlist()->find_iterm(routing.port_info[v].get_logical_port()) : nullptr;
    }
    const CDB_ATOM_OTERM* oterm(int n) const {
        const std::uint32_t v = routing.get_value(n);
        if (atoms == nullptr) return v < routing.ports.size() ? routing.ports[v].oterm : nullptr;
        const CDB_ATOM_NODE* atom = atom_of(v);
        return atom ? atom->get_parent_netlist()->find_oterm(routing.port_info[v].get_logical_port()) : nullptr;
    }
};

// One tree in the skip view: the root, then every node below it in pre-order.
void write_tree(JSON_WRITER& w, const TREE_TERMS& terms, int root) {
    const CDB_RE_ROUTING& routing = terms.routing;
    // This view passes over hidden nodes. The register terminals they stand for are written with
    // the routing element above them, further down.
    const CDB_RE_ROUTING_VELP_SKIP skip;
    auto iterm_of = [&](int n) { return terms.iterm(n); };
    auto oterm_of = [&](int n) { return terms.oterm(n); };
    w.newline().begin_object().key("root");
    write_terminal(w, oterm_of(root));
    w.key("nodes").begin_array();
    // An explicit stack, so that a long route costs heap and not call stack depth.
    std::vector<std::pair<int, int>> stack;  // node, index of its parent
    for (int c = routing.get_first_child(root, skip); c != -1; c = routing.get_next_sibling(c, skip))
        stack.emplace_back(c, 0);
    // Siblings are pushed first to last and then turned round, so that the first one is popped
    // first and the file keeps their order.
    std::reverse(stack.begin(), stack.end());
    int count = 0;
    while (!stack.empty()) {
        const auto [n, parent] = stack.back();
        stack.pop_back();
        // Numbers start at 1 because 0 is the root. A root with children A and B, where A has
        // child C, comes out as A, C, B with numbers 1, 2, 3 and parents 0, 1, 0. read_tree
        // arrives at the same numbers by counting the nodes it reads, so nothing may be left out
        // or reordered here.
        const int index = ++count;
        const std::uint32_t v = routing.get_value(n);
        w.begin_array();
        // The JSON type tells read_tree what the node is: a number is a routing element, a string
        // a sink, null a virtual sink.
        if (cdb_re_routing_is_element(v)) w.value(v);
        else write_terminal(w, iterm_of(n));
        w.value(parent);
        // Unlike the loops, this asks for the first child without the skip view and so can get a
        // hidden one. In that case the element carries a register, and its input and output
        // terminals follow as third and fourth members of the node.
        const int raw = routing.first_child(n);
        if (cdb_re_routing_is_element(v) && routing.is_hidden(raw)) {
            write_terminal(w, iterm_of(raw));
            write_terminal(w, oterm_of(routing.get_velp_partner(raw)));
        }
        w.end_array();
        // Only the children pushed from here on are reversed. What lies below the mark is already
        // in the order in which it must be popped.
        const std::size_t mark = stack.size();
        for (int c = routing.get_first_child(n, skip); c != -1; c = routing.get_next_sibling(c, skip))
            stack.emplace_back(c, index);
        std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
    }
    w.end_array().end_object();
}

// The trees whose source atom is in one of the partition's netlists (the
// root partition also takes the trees of no partition).
void write_routing(const fs::path& path, const SNAPSHOT_DATA& data, std::size_t partition) {
    std::ofstream out(path, std::ios::binary);
    JSON_WRITER w(out);
    w.begin_object().key("format").value(ROUTING_FORMAT).key("version").value(ROUTING_VERSION);
    w.key("partition").value(data.partitions[partition].name).key("trees").begin_array();
    const CDB_RE_ROUTING_VELP_SKIP skip;
    // A partition with its own routing writes just that one. Otherwise the shared routing is
    // filtered by the netlist of each tree's source. When the routing that applies is null, the
    // file is still written with an empty list of trees.
    if (data.partitions[partition].own_routing) {
        const CDB_RE_ROUTING* own = data.partitions[partition].routing;
        // The partition's own trees, their terminals found by atom id in the
        // netlists written.
        std::unordered_map<std::uint32_t, CDB_ATOM_NODE*> atoms;
        // emplace keeps the first entry for an id. The state 0 netlists go in first, so an id
        // found both there and in an active state's netlist means the state 0 atom, and the second
        // pass only adds ids still missing.
        for (const SNAPSHOT_PARTITION& p : data.partitions)
            for (const SNAPSHOT_STATE& st : p.states)
                if (st.netlist != nullptr && st.state == 0)
                    for (CDB_ATOM_NODE* a : st.netlist->nodes(CDB_TRAVERSE::LOCAL)) atoms.emplace(a->get_id(), a);
        for (const SNAPSHOT_PARTITION& p : data.partitions)
            for (const SNAPSHOT_STATE& st : p.states)
                if (st.netlist != nullptr && st.state == p.active_state)
                    for (CDB_ATOM_NODE* a : st.netlist->nodes(CDB_TRAVERSE::LOCAL)) atoms.emplace(a->get_id(), a);
        if (own != nullptr) {
            const TREE_TERMS terms{*own, &atoms};
            for (int r = own->first_visible_root(); r != -1; r = own->get_next_sibling(r, skip)) write_tree(w, terms, r);
        }
    } else if (data.routing != nullptr) {
        // Maps each netlist to the index of its partition, so that the source atom's netlist
        // decides which file takes a tree.
        std::unordered_map<const CDB_ATOM_NETLIST*, std::size_t> owner;
        // Equals no partition index, so a tree whose source lies in an unwritten netlist goes into
        // no file. It must differ from a netlist that is not in the map at all, whose trees go to
        // the root.
        constexpr std::size_t NOWHERE = static_cast<std::size_t>(-1);
        for (std::size_t i = 0; i < data.partitions.size(); ++i) {
            for (const SNAPSHOT_STATE& st : data.partitions[i].states) owner.emplace(st.netlist, i);
            for (const CDB_ATOM_NETLIST* n : data.partitions[i].unwritten) owner.emplace(n, NOWHERE);
        }
        const CDB_RE_ROUTING& routing = *data.routing;
        const TREE_TERMS terms{routing, nullptr};
        for (int r = routing.first_visible_root(); r != -1; r = routing.get_next_sibling(r, skip)) {
            const std::uint32_t v = routing.get_value(r);
            const CDB_ATOM_OTERM* oterm = v < routing.ports.size() ? routing.ports[v].oterm : nullptr;
            auto it = oterm ? owner.find(oterm->get_node()->get_parent_netlist()) : owner.end();
            // A tree from a netlist of partition 2 is written only in the call for partition 2. A
            // tree with no source terminal, or with a source netlist that is not in the map,
            // counts as 0 and goes out with the root.
            if ((it == owner.end() ? 0 : it->second) == partition) write_tree(w, terms, r);
        }
    }
    w.end_array().end_object();
    out << "\n";
    out.flush();
    if (!out) throw WRITE_ERROR{path.string() + ": write failed"};
}

void check_version(JSON_READER& r, const char* format);

// Names atoms by their place in the netlist's node order instead of by id, so the file stays valid
// when the atoms have other ids after reading. Both state.mapping and state.netlist must be set.
void write_mapping(const fs::path& path, const SNAPSHOT_STATE& state) {
    const U2B2_MAPPING_MODEL& m = *state.mapping;
    std::unordered_map<std::uint32_t, std::size_t> place;
    std::size_t k = 0;
    // The third atom visited gets place 2. read_mapping counts the same way over the netlist it
    // has read, so the netlist file must bring the atoms back in the same order; otherwise the
    // rows would land on other atoms.
    for (const CDB_ATOM_NODE* a : state.netlist->cnodes(CDB_TRAVERSE::LOCAL)) place.emplace(a->get_id(), k++);
    std::ofstream out(path, std::ios::binary);
    JSON_WRITER w(out);
    w.begin_object().key("format").value(MAPPING_FORMAT).key("version").value(MAPPING_VERSION);
    w.key("ports").begin_array();
    const U2B2_PORT_MAP_DB& db = *m.get_port_map_db();
    for (auto e = db.begin_port_maps(); e != db.end_port_maps(); ++e) {
        auto it = place.find(e->port.get_atom_id());
        // Port maps of atoms outside this netlist are dropped without an error, as are those whose
        // terminal is not found just below. Locations of such atoms are dropped as well.
        if (it == place.end()) continue;
        const bool input = e->port.is_input();
        // The port type is taken from the terminal, because read_mapping finds the terminal again
        // by type and index.
        std::uint32_t port_type = 0;
        if (input) {
            const CDB_ATOM_ITERM* t = state.netlist->find_iterm(e->port);
            if (t == nullptr) continue;
            port_type = t->get_port_type();
        } else {
            const CDB_ATOM_OTERM* t = state.netlist->find_oterm(e->port);
            if (t == nullptr) continue;
            port_type = t->get_port_type();
        }
        // One row per store: a port with two stores gives two rows that differ only in type and
        // value, and read_mapping adds them one by one.
        for (const U2B2_PORT_MAP_STORE& st : e->container.stores()) {
            w.newline().begin_array().value(static_cast<std::uint64_t>(it->second)).value(input ? "i" : "o");
            w.value(port_type).value(static_cast<std::uint64_t>(e->port.get_index())).value(st.type).value(st.value);
            w.end_array();
        }
    }
    w.end_array().key("locations").begin_array();
    for (const auto& [id, c] : m.get_atom_locations()) {
        auto it = place.find(id);
        if (it == place.end()) continue;
        w.newline().begin_array().value(static_cast<std::uint64_t>(it->second));
        w.value(static_cast<std::int64_t>(c.x)).value(static_cast<std::int64_t>(c.y)).value(static_cast<std::int64_t>(c.z));
        w.end_array();
    }
    w.end_array().end_object();
    out << "\n";
    out.flush();
    if (!out) throw WRITE_ERROR{path.string() + ": write failed"};
}

// Needs the state's netlist to be read already. The model is built aside and handed to the state
// only after the whole file has passed, so a failure leaves the state as it was.
void read_mapping(const fs::path& path, SNAPSHOT_STATE& state) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw JSON_ERROR(path.string() + ": cannot open");
    JSON_READER r(in, path.string());
    std::vector<CDB_ATOM_NODE*> atoms;
    for (CDB_ATOM_NODE* a : state.netlist->nodes(CDB_TRAVERSE::LOCAL)) atoms.push_back(a);
    // Turns a place written by write_mapping back into an atom. With 5 atoms the valid places are
    // 0 to 4.
    auto atom_at = [&](std::uint64_t k) {
        if (k >= atoms.size()) r.fail("atom " + std::to_string(k) + " is not in the netlist");
        return atoms[k];
    };
    auto m = std::make_unique<U2B2_MAPPING_MODEL>();
    r.begin_object();
    std::string key;
    bool format_ok = false;
    while (r.next_key(&key)) {
        if (key == "format") {
            if (r.read_string() != MAPPING_FORMAT) r.fail("not a korvane-mapping file");
            format_ok = true;
        } else if (!format_ok) {
            // Nothing is interpreted until the format is known, so a file of another kind fails
            // with this message and not with one about its content.
            r.fail("'format' must come first");
        } else if (key == "version") {
            check_version(r, MAPPING_FORMAT);
        } else if (key == "ports") {
            r.begin_array();
            while (r.next_element()) {
                r.begin_array();
                // Slots follow the order of the row: 0 atom, 2 port type, 3 index, 4 type, 5
                // value. Slot 1 stays zero, because the second member is the direction and goes
                // into dir.
                std::uint64_t v[6] = {};
                std::string dir;
                for (int i = 0; i < 6; ++i) {
                    if (!r.next_element()) r.fail("a port map needs [atom, i|o, port type, index, type, value]");
                    if (i == 1) dir = r.read_string();
                    else v[i] = r.read_uint();
                }
                if (r.next_element()) r.fail("a port map needs [atom, i|o, port type, index, type, value]");
                CDB_ATOM_NODE* a = atom_at(v[0]);
                const auto type = static_cast<std::uint32_t>(v[2]);
                const auto index = static_cast<std::uint16_t>(v[3]);
                CDB_ATOM_LOGICAL_PORT port;
                if (dir == "i") {
                    const CDB_ATOM_ITERM* t = a->get_input_term_by_type(type, index);
                    if (t == nullptr) r.fail("no input terminal " + std::to_string(type) + "[" + std::to_string(index) + "]");
                    port = CDB_ATOM_LOGICAL_PORT(t);
                } else if (dir == "o") {
                    const CDB_ATOM_OTERM* t = a->get_output_term_by_type(type, index);
                    if (t == nullptr) r.fail("no output terminal " + std::to_string(type) + "[" + std::to_string(index) + "]");
                    port = CDB_ATOM_LOGICAL_PORT(t);
                } else {
                    r.fail("a port's direction is \"i\" or \"o\"");
                }
                // Tested while the type and value are still 64 bits wide; the casts below would
                // cut off higher bits without a word.
                if (v[4] > 0xFFFFFFFFu || v[5] > 0xFFFFFFFFu) r.fail("port map value out of range");
                m->get_port_map_db()->add(port, static_cast<U2B2_PORT_MAP_TYPE_ENUM>(v[4]), static_cast<std::uint32_t>(v[5]));
            }
        } else if (key == "locations") {
            r.begin_array();
            while (r.next_element()) {
                r.begin_array();
                if (!r.next_element()) r.fail("a location needs [atom, x, y, z]");
                CDB_ATOM_NODE* a = atom_at(r.read_uint());
                std::int64_t c[3] = {};
                for (std::int64_t& x : c) {
                    if (!r.next_element()) r.fail("a location needs [atom, x, y, z]");
                    x = r.read_int();
                    // The test comes before the cast to 32 bits further down, which would
                    // otherwise turn a number too large into a wrong coordinate.
                    if (x < INT32_MIN || x > INT32_MAX) r.fail("location out of range");
                }
                if (r.next_element()) r.fail("a location needs [atom, x, y, z]");
                // Keyed by the id the atom has now, not by its place in the file. A second row for
                // the same atom replaces the first.
                m->get_atom_locations()[a->get_id()] =
                    U2B2_COORD{static_cast<std::int32_t>(c[0]), static_cast<std::int32_t>(c[1]), static_cast<std::int32_t>(c[2])};
            }
        } else {
            r.fail("unknown member '" + key + "'");
        }
    }
    r.expect_end();
    // An empty object never enters the loop, so the missing format has to be caught here.
    if (!format_ok) r.fail("not a korvane-mapping file");
    // mapping_owned keeps the model alive; mapping is the plain pointer that the writer uses.
    state.mapping_owned = std::move(m);
    state.mapping = state.mapping_owned.get();
}

// A file name that design.json gives must stay inside the snapshot folder.
std::string checked_file(JSON_READER& r, const std::string& name) {
    // The leading dot rules out both . and .. as well as hidden names, and the separators of
    // either style rule out a path. Names made by the writer pass even for a partition whose name
    // starts with a dot, since the stem turns that dot into %2E.
    if (name.empty() || name[0] == '.' || name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
        name.find('\0') != std::string::npos)
        r.fail("bad file name '" + name + "'");
    return name;
}

void check_version(JSON_READER& r, const char* format) {
    // The versions must be equal: an older file is refused like a newer one, as there is no
    // conversion.
    const std::int64_t v = r.read_int();
    if (v != (std::string(format) == SNAPSHOT_FORMAT ? SNAPSHOT_VERSION : ROUTING_VERSION))
        r.fail(std::string("unsupported ") + format + " version " + std::to_string(v) + " (this reader knows 1)");
}

// Atoms of the hierarchy by path, and the device the routing's elements
// must belong to; made when the first tree is read.
struct ROUTING_CONTEXT {
    CDB_RE_ROUTING* routing = nullptr;
    CDB_ATOM_NETLIST* root = nullptr;
    std::string part;
    // Covers the whole hierarchy, so a tree in one partition's file can name a terminal on an atom
    // of another partition.
    std::unordered_map<std::string, CDB_ATOM_NODE*> atoms;
    const DYGR_ROUTE_INFO* route = nullptr;
    // One context serves all routing files of a snapshot, so the atom table and the device are
    // looked up once. A snapshot without a single tree never gets here, and its part need not be
    // known.
    bool ready = false;

    void prepare(JSON_READER& r) {
        if (ready) return;
        // Set before the work is done. A failure below throws and ends the whole read, so the
        // half-made context is not used again.
        ready = true;
        // Reaches the atoms of child partitions only through the boxes, so read_design must have
        // hung the child netlists in place before the first tree is read.
        for (CDB_ATOM_NODE* a : root->nodes(CDB_TRAVERSE::FLATTEN)) atoms.emplace(a->get_string_hpath(), a);
        // The part's device, leaving the current device as it was.
        DEV_DEVICE* current = DMGR_UTILITY::get_current_device();
        // The current device is reused when it is of the wanted part. Otherwise one is made, and
        // the next line sets the earlier device as current again if there was one.
        DEV_DEVICE* device = current && current->get_part_name() == part ? current : DMGR_UTILITY::create_device(part);
        if (current != nullptr) DMGR_UTILITY::set_current_device(current);
        if (device == nullptr) r.fail("routing for unknown part '" + part + "'");
        route = device->get_route_info();
    }
    // The atom and port of a terminal reference; fails naming the reference.
    CDB_ATOM_NODE* parse(JSON_READER& r, const std::string& ref, bool input, std::uint32_t* port, std::uint16_t* index) {
        // For a/b/D[3] the last slash is at 3 and the last bracket at 5, which gives path a/b,
        // label D and index 3. Searching from the end is what lets the atom path contain slashes
        // and brackets of its own.
        const std::size_t slash = ref.rfind('/');
        const std::size_t open = ref.rfind('[');
        // The order of the tests matters: ref.back() is reached only after a slash was found, so
        // it is not called on an empty string.
        if (slash == std::string::npos || open == std::string::npos || open < slash || ref.back() != ']')
            r.fail("bad terminal '" + ref + "'");
        auto it = atoms.find(ref.substr(0, slash));
        const std::string label = ref.substr(slash + 1, open - slash - 1);
        *port = input ? cdb_vocabulary_input_port_type(label) : cdb_vocabulary_output_port_type(label);
        char* end = nullptr;
        const unsigned long i = std::strtoul(ref.c_str() + open + 1, &end, 10);
        // One message for several faults: no such atom, no such port label, something after the
        // digits (D[3x] stops at the x and not at the bracket), or an index over 65535, which the
        // cast below would cut short.
        if (it == atoms.end() || *port == CDB_VOCABULARY_NONE || end != ref.c_str() + ref.size() - 1 || i > 0xFFFF)
            r.fail("no terminal '" + ref + "'");
        *index = static_cast<std::uint16_t>(i);
        return it->second;
    }
    CDB_ATOM_ITERM* iterm(JSON_READER& r, const std::string& ref) {
        std::uint32_t port = 0;
        std::uint16_t index = 0;
        // parse only settles the atom, the port type and the index. Whether this atom has such a
        // terminal shows here.
        CDB_ATOM_ITERM* t = parse(r, ref, true, &port, &index)->get_input_term_by_type(port, index);
        if (t == nullptr) r.fail("no terminal '" + ref + "'");
        return t;
    }
    CDB_ATOM_OTERM* oterm(JSON_READER& r, const std::string& ref) {
        std::uint32_t port = 0;
        std::uint16_t index = 0;
        CDB_ATOM_OTERM* t = parse(r, ref, false, &port, &index)->get_output_term_by_type(port, index);
        if (t == nullptr) r.fail("no terminal '" + ref + "'");
        return t;
    }
};

// Rebuilds one tree through the modifier, in the order write_tree wrote it. Nodes are added as
// they are read, so what has been made before a failure stays in ctx.routing; read_design throws
// that routing away along with everything else it has gathered.
void read_tree(JSON_READER& r, ROUTING_CONTEXT& ctx, CDB_RE_ROUTING_MODIFIER& mod) {
    ctx.prepare(r);
    // A register waits here while the nodes are read and is put in at the end. element is the node
    // it sits on, d its input terminal and q its output terminal.
    struct REGISTER {
        int element;
        CDB_ATOM_ITERM* d;
        CDB_ATOM_OTERM* q;
    };
    std::vector<REGISTER> registers;
    // Entry k is the routing's node for node k of the file, with the root at 0. Nodes A, C, B with
    // parents 0, 1, 0 give root, A, C, B, so parent 1 of C means A.
    std::vector<int> ids;
    std::string key;
    r.begin_object();
    while (r.next_key(&key)) {
        if (key == "root") {
            // The root is the first entry, so a list that is not empty also tells that the root
            // has been read.
            if (!ids.empty()) r.fail("'root' twice");
            // Null is what write_tree leaves for a root without an output terminal.
            if (r.peek() == JSON_READER::NULL_VALUE) {
                r.read_null();
                ids.push_back(mod.insert_virtual_source());
            } else {
                ids.push_back(mod.insert_source(ctx.oterm(r, r.read_string())));
            }
        } else if (key == "nodes") {
            if (ids.empty()) r.fail("'root' must come before 'nodes'");
            r.begin_array();
            while (r.next_element()) {
                r.begin_array();
                if (!r.next_element()) r.fail("empty node");
                const JSON_READER::TYPE type = r.peek();
                std::uint64_t gid = 0;
                std::string sink;
                if (type == JSON_READER::NUMBER) gid = r.read_uint();
                else if (type == JSON_READER::STRING) sink = r.read_string();
                else r.read_null();
                if (!r.next_element()) r.fail("node without parent");
                const std::uint64_t parent = r.read_uint();
                // Only nodes already made are in the list, so a node can name neither itself nor a
                // later one as its parent, and no cycle can come about.
                if (parent >= ids.size()) r.fail("parent " + std::to_string(parent) + " is not an earlier node");
                int n;
                if (type == JSON_READER::NUMBER) {
                    // The size is tested first, since both casts need a number that fits 32 bits.
                    // Then the value must be of the kind that write_tree writes as a number, and
                    // it must exist on the device of the part.
                    if (gid > 0xFFFFFFFFu || !cdb_re_routing_is_element(static_cast<std::uint32_t>(gid)) ||
                        ctx.route->get_route_element(static_cast<DEV_GID>(gid)) == nullptr)
                        r.fail("no routing element " + std::to_string(gid) + " on " + ctx.part);
                    n = mod.append_child(ids[parent], static_cast<std::uint32_t>(gid));
                } else if (type == JSON_READER::STRING) {
                    n = mod.insert_sink(ids[parent], ctx.iterm(r, sink));
                } else {
                    n = mod.insert_virtual_sink(ids[parent]);
                }
                // Two further members are a register's input and output terminals. They come as a
                // pair and only on a routing element, the one place where write_tree puts them.
                if (r.next_element()) {
                    if (type != JSON_READER::NUMBER) r.fail("a register on a node that is no routing element");
                    CDB_ATOM_ITERM* d = ctx.iterm(r, r.read_string());
                    if (!r.next_element()) r.fail("register without output");
                    CDB_ATOM_OTERM* q = ctx.oterm(r, r.read_string());
                    registers.push_back({n, d, q});
                    if (r.next_element()) r.fail("node with too many members");
                }
                ids.push_back(n);
            }
        } else {
            r.fail("unknown member '" + key + "'");
        }
    }
    if (ids.empty()) r.fail("tree without 'root'");
    // The route behind a register hangs below it once its nodes are in.
    for (const REGISTER& reg : registers) mod.insert_routing_register(reg.element, reg.d, reg.q);
}

// Adds the trees of one file to the routing in ctx, which the files of all partitions share. The
// modifier lives as long as the reading of this file.
void read_routing(const fs::path& path, const std::string& partition, ROUTING_CONTEXT& ctx) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw JSON_ERROR(path.string() + ": cannot open");
    JSON_READER r(in, path.string());
    CDB_RE_ROUTING_MODIFIER mod(*ctx.routing, "snapshot_read");
    r.begin_object();
    std::string key;
    bool format_ok = false;
    while (r.next_key(&key)) {
        if (key == "format") {
            if (r.read_string() != ROUTING_FORMAT) r.fail("not a korvane-routing file");
            format_ok = true;
        } else if (key == "version") {
            if (!format_ok) r.fail("'format' must come first");
            check_version(r, ROUTING_FORMAT);
        } else if (key == "partition") {
            // Catches a routing file that was swapped with another partition's, whose terminals
            // might well exist and so raise no error.
            if (r.read_string() != partition) r.fail("routing of another partition");
        } else if (key == "trees") {
            r.begin_array();
            while (r.next_element()) read_tree(r, ctx, mod);
        } else {
            r.fail("unknown member '" + key + "'");
        }
    }
    r.expect_end();
}

// Notes a model file while design.json is parsed; it is opened once design.json has passed as a
// whole. Partition and state are kept as indices, because neither is in its vector yet and a
// growing vector moves its elements. The line serves messages given later.
struct PENDING_MODEL {
    std::size_t partition;
    std::size_t state;
    std::string file;
    int line;
};

// Looks through the atoms of this one netlist in turn and gives null when none matches. An atom
// that has the path but is no black box does not count.
CDB_ATOM_BLACKBOX* find_box(CDB_ATOM_NETLIST* netlist, const std::string& path) {
    for (CDB_ATOM_NODE* a : netlist->nodes(CDB_TRAVERSE::LOCAL))
        if (a->as_blackbox() != nullptr && a->get_string_hpath() == path) return a->as_blackbox();
    return nullptr;
}

// Null in two cases: no state has the active number, or that state has no netlist. read_design
// refuses both, so its later steps use the result without a test.
CDB_ATOM_NETLIST* active_netlist(const SNAPSHOT_PARTITION& p) {
    for (const SNAPSHOT_STATE& s : p.states)
        if (s.state == p.active_state) return s.netlist;
    return nullptr;
}

// Parses design.json completely, then loads netlists, then mappings, then links the partitions,
// compares names and reads the trees. Each step relies on the one before it. All results gather in
// d and are moved to out at the very end, so a failure leaves out untouched.
void read_design(std::istream& in, const fs::path& dir, SNAPSHOT_DATA* out, bool fresh_ids, bool with_mappings) {
    const std::string file = (dir / "design.json").string();
    JSON_READER r(in, file);
    SNAPSHOT_DATA d;
    std::vector<PENDING_MODEL> models;
    std::vector<PENDING_MODEL> mappings;
    // Kept by name because the parent is looked up only after all netlists are loaded. Entry i
    // belongs to partition i.
    std::vector<std::pair<std::string, int>> parents;  // name, line
    std::vector<std::string> routings;
    r.begin_object();
    std::string key;
    bool format_ok = false;
    while (r.next_key(&key)) {
        if (key == "format") {
            if (r.read_string() != SNAPSHOT_FORMAT) r.fail("not a korvane-snapshot file");
            format_ok = true;
            continue;
        }
        // Holds for every member except format itself, so a file of another kind is refused before
        // its content is read as a design.
        if (!format_ok) r.fail("'format' must come first");
        if (key == "version") check_version(r, SNAPSHOT_FORMAT);
        else if (key == "design") d.design = r.read_string();
        else if (key == "part") d.part = r.read_string();
        else if (key == "snapshot") d.snapshot = r.read_string();
        else if (key == "cookie") d.cookie = r.read_uint();
        else if (key == "path") d.path = read_path(r);
        else if (key == "partitions") {
            r.begin_array();
            while (r.next_element()) {
                // Taken at the start of the element, for errors found after the reader has moved
                // on.
                const int line = r.line();
                SNAPSHOT_PARTITION p;
                std::string parent, routing, k2;
                r.begin_object();
                while (r.next_key(&k2)) {
                    if (k2 == "name") p.name = r.read_string();
                    else if (k2 == "instance_path") p.instance_path = r.read_string();
                    else if (k2 == "parent") {
                        if (r.peek() == JSON_READER::NULL_VALUE) r.read_null();
                        else parent = r.read_string();
                    } else if (k2 == "pr") p.pr = r.read_bool();
                    else if (k2 == "active_state") p.active_state = static_cast<int>(r.read_int());
                    else if (k2 == "routing") routing = checked_file(r, r.read_string());
                    else if (k2 == "dangling_wires") {
                        r.begin_array();
                        while (r.next_element()) {
                            const std::uint64_t id = r.read_uint();
                            // Tested at 64 bits, since the cast in the next line keeps only 32.
                            if (id > 0xFFFFFFFFu) r.fail("dangling wire " + std::to_string(id) + " out of range");
                            p.dangling_wires.push_back(static_cast<std::uint32_t>(id));
                        }
                    }
                    else if (k2 == "states") {
                        r.begin_array();
                        while (r.next_element()) {
                            SNAPSHOT_STATE s;
                            std::string k3;
                            r.begin_object();
                            while (r.next_key(&k3)) {
                                if (k3 == "state") s.state = static_cast<int>(r.read_int());
                                else if (k3 == "read_only") s.read_only = r.read_bool();
                                else if (k3 == "path") s.path = read_path(r);
                                else if (k3 == "models") {
                                    r.begin_array();
                                    while (r.next_element()) {
                                        const int mline = r.line();
                                        std::string name, type, mfile, k4;
                                        r.begin_object();
                                        while (r.next_key(&k4)) {
                                            if (k4 == "name") name = r.read_string();
                                            else if (k4 == "type") type = r.read_string();
                                            else if (k4 == "file") mfile = checked_file(r, r.read_string());
                                            else r.fail("unknown member '" + k4 + "'");
                                        }
                                        if (name == U2B2_MAPPING_MODEL::s_model_type_string &&
                                            type == U2B2_MAPPING_MODEL::s_model_type_string) {
                                            // The current sizes are the indices that this
                                            // partition and state will get, because both are
                                            // pushed only when their objects are complete. The
                                            // first state of the second partition is noted as 1
                                            // and 0.
                                            mappings.push_back({d.partitions.size(), p.states.size(), mfile, mline});
                                            continue;
                                        }
                                        if (name != "netlist" || type != CDB_ATOM_KDB_MODEL::s_model_type_string)
                                            r.fail("unknown model '" + name + "' of type '" + type + "'");
                                        models.push_back({d.partitions.size(), p.states.size(), mfile, mline});
                                    }
                                } else {
                                    r.fail("unknown member '" + k3 + "'");
                                }
                            }
                            // Compared once the object is complete, since the state number may
                            // follow other members. Two states with one number would leave it open
                            // which is the active one.
                            for (const SNAPSHOT_STATE& o : p.states)
                                if (o.state == s.state) r.fail("state " + std::to_string(s.state) + " twice");
                            p.states.push_back(std::move(s));
                        }
                    } else {
                        r.fail("unknown member '" + k2 + "'");
                    }
                }
                if (p.name.empty()) r.fail("partition without a name");
                // Names must be unique because parents are found by name and the file names are
                // made from it.
                for (const SNAPSHOT_PARTITION& o : d.partitions)
                    if (o.name == p.name) r.fail("partition '" + p.name + "' twice");
                // The lists of parents, routing files and partitions grow together, so one index
                // means the same partition in all three.
                parents.emplace_back(parent, line);
                routings.push_back(routing);
                d.partitions.push_back(std::move(p));
            }
        } else if (key == "preserved_router_slacks") {
            r.begin_array();
            while (r.next_element()) {
                r.begin_array();
                if (!r.next_element()) r.fail("empty preserved slack");
                const std::uint64_t k = r.read_uint();
                if (k > 0xFFFFFFFFu) r.fail("preserved slack key " + std::to_string(k) + " out of range");
                float v[2] = {0.0f, 0.0f};
                for (float& x : v) {
                    if (!r.next_element()) r.fail("preserved slack without its slacks");
                    x = static_cast<float>(r.read_number());
                }
                if (r.next_element()) r.fail("preserved slack with too many members");
                d.preserved_router_slacks.emplace_back(static_cast<std::uint32_t>(k), v[0], v[1]);
            }
        } else if (key == "hard_routing_nodes") {
            r.begin_array();
            while (r.next_element()) {
                const std::uint64_t n = r.read_uint();
                // The largest value that an int holds. Negative numbers don't belong here either,
                // which is why it is read as unsigned.
                if (n > 0x7FFFFFFFu) r.fail("hard routing node " + std::to_string(n) + " out of range");
                d.hard_routing_nodes.push_back(static_cast<int>(n));
            }
        } else {
            r.fail("unknown member '" + key + "'");
        }
    }
    r.expect_end();
    if (!format_ok) r.fail("not a korvane-snapshot file");

    // For errors found after parsing, when the reader's own position is at the end of the file.
    // The line is one noted earlier for the partition or model at fault.
    auto fail_at = [&](int line, const std::string& why) {
        throw JSON_ERROR(file + ":" + std::to_string(line) + ": " + why);
    };
    for (const PENDING_MODEL& m : models) {
        SNAPSHOT_PARTITION& p = d.partitions[m.partition];
        DESIGN_DATA one;
        std::string parent, error;
        if (!design_json_read_partition((dir / m.file).string(), &one, &parent, &error, fresh_ids))
            throw JSON_ERROR(error);
        // The netlist file carries its partition's name as well; comparing it catches a file
        // exchanged with another one that would read without error.
        if (one.partitions[0].name != p.name)
            fail_at(m.line, m.file + " holds partition '" + one.partitions[0].name + "', not '" + p.name + "'");
        SNAPSHOT_STATE& s = p.states[m.state];
        // The state takes over the netlist from the temporary design: owned keeps it alive,
        // netlist is the pointer the rest of the code uses.
        s.owned = std::move(one.partitions[0].netlist);
        s.netlist = s.owned.get();
    }
    // Comes after the netlists, because mapping rows name atoms by their place in them. A mapping
    // without a netlist is refused even when mappings are not wanted and the file stays unread.
    for (const PENDING_MODEL& m : mappings) {
        SNAPSHOT_STATE& s = d.partitions[m.partition].states[m.state];
        if (s.netlist == nullptr) fail_at(m.line, m.file + ": a mapping model of a state without a netlist");
        if (with_mappings) read_mapping(dir / m.file, s);
    }
    // Goes in list order, so a parent has been resolved and hung in its own box by the time its
    // children look for theirs.
    for (std::size_t i = 0; i < d.partitions.size(); ++i) {
        SNAPSHOT_PARTITION& p = d.partitions[i];
        const auto& [parent, line] = parents[i];
        if (routings[i].empty()) fail_at(line, "partition '" + p.name + "' without routing file");
        if (i == 0) {
            if (!parent.empty() || !p.instance_path.empty())
                fail_at(line, "the first partition must be the root (no parent, no instance path)");
        } else {
            // The search ends before i, so a partition can be neither its own ancestor nor the
            // child of a later one. A missing parent is an empty name, which no partition has, so
            // it fails below.
            for (std::size_t k = 0; k < i; ++k)
                if (d.partitions[k].name == parent) p.parent = static_cast<int>(k);
            if (p.parent < 0) fail_at(line, "partition '" + p.name + "' has no earlier parent '" + parent + "'");
        }
        CDB_ATOM_NETLIST* mine = active_netlist(p);
        if (mine == nullptr) fail_at(line, "partition '" + p.name + "' has no netlist in its active state");
        if (i == 0) continue;
        CDB_ATOM_NETLIST* theirs = active_netlist(d.partitions[p.parent]);
        CDB_ATOM_BLACKBOX* box = find_box(theirs, p.instance_path);
        if (box == nullptr)
            fail_at(line, "partition '" + p.name + "': no box '" + p.instance_path + "' in its parent");
        // Joins the active states only. Netlists of other states are loaded and owned but hang in
        // no box.
        box->set_child_netlist(mine);
    }
    // Each partition file was read alone, so a box below the root was never
    // compared with the design's pins.
    if (!d.partitions.empty()) {
        std::set<std::string> pins;
        for (CDB_ATOM_NODE* a : active_netlist(d.partitions[0])->nodes(CDB_TRAVERSE::LOCAL))
            if (a->is_port()) pins.insert(a->get_string_hpath());
        for (const PENDING_MODEL& m : models) {
            const SNAPSHOT_PARTITION& p = d.partitions[m.partition];
            // The root's own netlist is the source of the pins, and states that are not active are
            // no part of the linked hierarchy, so both are passed over.
            if (m.partition == 0 || p.states[m.state].state != p.active_state) continue;
            for (CDB_ATOM_NODE* a : p.states[m.state].netlist->nodes(CDB_TRAVERSE::LOCAL))
                if (a->is_box() && pins.count(a->get_string_hpath()) != 0)
                    throw JSON_ERROR((dir / m.file).string() + ": box '" + a->get_string_hpath() +
                                     "' has the name of a design pin");
        }
    }
    // The trees, once every partition's netlist hangs in its box.
    if (d.partitions.empty()) r.fail("no partitions");
    // One routing over the root's active netlist takes the trees of all files. Trees that were
    // written from a partition's own routing come back in here as well.
    d.routing_owned = std::make_unique<CDB_RE_ROUTING>(active_netlist(d.partitions[0]));
    d.routing = d.routing_owned.get();
    ROUTING_CONTEXT ctx{d.routing_owned.get(), active_netlist(d.partitions[0]), d.part, {}, nullptr, false};
    for (std::size_t i = 0; i < d.partitions.size(); ++i) read_routing(dir / routings[i], d.partitions[i].name, ctx);
    *out = std::move(d);
}

// Together with the process id it gives each write its own folder names. It is atomic so that
// threads writing at the same moment draw different numbers.
std::atomic<unsigned> g_temp_counter{0};

}  // namespace

// Escapes everything but letters, digits, underscore and hyphen, so a/b becomes a%2Fb. The percent
// sign is escaped too, as %25, so two different names can't give the same stem.
std::string snapshot_file_stem(const std::string& partition) {
    static const char* const HEX = "0123456789ABCDEF";
    std::string out;
    // The type must be unsigned: isalnum is undefined for negative values, and the shift below has
    // to give 0 to 15 for bytes above 127.
    for (unsigned char c : partition) {
        if (std::isalnum(c) || c == '_' || c == '-') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            // The high half of the byte comes first: a slash is 0x2F, so the shift gives 2 and the
            // mask 15, written as 2F.
            out.push_back(HEX[c >> 4]);
            out.push_back(HEX[c & 15]);
        }
    }
    return out;
}

// ---- model files ----
std::string snapshot_model_file(const std::string& partition, const std::string& model) {
    // Gives a bare file name without a folder. The netlist is that of state 0, and the timing
    // netlist has one file per snapshot whatever the partition. An unknown model gives an empty
    // string, which callers must test for.
    if (model == "netlist") return netlist_file(partition, 0);
    if (model == "routing") return routing_file(partition);
    if (model == "timing_netlist") return "timing.json";
    return "";
}
// ---- end model files ----

bool snapshot_write(const std::string& dir, const SNAPSHOT_DATA& data, std::string* error) {
    const fs::path target = fs::path(dir).lexically_normal();
    const fs::path parent = target.parent_path();
    const std::string leaf = target.filename().string();
    const std::string unique = std::to_string(::getpid()) + "-" + std::to_string(g_temp_counter++);
    // Lies next to the target so that the final rename stays within one file system. For a folder
    // named final, the third write of process 812 uses .final.tmp-812-2, as the counter starts at
    // 0.
    const fs::path temp = parent / ("." + leaf + ".tmp-" + unique);
    std::error_code ec;
    try {
        fs::create_directories(parent, ec);
        // create_directory returns false without an error when the folder is already there, hence
        // the separate text for that case.
        if (ec || !fs::create_directory(temp, ec) || ec)
            throw WRITE_ERROR{temp.string() + ": " + (ec ? ec.message() : std::string("exists"))};
        // Two partitions with one name would write to the same files, the second over the first.
        std::set<std::string> names;
        for (std::size_t i = 0; i < data.partitions.size(); ++i) {
            const SNAPSHOT_PARTITION& p = data.partitions[i];
            if (!names.insert(p.name).second) throw WRITE_ERROR{"partition '" + p.name + "' twice"};
            // The first partition must have no parent, and each later one a parent with a smaller
            // index: at index 2, parents 0 and 1 pass while 2 and -1 fail. read_design demands the
            // same order, so a breach is stopped here before it is on disk.
            if (p.parent >= static_cast<int>(i) || (i > 0 && p.parent < 0) || (i == 0 && p.parent >= 0))
                throw WRITE_ERROR{"partition '" + p.name + "' needs an earlier parent"};
            for (const SNAPSHOT_STATE& s : p.states) {
                // Without a netlist there is nothing for the mapping to refer to either, so the
                // state writes no file at all.
                if (s.netlist == nullptr) continue;
                check_boxes(data, i, *s.netlist);
                DESIGN_PARTITION_REF ref{p.name, p.instance_path, p.parent < 0 ? "" : data.partitions[p.parent].name,
                                         s.netlist};
                write_netlist(temp / netlist_file(p.name, s.state), data.design, ref);
                if (s.mapping != nullptr) write_mapping(temp / mapping_file(p.name), s);
            }
            // Outside the loop over states, as a partition has one routing file, and written even
            // when no tree belongs to it.
            write_routing(temp / routing_file(p.name), data, i);
        }
        // Written last: a folder with design.json is complete.
        write_text(temp / "design.json", design_text(data));
    } catch (const WRITE_ERROR& e) {
        // The error code overload keeps a failed clean-up from throwing and hiding the error that
        // is reported next.
        fs::remove_all(temp, ec);
        *error = dir + ": " + e.what;
        return false;
    }
    // The timing netlist's disk copy is written beside the snapshot, not by
    // it: a commit of the same snapshot keeps it (its cookie tells readers
    // whether it still matches). The snapshot takes the revision's report
    // database as it is now, else keeps the copy it had.
    if (fs::exists(target / "timing.json", ec) && !fs::exists(temp / "timing.json", ec))
        fs::copy_file(target / "timing.json", temp / "timing.json", ec);
    // The revision's report is tried first. The old snapshot's copy is taken only if that left
    // nothing in the new folder, which the second test finds out.
    for (const fs::path& report : {parent / "report.json", target / "report.json"})
        if (fs::exists(report, ec) && !fs::exists(temp / "report.json", ec))
            fs::copy_file(report, temp / "report.json", ec);
    // A failed copy of the timing or report file does not stop the commit, so its error must be
    // wiped before the swap, which goes by ec.
    ec.clear();
    // Swap the new folder in; the old one goes only once the new one is there.
    const fs::path old = parent / ("." + leaf + ".old-" + unique);
    // A folder can't be renamed onto one that has content, so the old one is first moved aside.
    // Between the two renames the target does not exist for a moment. The second rename runs only
    // if the first went through or was not needed.
    const bool had_old = fs::exists(target, ec);
    if (had_old) fs::rename(target, old, ec);
    if (!ec) fs::rename(temp, target, ec);
    if (ec) {
        // Saved before the clean-up, whose calls overwrite ec.
        const std::string why = ec.message();
        // Puts the old snapshot back when it was moved away but the new one could not take its
        // place. If the first rename failed, the target is still there and is left alone.
        if (had_old && !fs::exists(target)) fs::rename(old, target, ec);
        fs::remove_all(temp, ec);
        *error = dir + ": " + why;
        return false;
    }
    // The new snapshot is in place by now, so a failure to delete the old folder does not count as
    // a failed write.
    if (had_old) fs::remove_all(old, ec);
    return true;
}

bool snapshot_read(const std::string& dir, SNAPSHOT_DATA* data, std::string* error, bool fresh_ids, bool mappings) {
    const fs::path folder(dir);
    std::ifstream in(folder / "design.json", std::ios::binary);
    if (!in) {
        *error = (folder / "design.json").string() + ": cannot open";
        return false;
    }
    try {
        read_design(in, folder, data, fresh_ids, mappings);
    } catch (const JSON_ERROR& e) {
        *error = e.what();
        return false;
    }
    return true;
}

// Newest goes by the order of the KHD_SNAPSHOT values, not by time on disk: of the folders that
// qualify, the one with the highest value wins. Returns the folder's name without its path, or an
// empty string when nothing qualifies or the directory can't be opened.
std::string snapshot_find_newest(const std::string& revision_dir) {
    std::error_code ec;
    int best = -1;
    std::string found;
    // An error while stepping ends the loop like the end of the directory, and the best folder
    // found up to then is returned.
    for (fs::directory_iterator it(revision_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        KHD_SNAPSHOT s;
        bool ok = false;
        if (name.empty()) continue;
        s.from_string(name, &ok);
        // Entries whose name is no snapshot name, or one outside the range from SOURCE to FINAL,
        // are passed over. Other files and folders may therefore lie in the same directory.
        if (!ok || s.value() < KHD_SNAPSHOT_BASE::SOURCE || s.value() > KHD_SNAPSHOT_BASE::FINAL) continue;
        if (!fs::is_regular_file(it->path() / "design.json")) continue;
        // Starting from -1 lets a value of 0 win over nothing. If two names gave the same value,
        // the one met first would stay.
        if (static_cast<int>(s.value()) > best) {
            best = static_cast<int>(s.value());
            found = name;
        }
    }
    return found;
}

}  // namespace suite::io
