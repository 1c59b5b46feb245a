/*
 * Edits an atom netlist for the fitter's passes: it connects, disconnects and moves terminals, and
 * creates, copies, merges and removes atoms. Operations are journalled, including calls that a
 * null argument turns into nothing, so the order of calls and their labels are part of the visible
 * behaviour. Input terminals whose connection is changed or reported are collected in m_modified
 * until reset clears it; a terminal changed twice is listed twice. Atoms can be removed at once or
 * queued in m_pending_removals, which flush or a closing batch_bracket works off.
 */
#include "suite/cdb/amm.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "h/cdb_atom_netlist_sys.h"
#include "h/korvane_check_sys.h"
#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/hdb/hdb.h"

AMM_ATOM_MOD_UTILITY::AMM_ATOM_MOD_UTILITY(CDB_ATOM_NETLIST* netlist, int algorithm, FITCC_RDB_TABLE* table)
    : m_netlist(netlist), m_algorithm(algorithm), m_table(table) {
    // Paired with ledger_remove in the destructor under the same name and pointer.
    suite::ledger_add("AMM_ATOM_MOD_UTILITY", this);
    suite::record("AMM_ATOM_MOD_UTILITY::AMM_ATOM_MOD_UTILITY", algorithm);
}

AMM_ATOM_MOD_UTILITY::~AMM_ATOM_MOD_UTILITY() {
    suite::ledger_remove("AMM_ATOM_MOD_UTILITY", this);
    suite::record("AMM_ATOM_MOD_UTILITY::~AMM_ATOM_MOD_UTILITY", m_algorithm);
}

// For changes made to a terminal by other means: it joins m_modified, and its connection is not
// touched.
void AMM_ATOM_MOD_UTILITY::report_iterm_modification(CDB_ATOM_ITERM* iterm) {
    suite::record("AMM_ATOM_MOD_UTILITY::report_iterm_modification", cdb_terminal_label(iterm));
    if (iterm) m_modified.push_back(iterm);
}

void AMM_ATOM_MOD_UTILITY::disconnect_iterm(CDB_ATOM_ITERM* iterm, bool to_ground) {
    suite::record("AMM_ATOM_MOD_UTILITY::disconnect_iterm", cdb_terminal_label(iterm), to_ground);
    if (iterm == nullptr) return;
    // Without to_ground the terminal keeps the tie it already has; with it the tie becomes ground.
    iterm->disconnect_from_source(to_ground ? CDB_ATOM_TIE_GND : iterm->get_tie());
    m_modified.push_back(iterm);
}

CDB_ATOM_ITERM* AMM_ATOM_MOD_UTILITY::copy_iterm_connection(const CDB_ATOM_ITERM* from, CDB_ATOM_NODE* atom,
                                                            std::uint32_t port, std::uint16_t index) {
    CDB_ATOM_ITERM* to = atom ? atom->create_input_term(port, index) : nullptr;
    suite::record("AMM_ATOM_MOD_UTILITY::copy_iterm_connection", cdb_terminal_label(from), cdb_terminal_label(to));
    if (from == nullptr || to == nullptr) return nullptr;
    // An undriven original passes on its tie value instead of a source, so the copy reads the same
    // constant.
    if (from->get_source() != nullptr)
        to->set_source(from->get_source());
    else
        to->disconnect_from_source(from->get_tie());
    to->set_invert(from->is_inverted());
    m_modified.push_back(to);
    return to;
}

CDB_ATOM_ITERM* AMM_ATOM_MOD_UTILITY::connect(CDB_ATOM_NODE* src, std::uint32_t oport, std::uint16_t oindex,
                                              CDB_ATOM_NODE* dst, std::uint32_t iport, std::uint16_t iindex) {
    // The terminals are created in a chain: nothing is created unless both atoms are given, and
    // the input only once the output exists.
    CDB_ATOM_OTERM* out = src && dst ? src->create_output_term(oport, oindex) : nullptr;
    CDB_ATOM_ITERM* in = out ? dst->create_input_term(iport, iindex) : nullptr;
    suite::record("AMM_ATOM_MOD_UTILITY::connect", cdb_terminal_label(src, false, oport, oindex), cdb_terminal_label(in));
    if (in == nullptr) return nullptr;
    out->insert_fanout(in);
    m_modified.push_back(in);
    return in;
}

