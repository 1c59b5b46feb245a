/*
 * Checks a placed, and optionally routed, atom netlist against the device model and writes a
 * labelled line to a report for each failure, carrying on after most of them so that one run shows
 * many. The two functions at the end gather a netlist, a routing forest and location assignments,
 * one from a project's snapshots on disk, the other from the open design, and pass them to
 * check_fit. That runs one checker object: placement first, atom by atom, then by assignment and
 * by block, and after it the routing trees, net by net. Routing elements are tracked across all
 * the nets, so an element used twice is caught.
 */
#include "suite/io/fit_check.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "h/cdb_re_routing_sys.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_chip_db_entry.h"
#include "suite/cdb/cdb_re_routing.h"
#include "suite/cdb/cdb_velp.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_data.h"
#include "suite/dev/dygr.h"
#include "suite/dev/u2b2.h"
#include "suite/hdb/hdb.h"
#include "suite/hdb/khd.h"
#include "suite/io/project.h"
#include "suite/io/snapshot.h"
#include "suite/route/route_design.h"

namespace suite {

namespace {

// Distinct signals a LAB-kind block takes in from outside (clocks come by
// the clock network and do not count).
constexpr std::size_t LAB_OUTSIDE_SIGNALS = 40;

using PINS = std::set<int>;

// Good for one netlist only: the path index, the set of seen interconnect registers and the failed
// flag are filled as the checks run and are not cleared. The device and the report are held by
// reference and pointer, so both must outlive the checker.
class FIT_CHECKER {
public:
    FIT_CHECKER(const DEV_DEVICE& device, const std::string& label, std::string* report)
        : m_device(device), m_d(device.data()), m_label(label), m_report(report) {}

    // Once set, the flag stays set, so this covers every check run so far on the object.
    bool failed() const { return m_failed; }
    // Without, a terminal that no pin of its block serves is no failure
    // (its routing, when it has any, still is).
    void set_check_pins(bool pins) { m_pins = pins; }

    // Assignments and blocks are checked after the atom loop because they read m_by_path and
    // by_block, which are complete only then.
    void check_placement(CDB_ATOM_NETLIST* root, const std::vector<FIT_CHECK_CONSTRAINT>& constraints) {
        // Shared by sites, capable routing elements and clock-pulse blocks, each under its
        // location index. Elements go in with the element bit set.
        std::unordered_map<std::uint32_t, const CDB_ATOM_NODE*> on_site;
        // An ordered map, so block failures are reported in block order whatever the order of the
        // atoms.
        std::map<std::uint32_t, std::vector<const CDB_ATOM_NODE*>> by_block;
        for (const CDB_ATOM_NODE* atom : root->cnodes(CDB_TRAVERSE::FLATTEN)) {
            // Recorded before any of the skips below, so an assignment to an unplaced atom still
            // finds it and is reported as broken. If two atoms had the same path, the first would
            // be kept.
            m_by_path.emplace(atom->get_string_hpath(), atom);
            if (is_velp_reg(atom)) check_velp_location(atom, on_site);
            if (atom->get_kind() == CDB_ATOM_KIND::CLK_PULSE) check_clk_pulse_location(atom, on_site);
            // Interconnect registers and clock-pulse atoms leave here too; their own location
            // checks have just run.
            if (!has_site(atom)) continue;
            const std::uint32_t gid = atom->get_location_index();
            // The range test must come first, since gid_sub is indexed by gid. Atoms refused here
            // stay out of by_block, so check_block can index the device tables by location without
            // testing again.
            if (gid >= m_d.gid_count() || m_d.gid_sub[gid] == 0xFFFF) {
                fail("atom " + atom->get_string_hpath() + " is not placed on a site");
                continue;
            }
            // A wrong site does not end the checks on this atom: it still occupies the site and
            // still counts in its block.
            if (!compatible(atom, gid))
                fail("atom " + atom->get_string_hpath() + " (" + cdb_vocabulary_kind(atom->get_kind()).name +
                     ") on incompatible site " + site_name(gid));
            // emplace keeps the first holder, so a third atom on the same site is reported against
            // the first one, not the second.
            auto [it, added] = on_site.emplace(gid, atom);
            if (!added)
                fail("site " + site_name(gid) + " holds " + it->second->get_string_hpath() + " and " +
                     atom->get_string_hpath());
            by_block[m_d.gid_block[gid]].push_back(atom);
        }
        for (const FIT_CHECK_CONSTRAINT& c : constraints) check_constraint(c);
        for (const auto& [block, atoms] : by_block) check_block(block, atoms);
    }

