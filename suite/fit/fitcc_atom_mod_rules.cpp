/*
 * Decides whether an operation may change a netlist atom, and explains each refusal. Both query
 * overloads find the atom and a label, collect scripted refusals from the shared configuration
 * table, and pass them to one decision routine. That routine adds what the design itself says,
 * writes the result to the journal and fills the caller's outputs. Reasons travel as bits of a
 * 64-bit mask, and an empty mask means allowed. The configuration is read on each query, so a
 * refusal counts only for queries made after it was added.
 */
#include "suite/fit/fitcc_atom_mod_rules.h"

#include <cstdio>

#include "h/cdb_atom_netlist_sys.h"
#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc.h"
#include "suite/msg/msg_post.h"

namespace {

// The position of a text is its bit number in the mask, so inserting or reordering entries changes
// the meaning of existing masks and of the constants below.
constexpr const char* REASON_TEXTS[FITCC_ATOM_MOD_REASON_COUNT] = {
    "the atom's netlist cannot be modified",          // 0
    "the atom is a design pin or hierarchy port",     // 1
    "the atom is a hierarchy box",                    // 2
    "the atom belongs in the periphery",              // 3
    "the atom is a clock source",                     // 4
    "the atom has a keep assignment",                 // 5
    "the atom has a preserve assignment",             // 6
    "the atom is in a partial-reconfiguration partition",  // 7
    "the atom is preserved by rapid recompile",       // 8
    "the atom is part of a debug instance",           // 9
    "the atom has a location constraint",             // 10
    "the atom is on a carry or share chain",          // 11
    "the atom is on a register cascade",              // 12
    "the atom is a memory or LUT-RAM",                // 13
    "the atom is a DSP block",                        // 14
    "the atom feeds a memory or DSP control input",   // 15
    "the atom is a synchronizer register",            // 16
    "the atom powers up high",                        // 17
    "the atom has a maximum fan-out assignment",      // 18
    "the atom is an interconnect register",           // 19
    "the atom is a periphery-core transfer register", // 20
    "the atom drives a design pin directly",          // 21
    "the atom is fed by a design pin directly",       // 22
    "the atom is marked don't-touch",                 // 23
    "the atom has a no-retiming assignment",          // 24
    "the atom is the source of a timing exception",   // 25
    "the atom is the target of a timing exception",   // 26
    "the atom is on a clock-domain crossing",         // 27
    "the atom has a timing assignment",               // 28
    "the atom is on a combinational loop",            // 29
    "the atom is a clock gate",                       // 30
    "the atom has an asynchronous control input",     // 31
    "the atom has a fixed routing constraint",        // 32
    "the atom is in a locked region",                 // 33
    "the atom feeds a preserved partition",           // 34
    "the atom is not a register",                     // 35
    "the atom is not a logic cell",                   // 36
    "the operation is unknown to the rules",          // 37
    "the atom is not in the design",                  // 38
};

// These are both bit positions and indexes into REASON_TEXTS, and must move together with the
// texts. They cover just the reasons worked out from the design; the remaining bits can come only
// from scripted refusals.
constexpr unsigned REASON_NOT_MODIFIABLE = 0;
constexpr unsigned REASON_PORT = 1;
constexpr unsigned REASON_BOX = 2;
constexpr unsigned REASON_PERIPHERY = 3;
constexpr unsigned REASON_LOCATION = 10;
constexpr unsigned REASON_CHAIN = 11;
constexpr unsigned REASON_INTERCONNECT_REG = 19;
constexpr unsigned REASON_NOT_REGISTER = 35;
constexpr unsigned REASON_NOT_LCELL = 36;
constexpr unsigned REASON_UNKNOWN_OPERATION = 37;
constexpr unsigned REASON_NO_ATOM = 38;

// Operation codes are a separate numbering from the reason bits: 24 here is an operation, while
// reason bit 24 is the no-retiming text.
constexpr int OPERATION_DELETE_LCELL = 39;
constexpr int OPERATION_DUPLICATE_REGISTER = 41;
constexpr int OPERATION_RESYNTHESIS = 42;
constexpr int OPERATION_DELAY_CHAINS = 24;

// Only connected chain ports count. A cell with a carry or share port that has no source and no
// fan-out is not treated as part of a chain.
bool on_chain(const CDB_ATOM_NODE* atom) {
    for (const CDB_ATOM_ITERM* in : atom->citerms())
        if ((in->get_port_type() == CDB_IPORT_CIN || in->get_port_type() == CDB_IPORT_SHAREIN) &&
            in->get_source(CDB_TRAVERSE::FLATTEN) != nullptr)
            return true;
    // The first cell of a chain has no source on its chain input, so it is recognised only by the
    // fan-out of its chain output.
    for (const CDB_ATOM_OTERM* out : atom->coterms())
        if ((out->get_port_type() == CDB_OPORT_COUT || out->get_port_type() == CDB_OPORT_SHAREOUT) &&
            out->has_fanout(CDB_TRAVERSE::FLATTEN))
            return true;
    return false;
}

// What the design says against the operation on the atom.
std::uint64_t design_reasons(const CDB_ATOM_NODE* atom, int operation, FITCC_ENV* env) {
    std::uint64_t bits = 0;
    // The widening to 64 bits must come before the shift, since bits such as 35 to 38 do not fit
    // in a 32-bit int.
    const auto set = [&bits](unsigned bit) { bits |= std::uint64_t(1) << bit; };
    // An unknown operation is refused, but the checks carry on so that the mask also holds the
    // other reasons.
    if (operation != OPERATION_DELETE_LCELL && operation != OPERATION_DUPLICATE_REGISTER &&
        operation != OPERATION_RESYNTHESIS && operation != OPERATION_DELAY_CHAINS)
        set(REASON_UNKNOWN_OPERATION);
    // Everything below dereferences the atom, so this must return first. An unknown operation on a
    // missing atom gives bits 37 and 38, or 0x6000000000.
    if (atom == nullptr) {
        set(REASON_NO_ATOM);
        return bits;
    }
    // Tested ahead of the early returns below, so it also holds for delay chains and for MAC
    // deletion.
    if (!atom->is_modifiable()) set(REASON_NOT_MODIFIABLE);
    // A pad's delay chains are settings of a periphery atom, usually one
    // fixed by location: only a netlist that may not change keeps them.
    if (operation == OPERATION_DELAY_CHAINS) return bits;
    if (atom->is_port()) set(REASON_PORT);
    if (atom->is_box()) set(REASON_BOX);
    // A merge takes a MAC out and keeps its location constraint and chains
    // itself, so only the netlist, port and box reasons apply to it.
    if (operation == OPERATION_DELETE_LCELL && atom->is_mac()) return bits;
    if (CUT_ATOM_UTIL::must_be_in_periphery(atom)) set(REASON_PERIPHERY);
    // Without an environment or design the location check is skipped, which adds no reason.
    const FITCC_DESIGN* design = env ? env->get_design() : nullptr;
    if (design != nullptr && design->get_atom_location_constraint(atom->get_id()) != nullptr) set(REASON_LOCATION);
    if (on_chain(atom)) set(REASON_CHAIN);
    if (atom->is_interconnect_reg()) set(REASON_INTERCONNECT_REG);
    // These kind checks depend on the operation: duplication needs a register and deletion needs a
    // logic cell. Resynthesis has no such check.
    if (operation == OPERATION_DUPLICATE_REGISTER && !atom->is_ff()) set(REASON_NOT_REGISTER);
    if (operation == OPERATION_DELETE_LCELL && !atom->is_lcell()) set(REASON_NOT_LCELL);
    return bits;
}

}  // namespace

