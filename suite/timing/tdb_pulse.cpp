/*
 * Turns the pulse level of an interconnect register into two picosecond figures for one corner:
 * added hold time and allowed borrow. Both start from the timed level, which is the atom's
 * parameter after clamping and the part check, and look it up in a constant row chosen by speed,
 * voltage and temperature. An atom of another sort, or a corner without a row, gives 0 rather than
 * an error. TDB_NODE::get_micro_delay hands out the borrow for the clock inputs of cells.
 */
#include "suite/timing/tdb_pulse.h"

#include <map>
#include <string>

#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cga.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_part_manager.h"
#include "suite/timing/tdb_corner.h"

namespace suite {

namespace {

constexpr std::uint32_t PULSE_LEVEL_PARAMETER = 72;

// Narrowest / widest pulse (ps) of a pulse-mux source at levels 0, 1, 2.
struct PULSE_ROW {
    int pulse[3][2];
};

// The rows are static, so the returned pointer stays valid; null means no pulse data. Speed 2, 850
// mV, type 0 at 100 degrees builds the key 2_slow_850mv and gets S2_850_HOT.
const PULSE_ROW* row_of(const TDB_TIMING_MODEL& model) {
    static const PULSE_ROW S1_900_COLD = {{{112, 149}, {144, 182}, {160, 197}}};
    static const PULSE_ROW S1_900_HOT = {{{101, 136}, {129, 165}, {144, 180}}};
    static const PULSE_ROW S2_900_COLD = {{{133, 177}, {172, 215}, {190, 234}}};
    static const PULSE_ROW S2_900_HOT = {{{118, 159}, {152, 193}, {169, 210}}};
    static const PULSE_ROW S2_850_COLD = {{{138, 179}, {179, 220}, {197, 238}}};
    static const PULSE_ROW S2_850_HOT = {{{114, 153}, {146, 185}, {163, 202}}};
    static const PULSE_ROW S3_900_COLD = {{{147, 196}, {191, 240}, {211, 259}}};
    static const PULSE_ROW S3_900_HOT = {{{131, 175}, {168, 213}, {187, 231}}};
    static const PULSE_ROW S3_850_COLD = {{{162, 209}, {210, 257}, {230, 278}}};
    static const PULSE_ROW S3_850_HOT = {{{128, 170}, {164, 207}, {182, 225}}};
    static const PULSE_ROW FAST_COLD = {{{75, 98}, {96, 119}, {107, 130}}};
    static const PULSE_ROW FAST_HOT = {{{67, 92}, {86, 111}, {96, 121}}};
    static const std::map<std::string, const PULSE_ROW*> NAMED = {
        {"1_slow_900mv", &S1_900_COLD}, {"2_slow_900mv", &S2_900_COLD}, {"2_slow_850mv", &S2_850_COLD},
        {"3_slow_900mv", &S3_900_COLD}, {"3_slow_850mv", &S3_850_COLD},
    };
    static const std::map<std::string, const PULSE_ROW*> NAMED_HOT = {
        {"1_slow_900mv", &S1_900_HOT}, {"2_slow_900mv", &S2_900_HOT}, {"2_slow_850mv", &S2_850_HOT},
        {"3_slow_900mv", &S3_900_HOT}, {"3_slow_850mv", &S3_850_HOT},
    };
    const bool cold = model.temperature == -40 || model.temperature == 0;
    const bool hot = model.temperature == 100 || model.temperature == 110;
    // Decided before the type check, so type and voltage play no part at this speed. Temperatures
    // are open ranges here, while other speeds need one of the four exact values above.
    if (model.speed == 47) {
        if (model.temperature <= 0) return &FAST_COLD;
        if (model.temperature >= 100) return &FAST_HOT;
        return nullptr;
    }
    const std::string stem = std::to_string(model.speed) + "_slow_" + std::to_string(model.mv) + "mv";
    if (model.type != 0 || !(cold || hot)) return nullptr;
    const auto& table = cold ? NAMED : NAMED_HOT;
    const auto it = table.find(stem);
    return it != table.end() ? it->second : nullptr;
}

bool tightest_pulse_supported() {
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    return device != nullptr && DEV_PART_MANAGER::test_part_trait_of(device->get_basic_info()->get_part_enum(), 42);
}

}  // namespace

// On false, out is left as it was, so read it only after true.
bool tdb_pulse_window(const TDB_TIMING_MODEL& model, unsigned level, TDB_PULSE_WINDOW* out) {
    const PULSE_ROW* row = row_of(model);
    if (row == nullptr || level > 2) return false;
    out->narrowest = row->pulse[level][0];
    out->widest = row->pulse[level][1];
    return true;
}

int tdb_timed_pulse_level(const CDB_ATOM_NODE* atom) {
    if (atom == nullptr || !atom->is_interconnect_reg()) return -1;
    std::uint32_t level = 0;
    if (!cga_current_interface()->get_enum_data(atom, PULSE_LEVEL_PARAMETER, &level)) level = 0;
    // Clamping comes first, so a stored 5 is timed as 2. The part check then touches level 0
    // alone; it also fails without a current device, turning 0 into 1.
    if (level > 2) level = 2;
    if (level == 0 && !tightest_pulse_supported()) level = 1;
    return static_cast<int>(level);
}

int tdb_pulse_hold_increase(const CDB_ATOM_NODE* atom, const TDB_TIMING_MODEL& model) {
    const int level = tdb_timed_pulse_level(atom);
    TDB_PULSE_WINDOW at_level, at_zero;
    if (level < 0 || !tdb_pulse_window(model, static_cast<unsigned>(level), &at_level) ||
        !tdb_pulse_window(model, 0, &at_zero))
        return 0;
    // At 1_slow_900mv and 0 degrees, level 2 adds 197 - 149 = 48 ps, and level 0 adds nothing.
    return at_level.widest - at_zero.widest;
}

int tdb_pulse_allowed_borrow(const CDB_ATOM_NODE* atom, const TDB_TIMING_MODEL& model) {
    const int level = tdb_timed_pulse_level(atom);
    TDB_PULSE_WINDOW w;
    if (level < 0 || !tdb_pulse_window(model, static_cast<unsigned>(level), &w)) return 0;
    return w.narrowest;
}

}  // namespace suite

int TDB_NODE::get_micro_delay(int kind, const TDB_CORNER* corner) const {
    // Kinds other than 3 and 4 have no borrow. A clock input whose atom is not an interconnect
    // register passes both tests here but still gets 0, through level -1.
    if ((kind != 3 && kind != 4) || corner == nullptr) return 0;
    if (m_netlist->node_kind(m_id) != TDB_NETLIST::CELL_INPUT || m_netlist->node_port_type(m_id) != CDB_IPORT_CLK)
        return 0;
    const CDB_ATOM_NODE* atom = m_netlist->get_atom(m_netlist->node_atom(m_id));
    return suite::tdb_pulse_allowed_borrow(atom, corner->get_timing_model());
}