    // Works in both directions: each tree is checked against the netlist, then the netlist is
    // searched for outputs that should have a tree and have none.
    void check_routing(CDB_ATOM_NETLIST* root, const CDB_RE_ROUTING& routing) {
        // Only visible roots are walked here. The hidden root of an interconnect register's output
        // is reached through the tree of its data net, in check_hidden_pair.
        const CDB_RE_ROUTING_VELP_SKIP skip;
        // One map for the whole forest, which is how an element shared by two nets is found.
        std::unordered_map<std::uint32_t, const CDB_ATOM_OTERM*> tree_of_element;
        std::unordered_set<const CDB_ATOM_OTERM*> routed;
        for (int r = routing.first_visible_root(); r != -1; r = routing.get_next_sibling(r, skip)) {
            const std::uint32_t v = routing.get_value(r);
            // A root's value indexes the port tables only when it is below their size, so the size
            // test has to stay ahead of the lookup.
            const bool output = v < routing.ports.size() && routing.port_info[v].is_output_atom_port();
            const CDB_ATOM_OTERM* source = output ? routing.ports[v].oterm : nullptr;
            if (source == nullptr) continue;  // a virtual source drives nothing of the netlist
            routed.insert(source);
            check_tree(routing, r, source, tree_of_element);
        }
        for (const CDB_ATOM_NODE* atom : root->cnodes(CDB_TRAVERSE::FLATTEN)) {
            // An output is missed only if it needs a pin and has at least one sink that the
            // routing must reach. A net that stays inside its block passes without a tree.
            for (const CDB_ATOM_OTERM* oterm : atom->coterms())
                if ((has_site(atom) || atom->get_kind() == CDB_ATOM_KIND::CLK_PULSE) &&
                    u2b2_oterm_needs_pin(m_device, oterm) && needs_routing(oterm) && !routed.count(oterm))
                    fail("net " + cdb_terminal_label(oterm) + " has no routing tree");
            // Has to follow the loop over the roots, because m_velp_seen is filled while the trees
            // are walked. Unplaced registers are exempt: they have no element to be found on.
            if (is_velp_reg(atom) && !cdb_is_unplaced_velp(atom) && !m_velp_seen.count(atom))
                fail("interconnect register " + atom->get_string_hpath() + " is not on the route of its data input");
        }
    }

private:
    // ---- interconnect registers ----
    static bool is_velp_reg(const CDB_ATOM_NODE* atom) {
        return atom->is_ff() && atom->get_mode() == CDB_MODE_INTERCONNECT_REG;
    }
    // An interconnect register sits on a capable routing element, one per element.
    void check_velp_location(const CDB_ATOM_NODE* reg,
                             std::unordered_map<std::uint32_t, const CDB_ATOM_NODE*>& on_element) {
        // The location of such a register is a routing element value, not a place gid, so it must
        // not be used with the place tables.
        const std::uint32_t loc = reg->get_location_index();
        const DYGR_ROUTE_INFO* route = m_device.get_route_info();
        // An unplaced one is routed through: its sinks are its driver's net's.
        if (loc == CDB_ATOM_UNPLACED) return;
        // The element bit is tested first, so is_velp_capable is asked about routing elements
        // only.
        if ((loc & CDB_RE_ROUTING_ELEMENT_BIT) == 0 || !route->is_velp_capable(loc)) {
            fail("interconnect register " + reg->get_string_hpath() + " is not on a capable routing element");
            return;
        }
        auto [it, added] = on_element.emplace(loc, reg);
        if (!added)
            fail("element " + element_name(loc) + " holds " + it->second->get_string_hpath() + " and " +
                 reg->get_string_hpath());
    }
    // The hidden data input of an interconnect register under element node
    // e: the register must sit on that element; its output side is checked
    // as its own net starting at the element.
    void check_hidden_pair(const CDB_RE_ROUTING& routing, int hidden_d, int e, const CDB_ATOM_ITERM* d,
                           std::unordered_map<std::uint32_t, const CDB_ATOM_OTERM*>& tree_of_element) {
        // Calls check_tree for the register's output, which can come back here for the next
        // register on the route. A route through three registers in a row therefore nests three of
        // these calls.
        const CDB_ATOM_NODE* reg = d->get_node();
        const std::string name = reg->get_string_hpath();
        if (!is_velp_reg(reg) || d->get_port_type() != CDB_IPORT_D) {
            fail("hidden pair of " + cdb_terminal_label(d) + ", which is no interconnect register's data input");
            return;
        }
        // Marked before the location is compared, so a register found under the wrong element gets
        // that one message and not also the one about being off its route.
        m_velp_seen.insert(reg);
        // e is a node index in the forest; the element it stands for is its value.
        if (reg->get_location_index() != routing.get_value(e))
            fail("interconnect register " + name + " is held by " + element_name(routing.get_value(e)) +
                 " but placed elsewhere");
        // A hidden input without a partner gets the none value, which leaves q null and ends in
        // the same failure as a partner that is no output port.
        const int qn = routing.get_velp_partner(hidden_d);
        const std::uint32_t qv = qn >= 0 ? routing.get_value(qn) : CDB_RE_ROUTING_NONE_VALUE;
        const bool output = qv < routing.ports.size() && routing.port_info[qv].is_output_atom_port();
        const CDB_ATOM_OTERM* q = output ? routing.ports[qv].oterm : nullptr;
        if (q == nullptr || q->get_node() != reg) {
            fail("interconnect register " + name + " has no output node in its hidden pair");
            return;
        }
        // Passing e as the holder makes the walk treat the first elements after the register as
        // fanouts of the element that holds it.
        check_tree(routing, qn, q, tree_of_element, e);
    }
    // ---- end of interconnect registers ----