const char* fitcc_atom_mod_reason_text(unsigned bit) {
    // A bit past the table gives null, so callers must test the result before printing it.
    return bit < FITCC_ATOM_MOD_REASON_COUNT ? REASON_TEXTS[bit] : nullptr;
}

namespace suite {

namespace {
void add_refusal(std::map<std::pair<std::string, int>, std::uint64_t>& table, const std::string& name,
                 std::initializer_list<unsigned> bits, int operation) {
    // Indexing creates the entry at zero when it is new, so repeated calls for the same name and
    // operation add bits and never clear earlier ones.
    std::uint64_t& entry = table[{name, operation}];
    // Bit numbers outside the reason table are dropped silently, which also keeps the shift within
    // range.
    for (unsigned bit : bits)
        if (bit < FITCC_ATOM_MOD_REASON_COUNT) entry |= std::uint64_t(1) << bit;
}
}  // namespace

void ATOM_MOD_RULES_CONFIG::refuse_atom(const std::string& path, std::initializer_list<unsigned> bits, int operation) {
    // The path must equal the text cdb_atom_label gives for the atom, because queries look it up
    // by that label.
    add_refusal(atoms, path, bits, operation);
}

void ATOM_MOD_RULES_CONFIG::refuse_oterm(const std::string& label, std::initializer_list<unsigned> bits,
                                         int operation) {
    add_refusal(oterms, label, bits, operation);
}

std::uint64_t ATOM_MOD_RULES_CONFIG::bits_of(const std::map<std::pair<std::string, int>, std::uint64_t>& table,
                                             const std::string& name, int operation) {
    std::uint64_t bits = 0;
    // An entry stored under operation -1 applies to every operation and is combined with the
    // specific one. With bit 5 under -1 and bit 10 under 42, a query for 42 yields 0x420, and one
    // for 39 yields 0x20.
    for (const int op : {operation, -1}) {
        auto it = table.find({name, op});
        if (it != table.end()) bits |= it->second;
    }
    return bits;
}

ATOM_MOD_RULES_CONFIG& atom_mod_rules_config() { return world_slot<ATOM_MOD_RULES_CONFIG>(); }

}  // namespace suite

