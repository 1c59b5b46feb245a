#include "suite/timing/fdi.h"

#include <algorithm>
#include <sstream>

#include "suite/base/journal.h"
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

// ---- cell timing model ----

std::shared_ptr<const FDI_TIMING_MODEL> FDI_TIMING_MODEL::get_timing_model(DEV_DEVICE_ENUM device, int,
                                                                           DEV_TIMING_MODEL_ENUM corner, bool* loaded,
                                                                           bool* preliminary, bool, bool, bool) {
    if (loaded) *loaded = false;
    if (preliminary) *preliminary = false;
    const DEV_DEVICE* current = DMGR_UTILITY::get_current_device();
    if (current == nullptr || current->get_basic_info()->get_device_enum() != device) return nullptr;
    const std::size_t models = current->get_basic_info()->get_timing_models().size();
    if (corner == DEV_TIMING_MODEL_INVALID || corner > models) return nullptr;
    if (loaded) *loaded = true;
    return std::make_shared<const FDI_TIMING_MODEL>(&current->data(), static_cast<int>(corner) - 1);
}

FDI_CELL_DELAY FDI_TIMING_MODEL::get_cell_delay(int cell_delay_type, int lab_kind) const {
    // The LUT input arcs by cell delay type.
    static const struct {
        int type;
        const char* arc;
    } arcs[] = {{13, "LUT6_A"}, {14, "LUT6_B"}, {15, "LUT6_C"}, {16, "LUT6_D"}, {4, "LUT6_E"}, {5, "LUT6_F"},
                {17, "LUT5_A"}, {18, "LUT5_B"}, {19, "LUT5_C"}, {20, "LUT5_D"}, {132, "LUT5_E"}};
    FDI_CELL_DELAY d;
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
    const int lab = lab_kind != 2 ? ps_of(arc) : -1;
    const int mlab = lab_kind != 1 ? ps_of(std::string("MLAB_") + arc) : -1;
    const int ps = std::max(lab, mlab);
    if (ps < 0) return d;
    std::fill(std::begin(d.values), std::end(d.values), static_cast<float>(ps * 1e-12));
    return d;
}