    // ---- clock-pulse blocks ----
    // The elements of a clock-pulse block, by the block's place gid.
    struct PULSE_BLOCK {
        // Stored with the element bit set, so they compare directly with the values of tree nodes.
        // An element the device does not list stays at the none value.
        std::uint32_t inputs[2] = {CDB_RE_ROUTING_NONE_VALUE, CDB_RE_ROUTING_NONE_VALUE};  // direct, delay
        std::uint32_t output = CDB_RE_ROUTING_NONE_VALUE;
    };
    // Builds the table on first use and returns null when no clock-pulse block has this gid. The
    // table does not change after that, so the returned pointer stays good for the life of the
    // checker.
    const PULSE_BLOCK* pulse_block(std::uint32_t gid) {
        if (!m_pulse_blocks_known) {
            // A flag rather than a test for an empty map, so a device without such blocks is
            // scanned just once.
            m_pulse_blocks_known = true;
            const DYGR_ROUTE_INFO* route = m_device.get_route_info();
            for (DEV_ELEMENT_ENUM kind : {DEV_ELEMENT_CLK_PULSE_INPUT, DEV_ELEMENT_CLK_PULSE_OUTPUT})
                for (DEV_GID e : route->gids(kind)) {
                    // Inputs and output of one block meet under the same place gid; whichever
                    // element comes first creates the entry.
                    PULSE_BLOCK& block = m_pulse_blocks[route->get_blc_place_block_gid(e)];
                    const int index = route->get_route_element(e)->get_index();
                    if (kind == DEV_ELEMENT_CLK_PULSE_OUTPUT) block.output = e | CDB_RE_ROUTING_ELEMENT_BIT;
                    else if (index == 0 || index == 1) block.inputs[index] = e | CDB_RE_ROUTING_ELEMENT_BIT;
                }
        }
        auto it = m_pulse_blocks.find(gid);
        return it == m_pulse_blocks.end() ? nullptr : &it->second;
    }
    // A clock-pulse atom sits at its block's place gid, one per block.
    void check_clk_pulse_location(const CDB_ATOM_NODE* atom,
                                  std::unordered_map<std::uint32_t, const CDB_ATOM_NODE*>& on_block) {
        // Reports an atom that is unplaced or at some other location, and leaves it out of the
        // occupancy map.
        const std::uint32_t gid = atom->get_location_index();
        if (gid == CDB_ATOM_UNPLACED || pulse_block(gid) == nullptr) {
            fail("clock-pulse atom " + atom->get_string_hpath() + " is not at a clock-pulse block");
            return;
        }
        auto [it, added] = on_block.emplace(gid, atom);
        if (!added)
            fail("clock-pulse block at " + site_name(gid) + " holds " + it->second->get_string_hpath() + " and " +
                 atom->get_string_hpath());
    }
    // The element a clock-pulse atom's terminal is on: its block's input
    // (direct, delay) or output; none for a terminal of no such atom.
    std::uint32_t pulse_pin(const CDB_ATOM_NODE* atom, std::uint32_t port_type, bool input) {
        // The none value means no match. When an output is tested, the value compared with it is
        // known to be an element; when an input is tested, the caller rules out none itself.
        if (atom->get_kind() != CDB_ATOM_KIND::CLK_PULSE) return CDB_RE_ROUTING_NONE_VALUE;
        const PULSE_BLOCK* block = pulse_block(atom->get_location_index());
        if (block == nullptr) return CDB_RE_ROUTING_NONE_VALUE;
        if (!input) return block->output;
        const CDB_KIND_ENTRY& kind = cdb_vocabulary_kind(CDB_ATOM_KIND::CLK_PULSE);
        // The position of a port in the vocabulary's input list picks the element of the same
        // index: a port type found at position 1 gives inputs[1], the delay input.
        for (std::uint16_t i = 0; i < kind.input_count && i < 2; ++i)
            if (kind.inputs[i].port_type == port_type) return block->inputs[i];
        return CDB_RE_ROUTING_NONE_VALUE;
    }
    // ---- end of clock-pulse blocks ----

    void fail(const std::string& what) {
        *m_report += m_label + ": " + what + "\n";
        // A failure is only recorded. The caller decides whether to go on with the item, so each
        // call is followed by a return, a continue or further checks.
        m_failed = true;
    }

    std::string site_name(std::uint32_t gid) const { return m_device.get_place_info()->get_name(gid); }
    std::string element_name(std::uint32_t gid) const { return m_device.get_route_info()->get_name(gid); }
    // Indexes the coordinate tables directly, so the gid must be below gid_count().
    const DEV_TILE_TYPE& type_of(std::uint32_t gid) const { return m_d.type_at(m_d.gid_x[gid], m_d.gid_y[gid]); }
    // For atoms already known to be placed; the location is used as an index without a test.
    int sub_of(const CDB_ATOM_NODE* atom) const { return m_d.gid_sub[atom->get_location_index()]; }

    // Atoms that go on a site: not hierarchy, not the kinds without sites,
    // not interconnect registers (they sit on routing elements).
    static bool has_site(const CDB_ATOM_NODE* atom) {
        // Kinds not named here are taken to need a site, so a new kind without one has to be
        // added, or each of its atoms will be reported as not placed.
        switch (atom->get_kind()) {
            case CDB_ATOM_KIND::BOX:
            case CDB_ATOM_KIND::PORT_IN:
            case CDB_ATOM_KIND::PORT_OUT:
            case CDB_ATOM_KIND::XCVR_PLL:
            case CDB_ATOM_KIND::CLK_PULSE:
            case CDB_ATOM_KIND::INTERCONNECT_REG: return false;
            default: return atom->get_mode() != CDB_MODE_INTERCONNECT_REG;
        }
    }

