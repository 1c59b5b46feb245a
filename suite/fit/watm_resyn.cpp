// The netlist resynthesis library's mapper (behaving, deliberately small).
//
// It collapses a logic cell C into the logic cell D that C's output alone
// feeds, when the merged cell reads at most CDB_LUTMASK::max_num_inputs
// distinct signals, neither cell is don't-touch in the fit information,
// neither has a carry or share connection and both sit in one modifiable
// netlist. The merged cell M (a new atom "<D>~RESYN" made through the
// atom-modification utility, its mask computed from both masks with ties
// and inversions folded in) takes D's fan-out; C and D stay in the netlist
// for the caller to remove. Types 1 and 2 merge only where C -> D lies on a
// path within 10% of the critical delay; type 0 merges wherever it fits.
//
// Timing view: an atom graph over the timing netlist the caller exported
// (cell delay = the largest cell arc into an atom's outputs, connection
// delay = the interconnect edge into an input, as the system set them;
// delays 1 of the current corner). Logic cells are the combinational part;
// every other atom starts and ends paths. The critical delay after mapping
// is that of the same graph with M in place of C and D (M's cell delay is
// D's, each input keeps the delay of the connection it replaces).
//
// Not done: no re-mapping beyond pairwise collapsing, no logic
// optimisation or duplication, no area recovery beyond the merges, no
// registers moved, placement left as it is.
#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "h/cdb_atom_netlist_sys.h"
#include "h/cdb_atom_oterm_sys.h"
#include "suite/base/gen.h"
#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "suite/cdb/amm.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cdb/cdb_vocabulary.h"
#include "suite/cfg/cfg.h"
#include "suite/fit/watm.h"
#include "suite/msg/msg.h"
#include "suite/timing/tdb.h"
#include "suite/timing/tdb_manager.h"

bool watm_debug_is_on() { return cfg_is_on("suite_watm_debug", false) != VANDREL_FALSE; }

int watm_get_fanout_delay_penalty(const CDB_ATOM_OTERM* oterm) {
    if (oterm == nullptr) return 0;
    std::size_t fanouts = 0;
    for (auto it = oterm->cfanout(CDB_TRAVERSE::FLATTEN).begin(), end = oterm->cfanout(CDB_TRAVERSE::FLATTEN).end();
         it != end; ++it)
        ++fanouts;
    if (fanouts <= 1) return 0;
    return cfg_get_int_value("suite_watm_fanout_penalty_ps", 0) * static_cast<int>(fanouts - 1);
}

suite::WATM_CONFIG& suite::watm_config() { return world_slot<WATM_CONFIG>(); }

namespace {

constexpr std::uint32_t DATA_PORTS = 6;  // DATAA .. DATAF

bool is_logic_cell(const CDB_ATOM_NODE* atom) { return atom->is_lcell() && !atom->is_wire_lut(); }

bool is_data_port(std::uint32_t port) { return port >= CDB_IPORT_DATAA && port < CDB_IPORT_DATAA + DATA_PORTS; }

// Delays of the atom graph (ps). Connections are keyed by input terminal.
struct ATOM_TIMING {
    std::unordered_map<const CDB_ATOM_NODE*, int> cell;
    std::unordered_map<const CDB_ATOM_ITERM*, int> connection;

