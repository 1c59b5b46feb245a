/*
 * Answers delay queries from the current device's picosecond tables, with results in seconds.
 * get_timing_model ties the device data to a zero-based corner index, and most queries on the
 * model read their table rows at that index. The marks for corners that are not fully sampled are
 * kept per world and looked up when a model is requested. The preload and asynchronous load calls
 * only write to the journal.
 */
#include "suite/timing/fdi.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <set>
#include <sstream>

#include "suite/base/journal.h"
#include "suite/base/world.h"
#include "suite/dev/dygr.h"
#include "suite/dev/dev_data.h"

void FDI_TIMING_MODEL::preload_persistant_default_timing_model() {
    suite::record("FDI_TIMING_MODEL::preload_persistant_default_timing_model");
}

void FDI_TIMING_MODEL::get_timing_model_async(DEV_DEVICE_ENUM device, int kind, DEV_TIMING_MODEL_ENUM model, bool a,
                                              bool b) {
    suite::record("FDI_TIMING_MODEL::get_timing_model_async", static_cast<unsigned>(device), kind,
                  static_cast<unsigned>(model), a, b);
}

// ---- delay records ----

namespace {

void write_ps(std::ostream& out, float seconds, float unset) {
    // Multiplies in double and narrows back to float before printing, so 1.2e-10 s appears as 120.
    if (seconds >= unset) out << "-";
    else out << static_cast<float>(static_cast<double>(seconds) * 1e12);
}

}  // namespace

std::string FDI_DELAY::to_string() const {
    std::ostringstream out;
    for (int i = 0; i < 4; ++i) {
        if (i) out << " ";
        write_ps(out, values[i], UNSET);
    }
    return out.str();
}

std::string FDI_CELL_DELAY::to_string() const {
    std::ostringstream out;
    out << "(";
    for (int i = 0; i < 4; ++i) {
        if (i) out << ",";
        write_ps(out, values[i], UNSET);
    }
    out << ")";
    return out.str();
}

float FDI_CELL_DELAY::get_delay(int edge, int point, int) const {
    if (edge < 0 || edge > 3 || point < 0 || point > 1) return UNSET;
    // The maximum figures occupy slots 0..3 and the minimum ones 4..7: edge 2 at point 0 reads
    // values[6].
    return values[(point == 1 ? 0 : 4) + edge];
}

std::ostream& operator<<(std::ostream& out, const FDI_CELL_DELAY& delay) { return out << delay.to_string(); }

// ---- cell timing model ----

namespace {

// Corners the test API marked as not fully sampled.
struct FDI_SAMPLING {
    // Holds the exceptions only, so an empty set means that every corner counts as fully sampled.
    std::set<DEV_TIMING_MODEL_ENUM> not_fully_sampled;
};

}  // namespace

void suite::fdi_set_fully_sampled(DEV_TIMING_MODEL_ENUM corner, bool fully_sampled) {
    auto& marks = suite::world_slot<FDI_SAMPLING>().not_fully_sampled;
    if (fully_sampled) marks.erase(corner);
    else marks.insert(corner);
}

std::shared_ptr<const FDI_TIMING_MODEL> FDI_TIMING_MODEL::get_timing_model(DEV_DEVICE_ENUM device, int,
                                                                           DEV_TIMING_MODEL_ENUM corner, bool* is_real,
                                                                           bool* fully_sampled, bool, bool, bool) {
    // Both answers start as false, so the early returns below need not set them.
    if (is_real) *is_real = false;
    if (fully_sampled) *fully_sampled = false;
    const DEV_DEVICE* current = DMGR_UTILITY::get_current_device();
    if (current == nullptr || current->get_basic_info()->get_device_enum() != device) return nullptr;
    const std::size_t models = current->get_basic_info()->get_timing_models().size();
    // Corners count from 1. With three models, corner 3 passes and becomes index 2, while corner 4
    // gives null.
    if (corner == DEV_TIMING_MODEL_INVALID || corner > models) return nullptr;
    if (is_real) *is_real = true;
    if (fully_sampled) *fully_sampled = suite::world_slot<FDI_SAMPLING>().not_fully_sampled.count(corner) == 0;
    // The model keeps the address of the device's data and does not own it, so the shared pointer
    // does not extend the life of that data.
    return std::make_shared<const FDI_TIMING_MODEL>(&current->data(), static_cast<int>(corner) - 1);
}