    // Expects a gid in range. A kind missing from the switch fits nowhere, so a new kind that goes
    // on sites must be listed here as well.
    bool compatible(const CDB_ATOM_NODE* atom, std::uint32_t gid) const {
        const auto element = static_cast<DEV_ELEMENT_ENUM>(m_d.gid_element[gid]);
        switch (atom->get_kind()) {
            case CDB_ATOM_KIND::LCELL:
            case CDB_ATOM_KIND::WIRE_LUT:
            // The fit is one-way: plain logic may use a LUTRAM site, but a LUTRAM atom may not use
            // a plain logic site.
            case CDB_ATOM_KIND::LOGIC_MODULE: return element == DEV_ELEMENT_LCELL_COMB || element == DEV_ELEMENT_LUTRAM;
            case CDB_ATOM_KIND::LUTRAM: return element == DEV_ELEMENT_LUTRAM;
            case CDB_ATOM_KIND::RAM: return element == DEV_ELEMENT_RAM;
            case CDB_ATOM_KIND::MAC:
            case CDB_ATOM_KIND::OTHER_DSP: return element == DEV_ELEMENT_MAC;
            case CDB_ATOM_KIND::IO_PAD: return element == DEV_ELEMENT_IO_PAD;
            case CDB_ATOM_KIND::IO_IBUF: return element == DEV_ELEMENT_IO_IBUF;
            case CDB_ATOM_KIND::IO_OBUF: return element == DEV_ELEMENT_IO_OBUF;
            case CDB_ATOM_KIND::IO_PLL: return element == DEV_ELEMENT_IOPLL;
            case CDB_ATOM_KIND::CLKBUF: return element == DEV_ELEMENT_CLKBUF;
            case CDB_ATOM_KIND::SECTOR_CLOCK_GATE: return element == DEV_ELEMENT_SECTOR_CLK_GATE;
            case CDB_ATOM_KIND::EMIF_TRANSFER: return element == DEV_ELEMENT_EMIF_TRANSFER;
            case CDB_ATOM_KIND::UIB_TRANSFER: return element == DEV_ELEMENT_UIB_TRANSFER;
            case CDB_ATOM_KIND::ESRAM_TRANSFER: return element == DEV_ELEMENT_ESRAM_TRANSFER;
            case CDB_ATOM_KIND::EMIF: return element == DEV_ELEMENT_EMIF_CTRL;
            case CDB_ATOM_KIND::FF:
                switch (atom->get_mode()) {
                    case CDB_MODE_IO_INPUT_FF: return element == DEV_ELEMENT_IO_IREG;
                    case CDB_MODE_IO_OUTPUT_FF: return element == DEV_ELEMENT_IO_OREG;
                    case CDB_MODE_IO_OE_FF: return element == DEV_ELEMENT_IO_OEREG;
                    // The element kind alone is not enough for a core register; its group of six
                    // positions must also begin with a LUT site.
                    default: return element == DEV_ELEMENT_FF && in_ale(gid);
                }
            default: return false;
        }
    }

    // A core register position: its ALE's first position is a LUT site.
    bool in_ale(std::uint32_t gid) const {
        const DEV_TILE_TYPE& type = type_of(gid);
        // Rounds down to the first of six positions: position 14 gives 14 / 6 * 6 = 12.
        const std::size_t lut = m_d.gid_sub[gid] / 6u * 6u;
        // A position past the type's site list counts as not in an ALE instead of being read out
        // of bounds.
        if (lut >= type.site_elements.size()) return false;
        const DEV_ELEMENT_ENUM e = type.site_elements[lut];
        return e == DEV_ELEMENT_LCELL_COMB || e == DEV_ELEMENT_LUTRAM;
    }

    // Knows three forms of location: a rectangle (kind 2), a single site (sub position zero or
    // more) and a whole block (negative sub position).
    void check_constraint(const FIT_CHECK_CONSTRAINT& c) {
        auto it = m_by_path.find(c.atom);
        DEV_LOCATION_PARSE parse;
        // What names no atom or no location constrains nothing (the loader skips it too).
        if (it == m_by_path.end() || !m_device.get_die_info()->parse_location(c.location, &parse)) return;
        const CDB_ATOM_NODE* atom = it->second;
        // The retimer moves registers held to a block or a box onto routing
        // elements; only a site holds an interconnect register to it.
        const bool site = parse.kind != 2 && parse.first.get_sub() >= 0;
        if (atom->get_mode() == CDB_MODE_INTERCONNECT_REG && !site) return;
        const std::uint32_t gid = atom->get_location_index();
        // An atom whose location is outside the place range skips the tests below and so breaks
        // its assignment; the message then says "no site".
        bool kept = false;
        if (gid < m_d.gid_count()) {
            const int x = m_d.gid_x[gid], y = m_d.gid_y[gid];
            if (parse.kind == 2) {
                // The two corners may come in either order and the edges count as inside: corners
                // at x 8 and x 3 accept x from 3 to 8.
                kept = x >= std::min(parse.first.get_x(), parse.second.get_x()) &&
                       x <= std::max(parse.first.get_x(), parse.second.get_x()) &&
                       y >= std::min(parse.first.get_y(), parse.second.get_y()) &&
                       y <= std::max(parse.first.get_y(), parse.second.get_y());
            } else if (parse.first.get_sub() >= 0) {
                kept = x == parse.first.get_x() && y == parse.first.get_y() && m_d.gid_sub[gid] == parse.first.get_sub();
            } else {
                // Compares blocks, not coordinates, so the atom's own tile may differ from the one
                // named as long as both belong to the same block.
                kept = m_d.gid_block[gid] == m_d.gid_block[m_device.get_place_info()->get_block_at(parse.first.get_x(),
                                                                                                 parse.first.get_y())];
            }
        }
        if (!kept)
            fail("atom " + c.atom + " at " + (gid < m_d.gid_count() ? site_name(gid) : std::string("no site")) +
                 " breaks its location assignment " + c.location);
    }