CDB_ATOM_NODE* AMM_ATOM_MOD_UTILITY::create_atom(std::uint32_t atom_type, std::uint32_t oport,
                                                const HDB_INSTANCE_NAME* name, CDB_ATOM_NETLIST* netlist) {
    suite::record("AMM_ATOM_MOD_UTILITY::create_atom", atom_type, oport,
                  name ? name->get_hpath_to_root() : std::string("null"));
    if (netlist == nullptr) return nullptr;
    // Searches the kinds in enum order and takes the first whose atom type matches and which lists
    // oport among its outputs. Kinds can share an atom type, so the type alone does not settle the
    // choice. Null comes back when no kind fits.
    for (unsigned k = 0; k < static_cast<unsigned>(CDB_ATOM_KIND::COUNT); ++k) {
        const CDB_ATOM_KIND kind = static_cast<CDB_ATOM_KIND>(k);
        const CDB_KIND_ENTRY& entry = cdb_vocabulary_kind(kind);
        if (entry.atom_type != atom_type) continue;
        bool has_output = false;
        for (std::uint16_t o = 0; o < entry.output_count; ++o) has_output |= entry.outputs[o].port_type == oport;
        if (!has_output) continue;
        CDB_ATOM_NODE* atom = CDB_ATOM_FACTORY::create_node(kind, netlist);
        // The node is named before it is added to the netlist. name may be null here; the journal
        // line then shows "null".
        atom->set_instance_name(name);
        netlist->add_node(atom);
        return atom;
    }
    return nullptr;
}

void AMM_ATOM_MOD_UTILITY::set_lutmask(CDB_ATOM_NODE* atom, std::uint8_t inputs, std::uint64_t mask) {
    // Room for "0x", 16 hex digits of a 64-bit mask and the terminating zero: 19 characters at
    // most.
    char hex[24];
    std::snprintf(hex, sizeof(hex), "0x%llx", static_cast<unsigned long long>(mask));
    suite::record("AMM_ATOM_MOD_UTILITY::set_lutmask", cdb_atom_label(atom), static_cast<unsigned>(inputs), hex);
    if (atom == nullptr || atom->get_parent_netlist() == nullptr) return;
    CDB_LUTMASK value;
    value.set_value(inputs, mask);
    atom->get_parent_netlist()->set_lutmask(atom, value);
}

void AMM_ATOM_MOD_UTILITY::move_fanout(CDB_ATOM_OTERM* from, CDB_ATOM_OTERM* to) {
    suite::record("AMM_ATOM_MOD_UTILITY::move_fanout", cdb_terminal_label(from), cdb_terminal_label(to));
    // Equal terminals must stop here: the loop below would put each input back on the list it is
    // drained from and not end.
    if (from == nullptr || to == nullptr || from == to) return;
    // Takes the first fanout each time instead of iterating, because insert_fanout on the new
    // output removes the input from the list being read.
    while (CDB_ATOM_ITERM* iterm = from->get_first_fanout()) {
        to->insert_fanout(iterm);
        m_modified.push_back(iterm);
    }
}

void AMM_ATOM_MOD_UTILITY::move_fanout(CDB_ATOM_NODE* from, std::uint32_t from_port, CDB_ATOM_NODE* to,
                                       std::uint32_t to_port) {
    CDB_ATOM_OTERM* source = from ? from->get_output_term_by_type(from_port, 0) : nullptr;
    // The target output is created only when the source output exists, so a failed call adds no
    // terminal.
    CDB_ATOM_OTERM* target = source && to ? to->create_output_term(to_port, 0) : nullptr;
    if (source == nullptr || target == nullptr) {
        // Journalled here only on failure; on success the overload called below writes the line,
        // so there is one line per call.
        suite::record("AMM_ATOM_MOD_UTILITY::move_fanout", cdb_terminal_label(from, false, from_port, 0),
                      cdb_terminal_label(to, false, to_port, 0));
        return;
    }
    move_fanout(source, target);
}

