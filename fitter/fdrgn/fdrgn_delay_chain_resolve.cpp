// FDRGN_DELAY_CHAIN_OP: the slack-driven resolution. For every I/O pad and
// delay-chain kind on the pin-to-core and core-to-pin edges it records the
// worst setup and hold slack of the current corner, predicts each setting's
// slacks from the kind's settings table, picks one around a 2500-ps margin,
// writes it and carries the slack change over to related chains of the pin.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_delay_chain_op.h"
#include "fitter/fdrgn/fdrgn_msgs.h"
#include "h/tdb_netlist_edges_sys.h"
#include "suite/base/gen.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cga.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dev.h"
#include "suite/dev/dev_family.h"
#include "suite/dev/dtm.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/cut_delay_chain.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_msgr.h"
#include "suite/fit/fitcc_tdc.h"
#include "suite/fit/fsac_utils.h"
#include "suite/hdb/acf.h"
#include "suite/hdb/hdb.h"
#include "suite/msg/msg.h"
#include "suite/timing/tdb.h"
#include "suite/timing/tdc.h"

namespace {

constexpr const char* SOURCE_FILE = "fitter/fdrgn/fdrgn_delay_chain_resolve";
// A slack or delay that is not there.
constexpr std::int32_t NO_VALUE = -2147483647;
// The margin the one-sided choices aim at.
constexpr std::int32_t TARGET_SLACK = 2500;
// Marks a kind without a fine partner, and also a placeholder entry in an edge's kind list, which
// the setup collection skips.
constexpr CGA_UINT_DATA_ENUM NO_KIND = 0xFFFFFFFFu;
// Atom-modification operation: a pad's delay chains.
constexpr int ATOM_MOD_DELAY_CHAINS = 24;
// The project option that switches the resolution on, in the default
// section (type 12, no name).
constexpr int OPTION_AUTO_DELAY_CHAINS = 907;
constexpr int SECTION_DEFAULT = 12;
// Families with this trait time the request in invoke mode 3 without
// re-annotating delays first.
constexpr int TRAIT_NO_REANNOTATION = 159;
// Settings-table lookups of the device-timing model.
constexpr int DTM_TABLE = 8;

// Callers go on to dereference what they have just tested, so this must not return.
[[noreturn]] void internal_error(const char* condition, int line) {
    MSG_INTERNAL_ERROR::report(condition, "FDRGN", SOURCE_FILE, line);
}

// Falls back to the atom's label when it has no instance name, so the messages can name a pin
// either way.
std::string pin_name(const CDB_ATOM_NODE* atom) {
    const HDB_INSTANCE_NAME* name = atom->get_instance_name();
    return name ? name->get_short_hpath() : cdb_atom_label(atom);
}

// 32-bit sums as the choice forms them, without overflowing in C++.
std::int32_t add32(std::int64_t a, std::int64_t b) { return static_cast<std::int32_t>(a + b); }

// NO_VALUE is itself a negative number, so it has to be ruled out before the sign means anything.
bool is_negative(std::int32_t slack) { return slack != NO_VALUE && slack < 0; }

// The kinds that the setup collection leaves alone on a pad used as a clock. The hold collection
// tests only 12 and 13 by itself, so a change here does not reach it.
bool is_pad_to_core_kind(CGA_UINT_DATA_ENUM kind) { return kind == 12 || kind == 13 || (kind >= 144 && kind <= 147); }

void print_clock_skip(int edge_id, const std::string& pin, const char* what) {
    fdrgn_debug(2, "______________________________________________________\n");
    fdrgn_debug(2, "**** Edge:       %d \n", edge_id);
    fdrgn_debug(2, "**** pin:        %s  is used as a clk.\n", pin.c_str());
    fdrgn_debug(2, "****             skipping the %s processing\n", what);
    fdrgn_debug(2, "______________________________________________________\n");
}

// Gives null for an edge without a source (a negative index) and when there is no timing netlist.
// Both collections skip such an edge.
TDB_NODE* source_node(const TDB_EDGE* edge) {
    if (edge->src_node < 0) return nullptr;
    TDB_NETLIST* netlist = tdc_get_accessories()->get_tdb_netlist();
    return netlist ? netlist->get_node(edge->src_node) : nullptr;
}

}  // namespace

// ---- settings tables ----

void FDRGN_DELAY_CHAIN_OP::build_auto_delay_chain_vec() {
    // A kind left out here has no settings table. get_delay_chain_info then returns null for it,
    // and the choice keeps the pad's current setting.
    for (const CGA_UINT_DATA_ENUM kind : m_supported_chain_types) {
        if (m_cut_delay_chain_util->is_excluded_from_delay_chain_table(kind)) continue;
        // Of the fake PLL kinds, 418 never gets a table, and the others get one only when PLL
        // delay chains are to be set.
        if (m_delay_chain_util->is_fake_pll_enum(kind) && (kind == 418 || !m_set_pll_delay_chains)) continue;
        m_auto_delay_chain_vec.push_back(create_delay_chain_info_vec_element(kind));
    }
}

// The caller receives a new heap object, which in turn holds the heap-allocated values of its
// table.
FDRGN_AUTO_DELAY_CHAIN_INFO* FDRGN_DELAY_CHAIN_OP::create_delay_chain_info_vec_element(CGA_UINT_DATA_ENUM kind) {
    auto* info = new FDRGN_AUTO_DELAY_CHAIN_INFO();
    info->type = kind;
    info->values = create_delay_chain_value_vec_element(kind);
    return info;
}