    // The pins of the block serving a port of a site, as positions.
    PINS serving(const DEV_TILE_TYPE& type, int sub, DEV_SITE_PORT port) const {
        // An empty result means that no pin of the block serves the port. A site without pins for
        // DIRECT takes that input through its DATA pins.
        std::vector<int> pins = type.pins_serving(sub, port);
        if (pins.empty() && port == DEV_SITE_PORT::DIRECT) pins = type.pins_serving(sub, DEV_SITE_PORT::DATA);
        return PINS(pins.begin(), pins.end());
    }

    // Collects, for each class of pins, the distinct signals and the distinct pins that can serve
    // them. More signals than pins cannot fit. This is a count, not an assignment of signals to
    // pins, so passing it does not prove that an assignment exists.
    void check_block(std::uint32_t block, const std::vector<const CDB_ATOM_NODE*>& atoms) {
        const DEV_TILE_TYPE& type = type_of(block);
        const std::string name = site_name(block);
        // Signals per pin class of the block: (port, ALE or -1) -> signals, pins.
        std::map<std::pair<DEV_SITE_PORT, int>, std::pair<std::set<const void*>, PINS>> uses;
        std::set<const void*> outside;
        for (const CDB_ATOM_NODE* atom : atoms) {
            const int sub = sub_of(atom);
            for (const CDB_ATOM_ITERM* iterm : atom->citerms()) {
                // Inputs that need no pin use up none of the block's pins, so they stay out of the
                // counts.
                if (!u2b2_iterm_needs_pin(m_device, iterm)) continue;
                const DEV_SITE_PORT port = u2b2_input_site_port(iterm->get_port_type());
                const PINS pins = serving(type, sub, port);
                if (pins.empty()) {
                    if (m_pins) fail("no pin of " + name + " serves " + cdb_terminal_label(iterm));
                    continue;
                }
                // Signals are told apart by their source across the hierarchy, so several inputs
                // on one net count once.
                const void* signal = iterm->get_source(CDB_TRAVERSE::FLATTEN);
                const bool data = port == DEV_SITE_PORT::DATA || port == DEV_SITE_PORT::DIRECT;
                // Data and direct inputs share one class per ALE, since direct inputs can fall
                // back on data pins; other ports are counted over the whole block under -1. A data
                // input at position 14 goes to ALE 14 / 6 = 2.
                auto& u = uses[{data ? DEV_SITE_PORT::DATA : port, data ? sub / 6 : -1}];
                u.first.insert(signal);
                // The union over the inputs of the class, so a pin that serves several of them is
                // counted once.
                u.second.insert(pins.begin(), pins.end());
                if (port != DEV_SITE_PORT::CLOCK) outside.insert(signal);
            }
            for (const CDB_ATOM_OTERM* oterm : atom->coterms())
                if (m_pins && u2b2_oterm_needs_pin(m_device, oterm) && serving(type, sub, DEV_SITE_PORT::OUT).empty())
                    fail("no pin of " + name + " serves " + cdb_terminal_label(oterm));
        }
        // The pin tests above hold for every kind of block; the counts and the half-ALE rule below
        // apply to LABs only.
        if (type.block_element != DEV_ELEMENT_LAB) return;
        // Indexed by the numeric value of DEV_SITE_PORT, so the order must follow that enum.
        static const char* const WHAT[] = {"data signals", "direct", "clocks", "enables", "asynchronous clears",
                                           "synchronous clears", "output enables", "outputs"};
        // For instance, nine distinct data signals in ALE 2 with eight pins to serve them fail,
        // while eight pass.
        for (const auto& [key, u] : uses)
            if (u.first.size() > u.second.size())
                fail(name + (key.second >= 0 ? " ALE " + std::to_string(key.second) : std::string()) + ": " +
                     std::to_string(u.first.size()) + " distinct " + WHAT[static_cast<int>(key.first)] + " for " +
                     std::to_string(u.second.size()) + " pins");
        // Exactly 40 signals pass and 41 fail. A signal that feeds ten cells of the block counts
        // as one.
        if (outside.size() > LAB_OUTSIDE_SIGNALS)
            fail(name + ": " + std::to_string(outside.size()) + " distinct signals enter it, at most " +
                 std::to_string(LAB_OUTSIDE_SIGNALS));
        check_half_ales(name, type, atoms);
    }

