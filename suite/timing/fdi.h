#pragma once
// Cell-delay data library: delay records, and cell timing models over the
// device's cell arcs. Loading in the background is recording (journalled,
// nothing loaded); get_timing_model is behaving.
#include <array>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "suite/dev/dev.h"

// ---- delay records ----
// Eight delays in seconds; a value not written is FDI_DELAY::UNSET.
struct FDI_DELAY {
    static constexpr float UNSET = 1e30f;
    float values[8] = {UNSET, UNSET, UNSET, UNSET, UNSET, UNSET, UNSET, UNSET};

    // The first four values in picoseconds, blank-separated, in the stream's
    // default float format; "-" for a value not written.
    std::string to_string() const;
};

// A cell arc's delays in seconds: rise-rise, rise-fall, fall-rise,
// fall-fall at the maximum, then the same at the minimum; UNSET where the
// arc has none.
struct FDI_CELL_DELAY {
    static constexpr float UNSET = 1e30f;
    float values[8] = {UNSET, UNSET, UNSET, UNSET, UNSET, UNSET, UNSET, UNSET};

    bool is_set() const { return values[0] < UNSET; }
    // One figure: edge 0..3 (rise-rise, rise-fall, fall-rise, fall-fall),
    // point 1 the maximum, 0 the minimum; the power-tile setting is the
    // library's and not looked at. UNSET for an edge or point out of range.
    float get_delay(int edge, int point, int power_tile) const;
    // "(<rr>,<rf>,<fr>,<ff>)" of the maximum delays in picoseconds, "-" for
    // a value not written.
    std::string to_string() const;
};
// "(<rr>,<rf>,<fr>,<ff>)", as to_string.
std::ostream& operator<<(std::ostream& out, const FDI_CELL_DELAY& delay);
// ---- end delay records ----

// ---- element paths ----
// A path of device elements, for a model's path-delay query.
class FDI_PATH {
public:
    FDI_PATH& operator<<(DEV_ELEMENT_ENUM element) {
        m_elements.push_back(element);
        return *this;
    }
    const std::vector<DEV_ELEMENT_ENUM>& elements() const { return m_elements; }

private:
    std::vector<DEV_ELEMENT_ENUM> m_elements;
};
// ---- end element paths ----

class FDI_TIMING_MODEL {
public:
    // Journal "FDI_TIMING_MODEL::preload_persistant_default_timing_model()".
    static void preload_persistant_default_timing_model();
    // Starts loading a model in the background; the caller never waits.
    // Journal "FDI_TIMING_MODEL::get_timing_model_async(<device>, <kind>, <model>, <b>, <b>)".
    static void get_timing_model_async(DEV_DEVICE_ENUM device, int kind, DEV_TIMING_MODEL_ENUM model, bool a, bool b);
    // Whether the delay estimator runs: script
    // "FDI_TIMING_MODEL::is_delay_estimator_enabled", default false
    // (suite/timing/pti_local.cpp).
    static bool is_delay_estimator_enabled();
    // Lets the library unload timing models again (device, models and model
    // values as the library numbers them). Recording: journal
    // "FDI_TIMING_MODEL::fdi_allow_timing_model_unload(<device>, <models>, <model>, <b>, <b>)"
    // (suite/timing/pti_local.cpp).
    static void fdi_allow_timing_model_unload(int device, int models, int model, bool a, bool b);

    // ---- cell timing model ----
    // The cell timing model of the current device at a corner (1 + the index
    // among its part's models), over the device's cell arcs at the part's
    // speed grade. Null when the current device is not that device or has
    // no such corner. is_real: true when a model is given; fully_sampled:
    // true unless the test API marked the corner otherwise (such a model is
    // only fit for scaling factors). Either pointer may be null. The kind
    // and the three flags are the library's and not looked at.
    static std::shared_ptr<const FDI_TIMING_MODEL> get_timing_model(DEV_DEVICE_ENUM device, int kind,
                                                                    DEV_TIMING_MODEL_ENUM corner, bool* is_real,
                                                                    bool* fully_sampled, bool a, bool b, bool c);

    // The delay of a cell delay type for a LAB kind (0 all, 1 LAB, 2 MLAB):
    // the LUT input arcs 13..16, 4, 5 (6-input LUT A..F) and 17..20, 132
    // (fractured LUT A..E) from the arcs "LUT6_<input>" / "LUT5_<input>"
    // (MLAB: "MLAB_" in front; all: the slower of the two). Unset for other
    // types or an arc the device does not have.
    //
    // PLL counter-chain cells 218..223 (N fine, N coarse, M fine, M coarse, N
    // buffer, M buffer) and 234 (any other chain) have one delay per corner
    // whatever the second argument: the stand-in's figure of the cell at the
    // corner's slow or fast base, scaled like the device's other delays;
    // the minimum figures are 90 % of the maximum.
    FDI_CELL_DELAY get_cell_delay(int cell_delay_type, int lab_kind) const;

    // ---- periphery-core transfers ----
    // The corner's index among the part's models (0 based).
    int get_corner_index() const { return m_corner; }
    // The delays of a path of device elements summed at this corner, in
    // seconds: values 0 and 1 the maximum (rise, fall), 2 and 3 the minimum;
    // the stand-in's maximum and minimum are equal. An element without a
    // delay entry adds nothing.
    FDI_DELAY get_path_delay(const FDI_PATH& path) const;
    // Delays of the other model over this one's, as min rise, min fall, max
    // rise, max fall (all equal here). global 0: over the routing elements'
    // delays only; otherwise over routing, switch and cell delays too. The
    // first and last arguments are the library's and not looked at.
    std::array<float, 4> get_scaling_factors(const FDI_TIMING_MODEL& other, int kind, int global, int flags) const;
    // Switch-delay records of a routing element (by gid) on Corvel parts
    // (families 50 and 15): one record per corner of the part, in the part's
    // order, all eight values that corner's element delay plus switch delay
    // in seconds. Empty for other families, place gids and gids outside
    // the graph.
    void get_switch_delays(DEV_GID gid, std::vector<FDI_DELAY>* records) const;
    // ---- end periphery-core transfers ----

    FDI_TIMING_MODEL(const DEV_DEVICE_DATA* data, int corner_index) : m_data(data), m_corner(corner_index) {}

private:
    const DEV_DEVICE_DATA* m_data;
    int m_corner;
    // ---- end cell timing model ----
};

// ---- test API: sampled models ----
namespace suite {
// Marks a corner's cell timing model of the current world as fully sampled
// or not (all are until marked).
void fdi_set_fully_sampled(DEV_TIMING_MODEL_ENUM corner, bool fully_sampled);
}  // namespace suite
// ---- end test API: sampled models ----