std::vector<FDRGN_AUTO_DELAY_CHAIN_VALUE*> FDRGN_DELAY_CHAIN_OP::create_delay_chain_value_vec_element(
    CGA_UINT_DATA_ENUM kind) {
    // A plain kind gets one entry for each setting. A kind with a fine partner gets one for each
    // coarse and fine pair, numbered as a single combined setting, so the choice can walk one flat
    // list.
    std::vector<FDRGN_AUTO_DELAY_CHAIN_VALUE*> values;
    const std::uint32_t max = m_delay_chain_util->get_max_delay_chain_setting(kind);
    CGA_UINT_DATA_ENUM fine = NO_KIND;
    std::uint32_t fine_max = 0;
    if (m_cut_delay_chain_util->has_fine_delay_chain(kind)) {
        fine = m_cut_delay_chain_util->get_fine_delay_chain_type(kind);
        if (fine != NO_KIND) fine_max = m_delay_chain_util->get_max_delay_chain_setting(fine);
    }
    // A sum with a missing part has no delay.
    const auto sum = [](int a, int b) { return a == NO_VALUE || b == NO_VALUE ? NO_VALUE : add32(a, b); };
    // The maximum is itself a usable setting, so both loops include it. A coarse maximum of 3 with
    // a fine maximum of 1 gives 4 * 2 = 8 entries.
    for (std::uint32_t coarse = 0; coarse <= max; ++coarse) {
        if (fine == NO_KIND) {
            values.push_back(set_delay_value(kind, coarse));
            continue;
        }
        for (std::uint32_t f = 0; f <= fine_max; ++f) {
            // Both calls allocate. The coarse value becomes the table entry, while the fine one
            // only lends its delays to the sum and is deleted.
            FDRGN_AUTO_DELAY_CHAIN_VALUE* value = set_delay_value(kind, coarse);
            FDRGN_AUTO_DELAY_CHAIN_VALUE* fine_value = set_delay_value(fine, f);
            value->horizontal_delay = sum(value->horizontal_delay, fine_value->horizontal_delay);
            value->vertical_delay = sum(value->vertical_delay, fine_value->vertical_delay);
            delete fine_value;
            // Combined numbering: with a fine maximum of 7, coarse 2 and fine 3 become 8 * 2 + 3 =
            // 19. get_combined_delay_chain_setting and set_best_delay_chain_setting use the same
            // factor, so the three must change together.
            value->setting = (fine_max + 1) * coarse + f;
            values.push_back(value);
        }
    }
    return values;
}

// Asks the timing model by setting number first and turns to the lookup by translated value only
// when that gives an illegal delay.
FDRGN_AUTO_DELAY_CHAIN_VALUE* FDRGN_DELAY_CHAIN_OP::set_delay_value(CGA_UINT_DATA_ENUM kind, std::uint32_t setting) {
    const DTM_NODE* dtm = DMGR_UTILITY::retrieve_dtm_root_node(false);
    const DTM_ENUM model_kind = m_delay_chain_util->translate_delay_chain_from_cga_to_dtm(kind);
    const DTM_ENUM model_value = m_delay_chain_util->translate_delay_value(setting);
    auto* value = new FDRGN_AUTO_DELAY_CHAIN_VALUE();
    // The horizontal pad's answer alone decides which lookup serves both orientations, so the two
    // delays of an entry come from the same source.
    if (dtm->get_delay_chain_delay(model_kind, setting, DTM_TABLE, DTM_PARAM_HORIZONTAL_PAD, 0, 0, 0, 0, 0, 0, 0, 0) !=
        DTM_ILLEGAL_DELAY) {
        value->horizontal_delay = dtm->get_delay_chain_delay(model_kind, setting, DTM_TABLE, DTM_PARAM_HORIZONTAL_PAD,
                                                             0, 0, 0, 0, 0, 0, 0, 0);
        value->vertical_delay =
            dtm->get_delay_chain_delay(model_kind, setting, DTM_TABLE, DTM_PARAM_VERTICAL_PAD, 0, 0, 0, 0, 0, 0, 0, 0);
    } else {
        value->horizontal_delay = dtm->get_delay_chain_value_delay(model_kind, model_value, DTM_TABLE,
                                                                   DTM_PARAM_HORIZONTAL_PAD, 0, 0, 0, 0, 0, 0, 0, 0);
        value->vertical_delay = dtm->get_delay_chain_value_delay(model_kind, model_value, DTM_TABLE,
                                                                 DTM_PARAM_VERTICAL_PAD, 0, 0, 0, 0, 0, 0, 0, 0);
    }
    value->setting = setting;
    return value;
}

// Returns the first entry of the kind, or null when the kind has no table. Callers must expect the
// null.
FDRGN_AUTO_DELAY_CHAIN_INFO* FDRGN_DELAY_CHAIN_OP::get_delay_chain_info(CGA_UINT_DATA_ENUM kind) {
    for (FDRGN_AUTO_DELAY_CHAIN_INFO* info : m_auto_delay_chain_vec)
        if (info->type == kind) return info;
    return nullptr;
}

// Looks up the delay of a combined setting for the pad's orientation. The result can be NO_VALUE
// when the table entry itself lacks a delay.
int FDRGN_DELAY_CHAIN_OP::get_dmf_value(CGA_UINT_DATA_ENUM kind, std::uint32_t setting, CDB_ATOM_NODE* atom) {
    if (!(atom->is_input() || atom->is_output())) internal_error("atom->is_input() || atom->is_output()", __LINE__);
    const FDRGN_AUTO_DELAY_CHAIN_INFO* info = get_delay_chain_info(kind);
    // A kind without a table, like a setting that the table does not list, counts as zero delay
    // rather than as NO_VALUE.
    if (info == nullptr) return 0;
    for (const FDRGN_AUTO_DELAY_CHAIN_VALUE* value : info->values)
        if (value->setting == setting) return is_horizontal_pad(atom) ? value->horizontal_delay : value->vertical_delay;
    return 0;
}

