#pragma once
// Atom netlist library: netlists of atoms with input and output terminals,
// blackboxes with child netlists, hierarchy ports, the atom factory and the
// atom definitions.
//
// The list links, terminal slots and fan-out chain are the fields structs of
// h/cdb_atom_layout_sys.h, which the system's header code reads directly; the
// node and fan-out ranges, the terminal-slot ranges and the raw list accessors
// declared here are defined in h/cdb_atom_netlist_sys.h and
// h/cdb_atom_oterm_sys.h. Include those to call them.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "h/cdb_atom_layout_sys.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/hdb/hdb.h"
#include "suite/sym/ksym.h"

class CDB_ATOM_BLACKBOX;
class CDB_ATOM_DEFINITION;
struct CDB_ATOM_EPLACE;
struct CDB_ATOM_SIDE_VALUES;

// 0: one netlist; 1: across the hierarchy; 2: across the hierarchy, but a
// netlist that is not modifiable shows only its blackboxes.
enum class CDB_TRAVERSE : int { LOCAL = 0, FLATTEN = 1, FLATTEN_MODIFIABLE = 2 };

// Constant an input terminal is tied to when it has no source. The values are
// the connect states of a disconnected terminal.
enum CDB_ATOM_TIE : std::uint8_t { CDB_ATOM_TIE_NONE = 0, CDB_ATOM_TIE_VCC = 1, CDB_ATOM_TIE_GND = 2 };

// Global kind of an input terminal (get_global).
enum : std::uint8_t {
    CDB_GLOBAL_NONE = 0,
    CDB_GLOBAL_NON_GLOBAL = 3,
    CDB_GLOBAL_GCLK = 5,
    CDB_GLOBAL_RCLK = 6,
    CDB_GLOBAL_PCLK = 11,
};

// Flag of remove_flagged_nodes.
constexpr std::uint32_t CDB_ATOM_FLAG_REMOVE = 0x400;
// Location index of an unplaced atom.
constexpr std::uint32_t CDB_ATOM_UNPLACED = 0xFFFFFFFFu;

// Header-code types (h/cdb_atom_netlist_sys.h, h/cdb_atom_oterm_sys.h).
template <int IS_CONST>
class CDB_ATOM_ITERATOR;
template <int IS_CONST>
class CDB_ATOM_FANOUT_ITERATOR;
template <class NODE_T, class TERM_T>
class CDB_ATOM_TERM_SLOT_ITER;
template <class ITERATOR>
class CDB_ATOM_RANGE;
class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;
using CDB_ATOM_VALID_ITERM_ITER = CDB_ATOM_TERM_SLOT_ITER<CDB_ATOM_NODE, CDB_ATOM_ITERM>;
using CDB_ATOM_VALID_OTERM_ITER = CDB_ATOM_TERM_SLOT_ITER<CDB_ATOM_NODE, CDB_ATOM_OTERM>;
using CDB_ATOM_CONST_VALID_ITERM_ITER = CDB_ATOM_TERM_SLOT_ITER<const CDB_ATOM_NODE, const CDB_ATOM_ITERM>;
using CDB_ATOM_CONST_VALID_OTERM_ITER = CDB_ATOM_TERM_SLOT_ITER<const CDB_ATOM_NODE, const CDB_ATOM_OTERM>;

// A terminal by value: atom id, port symbol (namespace 8 for input ports,
// 9 for output ports) and literal index. The system reads the fields in this
// order (two 32-bit words, then 16 bits).
class CDB_ATOM_LOGICAL_PORT {
public:
    CDB_ATOM_LOGICAL_PORT() = default;
    CDB_ATOM_LOGICAL_PORT(std::uint32_t atom_id, KSYM port, std::uint16_t index)
        : m_atom_id(atom_id), m_port(port), m_index(index) {}
    explicit CDB_ATOM_LOGICAL_PORT(const CDB_ATOM_ITERM* iterm);
    explicit CDB_ATOM_LOGICAL_PORT(const CDB_ATOM_OTERM* oterm);

    std::uint32_t get_atom_id() const { return m_atom_id; }
    KSYM get_port() const { return m_port; }
    std::uint16_t get_index() const { return m_index; }
    bool is_input() const { return m_port.get_namespace().id() == KSYM_NS_INPUT_PORT; }

    bool operator==(const CDB_ATOM_LOGICAL_PORT& o) const {
        return m_atom_id == o.m_atom_id && m_port == o.m_port && m_index == o.m_index;
    }
    bool operator!=(const CDB_ATOM_LOGICAL_PORT& o) const { return !(*this == o); }
    bool operator<(const CDB_ATOM_LOGICAL_PORT& o) const {
        if (m_atom_id != o.m_atom_id) return m_atom_id < o.m_atom_id;
        if (m_port != o.m_port) return m_port < o.m_port;
        return m_index < o.m_index;
    }

private:
    std::uint32_t m_atom_id = 0xFFFFFFFFu;
    KSYM m_port;
    std::uint16_t m_index = 0;
};

template <>
struct std::hash<CDB_ATOM_LOGICAL_PORT> {
    size_t operator()(const CDB_ATOM_LOGICAL_PORT& p) const noexcept {
        return (static_cast<size_t>(p.get_atom_id()) * 257u + p.get_port().id()) * 257u + p.get_index();
    }
};

// ---- Terminals ---------------------------------------------------------------

class CDB_ATOM_ITERM : public CDB_ATOM_ITERM_FIELDS {
public:
    CDB_ATOM_NODE* get_node() const { return m_node; }
    std::uint32_t get_port_type() const { return m_port_type; }
    std::uint16_t get_literal_index() const { return m_index; }
    // Symbol of the port type's name in namespace 8.
    KSYM get_port_symbol() const;
    // The name of the port in the atom's definition (the port type's own
    // name, lower case, for a port outside it).
    KSYM get_wysiwyg_port_symbol() const;
    const char* get_wysiwyg_port_name() const { return get_wysiwyg_port_symbol().cname(); }

