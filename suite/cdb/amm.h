#pragma once
// Atom-modification library: the utility through which fitter algorithms
// change the atom netlist. Made by FITCC_ENV::create_atom_mod_utility_for_algorithm,
// owned by the caller and deleted through the virtual destructor; kept in
// the ledger as AMM_ATOM_MOD_UTILITY. Creation and deletion are journalled.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class FITCC_RDB_TABLE;
class HDB_INSTANCE_NAME;

// Port type of an empty connection record (the top of the enumerations).
inline constexpr std::uint32_t AMM_NO_PORT_TYPE = 0xFFFFFFFFu;

// One connection that disconnect_iterm took away, or one that connect is
// asked to make: the source output terminal and the destination (atom,
// input port, index). Empty: no source, no atom, port types AMM_NO_PORT_TYPE.
struct AMM_CONNECTION {
    CDB_ATOM_OTERM* oterm = nullptr;
    CDB_ATOM_NODE* atom = nullptr;
    std::uint32_t iport = AMM_NO_PORT_TYPE;
    std::uint16_t index = 0;
    std::uint32_t oport = AMM_NO_PORT_TYPE;
};

// Algorithm of the fitter environment's own utility, which serves no
// particular algorithm (FITCC_ENV::get_algorithm_independent_amu). Stand-in
// only: the top of the 16-bit range.
inline constexpr int AMM_ALGORITHM_INDEPENDENT = 0xffff;

class AMM_ATOM_MOD_UTILITY {
public:
    AMM_ATOM_MOD_UTILITY(CDB_ATOM_NETLIST* netlist, int algorithm, FITCC_RDB_TABLE* table);
    virtual ~AMM_ATOM_MOD_UTILITY();
    AMM_ATOM_MOD_UTILITY(const AMM_ATOM_MOD_UTILITY&) = delete;
    AMM_ATOM_MOD_UTILITY& operator=(const AMM_ATOM_MOD_UTILITY&) = delete;

    int get_algorithm() const { return m_algorithm; }
    CDB_ATOM_NETLIST* get_atom_netlist() const { return m_netlist; }
    FITCC_RDB_TABLE* get_report_table() const { return m_table; }

    // A terminal that its caller changed directly. Journal
    // "AMM_ATOM_MOD_UTILITY::report_iterm_modification(<atom path>.<port>[<index>])".
    void report_iterm_modification(CDB_ATOM_ITERM* iterm);
    // Disconnects the terminal from its source (tie kept as it is unless
    // to_ground, which ties it to GND). Journal
    // "AMM_ATOM_MOD_UTILITY::disconnect_iterm(<atom path>.<port>[<index>], <b>)".
    void disconnect_iterm(CDB_ATOM_ITERM* iterm, bool to_ground);

    // Gives input (port, index) of the atom (made when missing) the
    // connection of `from`: its source, else its tie, and its inversion. Journal
    // "AMM_ATOM_MOD_UTILITY::copy_iterm_connection(<from>, <atom path>.<port>[<index>])";
    // the changed terminal, or null when from is null.
    CDB_ATOM_ITERM* copy_iterm_connection(const CDB_ATOM_ITERM* from, CDB_ATOM_NODE* atom, std::uint32_t port,
                                          std::uint16_t index);
    // Connects output (oport, oindex) of src to input (iport, iindex) of dst,
    // making either terminal when missing (a widened port gains its bits this
    // way). Journal
    // "AMM_ATOM_MOD_UTILITY::connect(<src>.<port>[<index>], <dst>.<port>[<index>])";
    // the input terminal, or null when src or dst is null.
    CDB_ATOM_ITERM* connect(CDB_ATOM_NODE* src, std::uint32_t oport, std::uint16_t oindex, CDB_ATOM_NODE* dst,
                            std::uint32_t iport, std::uint16_t iindex);