// Reads the pad's coarse and fine settings and joins them in the numbering of the settings table,
// so the result can be passed straight to get_dmf_value.
std::uint32_t FDRGN_DELAY_CHAIN_OP::get_combined_delay_chain_setting(CDB_ATOM_NODE* atom, CGA_UINT_DATA_ENUM kind) {
    const std::uint32_t coarse = get_delay_chain_setting(atom, kind);
    if (!m_cut_delay_chain_util->has_fine_delay_chain(kind)) return coarse;
    const CGA_UINT_DATA_ENUM fine = m_cut_delay_chain_util->get_fine_delay_chain_type(kind);
    if (fine == NO_KIND) return coarse;
    const std::uint32_t fine_max = m_delay_chain_util->get_max_delay_chain_setting(fine);
    // With a fine maximum of 0 the factor would be 1, so the coarse setting already equals the
    // combined one.
    if (fine_max == 0) return coarse;
    return coarse * (fine_max + 1) + get_delay_chain_setting(atom, fine);
}

// ---- end settings tables ----

// ---- slack collections ----

bool FDRGN_DELAY_CHAIN_OP::collect_tsu_slack(const std::vector<TDB_EDGE*>& edges, FDRGN_OPT_ELEMENT_GROUP_TYPE group) {
    // Keeps one record for each pad and kind, holding the lowest setup slack seen on the given
    // edges and the edge it came from. The result tells whether a record was created, which the
    // hold collection needs to know.
    fdrgn_debug(2, "*** Collecting TSU slack info ***\n");
    bool added = false;
    std::vector<CGA_UINT_DATA_ENUM> kinds;
    for (TDB_EDGE* edge : edges) {
        if (edge == nullptr) continue;
        TDB_NODE* src = source_node(edge);
        // Edges without a slack are dropped here, so a recorded slack comes from an edge that has
        // one.
        if (src == nullptr || edge->worst_setup_slack == TDB_NO_SLACK) continue;
        const std::int32_t slack = edge->worst_setup_slack;
        const bool clock = is_clock_source(src);
        get_delay_chain_type_vec(edge, kinds, group);
        for (const CGA_UINT_DATA_ENUM kind : kinds) {
            // Only the pad-to-core kinds are skipped on a clock pad. Other kinds of the same edge
            // still get their records.
            if (clock && is_pad_to_core_kind(kind)) {
                if (m_print_debug_msg) {
                    CDB_ATOM_NODE* atom = get_io_atom(edge, kind);
                    print_clock_skip(edge->id, atom ? pin_name(atom) : std::string(), "pad-to-core path delay chain");
                }
                continue;
            }
            // The placeholder must go before the atom lookup, because a null atom is an internal
            // error in this collection.
            if (kind == NO_KIND) continue;
            CDB_ATOM_NODE* atom = get_io_atom(edge, kind);
            if (atom == nullptr) internal_error("atom != 0", __LINE__);
            if (!atom->is_io()) continue;
            auto it = m_slack_info_map.find({atom, kind});
            if (it == m_slack_info_map.end()) {
                auto* info = new FDRGN_SLACK_INFO();
                // The hold half stays empty until collect_th_slack finds an edge for the same pad
                // and kind. If it finds none, the choice treats the pad as having a setup
                // requirement only.
                info->tsu_edge = edge;
                info->th_edge = nullptr;
                info->type = kind;
                info->tsu_slack = slack;
                info->th_slack = NO_VALUE;
                m_slack_info_map.emplace(ATOM_DELAY_CHAIN_KEY(atom, kind), info);
                added = true;
                if (m_print_debug_msg) {
                    fdrgn_debug(2, "Adding edge:       %d : %s\n", edge->id, pin_name(atom).c_str());
                    fdrgn_debug(2, "       delay type: %s\n", fdrgn_delay_chain_display_name(kind));
                    fdrgn_debug(2, "       tsu slack:  %d\n", slack);
                }
                continue;
            }
            FDRGN_SLACK_INFO* info = it->second;
            // Keeps the minimum: slacks of 800, -50 and 300 leave -50 and its edge. The missing
            // value is tested first because, being the lowest number, it would otherwise never be
            // replaced. On a tie the earlier edge stays.
            if (info->tsu_slack == NO_VALUE || info->tsu_slack > slack) {
                if (m_print_debug_msg && info->tsu_edge != nullptr) {
                    fdrgn_debug(2, "Found edge %d in map\n", info->tsu_edge->id);
                    fdrgn_debug(2, "    update tsu slack: from %d to %d\n", info->tsu_slack, slack);
                }
                info->tsu_slack = slack;
                info->tsu_edge = edge;
            }
        }
    }
    if (!added) fdrgn_debug(2, "*******  NO TSU EDGES!!! ********\n");
    return added;
}