    // The port type the terminal is used as (its own port type unless set).
    std::uint32_t get_usage() const { return (m_bits & USAGE_BIT) != 0 ? get_set_usage() : m_port_type; }
    // ---- ECO basic edits ----
    // The usage as a port symbol (namespace 8), the form the node's
    // float and inversion queries take.
    KSYM get_any_usage_as_symbol() const;
    // Journalled like the other terminal changes.
    void set_literal_index(std::uint16_t index);
    // ---- end ECO basic edits ----
    // Also true for the I/O usage of a pin's I/O atom terminal: an input
    // buffer's pad input is used as 380 (the pad's way into its input
    // register), an output buffer's data input as 68 (data out to the pin).
    bool is_used_as(std::uint32_t port_type) const { return get_usage() == port_type || has_io_usage(port_type); }
    bool has_io_usage(std::uint32_t port_type) const;
    void set_usage_as(std::uint32_t port_type);

    // LOCAL: the immediate source. Otherwise the source seen through
    // hierarchy ports and boxes, both ways, up to the first atom that is
    // neither; null when the signal has no driver.
    CDB_ATOM_OTERM* get_source(CDB_TRAVERSE traverse = CDB_TRAVERSE::LOCAL) const;
    bool is_connected() const { return m_source != nullptr; }
    // Makes the terminal the last fan-out of source (null disconnects);
    // clears a tie.
    void set_source(CDB_ATOM_OTERM* source);
    // Unlinks the terminal from its source's chain and ties it as given.
    void disconnect_from_source(CDB_ATOM_TIE state = CDB_ATOM_TIE_NONE);

    CDB_ATOM_TIE get_tie() const { return static_cast<CDB_ATOM_TIE>(m_bits & TIE_MASK); }
    void set_tie(CDB_ATOM_TIE tie);
    void set_vcc() { set_tie(CDB_ATOM_TIE_VCC); }
    void set_gnd() { set_tie(CDB_ATOM_TIE_GND); }
    // Tied and without a source.
    bool is_vcc_or_gnd() const { return m_source == nullptr && get_tie() != CDB_ATOM_TIE_NONE; }

    bool is_inverted() const { return (m_bits & INVERT_BIT) != 0; }
    void set_invert(bool on);
    void clear_invert() { set_invert(false); }

    std::uint8_t get_global() const { return static_cast<std::uint8_t>((m_bits >> GLOBAL_SHIFT) & 0xF); }
    void set_global(std::uint8_t kind);
    bool is_global() const {
        const std::uint8_t g = get_global();
        return g == CDB_GLOBAL_GCLK || g == CDB_GLOBAL_RCLK || g == CDB_GLOBAL_PCLK;
    }

    // ---- delay chains ----
    // Delay-chain type 8 is the pad-to-core chain of an input: a core
    // atom's non-global input fed straight from a pin's input buffer is
    // linked to chain 0, on families with two such chains a second one to
    // chain 1 (the inputs of the buffer's fan-out in chain order). False and
    // 0xFFFFFFFF for any other type or input.
    bool is_connected_to_delay_chain(int type) const;
    std::uint32_t get_delay_chain_index(int type) const;
    // ---- end delay chains ----
    // ---- interconnect-register depopulation ----
    // The terminal reads a constant 0: no source, tied to GND and not
    // inverted, or tied to VCC and inverted.
    bool is_logical_gnd() const;
    // ---- end interconnect-register depopulation ----

    // Next terminal of the source's fan-out chain. The chain is the local
    // one; the argument is the traversal the caller walks with.
    CDB_ATOM_ITERM* get_next_fanout(int traverse) const;

    CDB_ATOM_LOGICAL_PORT get_logical_port() const { return CDB_ATOM_LOGICAL_PORT(this); }

    // ---- register duplication and early retiming ----
    // The terminal's input slot on its atom (the ordered-input index; not
    // get_literal_index, its index within its port type); the atom's
    // ordered input count when no slot holds it (destroyed or cleared).
    std::size_t get_port_index() const;
    // Destroyed through CDB_ATOM_FACTORY::destroy_iterm.
    bool is_destroyed() const { return (m_bits & DESTROYED_BIT) != 0; }
    // ---- end register duplication and early retiming ----

private:
    friend class CDB_ATOM_NODE;
    friend class CDB_ATOM_OTERM;
    friend class CDB_ATOM_FACTORY;
    friend class CDB_CHANGE_UNDO;
    CDB_ATOM_ITERM(CDB_ATOM_NODE* node, std::uint32_t port_type, std::uint16_t index)
        : m_port_type(port_type), m_index(index) {
        m_node = node;
    }
    void unlink_from_source();
    void changed() const;
    std::uint32_t get_set_usage() const;
    // Sets the usage without telling the journal (set_usage_as and undo).
    void store_usage(std::uint32_t usage);

    static constexpr std::uint16_t TIE_MASK = 0x3;
    static constexpr std::uint16_t INVERT_BIT = 0x4;
    static constexpr int GLOBAL_SHIFT = 3;
    // The usage differs from the port type and is kept beside the netlist
    // (set on few terminals; an input terminal stays at 32 bytes).
    static constexpr std::uint16_t USAGE_BIT = 0x4000;
    static constexpr std::uint16_t DESTROYED_BIT = 0x8000;

    std::uint32_t m_port_type;
    std::uint16_t m_index;
    std::uint16_t m_bits = 0;
};

class CDB_ATOM_OTERM : public CDB_ATOM_OTERM_FIELDS {
public:
    CDB_ATOM_NODE* get_node() const { return m_node; }
    std::uint32_t get_port_type() const { return m_port_type; }
    std::uint16_t get_literal_index() const { return m_index; }
    // Symbol of the port type's name in namespace 9.
    KSYM get_port_symbol() const;
    // As CDB_ATOM_ITERM::get_wysiwyg_port_symbol.
    KSYM get_wysiwyg_port_symbol() const;
    const char* get_wysiwyg_port_name() const { return get_wysiwyg_port_symbol().cname(); }

