#pragma once
// The atom-modification rules behind FITCC_ATOM_MOD_DRC::atom_mod_allowed_for_operation:
// the texts of the reason bits and the refusals a test or script adds.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>

// Reason bits 0..38.
inline constexpr unsigned FITCC_ATOM_MOD_REASON_COUNT = 39;
// The text of a reason bit; null past the last.
const char* fitcc_atom_mod_reason_text(unsigned bit);

namespace suite {

// Refusals added to what the design gives, by atom path or output-terminal
// label (cdb_terminal_label), per operation (-1: every operation).
struct ATOM_MOD_RULES_CONFIG {
    std::map<std::pair<std::string, int>, std::uint64_t> atoms;
    std::map<std::pair<std::string, int>, std::uint64_t> oterms;

    void refuse_atom(const std::string& path, std::initializer_list<unsigned> bits, int operation = -1);
    void refuse_oterm(const std::string& label, std::initializer_list<unsigned> bits, int operation = -1);
    // The scripted bits of a name for an operation (its own and those for every operation).
    static std::uint64_t bits_of(const std::map<std::pair<std::string, int>, std::uint64_t>& table,
                                 const std::string& name, int operation);
};

// The world's configuration.
ATOM_MOD_RULES_CONFIG& atom_mod_rules_config();

}  // namespace suite