bool FDRGN_DELAY_CHAIN_OP::collect_th_slack(const std::vector<TDB_EDGE*>& edges, FDRGN_OPT_ELEMENT_GROUP_TYPE group,
                                            bool tsu_found) {
    // Adds the lowest hold slack to the records of the setup collection and creates hold-only
    // records where there is none. The result is true once a record was matched or created, even
    // if the matched slack did not change.
    fdrgn_debug(2, "*** Collecting TH slack info ***\n");
    bool found = false;
    std::vector<CGA_UINT_DATA_ENUM> kinds;
    for (TDB_EDGE* edge : edges) {
        if (edge == nullptr) continue;
        TDB_NODE* src = source_node(edge);
        if (src == nullptr || edge->worst_setup_slack == TDB_NO_SLACK) continue;
        // The same edge field as in the setup collection is read here. run_phase performs the
        // minimum timing analysis between the two collections, so this must not be called before
        // that analysis.
        const std::int32_t slack = edge->worst_setup_slack;
        const bool clock = is_clock_source(src);
        get_delay_chain_type_vec(edge, kinds, group);
        for (const CGA_UINT_DATA_ENUM kind : kinds) {
            CDB_ATOM_NODE* atom = get_io_atom(edge, kind);
            // A kind without an atom has no record to look up (the key
            // order reads the atom).
            if (tsu_found && atom != nullptr) {
                // This lookup comes before the clock test below, so a clock pad's record from the
                // setup collection still receives its hold slack.
                auto it = m_slack_info_map.find({atom, kind});
                if (it != m_slack_info_map.end()) {
                    found = true;
                    FDRGN_SLACK_INFO* info = it->second;
                    // Same minimum rule as for setup: an empty hold slack takes the first one
                    // found, and later only a lower one replaces it.
                    if (info->th_slack == NO_VALUE || info->th_slack > slack) {
                        if (m_print_debug_msg && info->th_edge != nullptr) {
                            fdrgn_debug(2, "Found edge %d in map\n", info->th_edge->id);
                            fdrgn_debug(2, "    update th slack: from %d to %d\n", info->th_slack, slack);
                        }
                        info->th_slack = slack;
                        info->th_edge = edge;
                    }
                    continue;
                }
            }
            // Narrower than the setup test: on a clock pad, kinds 144 to 147 can still get a
            // hold-only record here.
            if (clock && (kind == 12 || kind == 13)) {
                if (m_print_debug_msg)
                    print_clock_skip(edge->id, atom ? pin_name(atom) : std::string(), "pad-to-core delay chain");
                continue;
            }
            // Unlike in the setup collection, a kind without an atom is passed over quietly.
            if (atom == nullptr || !atom->is_io()) continue;
            // Needed when the setup collection created nothing, since the lookup above is then
            // skipped and an earlier edge of this loop may already have made the record. When that
            // lookup did run for this atom, this one misses too and a record is added.
            auto it = m_slack_info_map.find({atom, kind});
            if (it == m_slack_info_map.end()) {
                auto* info = new FDRGN_SLACK_INFO();
                // With no setup edge, later steps reach the pad through the hold edge. A record
                // therefore has at least one edge from its creation.
                info->tsu_edge = nullptr;
                info->th_edge = edge;
                info->type = kind;
                info->tsu_slack = NO_VALUE;
                info->th_slack = slack;
                m_slack_info_map.emplace(ATOM_DELAY_CHAIN_KEY(atom, kind), info);
                found = true;
                if (m_print_debug_msg) {
                    fdrgn_debug(2, "Adding edge:       %d\n", edge->id);
                    fdrgn_debug(2, "       delay type: %s\n", fdrgn_delay_chain_display_name(kind));
                    fdrgn_debug(2, "       th slack:  %d\n", slack);
                }
                continue;
            }
            FDRGN_SLACK_INFO* info = it->second;
            if (info->th_slack == NO_VALUE || info->th_slack > slack) {
                info->th_slack = slack;
                info->th_edge = edge;
            }
        }
    }
    if (!found) fdrgn_debug(2, "*******  NO TH EDGES!!! ********\n");
    return found;
}

// ---- end slack collections ----

// ---- choice, write and slack update ----