    // A new atom of the atom type with output port oport, named `name`, added
    // at the end of the netlist; null (nothing made) when no atom kind has
    // that atom type and output port. Journal
    // "AMM_ATOM_MOD_UTILITY::create_atom(<atom type>, <oport>, <name path>)".
    CDB_ATOM_NODE* create_atom(std::uint32_t atom_type, std::uint32_t oport, const HDB_INSTANCE_NAME* name,
                               CDB_ATOM_NETLIST* netlist);
    // The LUT mask of a logic cell (in its netlist's mask store). Journal
    // "AMM_ATOM_MOD_UTILITY::set_lutmask(<atom>, <inputs>, 0x<mask>)".
    void set_lutmask(CDB_ATOM_NODE* atom, std::uint8_t inputs, std::uint64_t mask);
    // Moves every fan-out of `from` to the end of `to`'s, in order. Journal
    // "AMM_ATOM_MOD_UTILITY::move_fanout(<from>, <to>)" (terminal labels).
    void move_fanout(CDB_ATOM_OTERM* from, CDB_ATOM_OTERM* to);
    // The same between output (port, 0) of two atoms, making `to`'s terminal
    // when missing; nothing moves when `from` has no such terminal.
    void move_fanout(CDB_ATOM_NODE* from, std::uint32_t from_port, CDB_ATOM_NODE* to, std::uint32_t to_port);
    // Disconnects the terminal (tie kept) and fills the record with the
    // connection it had (an empty source when it had none). False for a null
    // terminal or record. Journal
    // "AMM_ATOM_MOD_UTILITY::disconnect_iterm(<atom path>.<port>[<index>], <source>|null)".
    bool disconnect_iterm(CDB_ATOM_ITERM* iterm, AMM_CONNECTION* record);
    // Connects the record's source to input (iport, iindex) of dst (made when
    // missing); null when the record has no source or dst is null. Journal
    // "AMM_ATOM_MOD_UTILITY::reconnect(<source>, <dst>.<port>[<index>])".
    CDB_ATOM_ITERM* reconnect(const AMM_CONNECTION& record, CDB_ATOM_NODE* dst, std::uint32_t iport,
                              std::uint16_t iindex);

    // ---- final clock-gate clean-up ----
    // Takes the atom out of the design: unplaces it (its site is free
    // again), disconnects it on both sides and unlinks it from its netlist.
    // The flag is passed through to the journal only. Journal
    // "AMM_ATOM_MOD_UTILITY::remove_node(<atom>, <b>)". False (nothing
    // changes) for a null atom or one in no netlist.
    bool remove_node(CDB_ATOM_NODE* atom, bool flag);
    // ---- end final clock-gate clean-up ----

    // ---- register merge ----
    // Merges register k into register r: k's fan-out moves to the end of
    // r's and k is removed. Only for equivalent registers (same data source,
    // clock source and inversion of both, no other input driven) when k has
    // no location (location element 0) and both are modifiable; the script
    // "AMM_ATOM_MOD_UTILITY::merge_registers" false refuses. Journal
    // "AMM_ATOM_MOD_UTILITY::merge_registers(<k>, <r>) -> <b>". False
    // changes nothing.
    bool merge_registers(CDB_ATOM_NODE* k, CDB_ATOM_NODE* r);
    // ---- end register merge ----

    // Starts the utility afresh: it forgets the terminals reported or
    // changed so far (the netlist keeps the changes). The flag is passed
    // through to the journal only: "AMM_ATOM_MOD_UTILITY::reset(<b>)".
    // Always true.
    virtual bool reset(bool flag);

    // Terminals reported or changed through this utility, in order.
    const std::vector<CDB_ATOM_ITERM*>& get_modified_iterms() const { return m_modified; }

    // ---- atom creation by reference and connection requests (depopulation) ----
    // A new atom of the atom type with output port oport, in the reference
    // atom's netlist, named "<reference path><suffix>" (the suffix carries
    // its own separator, "~FITTER_INSERTED"); null (nothing made) for a null
    // reference, one in no netlist, or no kind with that atom type and
    // output port. Journalled as the named form above, with the new name.
    CDB_ATOM_NODE* create_atom(std::uint32_t atom_type, std::uint32_t oport, const CDB_ATOM_NODE* reference,
                               const std::string& suffix);
    // A connection request: the request's source output terminal drives
    // input (iport, index) of the request's atom (made when missing; taken
    // from a previous source). The output port field is not read. Journal
    // "AMM_ATOM_MOD_UTILITY::connect(<source>, <dst>.<port>[<index>])"; the
    // input terminal, or null (nothing changed) without source or atom.
    CDB_ATOM_ITERM* connect(const AMM_CONNECTION& request);
    // ---- end atom creation by reference and connection requests ----