    std::uint32_t get_any_usage_as() const { return (m_bits & USAGE_BIT) != 0 ? get_set_usage() : m_port_type; }
    // Also true for the I/O usage of a pin's I/O atom terminal: an input
    // buffer's output is used as 9 (pin data into the core), an output
    // register's output as 253, an output-enable register's as 254, an
    // input register's as 510.
    bool is_used_as(std::uint32_t port_type) const {
        return get_any_usage_as() == port_type || has_io_usage(port_type);
    }
    bool has_io_usage(std::uint32_t port_type) const;
    void set_usage_as(std::uint32_t port_type);

    // The signal's name; null when the terminal has none.
    const HDB_INSTANCE_NAME* get_instance_name() const {
        return (m_bits & NAME_BIT) != 0 ? get_set_instance_name() : nullptr;
    }
    void set_instance_name(const HDB_INSTANCE_NAME* name);
    // The name's path, else the atom's.
    std::string get_string_hpath() const;

    // Appends iterm at the end of the fan-out chain (taking it from its
    // previous source); same as iterm->set_source(this).
    void insert_fanout(CDB_ATOM_ITERM* iterm);
    CDB_ATOM_ITERM* get_first_fanout() const { return m_first_fanout; }
    std::size_t get_number_of_local_fanouts() const;
    bool has_fanout(CDB_TRAVERSE traverse) const;
    // ---- final placement checks ----
    // The one load seen with the traversal; null when there is none. A
    // second load is the internal error "only one fanout" (SUITE).
    CDB_ATOM_ITERM* get_only_fanout_or_die(CDB_TRAVERSE traverse);
    // ---- end of final placement checks ----
    // ---- interconnect-register depopulation ----
    // Exactly n loads seen with the traversal (the count stops past n).
    bool has_fanout_exactly(std::size_t n, CDB_TRAVERSE traverse) const;
    // ---- end interconnect-register depopulation ----
    // ---- periphery-core transfers ----
    // Loads seen through hierarchy boundaries (the flattened fan-out).
    int count_flatten_fanouts() const;
    // ---- end periphery-core transfers ----
    // ---- register duplication ----
    // Fewer than n loads seen with the traversal (the count stops at n).
    bool has_fanout_less_than(std::size_t n, CDB_TRAVERSE traverse) const;
    // ---- end register duplication ----
    // ---- resynthesis ----
    // More than n loads seen with the traversal (the count stops past n).
    bool has_fanout_greater_than(std::size_t n, CDB_TRAVERSE traverse) const;
    // ---- end resynthesis ----

    // Raw chain and ranges: h/cdb_atom_oterm_sys.h.
    CDB_ATOM_ITERM* begin_raw_iterm_fanout() const;
    CDB_ATOM_ITERM* end_raw_iterm_fanout() const;
    CDB_ATOM_FANOUT_ITERATOR<0> begin_iterm_fanout(CDB_TRAVERSE traverse);
    CDB_ATOM_FANOUT_ITERATOR<0> end_iterm_fanout();
    CDB_ATOM_RANGE<CDB_ATOM_FANOUT_ITERATOR<0>> fanout(CDB_TRAVERSE traverse);
    CDB_ATOM_RANGE<CDB_ATOM_FANOUT_ITERATOR<1>> fanout(CDB_TRAVERSE traverse) const;
    CDB_ATOM_RANGE<CDB_ATOM_FANOUT_ITERATOR<1>> cfanout(CDB_TRAVERSE traverse) const;

    CDB_ATOM_LOGICAL_PORT get_logical_port() const { return CDB_ATOM_LOGICAL_PORT(this); }

private:
    friend class CDB_ATOM_NODE;
    friend class CDB_ATOM_ITERM;
    friend class CDB_ATOM_FACTORY;
    friend class CDB_CHANGE_UNDO;
    CDB_ATOM_OTERM(CDB_ATOM_NODE* node, std::uint32_t port_type, std::uint16_t index)
        : m_port_type(port_type), m_index(index) {
        m_node = node;
    }
    void changed() const;
    std::uint32_t get_set_usage() const;
    const HDB_INSTANCE_NAME* get_set_instance_name() const;

    // A usage other than the port type, and a name, are kept beside the
    // netlist (few terminals have them; an output terminal stays at 32 bytes).
    static constexpr std::uint16_t USAGE_BIT = 0x1;
    static constexpr std::uint16_t NAME_BIT = 0x2;

    CDB_ATOM_ITERM* m_last_fanout = nullptr;  // appends without walking the chain
    std::uint32_t m_port_type;
    std::uint16_t m_index;
    std::uint16_t m_bits = 0;
};

// ---- Atoms -------------------------------------------------------------------

class CDB_ATOM_NODE : public CDB_ATOM_NODE_FIELDS {
public:
    // The next atom id; one counter for all netlists, ids are never reused.
    // Reset by suite::world_reset().
    static std::uint32_t s_next_id;
    static std::uint32_t get_next_id() { return s_next_id; }
    // ---- atom-id counter ----
    // Sets the counter; the internal error "!is_id_manipulation_forbidden()"
    // (SUITE) while the ban is in force.
    static void reset_next_id(std::uint32_t next);
    // The ban takes the setting forbid_atom_id_manipulation (default off)
    // as it is now. Both are reset with the world.
    static void forbid_id_manipulation();
    static bool is_id_manipulation_forbidden();
    // ---- end atom-id counter ----

    std::uint32_t get_id() const { return m_id; }
    std::uint16_t get_basic_type() const { return m_basic_type; }
    std::uint16_t get_atom_type() const { return m_atom_type; }
    void set_atom_type(std::uint16_t type);
    // The kind's own type unless set otherwise.
    KSYM get_wysiwyg_type() const;
    void set_wysiwyg_type(KSYM type);
    CDB_ATOM_KIND get_kind() const { return static_cast<CDB_ATOM_KIND>(m_kind); }