bool AMM_ATOM_MOD_UTILITY::disconnect_iterm(CDB_ATOM_ITERM* iterm, AMM_CONNECTION* record) {
    // The source is read before the disconnection, as both the journal line and the record need it
    // afterwards.
    CDB_ATOM_OTERM* source = iterm ? iterm->get_source() : nullptr;
    suite::record("AMM_ATOM_MOD_UTILITY::disconnect_iterm", cdb_terminal_label(iterm), cdb_terminal_label(source));
    if (iterm == nullptr || record == nullptr) return false;
    *record = AMM_CONNECTION();
    record->atom = iterm->get_node();
    record->iport = iterm->get_port_type();
    record->index = iterm->get_literal_index();
    // An undriven terminal leaves oterm and oport at the defaults of AMM_CONNECTION.
    if (source != nullptr) {
        record->oterm = source;
        record->oport = source->get_port_type();
    }
    // Comes after the record is filled, and keeps the terminal's own tie.
    iterm->disconnect_from_source(iterm->get_tie());
    m_modified.push_back(iterm);
    return true;
}

// Only the saved output is taken from the record. The destination comes from the arguments, so an
// input disconnected from one atom can be reattached on another.
CDB_ATOM_ITERM* AMM_ATOM_MOD_UTILITY::reconnect(const AMM_CONNECTION& record, CDB_ATOM_NODE* dst,
                                                std::uint32_t iport, std::uint16_t iindex) {
    return attach("AMM_ATOM_MOD_UTILITY::reconnect", record.oterm, dst, iport, iindex);
}

// Shared by reconnect and connect by request; operation is the name the journal line carries, so
// the two stay distinguishable.
CDB_ATOM_ITERM* AMM_ATOM_MOD_UTILITY::attach(const char* operation, CDB_ATOM_OTERM* source, CDB_ATOM_NODE* dst,
                                             std::uint32_t iport, std::uint16_t iindex) {
    CDB_ATOM_ITERM* in = source && dst ? dst->create_input_term(iport, iindex) : nullptr;
    // When no terminal could be made, the label is built from the requested atom, port and index,
    // so the line still shows what was asked for.
    suite::record(operation, cdb_terminal_label(source),
                  in ? cdb_terminal_label(in) : cdb_terminal_label(dst, true, iport, iindex));
    if (in == nullptr) return nullptr;
    source->insert_fanout(in);
    m_modified.push_back(in);
    return in;
}

bool AMM_ATOM_MOD_UTILITY::reset(bool flag) {
    suite::record("AMM_ATOM_MOD_UTILITY::reset", flag);
    // Only the list of modified terminals is emptied; queued removals and the batch depth stay as
    // they are.
    m_modified.clear();
    return true;
}

// ---- final clock-gate clean-up ----
bool AMM_ATOM_MOD_UTILITY::remove_node(CDB_ATOM_NODE* atom, bool flag) {
    suite::record("AMM_ATOM_MOD_UTILITY::remove_node", cdb_atom_label(atom), flag);
    if (atom == nullptr || !atom->is_linked()) return false;
    take_out(atom);
    return true;
}
// ---- end final clock-gate clean-up ----
// ---- register merge ----
namespace {

// The data and clock inputs agree in source and inversion, and neither
// register has another input driven.
bool equivalent_registers(const CDB_ATOM_NODE* k, const CDB_ATOM_NODE* r) {
    // Sources are compared with FLATTEN traversal, so the registers are matched by what drives
    // them through the hierarchy and not by their direct connection.
    for (const std::uint32_t port : {CDB_IPORT_D, CDB_IPORT_CLK}) {
        const CDB_ATOM_ITERM* a = k->get_input_term_by_type(port, 0);
        const CDB_ATOM_ITERM* b = r->get_input_term_by_type(port, 0);
        const CDB_ATOM_OTERM* sa = a ? a->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
        const CDB_ATOM_OTERM* sb = b ? b->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
        // Both clocks may be undriven, but an undriven D on both sides is refused even though the
        // null sources are equal.
        if (sa != sb || (port == CDB_IPORT_D && sa == nullptr)) return false;
        // Inversion is compared only when both registers have the terminal.
        if (a != nullptr && b != nullptr && a->is_inverted() != b->is_inverted()) return false;
    }
    for (const CDB_ATOM_NODE* reg : {k, r})
        for (const CDB_ATOM_ITERM* in : reg->citerms())
            if (in->get_port_type() != CDB_IPORT_D && in->get_port_type() != CDB_IPORT_CLK &&
                in->get_source(CDB_TRAVERSE::FLATTEN) != nullptr)
                return false;
    return true;
}

}  // namespace