    int cell_delay(const CDB_ATOM_NODE* a) const {
        auto it = cell.find(a);
        return it == cell.end() ? 0 : it->second;
    }
    int connection_delay(const CDB_ATOM_ITERM* t) const {
        auto it = connection.find(t);
        return it == connection.end() ? 0 : it->second;
    }
};

ATOM_TIMING read_timing_netlist() {
    ATOM_TIMING t;
    const TDB_NETLIST* tn = TDB_MANAGER::get()->get_tdb_netlist();
    if (tn == nullptr) return t;
    for (std::uint32_t id = 0; id < tn->edge_count(); ++id) {
        const TDB_EDGE* e = tn->get_edge(static_cast<int>(id));
        if (e == nullptr || (e->flags & TDB_NETLIST::EDGE_DISABLED)) continue;
        if (e->is_for_tdc()) {
            if (const CDB_ATOM_ITERM* in = tn->get_node(e->dst_node)->get_atom_iterm()) t.connection[in] = e->delay[0];
        } else if (TDB_NETLIST::edge_kind(e->flags) == TDB_NETLIST::CELL_ARC) {
            if (const CDB_ATOM_NODE* a = tn->get_atom(tn->node_atom(e->dst_node))) {
                int& d = t.cell[a];
                d = std::max(d, e->delay[0]);
            }
        }
    }
    return t;
}

// Longest paths over the atom graph: arrival at each logic cell's output
// and the longest way on from it, and the critical delay. Atoms in `gone`
// are left out.
struct PATHS {
    std::unordered_map<const CDB_ATOM_NODE*, long long> arrival;
    std::unordered_map<const CDB_ATOM_NODE*, long long> onward;
    long long critical = 0;
};

PATHS longest_paths(CDB_ATOM_NETLIST* netlist, const ATOM_TIMING& t,
                    const std::unordered_set<const CDB_ATOM_NODE*>& gone) {
    PATHS p;
    std::vector<CDB_ATOM_NODE*> cells;
    std::vector<CDB_ATOM_NODE*> others;
    std::unordered_map<const CDB_ATOM_NODE*, int> pending;
    for (CDB_ATOM_NODE* a : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
        if (gone.count(a) || a->is_box()) continue;
        (is_logic_cell(a) ? cells : others).push_back(a);
    }
    auto cell_source = [&](const CDB_ATOM_ITERM* in) -> const CDB_ATOM_NODE* {
        const CDB_ATOM_OTERM* src = in->get_source(CDB_TRAVERSE::FLATTEN);
        const CDB_ATOM_NODE* a = src ? src->get_node() : nullptr;
        return a != nullptr && is_logic_cell(a) && !gone.count(a) ? a : nullptr;
    };
    std::unordered_map<const CDB_ATOM_NODE*, std::vector<CDB_ATOM_NODE*>> readers;
    for (CDB_ATOM_NODE* c : cells) {
        int n = 0;
        for (const CDB_ATOM_ITERM* in : c->citerms())
            if (in != nullptr)
                if (const CDB_ATOM_NODE* s = cell_source(in)) {
                    ++n;
                    readers[s].push_back(c);
                }
        pending[c] = n;
    }
    // Kahn's order; cells on a combinational loop never become ready and
    // start paths of their own.
    std::vector<CDB_ATOM_NODE*> order;
    for (CDB_ATOM_NODE* c : cells)
        if (pending[c] == 0) order.push_back(c);
    for (std::size_t k = 0; k < order.size(); ++k)
        for (CDB_ATOM_NODE* r : readers[order[k]])
            if (--pending[r] == 0) order.push_back(r);
    std::unordered_set<const CDB_ATOM_NODE*> ordered(order.begin(), order.end());
    for (CDB_ATOM_NODE* c : cells)
        if (!ordered.count(c)) order.push_back(c);

    auto source_arrival = [&](const CDB_ATOM_ITERM* in) -> long long {
        const CDB_ATOM_OTERM* src = in->get_source(CDB_TRAVERSE::FLATTEN);
        const CDB_ATOM_NODE* a = src ? src->get_node() : nullptr;
        if (a == nullptr || gone.count(a)) return -1;
        auto it = p.arrival.find(a);
        if (it != p.arrival.end()) return it->second;
        return is_logic_cell(a) ? 0 : t.cell_delay(a);
    };
    for (CDB_ATOM_NODE* c : order) {
        long long in_max = 0;
        for (const CDB_ATOM_ITERM* in : c->citerms()) {
            if (in == nullptr) continue;
            const long long s = source_arrival(in);
            if (s >= 0) in_max = std::max(in_max, s + t.connection_delay(in));
        }
        p.arrival[c] = in_max + t.cell_delay(c);
    }
    // Ends: inputs of other atoms, and cells that drive nothing.
    for (CDB_ATOM_NODE* a : others)
        for (const CDB_ATOM_ITERM* in : a->citerms())
            if (in != nullptr) {
                const long long s = source_arrival(in);
                if (s >= 0) p.critical = std::max(p.critical, s + t.connection_delay(in));
            }
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        CDB_ATOM_NODE* c = *it;
        long long on = 0;
        for (const CDB_ATOM_OTERM* out : c->coterms()) {
            if (out == nullptr) continue;
            for (const CDB_ATOM_ITERM* f : out->cfanout(CDB_TRAVERSE::FLATTEN)) {
                const CDB_ATOM_NODE* r = f->get_node();
                if (gone.count(r)) continue;
                long long step = t.connection_delay(f);
                if (is_logic_cell(r)) {
                    auto o = p.onward.find(r);
                    step += t.cell_delay(r) + (o == p.onward.end() ? 0 : o->second);
                }
                on = std::max(on, step);
            }
        }
        p.onward[c] = on;
        p.critical = std::max(p.critical, p.arrival[c] + on);
    }
    return p;
}