// ---- periphery-core transfers ----

namespace {

int corner_ps(const std::vector<int>& row, int corner) {
    // A corner outside the row and a figure that is not positive both count as 0, so they drop out
    // of the sums built on this.
    return corner >= 0 && corner < static_cast<int>(row.size()) && row[corner] > 0 ? row[corner] : 0;
}

}  // namespace

FDI_DELAY FDI_TIMING_MODEL::get_path_delay(const FDI_PATH& path) const {
    long long ps = 0;
    for (DEV_ELEMENT_ENUM e : path.elements()) {
        auto it = m_data->element_delay_ps.find(e);
        if (it != m_data->element_delay_ps.end()) ps += corner_ps(it->second, m_corner);
    }
    FDI_DELAY d;
    const float seconds = static_cast<float>(static_cast<double>(ps) * 1e-12);
    // Elements of 100 and 250 ps put 3.5e-10 in all eight values. An empty path gives 0 and not
    // UNSET.
    std::fill(std::begin(d.values), std::end(d.values), seconds);
    return d;
}

std::array<float, 4> FDI_TIMING_MODEL::get_scaling_factors(const FDI_TIMING_MODEL& other, int, int global,
                                                           int) const {
    // Sum of the delays a model gives the same elements and arcs.
    auto total = [&](const FDI_TIMING_MODEL& m) {
        double sum = 0;
        // Starts at 1, so delay class 0 does not enter the total.
        for (std::size_t c = 1; c < m.m_data->delay_ps.size(); ++c) sum += corner_ps(m.m_data->delay_ps[c], m.m_corner);
        if (global != 0) {
            sum += corner_ps(m.m_data->switch_ps, m.m_corner);
            for (const auto& [name, row] : m.m_data->cell_delay_ps) sum += corner_ps(row, m.m_corner);
        }
        return sum;
    };
    const double mine = total(*this);
    // If this model totals 200 ps and the other 150 ps, the factor is 0.75. A total of zero here
    // gives 1 and avoids the division.
    const float ratio = mine > 0 ? static_cast<float>(total(other) / mine) : 1.0f;
    return {ratio, ratio, ratio, ratio};
}

void FDI_TIMING_MODEL::get_switch_delays(DEV_GID gid, std::vector<FDI_DELAY>* records) const {
    // Cleared before the checks, so a refused gid leaves no records from an earlier call.
    records->clear();
    const std::uint32_t family = m_data->part.base_family;
    if ((family != 50 && family != 15) || !dev_is_route_gid(gid) || !m_data->graph) return;
    const DYGR_ROUTE_ELEMENT* e = m_data->graph->get_dygr_route_element(gid & ~DEV_ROUTE_GID_BIT);
    if (e == nullptr) return;
    const std::size_t corners = m_data->part.timing_models.size();
    // A delay class beyond the table leaves row null; the records are still written, with the
    // switch delay alone.
    const std::vector<int>* row =
        e->get_delay_class() < static_cast<int>(m_data->delay_ps.size()) ? &m_data->delay_ps[e->get_delay_class()] : nullptr;
    // Runs over all corners of the part, so the result does not depend on the corner of this
    // model.
    for (std::size_t c = 0; c < corners; ++c) {
        const int ps = (row ? corner_ps(*row, static_cast<int>(c)) : 0) + corner_ps(m_data->switch_ps, static_cast<int>(c));
        FDI_DELAY d;
        std::fill(std::begin(d.values), std::end(d.values), static_cast<float>(static_cast<double>(ps) * 1e-12));
        records->push_back(d);
    }
}