// On success r takes over the fanout of k and k leaves the netlist, so the order of the arguments
// decides which register survives. On refusal nothing is changed and the result is false.
bool AMM_ATOM_MOD_UTILITY::merge_registers(CDB_ATOM_NODE* k, CDB_ATOM_NODE* r) {
    // Every return goes through this, so each call writes one journal line ending in its outcome.
    const auto done = [&](bool ok) {
        suite::journal_add(suite::journal_format("AMM_ATOM_MOD_UTILITY::merge_registers", cdb_atom_label(k),
                                                 cdb_atom_label(r)) +
                           (ok ? " -> 1" : " -> 0"));
        return ok;
    };
    if (k == nullptr || r == nullptr || k == r || !k->is_ff() || !r->is_ff() || !k->is_linked() || !r->is_linked())
        return done(false);
    if (!k->is_modifiable() || !r->is_modifiable() || k->get_location_element() != 0) return done(false);
    // The scripted answer, true by default, is asked for only when the registers are equivalent; a
    // script can veto a merge but not force one.
    if (!equivalent_registers(k, r) || !suite::script_bool("AMM_ATOM_MOD_UTILITY::merge_registers", true))
        return done(false);
    CDB_ATOM_OTERM* kq = k->get_output_term_by_type(CDB_OPORT_Q, 0);
    CDB_ATOM_OTERM* rq = r->get_output_term_by_type(CDB_OPORT_Q, 0);
    if (kq != nullptr) {
        // r may have no Q terminal yet; it is made only when k has one whose fanout needs a new
        // driver.
        if (rq == nullptr) rq = r->create_output_term(CDB_OPORT_Q, 0);
        while (CDB_ATOM_ITERM* iterm = kq->get_first_fanout()) {
            rq->insert_fanout(iterm);
            m_modified.push_back(iterm);
        }
    }
    // Detaches the inputs of k from their drivers before the node is removed. These terminals are
    // not added to m_modified, unlike the fanout moved to r.
    for (CDB_ATOM_ITERM* in : k->iterms())
        if (in->get_source() != nullptr) in->disconnect_from_source(in->get_tie());
    k->get_parent_netlist()->remove_node(k);
    return done(true);
}
// ---- end register merge ----
// ---- atom creation by reference and connection requests (depopulation) ----
CDB_ATOM_NODE* AMM_ATOM_MOD_UTILITY::create_atom(std::uint32_t atom_type, std::uint32_t oport,
                                                const CDB_ATOM_NODE* reference, const std::string& suffix) {
    // A null reference gives a null netlist and name, and the overload called below journals the
    // request and returns null.
    CDB_ATOM_NETLIST* netlist = reference ? reference->get_parent_netlist() : nullptr;
    const HDB_INSTANCE_NAME* name = netlist ? HDB_INSTANCE_NAME::intern(reference->get_string_hpath() + suffix) : nullptr;
    return create_atom(atom_type, oport, name, netlist);
}

CDB_ATOM_ITERM* AMM_ATOM_MOD_UTILITY::connect(const AMM_CONNECTION& request) {
    return attach("AMM_ATOM_MOD_UTILITY::connect", request.oterm, request.atom, request.iport, request.index);
}
// ---- end atom creation by reference and connection requests ----
// ---- utility settings (post-fit conversion) ----
void AMM_ATOM_MOD_UTILITY::set_setting(int setting, int value) {
    suite::record("AMM_ATOM_MOD_UTILITY::set_setting", setting, value);
}
// ---- end utility settings ----
// ---- duplication, deletion and batches ----
void AMM_ATOM_MOD_UTILITY::take_out(CDB_ATOM_NODE* atom) {
    // Unplacing first tells the placement listeners that the site is free.
    if (atom->get_location_index() != CDB_ATOM_UNPLACED) atom->clear_location();
    // Callers check first that the atom is linked, since its parent netlist is used here without a
    // test.
    atom->get_parent_netlist()->remove_node(atom);
}