    // Physical implementation. On a register, 401 makes it an interconnect
    // register (atom type 401) and 392/396/397/398 an ordinary one (392).
    std::uint16_t get_mode() const { return m_mode; }
    void set_mode(std::uint16_t mode);
    std::uint32_t get_default_element() const { return cdb_vocabulary_kind(get_kind()).default_element; }

    // ---- SPaR preamble and final clock-gate clean-up ----
    // The device element the atom's kind sits on by default (the same
    // number as get_default_element, under the name the system asks by).
    std::uint32_t get_default_dev_element() const { return get_default_element(); }
    // Fan-outs of all the atom's output terminals, seen with the traversal
    // (LOCAL: the terminals' own chains).
    std::size_t get_number_of_fanout(CDB_TRAVERSE traverse) const;
    // ---- end SPaR preamble and final clock-gate clean-up ----

    const HDB_INSTANCE_NAME* get_instance_name() const { return m_name; }
    void set_instance_name(const HDB_INSTANCE_NAME* name);
    // The interned name's id; 0 without a name.
    int get_instance_name_id() const;
    // ---- identifier word ----
    // The node's identifier in the hierarchy database, the 32-bit word the
    // atom holds beside its id: its instance name's id, set with the name
    // (0 without one). The ECO word taint writes it into the atom's HDB-id
    // data item 0.
    std::uint32_t get_hdb_id() const { return static_cast<std::uint32_t>(get_instance_name_id()); }
    // ---- end identifier word ----
    // Full hierarchical path ("" without a name).
    std::string get_string_hpath() const;

    // Null while the atom is in no netlist.
    CDB_ATOM_NETLIST* get_parent_netlist() const { return (m_state & STATE_WAITING) != 0 ? nullptr : m_netlist; }
    bool is_modifiable() const;
    // In its netlist's node list (false before add_node and after removal).
    bool is_linked() const { return (m_state & STATE_LINKED) != 0; }
    // Gives up a removed atom for good: it can no longer be relinked (its
    // memory goes with the netlist's pool). Releasing a linked atom, or one
    // twice, is an internal error (SUITE). The flag is the outside
    // library's and changes nothing here.
    virtual void release(bool flag);
    bool is_released() const { return (m_state & STATE_RELEASED) != 0; }

    // Location: a place gid, a routing gid, or CDB_ATOM_UNPLACED; the
    // element is 0 when unplaced. One setter changes both.
    std::uint32_t get_location_index() const { return m_location_index; }
    std::uint32_t get_location_element() const { return m_location_element; }
    void set_location(std::uint32_t index, std::uint32_t element);
    void clear_location() { set_location(CDB_ATOM_UNPLACED, 0); }

    // Early-placement location; false when there is none (-1).
    bool get_eplace_location(int& x, int& y) const;
    bool get_eplace_location(double& x, double& y) const;
    void set_eplace_location(int x, int y);
    void set_eplace_location(double x, double y);
    void clear_eplace_location();

    // Atom bits (CDB_ATOM_BITS_ENUM values 0..63): legal and set masks.
    bool bit_is_legal(unsigned bit) const { return bit < 64 && ((get_legal_bits() >> bit) & 1u) != 0; }
    bool test_bit(unsigned bit) const { return bit < 64 && ((get_set_bits() >> bit) & 1u) != 0; }
    void set_bit(unsigned bit);
    void clear_bit(unsigned bit);
    // All bits legal and none set unless set otherwise (kept beside the
    // atom then).
    std::uint64_t get_legal_bits() const {
        return (m_state & STATE_LEGAL_BITS) != 0 ? get_kept_bits(false) : ~std::uint64_t(0);
    }
    std::uint64_t get_set_bits() const { return (m_state & STATE_SET_BITS) != 0 ? get_kept_bits(true) : 0; }
    void set_legal_bits(std::uint64_t mask);

    // Flag word (CDB_ATOM_FLAG_REMOVE, ...).
    std::uint32_t get_flags() const { return (m_state & STATE_FLAGS) != 0 ? get_kept_flags() : 0; }
    bool test_flags(std::uint32_t mask) const { return (get_flags() & mask) != 0; }
    void set_flags(std::uint32_t mask);
    void clear_flags(std::uint32_t mask);