    // Registers fed by links from one LUT position form a half-ALE and share
    // their controls.
    void check_half_ales(const std::string& name, const DEV_TILE_TYPE& type,
                         const std::vector<const CDB_ATOM_NODE*>& atoms) {
        // Keyed by the LUT position a link starts from. A register that no link leads to joins no
        // group and is not compared.
        std::map<int, std::vector<const CDB_ATOM_NODE*>> halves;
        for (const CDB_ATOM_NODE* atom : atoms) {
            if (!atom->is_ff()) continue;
            for (const DEV_BLOCK_LINK& link : type.links)
                if (link.to_sub == sub_of(atom)) halves[link.from_sub].push_back(atom);
        }
        // A control is its source together with its inversion, so the same net used in both
        // polarities counts as different. A missing terminal and an unconnected one give the same
        // pair, null and not inverted.
        auto control = [](const CDB_ATOM_NODE* ff, std::uint32_t port) {
            const CDB_ATOM_ITERM* t = ff->get_input_term_by_type(port, 0);
            const void* source = t ? t->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
            return std::make_pair(source, t != nullptr && source != nullptr && t->is_inverted());
        };
        // Comparing each register with the first is enough, because equality carries over: if all
        // match the first, they match one another.
        for (const auto& [lut, regs] : halves)
            for (std::size_t i = 1; i < regs.size(); ++i)
                for (std::uint32_t port : {CDB_IPORT_CLK, CDB_IPORT_ENA, CDB_IPORT_CLRN, CDB_IPORT_SCLR})
                    if (control(regs[0], port) != control(regs[i], port))
                        fail(name + ": registers " + regs[0]->get_string_hpath() + " and " +
                             regs[i]->get_string_hpath() + " of one half-ALE differ in " +
                             cdb_vocabulary_port_label(true, port));
    }

    // The pin elements (routing gids) of a block's pins.
    std::uint32_t pin_gid(std::uint32_t place_gid, int pin) const {
        // Pins are numbered in a row from the tile's first pin: with a first pin of 5000, pin 12
        // is element 5012, plus the element bit that tree values carry.
        const std::uint32_t tile = m_d.tile_index(m_d.gid_x[place_gid], m_d.gid_y[place_gid]);
        return (m_d.tile_first_pin[tile] + static_cast<std::uint32_t>(pin)) | CDB_RE_ROUTING_ELEMENT_BIT;
    }

    bool is_edge(std::uint32_t from, std::uint32_t to) const {
        const DYGR_ROUTE_INFO* route = m_device.get_route_info();
        // Targets get the element bit before the comparison, so to must carry it as well. The
        // search is linear in the fanout of from.
        for (auto it = route->begin_fanout_gids(from), end = route->end_fanout_gids(from); it != end; ++it)
            if (((*it).target | CDB_RE_ROUTING_ELEMENT_BIT) == to) return true;
        return false;
    }

    // Tests the range only. A gid that passes can still have no sub position, so code that needs
    // one also compares gid_sub with 0xFFFF.
    bool placed(const CDB_ATOM_NODE* atom) const { return atom->get_location_index() < m_d.gid_count(); }
    // A sink the design's routing reaches: one that needs a pin, of an atom
    // the fabric holds (a leaf black box's terminal stands for logic outside
    // it; the router routes to no box).
    bool routed_sink(const CDB_ATOM_ITERM* sink) const {
        return route_is_fabric_atom(sink->get_node()) && u2b2_iterm_needs_pin(m_device, sink);
    }
    // One sink that must be routed is enough. The fanout is followed through the hierarchy, so
    // sinks in other boxes count.
    bool needs_routing(const CDB_ATOM_OTERM* source) const {
        for (const CDB_ATOM_ITERM* sink : source->cfanout(CDB_TRAVERSE::FLATTEN))
            if (routed_sink(sink)) return true;
        return false;
    }