bool has_carry_or_share(const CDB_ATOM_NODE* a) {
    for (const CDB_ATOM_ITERM* in : a->citerms())
        if (in != nullptr && (in->get_port_type() == CDB_IPORT_CIN || in->get_port_type() == CDB_IPORT_SHAREIN) &&
            (in->is_connected() || in->is_vcc_or_gnd()))
            return true;
    for (const CDB_ATOM_OTERM* out : a->coterms())
        if (out != nullptr && (out->get_port_type() == CDB_OPORT_COUT || out->get_port_type() == CDB_OPORT_SHAREOUT) &&
            out->has_fanout(CDB_TRAVERSE::FLATTEN))
            return true;
    return false;
}

// One LUT input as the merged cell sees it: a signal (index into the
// merged inputs) or a constant, possibly inverted.
struct LUT_INPUT {
    int signal = -1;  // -1: constant
    bool value = false;
    bool inverted = false;
};

// The data inputs of a cell as LUT inputs, adding its signals to the merged
// list (the one from `skip` stands for the collapsed cell); false when a
// non-data input is driven.
bool lut_inputs(const CDB_ATOM_NODE* cell, const CDB_LUTMASK& mask, const CDB_ATOM_OTERM* skip,
                std::vector<CDB_ATOM_OTERM*>& signals, std::vector<LUT_INPUT>& out, int* from_skip) {
    out.assign(mask.inputs, LUT_INPUT());
    for (const CDB_ATOM_ITERM* in : cell->citerms()) {
        if (in == nullptr) continue;
        const std::uint32_t port = in->get_port_type();
        if (!is_data_port(port) || port - CDB_IPORT_DATAA >= mask.inputs) {
            if (in->is_connected()) return false;
            continue;
        }
        LUT_INPUT& li = out[port - CDB_IPORT_DATAA];
        li.inverted = in->is_inverted();
        CDB_ATOM_OTERM* src = in->get_source(CDB_TRAVERSE::LOCAL);
        if (src == nullptr) {
            // A tie gives its constant; an open input reads 0.
            li.value = in->get_tie() == CDB_ATOM_TIE_VCC;
            continue;
        }
        if (src == skip) {
            if (from_skip != nullptr) *from_skip = static_cast<int>(port - CDB_IPORT_DATAA);
            li.signal = -2;  // the collapsed cell's output
            continue;
        }
        auto it = std::find(signals.begin(), signals.end(), src);
        li.signal = static_cast<int>(it - signals.begin());
        if (it == signals.end()) signals.push_back(src);
    }
    // A data input below the mask's width without a terminal reads 0 too.
    return true;
}

bool lut_eval(const CDB_LUTMASK& mask, const std::vector<LUT_INPUT>& in, unsigned assignment, bool collapsed) {
    unsigned row = 0;
    for (std::size_t k = 0; k < in.size(); ++k) {
        bool v = in[k].signal >= 0    ? ((assignment >> in[k].signal) & 1u) != 0
                 : in[k].signal == -2 ? collapsed
                                      : in[k].value;
        if (in[k].inverted) v = !v;
        if (v) row |= 1u << k;
    }
    return ((mask.mask >> row) & 1u) != 0;
}

}  // namespace