std::uint32_t FDRGN_DELAY_CHAIN_OP::get_best_delay_chain_setting(FDRGN_SLACK_INFO* record) {
    // The collections create a record with one edge set, so the fallback is not null when there is
    // no setup edge.
    TDB_EDGE* edge = record->tsu_edge ? record->tsu_edge : record->th_edge;
    const CGA_UINT_DATA_ENUM kind = record->type;
    CDB_ATOM_NODE* atom = get_io_atom(edge, kind);
    const std::uint32_t current = get_combined_delay_chain_setting(atom, kind);
    // The reference delay. The recorded slacks were measured with the current setting in place, so
    // a candidate's slacks follow from the difference between its delay and this one.
    const int d0 = get_dmf_value(kind, current, atom);
    const FDRGN_AUTO_DELAY_CHAIN_INFO* info = get_delay_chain_info(kind);
    const bool vertical = is_vertical_pad(atom);
    const bool horizontal = is_horizontal_pad(atom);
    // Starting from the current setting means a pad stays as it is when there is no table, no
    // slack or no better candidate.
    std::uint32_t best_setting = current;
    const bool debug = m_print_debug_msg;

    if (debug) {
        fdrgn_debug(2, "________________________________________\n");
        fdrgn_debug(2, "  pin:         %s\n", pin_name(atom).c_str());
        if (record->th_edge) fdrgn_debug(2, "  Th edge:        %d\n", record->th_edge->id);
        if (record->tsu_edge) fdrgn_debug(2, "  Tsu edge:        %d\n", record->tsu_edge->id);
        fdrgn_debug(2, "  delay_type:  %s\n", fdrgn_delay_chain_display_name(kind));
    }
    // delay_of takes the vertical delay for anything not horizontal, so a pad that is neither must
    // stop here. Without table entries no delay is read and the orientation does not matter.
    if (info != nullptr && !info->values.empty() && !horizontal && !vertical) internal_error("is_vrt_pad", __LINE__);
    const auto delay_of = [&](const FDRGN_AUTO_DELAY_CHAIN_VALUE* v) {
        return horizontal ? v->horizontal_delay : v->vertical_delay;
    };
    const std::int32_t tsu = record->tsu_slack;
    const std::int32_t th = record->th_slack;
    const auto print_slacks = [&] {
        if (!debug) return;
        fdrgn_debug(2, "    tsu slack:  %d\n", tsu);
        fdrgn_debug(2, "    th slack:   %d\n", th);
    };
    // A missing delay (the current setting's or a candidate's) predicts
    // nothing: every minimum ignores it.
    const auto absent = [&](int d) { return d == NO_VALUE || d0 == NO_VALUE; };

    // A record with neither slack, or a kind without a table, falls through with the current
    // setting.
    if (info != nullptr && (tsu != NO_VALUE || th != NO_VALUE)) {
        if (tsu == NO_VALUE || th == NO_VALUE) {
            // A missing hold slack means that only setup has to be met; otherwise only hold does.
            const bool setup = th == NO_VALUE;
            if (debug) {
                fdrgn_debug(2, setup ? "* No Th requirement *\n" : "* No Tsu requirement *\n");
                fdrgn_debug(2, setup ? "* search for largest positive slack for Tsu *\n"
                                     : "* search for largest positive slack for Th *\n");
            }
            print_slacks();
            // The slack of the current setting is the one to beat, so a candidate that merely
            // equals it changes nothing.
            std::int32_t best = setup ? tsu : th;
            for (const FDRGN_AUTO_DELAY_CHAIN_VALUE* v : info->values) {
                const int d = delay_of(v);
                if (absent(d)) continue;
                // A longer delay costs setup and helps hold. Going from a delay of 500 to 800
                // turns a setup slack of 1000 into 700, or a hold slack of 1000 into 1300.
                const std::int32_t s = setup ? add32(tsu, static_cast<std::int64_t>(d0) - d)
                                             : add32(th, static_cast<std::int64_t>(d) - d0);
                if (debug) fdrgn_debug(2, "            %d      ==> %d\n", v->setting, s);
                // Below the target the larger slack wins; once at or above it, the smallest slack
                // that still reaches it wins. With setup slack 1000 at delay 2000, candidates of
                // delay 0, 400 and 1000 predict 3000, 2600 and 2000: 3000 is taken, 2600 replaces
                // it, and 2000 is refused for missing the target.
                if ((best < TARGET_SLACK && s > best) || (best >= TARGET_SLACK && s >= TARGET_SLACK && s < best)) {
                    best = s;
                    best_setting = v->setting;
                }
            }
        } else {
            if (debug) fdrgn_debug(2, "* Got Tsu and Th requirement *\n");
            print_slacks();
            // Products of two slacks leave 32 bits beyond about 46 ns.
            std::int64_t score = static_cast<std::int64_t>(tsu) * th;
            // Setup slack of the best candidate so far. The bonus for kind 16 compares signs
            // against this value, not against the slack of the current setting.
            std::int32_t best_tsu = tsu;
            for (const FDRGN_AUTO_DELAY_CHAIN_VALUE* v : info->values) {
                const int d = delay_of(v);
                if (absent(d)) continue;
                if (debug) fdrgn_debug(2, "         %d\n", v->setting);
                // What one side gains the other loses, so the sum of the two slacks is the same
                // for each candidate and only its split changes.
                const std::int32_t t = add32(tsu, static_cast<std::int64_t>(d0) - d);
                const std::int32_t h = add32(th, static_cast<std::int64_t>(d) - d0);
                if (debug) {
                    fdrgn_debug(2, "            new tsu slack: %d\n", t);
                    fdrgn_debug(2, "            new th slack: %d\n", h);
                }
                std::int64_t bonus = 0;
                // For kind 16 a change of sign in setup slack weighs on the comparison. From
                // slacks -10 and -20 (score 200), a candidate with 5 and -35 has the product -175,
                // but the bonus lifts it to 825 and it is taken.
                if (kind == 16) {
                    if (best_tsu < 0 && t >= 0) bonus = 1000;
                    else if (best_tsu >= 0 && t < 0) bonus = -1000;
                }
                const std::int64_t product = static_cast<std::int64_t>(t) * h;
                // With a fixed sum of positive slacks the product is largest when they are even.
                // Slacks of 100 and 900 score 90000; a delay shorter by 400 gives 500 and 500,
                // which scores 250000, and one shorter by 500 gives 600 and 400, or 240000, and
                // loses.
                if (bonus + product > score) {
                    // The bare product is stored, so a bonus counts only in the comparison that
                    // earned it.
                    score = product;
                    best_tsu = t;
                    best_setting = v->setting;
                }
            }
        }
    }
    if (debug) {
        fdrgn_debug(2, "  ====> Best Setting:   %u\n", best_setting);
        fdrgn_debug(2, "______________________________________________________________\n");
    }
    // This is a combined setting. It has to go through set_best_delay_chain_setting, which splits
    // it into coarse and fine parts.
    return best_setting;
}

// Splits a combined setting and writes its parts. The result is false as soon as one write fails,
// and a failed coarse write leaves the fine chain untouched.
bool FDRGN_DELAY_CHAIN_OP::set_best_delay_chain_setting(CDB_ATOM_NODE* atom, CGA_UINT_DATA_ENUM kind,
                                                        std::uint32_t setting) {
    std::uint32_t coarse = setting;
    std::uint32_t fine = 0;
    CGA_UINT_DATA_ENUM fine_kind = NO_KIND;
    if (m_cut_delay_chain_util->has_fine_delay_chain(kind)) {
        const CGA_UINT_DATA_ENUM f = m_cut_delay_chain_util->get_fine_delay_chain_type(kind);
        if (f != NO_KIND) {
            fine_kind = f;
            const std::uint32_t n = m_delay_chain_util->get_max_delay_chain_setting(f);
            if (n != 0) {
                // The inverse of the table's numbering: with a fine maximum of 7, setting 19
                // splits into coarse 19 / 8 = 2 and fine 19 % 8 = 3.
                coarse = setting / (n + 1);
                fine = setting % (n + 1);
            }
        }
    }
    // These two kinds are written directly through the CGA interface instead of set_delay_chain,
    // and this path reports success without a check.
    if (kind == 12 || kind == 13) {
        m_cga_interface->set_uint_data(atom, kind, coarse);
        return true;
    }
    if (!set_delay_chain(atom, kind, static_cast<int>(coarse))) return false;
    if (fine_kind == NO_KIND) return true;
    return set_delay_chain(atom, fine_kind, static_cast<int>(fine));
}