    // The tree walks the raw forest: an interconnect register's hidden data
    // input ends its data net there, and its output (root hidden, holder the
    // element node holding the register) starts its own net at that element.
    void check_tree(const CDB_RE_ROUTING& routing, int root, const CDB_ATOM_OTERM* source,
                    std::unordered_map<std::uint32_t, const CDB_ATOM_OTERM*>& tree_of_element, int holder = -1) {
        // Walks the tree from the root down and checks that each element is used once, each step
        // is an edge of the device and each sink belongs to the net and is entered by a pin that
        // serves it. At the end it looks for sinks the tree left out. With a holder the source is
        // an interconnect register's output, located on a routing element, so the tests of site
        // and output pins do not apply.
        const std::string net = cdb_terminal_label(source);
        const CDB_ATOM_NODE* driver = source->get_node();
        if (holder < 0 && !placed(driver)) {
            // A net with nothing to route (a design pin meeting its buffer
            // inside the pad) may keep a bare source node.
            if (routing.first_child(root) == -1 && !needs_routing(source)) return;
            fail("net " + net + ": its source is not placed");
            return;
        }
        PINS out_pins;
        // A clock-pulse driver has its output element in the block table instead, looked up by
        // pulse_pin during the walk.
        if (holder < 0 && driver->get_kind() != CDB_ATOM_KIND::CLK_PULSE) out_pins = serving(type_of(driver->get_location_index()), sub_of(driver), DEV_SITE_PORT::OUT);
        std::unordered_set<const CDB_ATOM_ITERM*> reached;
        // An explicit stack, so the depth of a long route does not become recursion depth.
        std::vector<int> stack;
        for (int c = routing.first_child(root); c != -1; c = routing.next_sibling(c)) stack.push_back(c);
        while (!stack.empty()) {
            const int n = stack.back();
            stack.pop_back();
            // The children of a hidden root are treated as children of the holding element. That
            // makes the edge test below cover the step out of the register, and keeps the cases
            // for a plain root from applying.
            const int parent = routing.parent(n) == root && holder >= 0 ? holder : routing.parent(n);
            const std::uint32_t v = routing.get_value(n);
            const std::uint32_t pv = routing.get_value(parent);
            if (cdb_re_routing_is_element(v)) {
                // An unknown element has no name or fanouts to look up, so its subtree is dropped;
                // sinks below it may then be reported as not reached.
                if (m_device.get_route_info()->get_route_element(v) == nullptr) {
                    fail("net " + net + ": element " + std::to_string(v) + " is not on the device");
                    continue;
                }
                // The first net to use an element stays its owner. A second use is reported either
                // as a repeat within this net or as a clash with the other one.
                auto [it, added] = tree_of_element.emplace(v, source);
                if (!added)
                    fail("element " + element_name(v) + (it->second == source ? " twice in the tree of " + net
                                                                                : " in the trees of " +
                                                                                      cdb_terminal_label(it->second) +
                                                                                      " and " + net));
                if (parent == root && holder < 0) {
                    // The first element after a plain source must be one of its output pins, or
                    // the output of its clock-pulse block.
                    bool from_pin = pulse_pin(driver, source->get_port_type(), false) == v;
                    for (int pin : out_pins) from_pin = from_pin || pin_gid(driver->get_location_index(), pin) == v;
                    if (!from_pin) fail("net " + net + " leaves its source by " + element_name(v) + ", no pin of it");
                } else if (cdb_re_routing_is_element(pv) && !is_edge(pv, v)) {
                    fail("net " + net + ": no edge from " + element_name(pv) + " to " + element_name(v));
                }
                // Children are followed even after a failure at this element, so faults further
                // down still show in the same run.
                for (int c = routing.first_child(n); c != -1; c = routing.next_sibling(c)) stack.push_back(c);
                continue;
            }
            if (v == CDB_RE_ROUTING_NONE_VALUE) continue;  // a virtual sink
            const bool input = v < routing.ports.size() && routing.port_info[v].is_input_atom_port();
            const CDB_ATOM_ITERM* sink = input ? routing.ports[v].iterm : nullptr;
            if (sink == nullptr) continue;
            const std::string label = cdb_terminal_label(sink);
            // Asks for the routed source, not the plain netlist source: a sink behind an unplaced
            // interconnect register is routed as part of the net that drives the register.
            if (cdb_velp_routed_source(sink) != source) {
                fail("net " + net + " reaches " + label + ", which it does not drive");
                continue;
            }
            // Noted before the pin is checked, so a sink entered at the wrong place gets one
            // message and is not also listed as unreached.
            reached.insert(sink);
            // The data net ends at this node. What follows the register is checked as a net of its
            // own, under its own source.
            if (routing.is_hidden(n)) {
                check_hidden_pair(routing, n, parent, sink, tree_of_element);
                continue;
            }
            // A sink right under the source has no routing in between, which is right only where a
            // fixed link inside the block joins the two.
            if (parent == root) {
                if (!u2b2_is_block_link(m_device, sink))
                    fail("net " + net + " reaches " + label + " with no element, and no link inside a block leads there");
                continue;
            }
            const CDB_ATOM_NODE* atom = sink->get_node();
            bool at_pin = false;
            if (atom->get_kind() == CDB_ATOM_KIND::CLK_PULSE) {
                // The terminal has just one possible element, so the sink's parent must be exactly
                // that one.
                const std::uint32_t pin = pulse_pin(atom, sink->get_port_type(), true);
                at_pin = pin != CDB_RE_ROUTING_NONE_VALUE && pin == pv;
            } else if (is_velp_reg(atom)) {
                // Its clock comes through the pulse mux of its element.
                const DEV_GID mux = m_device.get_route_info()->get_velp_clock_mux_gid(atom->get_location_index());
                // Only the clock may arrive as a visible sink of an interconnect register; any
                // other visible terminal leaves at_pin false. The illegal id is ruled out before
                // the element bit is added to it.
                at_pin = sink->get_port_type() == CDB_IPORT_CLK && mux != DEV_ILLEGAL_GLOBAL_ID &&
                         (mux | CDB_RE_ROUTING_ELEMENT_BIT) == pv;
            } else if (placed(atom) && m_d.gid_sub[atom->get_location_index()] != 0xFFFF)
                for (int pin : serving(type_of(atom->get_location_index()), sub_of(atom),
                                       u2b2_input_site_port(sink->get_port_type())))
                    at_pin = at_pin || pin_gid(atom->get_location_index(), pin) == pv;
            // Also reached by a sink whose atom is not placed, since no case above could set
            // at_pin for it.
            if (!at_pin) fail("net " + net + " reaches " + label + " from " + element_name(pv) + ", no pin serving it");
        }
        // Completeness: each sink that needs routing must have been met in the walk. Sinks fed
        // inside a block may be absent.
        for (const CDB_ATOM_ITERM* sink : cdb_velp_routed_sinks(source))
            if (routed_sink(sink) && !reached.count(sink))
                fail("net " + net + " does not reach " + cdb_terminal_label(sink));
    }