void WATM_ENV::export_netlist(FITCC_TDC_UTILITY* tdc, const WATM_FIT_INFO_MAP& fit_info) {
    suite::record("WATM_ENV::export_netlist", tdc ? "tdc" : "null", fit_info.size());
    m_tdc = tdc;
    m_fit_info = fit_info;
}

bool WATM_ENV::resynthesize(WATM_RESYN_TYPE type) {
    m_new_atoms.clear();
    m_deleted_atoms.clear();
    m_modified_atoms.clear();
    m_merges = 0;
    const bool ok = suite::script_bool("WATM_ENV::resynthesize", true) && m_netlist != nullptr && m_amm != nullptr;
    suite::record("WATM_ENV::resynthesize", static_cast<int>(type), ok);
    if (!ok) return false;
    if (suite::watm_config().edit)
        return suite::watm_config().edit(*this, type, m_new_atoms, m_deleted_atoms, m_modified_atoms);
    GEN_STOPWATCH watch(false, 3);
    watch.start();

    ATOM_TIMING timing = read_timing_netlist();
    std::unordered_set<const CDB_ATOM_NODE*> gone;
    const PATHS before = longest_paths(m_netlist, timing, gone);
    m_critical_before = static_cast<int>(before.critical);
    const int limit = std::min(CDB_LUTMASK::max_num_inputs, static_cast<int>(DATA_PORTS));

    auto dont_touch = [&](CDB_ATOM_NODE* a) {
        auto it = m_fit_info.find(a);
        return it != m_fit_info.end() && it->second.dont_touch;
    };
    auto mergeable = [&](CDB_ATOM_NODE* a) {
        return is_logic_cell(a) && !gone.count(a) && a->is_modifiable() && !dont_touch(a) && !has_carry_or_share(a);
    };

    std::vector<CDB_ATOM_NODE*> cells;
    for (CDB_ATOM_NODE* a : m_netlist->nodes(CDB_TRAVERSE::FLATTEN))
        if (is_logic_cell(a)) cells.push_back(a);
    for (CDB_ATOM_NODE* c : cells) {
        if (!mergeable(c)) continue;
        CDB_ATOM_OTERM* c_out = c->get_output_term_by_type(CDB_OPORT_COMBOUT, 0);
        if (c_out == nullptr || !c_out->has_fanout_exactly(1, CDB_TRAVERSE::LOCAL)) continue;
        bool other_outputs = false;
        for (const CDB_ATOM_OTERM* out : c->coterms())
            other_outputs |= out != nullptr && out != c_out && out->has_fanout(CDB_TRAVERSE::FLATTEN);
        if (other_outputs) continue;
        CDB_ATOM_ITERM* d_in = c_out->get_first_fanout();
        CDB_ATOM_NODE* d = d_in->get_node();
        if (d == c || !mergeable(d) || d->get_parent_netlist() != c->get_parent_netlist()) continue;
        CDB_LUTMASK c_mask, d_mask;
        if (!c->get_parent_netlist()->get_lutmask(c, &c_mask)) continue;
        if (!c->get_parent_netlist()->get_lutmask(d, &d_mask)) continue;

        std::vector<CDB_ATOM_OTERM*> signals;
        std::vector<LUT_INPUT> c_in, d_ins;
        int c_at = -1;
        if (!lut_inputs(c, c_mask, nullptr, signals, c_in, nullptr)) continue;
        if (!lut_inputs(d, d_mask, c_out, signals, d_ins, &c_at) || c_at < 0) continue;
        if (static_cast<int>(signals.size()) > limit) continue;
        const CDB_ATOM_OTERM* d_out = d->get_output_term_by_type(CDB_OPORT_COMBOUT, 0);
        bool loop = d_out == nullptr;
        for (const CDB_ATOM_OTERM* s : signals) loop |= s->get_node() == d || s->get_node() == c;
        if (loop) continue;

        if (type != WATM_RESYN_MAP_AREA_RECOVERY) {
            // C -> D must lie on a path within 10% of the critical delay.
            auto a = before.arrival.find(c);
            auto o = before.onward.find(d);
            const long long path = (a == before.arrival.end() ? 0 : a->second) + timing.connection_delay(d_in) +
                                   timing.cell_delay(d) + (o == before.onward.end() ? 0 : o->second);
            if (10 * path < 9 * before.critical) continue;
        }

        // The merged function over the merged signals.
        const unsigned k = static_cast<unsigned>(signals.size());
        std::uint64_t mask = 0;
        for (unsigned row = 0; row < (1u << k); ++row)
            if (lut_eval(d_mask, d_ins, row, lut_eval(c_mask, c_in, row, false))) mask |= std::uint64_t{1} << row;

        CDB_ATOM_NODE* m = m_amm->create_atom(d->get_atom_type(), CDB_OPORT_COMBOUT, d, "~RESYN");
        if (m == nullptr) continue;
        for (unsigned j = 0; j < k; ++j) {
            AMM_CONNECTION request;
            request.oterm = signals[j];
            request.atom = m;
            request.iport = CDB_IPORT_DATAA + j;
            request.index = 0;
            CDB_ATOM_ITERM* in = m_amm->connect(request);
            // Each input keeps the delay of the connection it replaces.
            int delay = 0;
            for (const CDB_ATOM_NODE* old : {c, d})
                for (const CDB_ATOM_ITERM* t : old->citerms())
                    if (t != nullptr && t->get_source(CDB_TRAVERSE::LOCAL) == signals[j])
                        delay = std::max(delay, timing.connection_delay(t));
            if (in != nullptr) timing.connection[in] = delay;
        }
        m_amm->set_lutmask(m, static_cast<std::uint8_t>(k), mask);
        timing.cell[m] = timing.cell_delay(d);
        m_amm->move_fanout(d, CDB_OPORT_COMBOUT, m, CDB_OPORT_COMBOUT);
        if (CDB_ATOM_OTERM* m_out = m->get_output_term_by_type(CDB_OPORT_COMBOUT, 0))
            for (CDB_ATOM_ITERM* f : m_out->fanout(CDB_TRAVERSE::LOCAL)) {
                if (std::find(m_modified_atoms.begin(), m_modified_atoms.end(), f->get_node()) ==
                    m_modified_atoms.end())
                    m_modified_atoms.push_back(f->get_node());
            }
        gone.insert(c);
        gone.insert(d);
        m_new_atoms.push_back(m);
        m_deleted_atoms.push_back(c);
        m_deleted_atoms.push_back(d);
        ++m_merges;
    }
    // A cell whose inputs changed and that is itself gone is not modified.
    std::erase_if(m_modified_atoms, [&](const CDB_ATOM_NODE* a) { return gone.count(a) != 0; });
    m_critical_after =
        m_merges == 0 ? m_critical_before : static_cast<int>(longest_paths(m_netlist, timing, gone).critical);
    msg_local_debug("SUITE", 2, "watm: resynthesize type %d: %d merges, critical delay %d ps -> %d ps\n",
                    static_cast<int>(type), m_merges, m_critical_before, m_critical_after);
    watch.stop();
    msg_local_debug("SUITE", 3, "watm: resynthesize took %s s\n", watch.lap().c_str());
    return true;
}

void WATM_ENV::import_netlist(std::vector<CDB_ATOM_NODE*>* new_atoms, std::vector<CDB_ATOM_NODE*>* deleted_atoms,
                              std::vector<CDB_ATOM_NODE*>* modified_atoms) {
    suite::record("WATM_ENV::import_netlist", m_new_atoms.size(), m_deleted_atoms.size(), m_modified_atoms.size());
    new_atoms->insert(new_atoms->end(), m_new_atoms.begin(), m_new_atoms.end());
    deleted_atoms->insert(deleted_atoms->end(), m_deleted_atoms.begin(), m_deleted_atoms.end());
    modified_atoms->insert(modified_atoms->end(), m_modified_atoms.begin(), m_modified_atoms.end());
    m_new_atoms.clear();
    m_deleted_atoms.clear();
    m_modified_atoms.clear();
}