void FDRGN_DELAY_CHAIN_OP::update_slack_info(CDB_ATOM_NODE* atom, FDRGN_SLACK_INFO* info, int delta) {
    // The delta is the old delay minus the new one, so it is added to setup and taken from hold.
    // Both must be updated before the related chains below, because some of those copy the slacks
    // of this record.
    if (info->tsu_slack != NO_VALUE) info->tsu_slack = add32(info->tsu_slack, delta);
    if (info->th_slack != NO_VALUE) info->th_slack = add32(info->th_slack, -static_cast<std::int64_t>(delta));
    // Only linked I/O delay chains pass a change on, and only for kinds 144 to 155. Within that
    // range 149 to 151 have no related kinds and end in the default case.
    if (!m_linked_io_delay_chains || info->type < 144 || info->type > 155) return;
    // With true, the related record is shifted by the same delta. With false, it takes over the
    // slacks of this record where they are the tighter ones.
    const auto related = [&](CGA_UINT_DATA_ENUM kind, bool add) {
        update_slack_info_on_edge(atom, kind, info, delta, add);
    };
    // The relation is not symmetric: 145 shifts 144, 146 and 147, while a change of any of those
    // three only offers its slacks to 145.
    switch (info->type) {
    case 144:
        related(146, false);
        related(145, false);
        break;
    case 145:
        related(146, true);
        related(147, true);
        related(144, true);
        break;
    case 146:
        related(144, true);
        related(145, false);
        break;
    case 147: related(145, false); break;
    case 148:
        related(152, false);
        related(153, false);
        break;
    case 152:
        related(148, true);
        related(153, true);
        break;
    case 153:
        related(148, true);
        related(152, true);
        break;
    case 154: related(155, true); break;
    case 155: related(154, true); break;
    default: break;
    }
}

void FDRGN_DELAY_CHAIN_OP::update_slack_info_on_edge(CDB_ATOM_NODE* atom, CGA_UINT_DATA_ENUM related,
                                                     FDRGN_SLACK_INFO* changed, int delta, bool add) {
    // Only an existing record is changed. Nothing is inserted, which also keeps the walk in
    // process_delay_chain_setting valid while it calls this.
    auto it = m_slack_info_map.find({atom, related});
    if (it == m_slack_info_map.end()) return;
    FDRGN_SLACK_INFO* other = it->second;
    // Shift: both chains lie on paths whose slack moved by the delta, so the related record keeps
    // its own edges and only its recorded slacks move.
    if (add) {
        if (other->tsu_slack != NO_VALUE) other->tsu_slack = add32(other->tsu_slack, delta);
        if (other->th_slack != NO_VALUE) other->th_slack = add32(other->th_slack, -static_cast<std::int64_t>(delta));
        return;
    }
    // A missing slack never replaces a recorded one; a recorded one always
    // replaces a missing one.
    const auto takes = [](std::int32_t from, std::int32_t to, const TDB_EDGE* from_edge, const TDB_EDGE* to_edge) {
        if (from == NO_VALUE) return false;
        // On a shared edge the recorded slack is stale, so the new one replaces it even when
        // larger. With 300 offered, a recorded 900 becomes 300; a recorded 100 stays if it comes
        // from another edge but becomes 300 if it comes from the same one.
        return to == NO_VALUE || from < to || (from_edge != nullptr && from_edge == to_edge);
    };
    if (takes(changed->tsu_slack, other->tsu_slack, changed->tsu_edge, other->tsu_edge)) {
        other->tsu_slack = changed->tsu_slack;
        other->tsu_edge = changed->tsu_edge;
    }
    // Setup and hold are decided separately, so the related record may take over one of them and
    // keep the other.
    if (takes(changed->th_slack, other->th_slack, changed->th_edge, other->th_edge)) {
        other->th_slack = changed->th_slack;
        other->th_edge = changed->th_edge;
    }
}

bool FDRGN_DELAY_CHAIN_OP::process_delay_chain_setting() {
    // Without an environment there is no rule checker, and the pads are then processed without
    // that test.
    FITCC_ATOM_MOD_DRC* drc = m_env ? m_env->get_atom_mod_drc() : nullptr;
    bool result = true;
    // Records are handled one after the other, and a change is carried over at once. A related
    // record still to come is chosen with the adjusted slacks, while one already handled is not
    // chosen again in this walk.
    for (auto& entry : m_slack_info_map) {
        FDRGN_SLACK_INFO* record = entry.second;
        const CGA_UINT_DATA_ENUM kind = record->type;
        CDB_ATOM_NODE* atom = get_io_atom(record->tsu_edge ? record->tsu_edge : record->th_edge, kind);
        if (atom == nullptr) internal_error("atom != NULL", __LINE__);
        // Pads for which the delay chain operation is not allowed are passed over before anything
        // is computed or written.
        if (drc != nullptr && !drc->atom_mod_allowed_for_operation(atom->get_id(), ATOM_MOD_DELAY_CHAINS, nullptr,
                                                                   nullptr, nullptr, false))
            continue;
        // A setting made by the user is kept, and DQ pins are left alone as well.
        if (m_delay_chain_util->has_user_uint_setting(atom, kind) || m_delay_chain_util->is_dq(atom)) continue;
        // The current setting and its delay have to be read before the write below, since they are
        // needed afterwards to work out the delta.
        const std::uint32_t current = get_combined_delay_chain_setting(atom, kind);
        const int current_delay = get_dmf_value(kind, current, atom);
        const std::uint32_t best = get_best_delay_chain_setting(record);
        const int best_delay = get_dmf_value(kind, best, atom);
        // For kind 15, a pin that is PLL compensated, or whose companion is, is never written
        // here. It gets a message only if another setting would have been chosen.
        if (kind == 15 && m_cut_atom_io_util != nullptr) {
            CDB_ATOM_NODE* companion = m_cut_atom_io_util->get_io_companion(atom);
            if (m_cut_atom_io_util->is_pll_compensated_pin(atom) ||
                (companion != nullptr && m_cut_atom_io_util->is_pll_compensated_pin(companion))) {
                if (best == current) continue;
                // A negative slack on either side is reported as conflicting requirements.
                // Otherwise the message only says that the pin's timing cannot be optimized.
                if (is_negative(record->tsu_slack) || is_negative(record->th_slack))
                    m_msgr->add_msg(fdrgn_fdrgn_auto_delay_chain_find_conflict_requirements_on_pll_compensated_pin_msg(
                        pin_name(atom)));
                else
                    m_msgr->add_msg(fdrgn_fdrgn_auto_delay_chain_cant_optimize_io_timing_on_pll_compensated_pin_msg(
                        pin_name(atom)));
                continue;
            }
        }
        // The walk goes on after a failed write, which the result keeps.
        if (!set_best_delay_chain_setting(atom, kind, best)) result = false;
        // Equal settings (a missing delay included) change nothing.
        const int delta = best == current ? 0 : add32(current_delay, -static_cast<std::int64_t>(best_delay));
        update_slack_info(atom, record, delta);
    }
    return result;
}