    // Kind queries.
    virtual bool is_lcell() const;  // logic cell, wire LUT or logic module
    // The LUT kind of which an ALE holds at most one.
    bool is_logic_module() const;
    // An atom of the periphery: I/O pads, buffers and registers, PLLs, clock
    // buffers and gates, EMIF blocks and periphery-core transfers.
    bool is_peripheral() const;
    virtual bool is_wire_lut() const;
    virtual bool is_ff() const;  // any register, interconnect registers included
    virtual bool is_interconnect_reg() const;
    virtual bool is_lutram() const;
    virtual bool is_ram() const;
    virtual bool is_mac() const;
    // A DSP atom that is not a MAC (placed at DSP sites, never merged).
    bool is_other_dsp() const;
    // The default value of the atom's unconnected input port: true for GND.
    bool input_port_defaults_to_gnd(std::uint32_t port_type) const;
    // ---- ECO basic edits ----
    // Per port usage (a namespace-8 symbol): the input reads 1 when left
    // open, and the atom can invert it itself (a tie needs no driver).
    bool port_floats_high(KSYM usage) const;
    bool has_programmable_inversion(KSYM usage) const;
    // ---- end ECO basic edits ----
    virtual bool is_io_pad() const;
    virtual bool is_io_ibuf() const;
    virtual bool is_io_obuf() const;
    virtual bool is_pll() const;
    virtual bool is_clkbuf() const;
    virtual bool is_clock_gate() const;
    virtual bool is_clk_pulse() const;
    virtual bool is_port() const;  // hierarchy port or design pin (basic type 220)
    // Direction of a port: an input port has only its output terminal 3, an
    // output port only its input terminal 20, a bidirectional one both.
    // False for other atoms.
    bool is_input() const;
    bool is_output() const;
    bool is_bidir() const;
    virtual bool is_box() const;   // basic type 2
    // ---- I/O delay chains ----
    // A pin's I/O atom: an I/O buffer, pad or I/O register (a register of
    // role 396, 397 or 398).
    virtual bool is_io() const;
    // A register's role (its mode): 396 input, 397 output, 398
    // output-enable register, 392 an ordinary one; 0 for other atoms.
    virtual std::uint32_t get_register_role() const;
    // The I/O register tests: input register (role 396, or an ordinary
    // register whose data input a pin's input buffer feeds straight: the
    // register sits in the pin's I/O cell), output-enable register (role
    // 398), output register (role 397); any of the three; a second input
    // register (an input register fed by another one). Atoms the pins'
    // delay chains never act on (PLLs, clock buffers and gates,
    // periphery-core transfers) pass the exclusion test.
    virtual bool is_input_register() const;
    virtual bool is_oe_register() const;
    virtual bool is_output_register() const;
    virtual bool is_io_register() const;
    virtual bool is_second_input_register() const;
    virtual bool is_excluded_from_io_delay_chains() const;
    // ---- end I/O delay chains ----
    CDB_ATOM_BLACKBOX* as_blackbox();
    const CDB_ATOM_BLACKBOX* as_blackbox() const;

    // Terminal slots. The definition's ports come first, in definition order,
    // one slot per literal index; terminals of other ports are appended.
    std::size_t get_num_iterm_slots() const { return m_iterms.size(); }
    std::size_t get_num_oterm_slots() const { return m_oterms.size(); }
    CDB_ATOM_ITERM* get_iterm_in_slot(std::size_t slot) const { return m_iterms[slot]; }
    CDB_ATOM_OTERM* get_oterm_in_slot(std::size_t slot) const { return m_oterms[slot]; }
    CDB_ATOM_ITERM* get_input_term_by_type(std::uint32_t port_type, std::uint16_t index) const;
    CDB_ATOM_OTERM* get_output_term_by_type(std::uint32_t port_type, std::uint16_t index) const;
    // Makes the terminal (in its definition slot, else a new one); returns
    // the existing one when there is one.
    CDB_ATOM_ITERM* create_input_term(std::uint32_t port_type, std::uint16_t index = 0);
    CDB_ATOM_OTERM* create_output_term(std::uint32_t port_type, std::uint16_t index = 0);
    // The first output terminal in slot order (the definition's main output).
    CDB_ATOM_OTERM* get_preferred_oterm() const;
    // ---- interconnect-register depopulation ----
    // The atom's only output terminal; null when it has none or several,
    // which with must_exist is the internal error "single oterm" (SUITE).
    CDB_ATOM_OTERM* get_single_oterm(bool must_exist) const;
    // The same for the atom's only input terminal ("single iterm").
    CDB_ATOM_ITERM* get_single_iterm(bool must_exist) const;
    // ---- end interconnect-register depopulation ----

    // ---- early retiming ----
    // The atom's input slots (ordered inputs), empty ones included.
    std::size_t get_ordered_input_count() const { return m_iterms.size(); }
    // Puts the terminal (one of this atom's, or null to clear) into input
    // slot `index`, which must be below the ordered input count (internal
    // error "index < get_ordered_input_count()", SUITE). The terminal that
    // held the slot keeps its connection; destroy it separately.
    void set_ordered_input_term(CDB_ATOM_ITERM* iterm, std::size_t index);
    // ---- end early retiming ----

    // Valid terminals in slot order: h/cdb_atom_netlist_sys.h.
    CDB_ATOM_RANGE<CDB_ATOM_VALID_ITERM_ITER> iterms();
    CDB_ATOM_RANGE<CDB_ATOM_VALID_OTERM_ITER> oterms();
    CDB_ATOM_RANGE<CDB_ATOM_CONST_VALID_ITERM_ITER> citerms() const;
    CDB_ATOM_RANGE<CDB_ATOM_CONST_VALID_OTERM_ITER> coterms() const;

    CDB_ATOM_NODE(const CDB_ATOM_NODE&) = delete;
    CDB_ATOM_NODE& operator=(const CDB_ATOM_NODE&) = delete;

protected:
    friend class CDB_ATOM_NETLIST;
    friend class CDB_ATOM_FACTORY;
    friend class CDB_ATOM_ITERM;
    friend class CDB_ATOM_OTERM;
    friend class CDB_CHANGE_UNDO;
    CDB_ATOM_NODE(CDB_ATOM_KIND kind, std::uint32_t id);
    // Atoms and terminals live in slab pools and are never destroyed one by
    // one; nothing here needs a destructor.
    ~CDB_ATOM_NODE() = default;

    void changed() const;
    void* allocate(std::size_t bytes);
    template <class TERM>
    void set_slot(KTL_SMALL_VECTOR<TERM*>& slots, std::size_t slot, TERM* term);

    // Values kept beside the atom: its netlist's, else its own record while
    // it is in no netlist (null when it has none; made when written).
    const CDB_ATOM_SIDE_VALUES* side_values() const;
    CDB_ATOM_SIDE_VALUES& side_values_to_write();
    std::uint64_t get_kept_bits(bool set) const;
    void keep_bits(bool set, std::uint64_t bits);
    std::uint32_t get_kept_flags() const;
    void keep_flags(std::uint32_t flags);
    void keep_wysiwyg_type(KSYM type);
    const CDB_ATOM_EPLACE* find_eplace() const;
    void keep_eplace(const CDB_ATOM_EPLACE& e);