// Makes a copy with the same settings and input sources but no fanout. The copy drives nothing
// until a caller moves inputs to it, for example with move_fanout or reconnect_iterm.
bool AMM_ATOM_MOD_UTILITY::duplicate_atom(CDB_ATOM_NODE* atom, CDB_ATOM_NODE*& new_atom) {
    // Cleared first, so that a caller sees null after a refusal.
    new_atom = nullptr;
    CDB_ATOM_NETLIST* netlist = atom && atom->is_linked() ? atom->get_parent_netlist() : nullptr;
    if (netlist == nullptr || !netlist->is_modifiable() || atom->is_box() || atom->is_port()) {
        suite::record("AMM_ATOM_MOD_UTILITY::duplicate_atom", cdb_atom_label(atom), "null");
        return false;
    }
    CDB_ATOM_NODE* copy = CDB_ATOM_FACTORY::create_node(atom->get_kind(), netlist);
    // The name contains the copy's own id, so the node has to be created first: a copy with id 57
    // of an atom at path "a" is named "a~dup57".
    copy->set_instance_name(
        HDB_INSTANCE_NAME::intern(atom->get_string_hpath() + "~dup" + std::to_string(copy->get_id())));
    netlist->add_node(copy);
    copy->set_mode(atom->get_mode());
    copy->set_atom_type(atom->get_atom_type());
    copy->set_wysiwyg_type(atom->get_wysiwyg_type());
    copy->set_legal_bits(atom->get_legal_bits());
    // Only set bits are transferred, so the copy's other bits keep what the factory gave them.
    for (unsigned bit = 0; bit < 64; ++bit)
        if (atom->test_bit(bit)) copy->set_bit(bit);
    CDB_LUTMASK mask;
    // Atoms without a mask are skipped, and the copy then gets none either.
    if (netlist->get_lutmask(atom, &mask)) netlist->set_lutmask(copy, mask);
    for (const CDB_ATOM_ITERM* in : atom->citerms()) {
        CDB_ATOM_ITERM* to = copy->create_input_term(in->get_port_type(), in->get_literal_index());
        // The copy's input joins the same source as the original's, which stays connected.
        if (in->get_source() != nullptr)
            to->set_source(in->get_source());
        else
            to->disconnect_from_source(in->get_tie());
        to->set_invert(in->is_inverted());
        to->set_usage_as(in->get_usage());
        to->set_global(in->get_global());
        m_modified.push_back(to);
    }
    for (const CDB_ATOM_OTERM* out : atom->coterms()) {
        CDB_ATOM_OTERM* to = copy->create_output_term(out->get_port_type(), out->get_literal_index());
        to->set_usage_as(out->get_any_usage_as());
    }
    // Journalled at the end, when the copy has the name its label is made from.
    suite::record("AMM_ATOM_MOD_UTILITY::duplicate_atom", cdb_atom_label(atom), cdb_atom_label(copy));
    new_atom = copy;
    return true;
}

void AMM_ATOM_MOD_UTILITY::reconnect_iterm(CDB_ATOM_ITERM* iterm, CDB_ATOM_OTERM* source) {
    suite::record("AMM_ATOM_MOD_UTILITY::reconnect_iterm", cdb_terminal_label(iterm), cdb_terminal_label(source));
    if (iterm == nullptr || source == nullptr) return;
    // insert_fanout moves the input from any present driver to source, so no prior disconnection
    // is needed.
    source->insert_fanout(iterm);
    m_modified.push_back(iterm);
}

bool AMM_ATOM_MOD_UTILITY::delete_atom(CDB_ATOM_NODE* atom) {
    suite::record("AMM_ATOM_MOD_UTILITY::delete_atom", cdb_atom_label(atom));
    if (atom == nullptr || !atom->is_linked()) return false;
    take_out(atom);
    return true;
}