    const DEV_DEVICE& m_device;
    const DEV_DEVICE_DATA& m_d;
    std::string m_label;
    std::string* m_report;
    bool m_failed = false;
    // On by default; turning it off silences the messages about ports without a serving pin, while
    // the signal counts still run.
    bool m_pins = true;
    std::unordered_map<std::string, const CDB_ATOM_NODE*> m_by_path;
    std::unordered_set<const CDB_ATOM_NODE*> m_velp_seen;  // interconnect registers found in hidden pairs
    bool m_pulse_blocks_known = false;
    std::unordered_map<std::uint32_t, PULSE_BLOCK> m_pulse_blocks;  // by the block's place gid
};

}  // namespace

// Returns true only when nothing failed. The report must not be null here; the two callers below
// supply a string of their own when they are given none.
bool check_fit(CDB_ATOM_NETLIST* root, const CDB_RE_ROUTING* routing, const std::string& part,
               const std::vector<FIT_CHECK_CONSTRAINT>& constraints, const std::string& label, std::string* report,
               bool pins) {
    // The part's device, leaving the current device as it was.
    DEV_DEVICE* current = DMGR_UTILITY::get_current_device();
    // The current device is used again when its part matches, and another is created only when it
    // does not.
    DEV_DEVICE* device = current && current->get_part_name() == part ? current : DMGR_UTILITY::create_device(part);
    if (current != nullptr) DMGR_UTILITY::set_current_device(current);
    if (device == nullptr || root == nullptr) {
        *report += label + ": " + (device ? std::string("no netlist") : "unknown part '" + part + "'") + "\n";
        // Without a device or a netlist nothing can be checked, which counts as a failure and not
        // as an empty success.
        return false;
    }
    FIT_CHECKER checker(*device, label, report);
    checker.set_check_pins(pins);
    checker.check_placement(root, constraints);
    // Without a routing only the placement is judged.
    if (routing != nullptr) checker.check_routing(root, *routing);
    return !checker.failed();
}

// Checks the snapshots in flow order and returns true only if every one it looked at could be read
// and passed.
bool check_committed_fit(const std::string& project_dir, const std::string& revision, std::string* report) {
    // Stands in for the report when the caller wants only the result.
    std::string local;
    if (report == nullptr) report = &local;
    io::PROJECT_INFO info;
    std::string error;
    if (!io::project_read(project_dir, revision, &info, &error)) {
        *report += error + "\n";
        return false;
    }
    std::vector<FIT_CHECK_CONSTRAINT> constraints;
    for (const io::RAW_ASSIGNMENT& a : info.assignments)
        if (a.kind == io::RAW_ASSIGNMENT::LOCATION) constraints.push_back({a.to, a.value});
    bool ok = true;
    for (const char* snapshot : {"placed", "routed", "retimed", "final"}) {
        // Only parts with interconnect registers have a retimed snapshot, and
        // a run stopped before the end has no final one.
        const std::string name = snapshot;
        // Only these two may be absent. A missing placed or routed snapshot goes on to the read
        // below, whose failure counts against the result.
        if ((name == "retimed" || name == "final") && !std::filesystem::exists(info.db_dir() + "/" + name + "/design.json"))
            continue;
        io::SNAPSHOT_DATA data;
        // Netlists and trees are what is checked: the port maps stay unread.
        if (!io::snapshot_read(info.db_dir() + "/" + snapshot, &data, &error, false, false)) {
            *report += std::string(snapshot) + ": " + error + "\n";
            // An unreadable snapshot fails the run, but the later ones are still checked.
            ok = false;
            continue;
        }
        // Starts from the first state's netlist as a fallback; the loop then replaces it with the
        // active state's, if there is one. With no states the root stays null and check_fit
        // reports it.
        CDB_ATOM_NETLIST* root = data.partitions.front().states.empty() ? nullptr : data.partitions.front().states[0].netlist;
        for (const io::SNAPSHOT_STATE& s : data.partitions.front().states)
            if (s.state == data.partitions.front().active_state) root = s.netlist;
        const bool routed = std::string(snapshot) != "placed";
        // check_fit stands left of the && so that it still runs after an earlier snapshot has
        // failed. For the placed snapshot the routing is withheld.
        ok = check_fit(root, routed ? data.routing : nullptr, data.part, constraints, snapshot, report) && ok;
    }
    return ok;
}

// The counterpart of check_committed_fit for the design in memory: it makes a single check of the
// present state under the label "memory", and the caller chooses whether routing and pins are
// included.
bool check_open_fit(bool routed, std::string* report, bool pins) {
    std::string local;
    if (report == nullptr) report = &local;
    KHD_ROOT* root = KHD_ROOT::get();
    KHD_DESIGN* design = root ? root->get_design() : nullptr;
    if (design == nullptr) {
        *report += "memory: no open design\n";
        return false;
    }
    std::vector<FIT_CHECK_CONSTRAINT> constraints;
    if (HDB_NAMESPACE* name_space = HDB_NAMESPACE::get_current())
        for (const HDB_OPTION* option : name_space->location_assignments()) {
            const HDB_ASSIGNMENT* a = option->get_assignment();
            // Assignments without a target are left out. The path from the root is used because
            // check_constraint looks atoms up by their full path.
            if (a->get_to() != nullptr) constraints.push_back({a->get_to()->get_hpath_to_root(), a->get_unmodified_value()});
        }
    const CDB_CHIP_DB_ENTRY* chip = design->get_current_settings()->get_chip_entry();
    // A design without a top partition passes a null netlist, which check_fit turns into a
    // reported failure. Without a chip entry the routing is null and only the placement is
    // checked.
    return check_fit(design->get_top_partition() ? design->get_top_partition()->get_netlist() : nullptr,
                     routed && chip ? chip->get_routing() : nullptr, design->get_part(), constraints, "memory", report,
                     pins);
}

}  // namespace suite