// ---- end choice, write and slack update ----

// ---- drivers ----

namespace {

// The project's option 907 from the default section.
bool auto_delay_chains_on(FITCC_ENV* env, int line) {
    // Each missing link in this chain leads to a null section and so to the internal error,
    // reported with the caller's line.
    const CMP_FACADE* cmp = env ? env->get_cmp() : nullptr;
    const HDB_NAMESPACE* root = cmp ? cmp->get_project_namespace() : nullptr;
    const HDB_SECTION* section = root ? root->get_revision_section()->find_section(SECTION_DEFAULT, "") : nullptr;
    if (section == nullptr) internal_error("default_section != 0", line);
    const auto option = HDB_DERIVED_OPTION<ACF_VALUE_BOOL>::get_single_option(section, OPTION_AUTO_DELAY_CHAINS, true);
    // An option that is not found counts as off.
    return option && option->get_value();
}

// The timing request's clocks: the analyses' stopwatch and how many ran.
struct PHASE_TIMES {
    // The stopwatches belong to resolve_using_timing_req and add up over both phases. The estimate
    // run passes no times at all, which turns the measuring off.
    GEN_STOPWATCH* analysis;
    GEN_STOPWATCH* processing;
    // Carries on from the first phase into the second, so that the second phase prints the third
    // and fourth texts.
    int calls;
};

// One phase: setup slacks, hold slacks, the writes, then the records go.
// The phase's result is that of the writes, or true when the hold
// collection found nothing.
bool run_phase(FDRGN_DELAY_CHAIN_OP* op, FITCC_TDC_UTILITY* tdc, const std::vector<TDB_EDGE*>& edges,
               FDRGN_OPT_ELEMENT_GROUP_TYPE group, PHASE_TIMES* times) {
    // Indexed by the number of analyses already run: setup then hold of the first phase, then the
    // same for the second.
    static const char* const LAPS[] = {"**** Seconds spent in 1st call to tdc timing analysis for TSU slack: %lld\n",
                                       "**** Seconds spent in 2nd call to tdc timing analysis for TH slack: %lld\n",
                                       "**** Seconds spent in 3rd call to tdc timing analysis for TSU slack: %lld\n",
                                       "**** Seconds spent in 4th call to tdc timing analysis for TH slack: %lld\n"};
    // Runs the minimum analysis for hold or the normal one for setup. Without times it returns
    // right after the analysis.
    const auto analyse = [&](bool hold) {
        GEN_STOPWATCH lap;
        lap.start();
        if (times) times->analysis->start();
        if (hold) tdc->perform_quick_min_timing_analysis();
        else tdc->perform_quick_timing_analysis(false);
        if (times == nullptr) return;
        times->analysis->stop();
        lap.stop();
        if (times->calls < 4) fdrgn_debug(2, LAPS[times->calls], lap.lap_seconds());
        ++times->calls;
    };
    const auto processing = [&](bool on) {
        if (times == nullptr) return;
        if (on) times->processing->start();
        else times->processing->stop();
    };
    // The order is fixed: setup analysis, setup collection, hold analysis, hold collection. Each
    // collection reads the slacks left on the edges, so it must follow its own analysis directly.
    analyse(false);
    processing(true);
    const bool tsu_found = op->collect_tsu_slack(edges, group);
    processing(false);
    analyse(true);
    processing(true);
    const bool th_found = op->collect_th_slack(edges, group, tsu_found);
    // Runs even when no hold slack was found, because setup-only records still need a choice. An
    // empty map gives true.
    const bool written = op->process_delay_chain_setting();
    // The records are freed through the map, so this comes before the clear. The next phase must
    // start with an empty map, or it would mix in slacks of the other edge group.
    op->delete_slack_info_map();
    op->get_slack_info_map()->clear();
    processing(false);
    return th_found ? written : true;
}

}  // namespace

bool FDRGN_DELAY_CHAIN_OP::resolve_using_estimate_timing() {
    GEN_STOPWATCH watch;
    watch.start();
    const bool thru = cfg_is_on("fdrgn_auto_delay_chain_uses_ia2t_and_sta_filter", true);
    const bool on = auto_delay_chains_on(m_env, __LINE__);
    // Stays false when timing analysis is off. An option turned off by the user counts as success
    // instead.
    bool result = false;
    if (on && m_env->tdc_is_on()) {
        // The tables have to exist before the first phase; without them each choice would keep the
        // current setting.
        build_auto_delay_chain_vec();
        FITCC_TDC_UTILITY* tdc = m_env->get_tdc_utility_or_create_if_necessary(
            FITCC_ENV::MUST_REFLECT_NETLIST_CHANGES, TDC_ACCESSORIES::INVOKE_MODE_2, 5, true, false, false, false,
            nullptr, false, false);
        if (tdc == nullptr) internal_error("tdc_utility != NULL", __LINE__);
        // Comes before the phases, which walk the two edge lists of this object.
        init_tdb_edges_for_processing(tdc_get_accessories(), thru);
        fdrgn_debug(2, "********  Collect and process core to pin edges  **********\n");
        const bool core_to_pin =
            run_phase(this, tdc, m_core_to_pin_edges, FDRGN_OPT_ELEMENT_CORE_TO_PIN_DELAY_CHAIN, nullptr);
        fdrgn_debug(2, "********  Collect and process pin to core edges  **********\n");
        // Both results are stored first and joined afterwards, so a failed first phase does not
        // keep the second from running. The second runs its own analyses after the writes of the
        // first.
        const bool pin_to_core =
            run_phase(this, tdc, m_pin_to_core_edges, FDRGN_OPT_ELEMENT_PIN_TO_CORE_DELAY_CHAIN, nullptr);
        result = core_to_pin && pin_to_core;
    } else if (m_env->tdc_is_on()) {
        fdrgn_debug(2, "AUTO DELAY CHAIN turned OFF by user\n");
        result = true;
    }
    if (cfg_is_on("fdrgn_delay_chain_atom_dump", false)) dump_atoms();
    watch.stop();
    fdrgn_debug(2, "Seconds spent in (fitter) AUTO DELAY CHAIN: %s\n", watch.lap().c_str());
    return result;
}