    static constexpr std::uint8_t STATE_LINKED = 1;
    static constexpr std::uint8_t STATE_RELEASED = 2;
    // Values kept beside the atom: legal bits other than all, an
    // early-placement location, set bits other than none, flags other than
    // none, a WYSIWYG type other than its kind's.
    static constexpr std::uint8_t STATE_LEGAL_BITS = 4;
    static constexpr std::uint8_t STATE_EPLACE = 8;
    static constexpr std::uint8_t STATE_SET_BITS = 16;
    // In no netlist, with values of its own: m_waiting holds them.
    static constexpr std::uint8_t STATE_WAITING = 32;
    static constexpr std::uint8_t STATE_FLAGS = 64;
    static constexpr std::uint8_t STATE_WYSIWYG_TYPE = 128;

    // The default element follows from the kind, the identifier word from
    // the name; early-placement locations, the atom bits, the flag word and
    // a WYSIWYG type of its own live beside the atom (few atoms have them),
    // so an atom is 136 bytes.
    union {
        CDB_ATOM_NETLIST* m_netlist = nullptr;
        CDB_ATOM_SIDE_VALUES* m_waiting;
    };
    const HDB_INSTANCE_NAME* m_name = nullptr;
    std::uint16_t m_atom_type = 0;
    std::uint16_t m_mode = 0;
    std::uint8_t m_kind = 0;
    std::uint8_t m_state = 0;
    std::uint32_t m_location_index = CDB_ATOM_UNPLACED;
    std::uint32_t m_location_element = 0;
};

// A box atom (basic type 2). Its ports have names; a terminal of the box is
// bound to one port, and the child netlist holds one hierarchy port atom per
// port, whose leaf name is the port's name. A box without a child netlist,
// or with an empty one, is a leaf black box.
class CDB_ATOM_BLACKBOX : public CDB_ATOM_NODE {
public:
    CDB_ATOM_NETLIST* get_child_netlist() const { return m_child_netlist; }
    // Also sets the child's parent box (and clears the former child's).
    void set_child_netlist(CDB_ATOM_NETLIST* child);

    std::uint32_t get_port_count() const;
    // "" for an index out of range.
    const char* get_port_by_index(std::uint32_t index) const;
    // Port index of the name; -1 when the box has no such port.
    int find_port(std::string_view name) const;
    std::uint32_t add_port(std::string_view name);
    // Binds a terminal of this box to the named port (made when missing).
    void set_port_by_name(CDB_ATOM_ITERM* iterm, std::string_view name);
    void set_port_by_name(CDB_ATOM_OTERM* oterm, std::string_view name);
    // Port index of a bound terminal, -1 when unbound.
    int get_index(const CDB_ATOM_ITERM* iterm) const;
    int get_index(const CDB_ATOM_OTERM* oterm) const;
    // Port name of a bound terminal, "" when unbound.
    const char* get_name(const CDB_ATOM_ITERM* iterm) const;
    const char* get_name(const CDB_ATOM_OTERM* oterm) const;
    // The terminal bound to a port; null when none.
    CDB_ATOM_ITERM* get_iterm_of_port(std::uint32_t index) const;
    CDB_ATOM_OTERM* get_oterm_of_port(std::uint32_t index) const;

    struct PORTS;

private:
    friend class CDB_ATOM_FACTORY;
    CDB_ATOM_BLACKBOX(std::uint32_t id, PORTS* ports) : CDB_ATOM_NODE(CDB_ATOM_KIND::BOX, id), m_ports(ports) {}
    int index_of(const void* term) const;
    void bind(const void* term, std::string_view name);
    void ports_will_change();

    PORTS* m_ports;  // owned by the pool the box was carved from
};

// ---- Netlist -----------------------------------------------------------------

// LUT function of a logic cell: bit i is the output for the input
// combination whose bit k is the value of data input k (DATAA = bit 0).
struct CDB_LUTMASK {
    std::uint8_t inputs = 0;
    std::uint64_t mask = 0;
    bool operator==(const CDB_LUTMASK& o) const { return inputs == o.inputs && mask == o.mask; }
    // Sets both (the mask's bits beyond 2^inputs are dropped).
    void set_value(std::uint8_t input_count, std::uint64_t value);
    // The mask of an `inputs`-input LUT that passes data input `input`
    // (DATAA = 0) to its output.
    static std::uint64_t imask(std::uint8_t inputs, unsigned input);
    // ---- equations ----
    // Builds the mask from a Boolean equation over the inputs A..F (A =
    // DATAA = bit 0 of the row number): `!` binds tightest, then `&`, `^`,
    // `|`; parentheses and blanks as usual. With fit_inputs the input count
    // becomes the highest input named (1 when it names none), else 6. False
    // (the mask untouched) for text that is no such equation, the empty
    // text included.
    bool set_equation(const std::string& equation, bool fit_inputs);
    // ---- end equations ----
    // ---- resynthesis ----
    // The LUT-mask library's limit on the inputs of a mask it builds (6 by
    // default; resynthesis sets it before mapping). Reset with the world.
    static int max_num_inputs;
    // ---- end resynthesis ----
};

class CDB_ATOM_NETLIST : public CDB_ATOM_NETLIST_FIELDS {
public:
    CDB_ATOM_NETLIST();
    ~CDB_ATOM_NETLIST();
    CDB_ATOM_NETLIST(const CDB_ATOM_NETLIST&) = delete;
    CDB_ATOM_NETLIST& operator=(const CDB_ATOM_NETLIST&) = delete;

    // Appends a new atom (made by the factory, in no netlist) to the node
    // list, and a box also to the blackbox list.
    void add_node(CDB_ATOM_NODE* node);
    // Disconnects the atom's terminals, then unlinks it from the lists and
    // the id table. Its memory stays with the netlist, so relink_node can
    // bring it back.
    void remove_node(CDB_ATOM_NODE* node);
    // Re-links a removed atom between its former neighbours when they are
    // still adjacent (undo in reverse order), else at the end. Connections are
    // not restored.
    void relink_node(CDB_ATOM_NODE* node);
    // Removes every atom carrying CDB_ATOM_FLAG_REMOVE; returns how many.
    std::size_t remove_flagged_nodes();