bool FITCC_ATOM_MOD_DRC::decide(const CDB_ATOM_NODE* atom, const std::string& label, std::uint64_t scripted,
                                int operation, const char* tag, std::bitset<64>* reasons,
                                std::vector<MSG_POST*>* messages, bool flag) {
    // Scripted bits can only add refusals; they cannot lift one that the design gives.
    const std::uint64_t bits = design_reasons(atom, operation, m_env) | scripted;
    char hex[24];
    std::snprintf(hex, sizeof(hex), "0x%llx", static_cast<unsigned long long>(bits));
    suite::journal_add(suite::journal_format("FITCC_ATOM_MOD_DRC::atom_mod_allowed_for_operation", label, operation,
                                             tag ? tag : "null", flag) +
                       " -> " + hex);
    // The reason set is overwritten, whereas messages are appended to whatever the vector already
    // holds. Either pointer may be null.
    if (reasons != nullptr) *reasons = std::bitset<64>(bits);
    if (messages != nullptr)
        for (unsigned bit = 0; bit < FITCC_ATOM_MOD_REASON_COUNT; ++bit)
            if ((bits >> bit) & 1u) {
                // One message is allocated per set bit, in ascending bit order. No pointer is kept
                // here, so the vector's owner has to dispose of them.
                auto* msg = new MSG_I();
                msg->fill_args("Atom modification %1!d! is not allowed on %2!s!: %3!s!", operation, label,
                               REASON_TEXTS[bit]);
                messages->push_back(msg);
            }
    // The tag and flag reach only the journal and have no influence on the verdict.
    return bits == 0;
}

bool FITCC_ATOM_MOD_DRC::atom_mod_allowed_for_operation(std::uint32_t atom_id, int operation, const char* tag,
                                                        std::bitset<64>* reasons, std::vector<MSG_POST*>* messages,
                                                        bool flag) {
    const FITCC_DESIGN* design = m_env ? m_env->get_design() : nullptr;
    const CDB_ATOM_NODE* atom = design ? design->get_atom(atom_id) : nullptr;
    // An id with no atom still gets a readable label, such as "#17" for id 17, and is then refused
    // through the null atom.
    const std::string label = atom ? cdb_atom_label(atom) : "#" + std::to_string(atom_id);
    const std::uint64_t scripted =
        atom ? suite::ATOM_MOD_RULES_CONFIG::bits_of(suite::atom_mod_rules_config().atoms, label, operation) : 0;
    return decide(atom, label, scripted, operation, tag, reasons, messages, flag);
}

bool FITCC_ATOM_MOD_DRC::atom_mod_allowed_for_operation(const CDB_ATOM_OTERM* oterm, int operation, const char* tag,
                                                        std::bitset<64>* reasons, std::vector<MSG_POST*>* messages,
                                                        bool flag) {
    const CDB_ATOM_NODE* atom = oterm ? oterm->get_node() : nullptr;
    const std::string label = cdb_terminal_label(oterm);
    const suite::ATOM_MOD_RULES_CONFIG& config = suite::atom_mod_rules_config();
    // Refusals on the atom and on this output terminal are combined. Bit 5 on the atom and bit 23
    // on the terminal give 0x800020.
    std::uint64_t scripted = 0;
    if (atom != nullptr)
        scripted = suite::ATOM_MOD_RULES_CONFIG::bits_of(config.atoms, cdb_atom_label(atom), operation) |
                   suite::ATOM_MOD_RULES_CONFIG::bits_of(config.oterms, label, operation);
    return decide(atom, label, scripted, operation, tag, reasons, messages, flag);
}

bool FITCC_ATOM_MOD_DRC::atoms_are_compatible_for_merge(const std::vector<CDB_ATOM_NODE*>* atoms,
                                                        std::vector<MSG_POST*>*) {
    // The joined paths serve only the journal line, with a null entry written as "null". A null
    // list and an empty one both leave the text empty.
    std::string paths;
    if (atoms != nullptr)
        for (const CDB_ATOM_NODE* atom : *atoms) {
            if (!paths.empty()) paths += ";";
            paths += atom ? atom->get_string_hpath() : std::string("null");
        }
    // The answer comes from the script setting, not from the atoms, and the message vector is left
    // untouched, so a false result arrives without reasons.
    const bool ok = suite::script_bool("FITCC_ATOM_MOD_DRC::atoms_are_compatible_for_merge", true);
    suite::journal_add(suite::journal_format("FITCC_ATOM_MOD_DRC::atoms_are_compatible_for_merge", paths) + " -> " +
                       (ok ? "true" : "false"));
    return ok;
}