// Follows the same two phases as the estimate run, but prepares the delays according to the device
// family and measures where the time goes.
bool FDRGN_DELAY_CHAIN_OP::resolve_using_timing_req() {
    GEN_STOPWATCH total;
    GEN_STOPWATCH processing(true);
    GEN_STOPWATCH annotation(true);
    GEN_STOPWATCH analysis(true);
    const bool thru = cfg_is_on("fdrgn_auto_delay_chain_uses_ia2t_and_sta_filter", true);
    const bool on = auto_delay_chains_on(m_env, __LINE__);
    total.start();
    bool result = false;
    if (on && m_env->tdc_is_on()) {
        fdrgn_debug(2, "* START TIMING TAN *\n");
        processing.start();
        build_auto_delay_chain_vec();
        processing.stop();
        CMP_FACADE* cmp = m_env->get_cmp();
        // Without a compiler facade the family stored in this object decides.
        const int family = cmp ? static_cast<int>(cmp->get_device_family()) : m_family;
        TDC_ACCESSORIES::INVOKE_MODE mode = TDC_ACCESSORIES::INVOKE_MODE_2;
        bool first_flag = true;
        // Families without the trait get their delays annotated again before the timing utility is
        // requested. The others skip that and change the invoke mode and the first flag of the
        // request.
        if (!DEV_FAMILY_MANAGER::test_trait_of(static_cast<DEV_FAMILY_ENUM>(family), TRAIT_NO_REANNOTATION)) {
            annotation.start();
            fitcc_re_annotate_delay_with_full_routing_information(m_env, true);
            annotation.stop();
        } else {
            mode = TDC_ACCESSORIES::INVOKE_MODE_3;
            first_flag = cmp != nullptr && cmp->get_boolean_query();
        }
        analysis.start();
        GEN_STOPWATCH creating;
        creating.start();
        // The two paths refresh timing at different points: without the filter the netlist is
        // marked as modified before the utility is requested, with it the accessories are updated
        // afterwards.
        if (!thru) m_env->indicate_that_atom_netlist_is_modified();
        FITCC_TDC_UTILITY* tdc = m_env->get_tdc_utility_or_create_if_necessary(
            FITCC_ENV::MUST_REFLECT_NETLIST_CHANGES, mode, 5, first_flag, false, true, false, nullptr, false, false);
        if (tdc == nullptr) internal_error("tdc_utility != NULL", __LINE__);
        TDC_ACCESSORIES* accessories = tdc_get_accessories();
        if (thru) accessories->update();
        creating.stop();
        analysis.stop();
        fdrgn_debug(2, "**** Seconds spent creating TDC UTILITY: %s\n", creating.lap().c_str());
        processing.start();
        init_tdb_edges_for_processing(accessories, thru);
        processing.stop();
        // One object serves both phases, so the call counter and the two stopwatches run on from
        // the first to the second.
        PHASE_TIMES times{&analysis, &processing, 0};
        fdrgn_debug(2, "********  Collect and process core to pin edges  **********\n");
        const bool core_to_pin =
            run_phase(this, tdc, m_core_to_pin_edges, FDRGN_OPT_ELEMENT_CORE_TO_PIN_DELAY_CHAIN, &times);
        fdrgn_debug(2, "********  Collect and process pin to core edges  **********\n");
        const bool pin_to_core =
            run_phase(this, tdc, m_pin_to_core_edges, FDRGN_OPT_ELEMENT_PIN_TO_CORE_DELAY_CHAIN, &times);
        // Sent after both phases have run, whatever their results, and not sent when the
        // resolution is switched off.
        if (cmp != nullptr) cmp->notify_delay_chains_resolved(true);
        result = core_to_pin && pin_to_core;
    } else if (m_env->tdc_is_on()) {
        fdrgn_debug(2, "AUTO DELAY CHAIN turned OFF by user\n");
        result = true;
    }
    total.stop();
    // The file is opened for appending, so the times of successive runs collect in it.
    if (cfg_is_on("fdrgn_write_auto_delay_chain_time_file", false)) {
        // A file that cannot be opened is skipped.
        std::ofstream out("auto_delay_time", std::ios::app);
        if (out) out << "Time spent in AUTO DELAY CHAIN: " << total.lap_time();
    }
    fdrgn_debug(2, "AUTO DELAY CHAIN: finishes in %s (single-corner optimization)\n", total.lap().c_str());
    fdrgn_debug(2, "AUTO DELAY CHAIN: Seconds spent in delay chain processing: %s\n", processing.lap().c_str());
    fdrgn_debug(2, "AUTO DELAY CHAIN: Seconds spent in delay annotation: %s\n", annotation.lap().c_str());
    fdrgn_debug(2, "AUTO DELAY CHAIN: Seconds spent in timing analysis: %s\n", analysis.lap().c_str());
    if (cfg_is_on("fdrgn_delay_chain_atom_dump", false)) dump_atoms();
    return result;
}

// ---- end drivers ----