    // Linked atom of this netlist by id, null when none.
    CDB_ATOM_NODE* get_atom_by_id(std::uint32_t id) const;
    // Hierarchy port atom of this netlist by leaf name.
    CDB_ATOM_NODE* find_port_atom(std::string_view leaf_name) const;
    // Terminal of a linked atom of this netlist, null when none.
    CDB_ATOM_ITERM* find_iterm(const CDB_ATOM_LOGICAL_PORT& port) const;
    CDB_ATOM_OTERM* find_oterm(const CDB_ATOM_LOGICAL_PORT& port) const;

    std::size_t size() const;  // linked atoms
    // LOCAL: the linked atoms; otherwise the atoms the node walk of that
    // traversal visits (boxes with a non-empty child replaced by its atoms).
    std::size_t size(CDB_TRAVERSE traverse) const;
    std::size_t size(int traverse) const { return size(static_cast<CDB_TRAVERSE>(traverse)); }
    // Checks the lists, the id table and every terminal's chain; a fault is
    // an internal error (SUITE) naming it. The level is the outside
    // library's and changes nothing here.
    void sanity_check(int level) const;
    // Gives the linked atoms the ids first, first + 1, ... in list order,
    // calling back (old id, new id) for each; the id table and the LUT
    // masks follow. The counter moves past the last id.
    void reindex_ids(std::uint32_t first, const std::function<void(std::uint32_t, std::uint32_t)>& callback);
    // The names the netlist's atoms were created from (new name -> old
    // name); empty unless a reader or a pass recorded some.
    using CREATED_FROM_MAP = std::map<std::string, std::string>;
    CREATED_FROM_MAP* get_created_from_map();
    bool empty() const { return m_node_list_head == nullptr; }
    bool is_modifiable() const { return m_is_modifiable; }
    void set_modifiable(bool on);
    CDB_ATOM_BLACKBOX* get_parent_blackbox() const;
    // ---- GND driver ----
    // The output terminal that drives constant 0 for the netlist; null when
    // it has none (ties need none) or its atom was removed. The terminal must
    // be of an atom of this netlist (internal error
    // "oterm->get_node()->get_parent_netlist() == this", SUITE).
    CDB_ATOM_OTERM* get_gnd_oterm() const;
    // With a change journal open (an editor exists) the designation is
    // journalled: undo gives back the one before.
    void set_gnd_oterm(CDB_ATOM_OTERM* oterm);
    // The ground output terminal, made when the netlist has none: a logic
    // cell with the constant-0 mask named "~GND" (in a box's netlist
    // "<box>|~GND"; a name an atom of the netlist holds takes "~<n>" after
    // it), added unplaced and unconnected, and designated. With a change
    // journal open the atom, its mask and the designation are journalled, so
    // undo takes the atom out again and the netlist has no ground terminal.
    CDB_ATOM_OTERM* get_or_create_gnd_oterm();
    // ---- end GND driver ----

    // LUT masks of this netlist's logic cells; false when none is set.
    bool get_lutmask(const CDB_ATOM_NODE* atom, CDB_LUTMASK* mask) const;
    void set_lutmask(const CDB_ATOM_NODE* atom, const CDB_LUTMASK& mask);

    // Bumped by every change of the netlist, its atoms or their terminals.
    std::uint64_t get_cookie() const;
    void bump_cookie();
    // The tree of instance names the netlist's atoms are named in: the one
    // set, else the open project's namespace (null when no project is open).
    HDB_NAMESPACE* get_namespace() const;
    void set_namespace(HDB_NAMESPACE* name_space);

    // Raw lists (position = atom, end = null) and node ranges:
    // h/cdb_atom_netlist_sys.h.
    CDB_ATOM_NODE* begin_raw_node_list() const;
    CDB_ATOM_NODE* end_raw_node_list() const;
    CDB_ATOM_NODE* begin_blackboxes() const;
    CDB_ATOM_NODE* end_blackboxes() const;
    CDB_ATOM_ITERATOR<0> begin_node_list(CDB_TRAVERSE traverse);
    CDB_ATOM_ITERATOR<0> end_node_list();
    CDB_ATOM_RANGE<CDB_ATOM_ITERATOR<0>> nodes(CDB_TRAVERSE traverse);
    CDB_ATOM_RANGE<CDB_ATOM_ITERATOR<1>> nodes(CDB_TRAVERSE traverse) const;
    CDB_ATOM_RANGE<CDB_ATOM_ITERATOR<1>> cnodes(CDB_TRAVERSE traverse) const;

    struct STATE;

private:
    friend class CDB_ATOM_NODE;
    friend class CDB_ATOM_BLACKBOX;
    friend class CDB_ATOM_FACTORY;
    friend class CDB_CHANGE_UNDO;
    void* allocate(std::size_t bytes);
    void unlink(CDB_ATOM_NODE* node);
    void index(CDB_ATOM_NODE* node);
    void index_port(CDB_ATOM_NODE* node);  // the port-name index of index()
    void unindex(CDB_ATOM_NODE* node);
    void rename_port(CDB_ATOM_NODE* node, const HDB_INSTANCE_NAME* old_name);

    std::unique_ptr<STATE> m_state;
};

// Equivalent terminal on the other side of a hierarchy boundary: for a box
// input terminal, the output terminal of the child's input port atom; for an
// output port atom's input terminal, the box's output terminal of that port.
// Null when the terminal is at no boundary.
CDB_ATOM_OTERM* cdb_hier_get_equivalent_oterm(CDB_ATOM_ITERM* iterm);
const CDB_ATOM_OTERM* cdb_hier_get_equivalent_oterm(const CDB_ATOM_ITERM* iterm);
// The other way: for a box output terminal, the input terminal of the
// child's output port atom; for an input port atom's output terminal, the
// box's input terminal of that port.
CDB_ATOM_ITERM* cdb_hier_get_equivalent_iterm(CDB_ATOM_OTERM* oterm);
const CDB_ATOM_ITERM* cdb_hier_get_equivalent_iterm(const CDB_ATOM_OTERM* oterm);