FDI_CELL_DELAY FDI_TIMING_MODEL::get_cell_delay(int cell_delay_type, int lab_kind) const {
    // The LUT input arcs by cell delay type.
    static const struct {
        int type;
        const char* arc;
    } arcs[] = {{13, "LUT6_A"}, {14, "LUT6_B"}, {15, "LUT6_C"}, {16, "LUT6_D"}, {4, "LUT6_E"}, {5, "LUT6_F"},
                {17, "LUT5_A"}, {18, "LUT5_B"}, {19, "LUT5_C"}, {20, "LUT5_D"}, {132, "LUT5_E"}};
    FDI_CELL_DELAY d;
    // Delay-chain cells (I/O chains 207..215, PLL counter chains 218..223,
    // any other chain 234): slow and fast base figures (ps).
    static const struct {
        int type;
        int slow_ps;
        int fast_ps;
    } pll_cells[] = {{207, 520, 300}, {209, 560, 320}, {211, 600, 350}, {213, 430, 250}, {215, 470, 270},
                     {218, 14, 10},   {219, 52, 37},   {220, 15, 11},   {221, 55, 39},   {222, 236, 171},
                     {223, 241, 175}, {234, 60, 43}};
    // Searched before the LUT arcs and before lab_kind is checked, so an out-of-range LAB kind
    // does not matter for these cells.
    for (const auto& c : pll_cells) {
        if (c.type != cell_delay_type) continue;
        const auto& models = m_data->part.timing_models;
        if (m_corner < 0 || m_corner >= static_cast<int>(models.size())) return d;
        const DEV_TIMING_MODEL_INFO& m = models[static_cast<std::size_t>(m_corner)];
        double grade = 1.0;
        // A speed grade without an entry keeps the factor 1.
        auto g = m_data->speed_scale.find(m_data->part.speed_grade);
        if (g != m_data->speed_scale.end()) grade = g->second;
        // Type 222 at a slow corner with scale 1 and grade factor 1.1: 236 * 1.1 = 259.6, rounded
        // to 260. The minimum is taken from the rounded value: 260 * 0.9 = 234.
        const double max_ps = std::lround((m.type == 1 ? c.fast_ps : c.slow_ps) * m.scale * grade);
        const double min_ps = std::lround(max_ps * 0.9);
        for (int i = 0; i < 4; ++i) {
            d.values[i] = static_cast<float>(max_ps * 1e-12);
            d.values[4 + i] = static_cast<float>(min_ps * 1e-12);
        }
        return d;
    }
    const char* arc = nullptr;
    for (const auto& a : arcs)
        if (a.type == cell_delay_type) arc = a.arc;
    if (arc == nullptr || lab_kind < 0 || lab_kind > 2) return d;
    // ps of an arc at the model's corner; negative when the device has none.
    auto ps_of = [&](const std::string& name) {
        auto it = m_data->cell_delay_ps.find(name);
        if (it == m_data->cell_delay_ps.end() || m_corner >= static_cast<int>(it->second.size())) return -1;
        return it->second[m_corner];
    };
    // The kind that was not asked for stays at -1, and so does an arc without a figure, so
    // std::max picks the one that exists: 80 and -1 give 80. Only when both are negative is the
    // result left unset.
    const int lab = lab_kind != 2 ? ps_of(arc) : -1;
    const int mlab = lab_kind != 1 ? ps_of(std::string("MLAB_") + arc) : -1;
    const int ps = std::max(lab, mlab);
    if (ps < 0) return d;
    // Maximum and minimum come out equal here, unlike for the chain cells above.
    std::fill(std::begin(d.values), std::end(d.values), static_cast<float>(ps * 1e-12));
    return d;
}