// False opens a batch and true closes one; the calls nest through m_batch_depth.
void AMM_ATOM_MOD_UTILITY::batch_bracket(bool end) {
    suite::record("AMM_ATOM_MOD_UTILITY::batch_bracket", end);
    if (!end) {
        ++m_batch_depth;
        return;
    }
    KORVANE_CHECK_TEXT_IN("SUITE", m_batch_depth > 0, "batch depth");
    // Each closing bracket flushes, the inner ones too: closing from depth 2 to 1 already removes
    // all queued atoms, including those queued at the outer level.
    if (!m_pending_removals.empty()) flush();
    --m_batch_depth;
}

bool AMM_ATOM_MOD_UTILITY::remove_atom(CDB_ATOM_NODE* atom, bool defer) {
    suite::record("AMM_ATOM_MOD_UTILITY::remove_atom", cdb_atom_label(atom), defer);
    if (atom == nullptr || !atom->is_linked()) return false;
    if (!defer) {
        take_out(atom);
        return true;
    }
    // A deferred atom stays linked until the flush and can be passed again, so it is queued only
    // once. Queuing does not depend on an open batch.
    if (std::find(m_pending_removals.begin(), m_pending_removals.end(), atom) == m_pending_removals.end())
        m_pending_removals.push_back(atom);
    return true;
}

std::size_t AMM_ATOM_MOD_UTILITY::flush() {
    std::size_t removed = 0;
    for (CDB_ATOM_NODE* atom : m_pending_removals)
        if (atom->is_linked()) {
            // Reached only for atoms still linked: one queued and then removed directly is passed
            // over and not counted.
            take_out(atom);
            ++removed;
        }
    m_pending_removals.clear();
    suite::journal_add(suite::journal_format("AMM_ATOM_MOD_UTILITY::flush") + " -> " + std::to_string(removed));
    return removed;
}
// ---- end duplication, deletion and batches ----

// ---- terminal moves (DSP block merging) ----
CDB_ATOM_ITERM* AMM_ATOM_MOD_UTILITY::move_iterm(CDB_ATOM_NODE* from, std::uint32_t from_port,
                                                 std::uint16_t from_index, CDB_ATOM_NODE* to, std::uint32_t to_port,
                                                 std::uint16_t to_index) {
    CDB_ATOM_ITERM* source = from ? from->get_input_term_by_type(from_port, from_index) : nullptr;
    // Created only when the source input exists, so asking for a missing terminal adds nothing to
    // the destination.
    CDB_ATOM_ITERM* target = source && to ? to->create_input_term(to_port, to_index) : nullptr;
    suite::record("AMM_ATOM_MOD_UTILITY::move_iterm", cdb_terminal_label(from, true, from_port, from_index),
                  cdb_terminal_label(to, true, to_port, to_index));
    // Moving a terminal onto itself must end here, since the steps below would disconnect it and
    // clear its inversion.
    if (target == nullptr || target == source) return target;
    if (CDB_ATOM_OTERM* driver = source->get_source(); driver != nullptr)
        target->set_source(driver);
    else
        target->disconnect_from_source(source->get_tie());
    target->set_invert(source->is_inverted());
    // Comes after the source, tie and inversion have been copied to the target, because it resets
    // the terminal they are read from.
    source->disconnect_from_source();
    source->set_invert(false);
    // Both ends changed, so both are listed.
    m_modified.push_back(source);
    m_modified.push_back(target);
    return target;
}

// mode and flag only appear in the journal line; the move itself does not depend on them.
CDB_ATOM_OTERM* AMM_ATOM_MOD_UTILITY::move_oterm(int mode, CDB_ATOM_OTERM* oterm, CDB_ATOM_NODE* to,
                                                 std::uint32_t to_port, std::uint16_t to_index, bool flag) {
    CDB_ATOM_OTERM* target = oterm && to ? to->create_output_term(to_port, to_index) : nullptr;
    suite::record("AMM_ATOM_MOD_UTILITY::move_oterm", mode, cdb_terminal_label(oterm),
                  cdb_terminal_label(to, false, to_port, to_index), flag);
    // Returning early for the same terminal also keeps the draining loop below from running
    // forever.
    if (target == nullptr || target == oterm) return target;
    while (CDB_ATOM_ITERM* iterm = oterm->get_first_fanout()) {
        target->insert_fanout(iterm);
        m_modified.push_back(iterm);
    }
    return target;
}
// ---- end terminal moves ----
