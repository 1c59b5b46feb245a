// FSAC_DELAY_CHAIN_UTIL_BODY's delay-chain queries (suite/fit/fsac_utils.h).
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cga.h"
#include "suite/dev/dtm.h"
#include "suite/fit/cut_delay_chain.h"
#include "suite/fit/fsac_utils.h"
#include "suite/hdb/acf.h"
#include "suite/hdb/hdb.h"

namespace {

// Time-data parameters of the PLL pseudo kinds.
constexpr std::uint32_t TIME_PLL_INPUT_DELAY = 65535;
constexpr std::uint32_t TIME_PLL_FEEDBACK_DELAY = 65534;

}  // namespace

// The two PLL kinds are pseudo kinds: convert_fake_uint_enum_to_time_enum gives the time parameter
// for each.
bool FSAC_DELAY_CHAIN_UTIL_BODY::is_fake_pll_enum(std::uint32_t kind) const {
    return kind == CUT_DELAY_CHAIN_PLL_INPUT || kind == CUT_DELAY_CHAIN_PLL_FEEDBACK;
}

std::uint32_t FSAC_DELAY_CHAIN_UTIL_BODY::convert_fake_uint_enum_to_time_enum(std::uint32_t kind) const {
    if (kind == CUT_DELAY_CHAIN_PLL_INPUT) return TIME_PLL_INPUT_DELAY;
    if (kind == CUT_DELAY_CHAIN_PLL_FEEDBACK) return TIME_PLL_FEEDBACK_DELAY;
    // Any kind for which is_fake_pll_enum is false ends here, so 0 means there is no time
    // parameter.
    return 0;
}

std::uint32_t FSAC_DELAY_CHAIN_UTIL_BODY::get_delay_chain_setting_for_time_data(const CDB_ATOM_NODE* atom,
                                                                                std::uint32_t time_param) const {
    // Stays 0 for a null atom. The cast on return keeps the bits, so a stored -1 comes back as
    // 4294967295.
    std::int32_t value = 0;
    if (atom != nullptr) cga_current_interface()->get_int_data(atom, time_param, &value);
    return static_cast<std::uint32_t>(value);
}

bool FSAC_DELAY_CHAIN_UTIL_BODY::set_delay_chain_time_value_on_atom(const CDB_ATOM_NODE* atom,
                                                                    std::uint32_t time_param, int value) {
    return cga_current_interface()->set_int_data(atom, time_param, value);
}

std::uint32_t FSAC_DELAY_CHAIN_UTIL_BODY::get_delay_chain_unit_value_on_atom(const CDB_ATOM_NODE* atom,
                                                                             std::uint32_t kind) const {
    // As with the time data, the start value makes 0 the answer for a null atom.
    std::uint32_t value = 0;
    if (atom != nullptr) cga_current_interface()->get_uint_data(atom, kind, &value);
    return value;
}

bool FSAC_DELAY_CHAIN_UTIL_BODY::set_delay_chain_uint_value_on_atom(const CDB_ATOM_NODE* atom, std::uint32_t kind,
                                                                    std::uint32_t value) {
    // Atoms whose label is in the configured refused set return false before the write, so their
    // stored setting does not change.
    const std::set<std::string>& refused = suite::delay_chain_config().refused_writes;
    if (atom != nullptr && !refused.empty() && refused.count(cdb_atom_label(atom)) != 0) return false;
    return cga_current_interface()->set_uint_data(atom, kind, value);
}

std::uint32_t FSAC_DELAY_CHAIN_UTIL_BODY::get_max_delay_chain_setting(std::uint32_t kind) const {
    // The family is tested before the kind table, so a family without this support gets 0 even for
    // a known kind. An unknown kind also gives 0.
    if (!CUT_ATOM_IO::is_available(m_family)) return 0;
    const CUT_DELAY_CHAIN_KIND* k = cut_delay_chain_kind(kind);
    return k ? k->max_setting : 0;
}

// Goes from the pad to the assignment variable of this kind, then to the name the assignment would
// be made on, then to the option itself; a gap at any step means no user setting.
bool FSAC_DELAY_CHAIN_UTIL_BODY::has_user_uint_setting(const CDB_ATOM_NODE* atom, std::uint32_t kind) const {
    if (!cdb_atom_is_delay_chain_pad(atom)) return false;
    const int variable = CUT_ATOM_IO::get_delay_chain_acf_variable(kind);
    if (variable == 0) return false;
    const CDB_ATOM_OTERM* term = cdb_pad_assignment_term(atom);
    // The name of the assignment terminal comes first; the atom's own name is used when there is
    // no terminal or it has no name.
    const HDB_INSTANCE_NAME* name = term && term->get_instance_name() ? term->get_instance_name()
                                                                      : atom->get_instance_name();
    if (name == nullptr) return false;
    const HDB_OPTION* option = HDB_OPTION::get_option(name, variable, HDB_OPTION_INHERIT);
    if (option == nullptr) return false;
    const int type = option->get_value_type();
    // An option of any other value type does not count as a delay setting.
    return type == ACF_VALUE_BOOL || type == ACF_VALUE_INT;
}

bool FSAC_DELAY_CHAIN_UTIL_BODY::is_dq(const CDB_ATOM_NODE* atom) const {
    // Membership is by atom label in the configured set, not by connectivity.
    return atom != nullptr && suite::delay_chain_config().dq_atoms.count(cdb_atom_label(atom)) != 0;
}

// The pad is the same whatever the kind, so the second argument is not used.
CDB_ATOM_NODE* FSAC_DELAY_CHAIN_UTIL_BODY::get_atom_with_delay_chain_property(CDB_ATOM_NODE* atom,
                                                                              std::uint32_t) const {
    return cdb_io_pad_of(atom);
}

// Kinds take up a range of 65536 codes above the base: 0xFFFF maps to the base plus 65535, while
// 0x10000 would leave the range and gives DTM_NONE.
std::uint32_t FSAC_DELAY_CHAIN_UTIL_BODY::translate_delay_chain_from_cga_to_dtm(std::uint32_t kind) const {
    return kind < 0x10000u ? DTM_DELAY_CHAIN_KIND_BASE + kind : DTM_NONE;
}

// Same scheme as for kinds, with its own base: setting 5 becomes the value base plus 5.
std::uint32_t FSAC_DELAY_CHAIN_UTIL_BODY::translate_delay_value(std::uint32_t setting) const {
    return setting < 0x10000u ? DTM_DELAY_CHAIN_VALUE_BASE + setting : DTM_NONE;
}