    // ---- duplication, deletion and batches (register duplication, early retiming, resynthesis) ----
    // A copy of the atom added at the end of its netlist, named
    // "<atom path>~dup<new id>": same kind, atom type, mode, WYSIWYG type,
    // atom bits and LUT mask, and every input terminal with the same source
    // (or tie) and inversion, so it computes the same function on the same
    // clock; its outputs drive nothing yet and it has no location. The
    // result is the legality: false (new_atom null, nothing made) for a
    // null atom, one in no netlist or a non-modifiable one, a box or a
    // hierarchy port. Journal
    // "AMM_ATOM_MOD_UTILITY::duplicate_atom(<atom>) -> <new atom>|null".
    bool duplicate_atom(CDB_ATOM_NODE* atom, CDB_ATOM_NODE*& new_atom);
    // Makes the terminal a fan-out of `source` (taken from its former
    // source; a tie is cleared, the inversion kept). Journal
    // "AMM_ATOM_MOD_UTILITY::reconnect_iterm(<atom path>.<port>[<index>], <source>)";
    // nothing changes when either is null.
    void reconnect_iterm(CDB_ATOM_ITERM* iterm, CDB_ATOM_OTERM* source);
    // Deletes the atom from the design at once: unplaced, disconnected on
    // both sides, unlinked from its netlist (the memory stays with the
    // netlist). Journal "AMM_ATOM_MOD_UTILITY::delete_atom(<atom>)". False
    // (nothing changes) for a null atom or one in no netlist.
    bool delete_atom(CDB_ATOM_NODE* atom);
    // Brackets a batch of changes: false opens a batch, true closes it. A
    // batch closed with removals still queued flushes them first, so no
    // queued atom is forgotten. Brackets nest; an unmatched close is the
    // internal error "batch depth" (SUITE). Journal
    // "AMM_ATOM_MOD_UTILITY::batch_bracket(<b>)".
    void batch_bracket(bool end);
    bool in_batch() const { return m_batch_depth > 0; }
    // Removal of an atom: with defer the atom is queued (once) and removed
    // by the next flush; without, it is deleted at once as delete_atom
    // does. Journal "AMM_ATOM_MOD_UTILITY::remove_atom(<atom>, <b>)". False
    // for a null atom or one in no netlist.
    bool remove_atom(CDB_ATOM_NODE* atom, bool defer);
    // Deletes the queued atoms, in queue order (an atom already out of its
    // netlist is skipped); the number deleted. Journal
    // "AMM_ATOM_MOD_UTILITY::flush() -> <n>".
    std::size_t flush();
    // Atoms queued for the next flush, in order.
    const std::vector<CDB_ATOM_NODE*>& get_pending_removals() const { return m_pending_removals; }
    // ---- end duplication, deletion and batches ----

    // ---- terminal moves (DSP block merging) ----
    // Moves the connection (source, else tie, and inversion) of input
    // (from_port, from_index) of `from` onto input (to_port, to_index) of
    // `to` (made when missing); the from-terminal is left unconnected.
    // Journal "AMM_ATOM_MOD_UTILITY::move_iterm(<from>, <to>)"; null (nothing
    // changes) when either atom is null or `from` has no such terminal.
    CDB_ATOM_ITERM* move_iterm(CDB_ATOM_NODE* from, std::uint32_t from_port, std::uint16_t from_index,
                               CDB_ATOM_NODE* to, std::uint32_t to_port, std::uint16_t to_index);
    // Moves every fan-out of the output terminal onto output (to_port,
    // to_index) of `to` (made when missing). The mode and the flag (true for
    // data and scan-chain outputs, false for observable outputs) are
    // journalled only: "AMM_ATOM_MOD_UTILITY::move_oterm(<mode>, <from>,
    // <to>, <b>)". Null (nothing changes) for a null terminal or atom.
    CDB_ATOM_OTERM* move_oterm(int mode, CDB_ATOM_OTERM* oterm, CDB_ATOM_NODE* to, std::uint32_t to_port,
                               std::uint16_t to_index, bool flag);
    // ---- end terminal moves ----

    // ---- utility settings (post-fit conversion) ----
    // A numbered setting of the library's own; the stand-in keeps nothing
    // but the call. Journal "AMM_ATOM_MOD_UTILITY::set_setting(<setting>, <value>)".
    void set_setting(int setting, int value);
    // ---- end utility settings ----

private:
    // Connects source to input (iport, iindex) of dst (made when missing),
    // journalled under the operation's name.
    CDB_ATOM_ITERM* attach(const char* operation, CDB_ATOM_OTERM* source, CDB_ATOM_NODE* dst, std::uint32_t iport,
                           std::uint16_t iindex);

    CDB_ATOM_NETLIST* m_netlist;
    int m_algorithm;
    FITCC_RDB_TABLE* m_table;
    std::vector<CDB_ATOM_ITERM*> m_modified;
    // ---- duplication, deletion and batches ----
    // Deletes a linked atom (unplace, disconnect, unlink).
    void take_out(CDB_ATOM_NODE* atom);
    std::vector<CDB_ATOM_NODE*> m_pending_removals;
    int m_batch_depth = 0;
    // ---- end duplication, deletion and batches ----
};