// ---- Definitions and factory ------------------------------------------------------

// Port definitions of a kind, by index, with their WYSIWYG names.
class CDB_ATOM_DEFINITION {
public:
    static const CDB_ATOM_DEFINITION& get(CDB_ATOM_KIND kind);

    CDB_ATOM_KIND get_kind() const { return m_entry->kind; }
    std::uint32_t get_num_input_ports() const { return m_entry->input_count; }
    std::uint32_t get_num_output_ports() const { return m_entry->output_count; }
    const CDB_PORT_DEFINITION& get_input_port(std::uint32_t i) const { return m_entry->inputs[i]; }
    const CDB_PORT_DEFINITION& get_output_port(std::uint32_t i) const { return m_entry->outputs[i]; }
    KSYM get_input_wysiwyg_symbol(std::uint32_t i) const;
    KSYM get_output_wysiwyg_symbol(std::uint32_t i) const;
    // Slot of (port type, index) among the definition's slots; -1 when the
    // definition has no such port.
    int get_input_slot(std::uint32_t port_type, std::uint16_t index) const;
    int get_output_slot(std::uint32_t port_type, std::uint16_t index) const;
    std::uint32_t get_num_input_slots() const { return m_input_slots; }
    std::uint32_t get_num_output_slots() const { return m_output_slots; }

    explicit CDB_ATOM_DEFINITION(const CDB_KIND_ENTRY& entry);

private:
    const CDB_KIND_ENTRY* m_entry;
    std::uint32_t m_input_slots = 0;
    std::uint32_t m_output_slots = 0;
    std::unique_ptr<KSYM[]> m_input_names;
    std::unique_ptr<KSYM[]> m_output_names;
};

class CDB_ATOM_FACTORY {
public:
    // A new atom of the kind with the terminals of its definition, in no
    // netlist yet. Its memory comes from the pool of `pool_of` (pass the
    // netlist it will be added to), else from the world's pool.
    static CDB_ATOM_NODE* create_node(CDB_ATOM_KIND kind, CDB_ATOM_NETLIST* pool_of = nullptr);
    // For readers: the definition's slots without terminals, and the given
    // id (the counter moves past it) or, with CDB_VOCABULARY_NONE, the next.
    static CDB_ATOM_NODE* create_bare_node(CDB_ATOM_KIND kind, std::uint32_t id,
                                           CDB_ATOM_NETLIST* pool_of = nullptr);
    // By the library's factory code (9: logic cell; 2: a port, an input
    // port atom with its output 3 and its input 20), from the world's pool;
    // the flag is stored nowhere. Another code is the internal error
    // "unknown atom factory code <code>" (SUITE).
    static CDB_ATOM_NODE* create_node(int factory_code, bool flag);
    // ---- atoms by basic type ----
    // A new atom of the first kind (in vocabulary order) with the basic
    // type, in no netlist yet and without terminals: the definition's slots
    // stay empty until create_input_term and create_output_term fill them.
    // From the world's pool. The family is stored nowhere (the kinds are
    // every family's). Null for a basic type that no kind has.
    static CDB_ATOM_NODE* create_node(std::uint32_t family, CDB_ATOM_BASIC_TYPE basic_type);
    // ---- end atoms by basic type ----
    // ---- early retiming ----
    // Destroys an input terminal: disconnected from its source, taken out
    // of its atom's slot when it still holds one, marked destroyed. Its
    // memory stays with the netlist's pool. Null is ignored.
    static void destroy_iterm(CDB_ATOM_ITERM* iterm);
    // ---- end early retiming ----
};

// ---- ports made after the fit ----
// The port view of an atom (the library's port cast): the atom itself when
// it is a port, else null.
CDB_ATOM_NODE* cdb_port_view(CDB_ATOM_NODE* atom);
// The library's own set-up of a port atom made after the fit: right after
// naming it, and at its end with an index and a global id. Both recording:
// journal "CDB_ATOM_PORT::init(<path>)" and
// "CDB_ATOM_PORT::finish(<path>, <index>, <gid>)".
void cdb_port_init(CDB_ATOM_NODE* port);
void cdb_port_finish(CDB_ATOM_NODE* port, std::uint32_t index, std::uint32_t gid);
// ---- end ports made after the fit ----

// Whether the output terminal drives anything, and whether the input
// terminal has a source, seen with the traversal; false for null.
bool cdb_is_connected(const CDB_ATOM_OTERM* oterm, CDB_TRAVERSE traverse);
bool cdb_is_connected(const CDB_ATOM_ITERM* iterm, CDB_TRAVERSE traverse);

// How journals, dumps and debug lines name atoms and terminals: the atom's
// path, else "#<id>"; a terminal as "<atom>.<port label>[<index>]"; "null"
// for null.
std::string cdb_atom_label(const CDB_ATOM_NODE* atom);
std::string cdb_terminal_label(const CDB_ATOM_NODE* atom, bool input, std::uint32_t port_type, std::uint16_t index);
std::string cdb_terminal_label(const CDB_ATOM_ITERM* iterm);
std::string cdb_terminal_label(const CDB_ATOM_OTERM* oterm);

// Hook of the location setter: the placement database and the netlist taint
// listen here. Listeners belong to the current world.
using CDB_LOCATION_LISTENER =
    std::function<void(CDB_ATOM_NODE* atom, std::uint32_t old_index, std::uint32_t old_element)>;
void cdb_add_location_listener(CDB_LOCATION_LISTENER listener);
