/*
 * Writes delay reports for the current device at one speed grade: routing delays per kind of
 * routing element, with percentiles and histograms, and LUT cell delays. Creating a reporter loads
 * the device data, and a reporter is handed out only if every step succeeded. The routing report
 * groups wires into classes, asks the annotator for delays once per class and weights them by the
 * number of wires. Percentiles and histograms read the same class map, so they need the
 * classification and the class delays first. The cell report uses only the cell timing model and
 * can be written without the routing report.
 */
#include "fitter/ftcl/ftcl_delay_report.h"

#include <algorithm>
#include <boost/functional/hash.hpp>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <ostream>

#include "fitter/ftcl/ftcl_command_frame.h"
#include "fitter/ftcl/ftcl_debug.h"
#include "fitter/ftcl/ftcl_dev_utils_device.h"
#include "fitter/ftcl/ftcl_dev_utils.h"
#include "h/dsym_dev_element_enum_sys.h"
#include "h/korvane_check_sys.h"
#include "suite/base/fio.h"
#include "suite/base/gen.h"
#include "suite/base/stl.h"
#include "suite/base/ver.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dbcm.h"
#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/dev/u2b2.h"
#include "suite/fit/cmp_facade.h"
#include "suite/sym/dstr.h"
#include "suite/sym/dsym.h"

// Takes in all four key fields, so wires that differ only in fanout normally hash apart. Cutting
// the seed to 32 bits can add collisions but never separates equal keys.
std::uint32_t FTCL_WIRECLASS_KEY_OPS::hash(const FTCL_WIRECLASS_KEY& key) {
    std::size_t seed = 0;
    boost::hash_combine(seed, key.pwc);
    boost::hash_combine(seed, key.length);
    boost::hash_combine(seed, key.wire_type);
    boost::hash_combine(seed, key.fanout);
    return static_cast<std::uint32_t>(seed);
}

namespace {

// A hop into the eight values of a delay record; a missing delay counts 0.
// Returns whether one was missing.
bool store_hop(FDI_DELAY& d, const TDB_RE_HOP& hop) {
    // The hop has four delays and the record eight, so each is stored twice, at i and at i + 4.
    // Anything at or below MISSING counts as missing, not just the marker value itself.
    bool missing = false;
    for (int i = 0; i < 4; ++i) {
        float v = hop.delay[i];
        if (v <= TDB_RE_HOP::MISSING) {
            v = 0.0f;
            missing = true;
        }
        d.values[i] = d.values[i + 4] = v;
    }
    return missing;
}

void write_line_flushed(std::ostream& out, const std::string& line) { out << line << std::endl; }

}  // namespace

// ---- construction ----

std::unique_ptr<FTCL_DELAY_REPORTER> FTCL_DELAY_REPORTER::create(const std::string& speedgrade) {
    std::unique_ptr<FTCL_DELAY_REPORTER> r(new FTCL_DELAY_REPORTER());
    // On failure the unique_ptr destroys the partly loaded reporter, so a caller never holds one
    // without its annotator or cell timing model.
    if (!r->load_device_data(speedgrade)) return nullptr;
    return r;
}

FTCL_DELAY_REPORTER::~FTCL_DELAY_REPORTER() = default;

// Conditions a user can cause, such as no device or an unknown speed grade, print an error line
// and answer false. Missing device tables are internal errors and go through the checks instead.
bool FTCL_DELAY_REPORTER::load_device_data(const std::string& speedgrade) {
    ftcl_debug(2, "FTCL_DELAY_REPORTER::%s", "load_device_data");
    DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (device == nullptr) {
        ftcl_debug(2, "Need to load a device");
        ftcl_error_line("no device is loaded (fit_debug -device <part> loads one)");
        return false;
    }
    KORVANE_CHECK_TEXT(device->get_die_info() != nullptr, "die_info");
    m_route_info = device->get_die_info()->get_dygr_die_info()->get_route_info();
    KORVANE_CHECK_TEXT(m_route_info != nullptr, "m_route_info");
    m_basic_info = device->get_basic_info();
    KORVANE_CHECK_TEXT(m_basic_info != nullptr, "m_basic_info");
    const DEV_PART_ENUM part = m_basic_info->get_part_enum();

    // The speed grade first: nothing is set up for a text naming none.
    const DEV_SPEED_ENUM speed = dstr_get_dev_speed_enum_by_string(speedgrade.c_str());
    // A grade the lookup knows is still refused when this part has no positive delay ratio for it.
    if (speed == DEV_SPEED_INVALID || m_basic_info->get_speed_grade_delay_ratio(static_cast<int>(speed)) <= 0.0) {
        ftcl_error_line("-speedgrade '" + speedgrade + "' names no speed grade of " + dstr_get_user_string(part));
        return false;
    }

    // An existing facade is reused; without one, a fake fitter environment is created for the
    // part. Either way the chip database entry is tested afterwards, as the annotator is built on
    // it.
    CMP_FACADE* facade = KCU_FRAMEWORK::get_kcu_instance()->get_facade();
    if (facade == nullptr) facade = kcu_create_fake_fitter_environment(dstr_get_user_string(part));
    CDB_CHIP_DB_ENTRY* chip = facade != nullptr ? ftcl_facade_chip_db_entry(facade) : nullptr;
    if (chip == nullptr) {
        ftcl_error_line("no compiler facade with a chip database entry");
        return false;
    }
    if (!load_dbcm_device(part)) return false;

    ftcl_debug(2, "Loading %s speedgrade as provided by user", dstr_get_debug_string(speed));
    // This one corner goes into both the routing timing model and the cell timing model below, so
    // the two reports describe the same operating conditions.
    const DEV_TIMING_MODEL_ENUM corner = DMGR_UTILITY::get_loaded_timing_model_enum(0);
    m_timing_model = TDB_TIMING_MODEL(m_basic_info->get_family_enum(), speed, 0, corner);
    PTI_ROUTING_ANNOTATOR::FLAGS flags;
    flags.flags[3] = 1;
    m_routing_annotator = std::make_unique<PTI_ROUTING_ANNOTATOR>(chip, std::vector<TDB_TIMING_MODEL>{m_timing_model},
                                                                  facade, flags);
    bool loaded = false;
    bool preliminary = false;
    m_cell_timing_model = FDI_TIMING_MODEL::get_timing_model(m_basic_info->get_device_enum(), 0, corner, &loaded,
                                                             &preliminary, false, false, false);
    if (!m_cell_timing_model) {
        ftcl_error_line(std::string("no cell timing model for ") + dstr_get_user_string(part));
        return false;
    }
    return true;
}

// The bundle is a singleton: one that is already in place is used as it is, without comparing it
// with part, and only the first successful load creates a chip.
bool FTCL_DELAY_REPORTER::load_dbcm_device(DEV_PART_ENUM part) {
    if (DBCM_BUNDLE_SINGLETON::get_bundle() != nullptr) return true;
    ftcl_debug(2, "Attempting to LOAD the dbcm device for %s", dstr_get_debug_string(part));
    DBCM_DB_MANAGER* manager = DBCM_DB_MANAGER::create_instance("test_instance");
    DBCM_CHIP* chip = manager != nullptr ? manager->create_chip(u2b2_device_loader()->load_bcm_device(part)) : nullptr;
    if (chip == nullptr) {
        ftcl_error_line(std::string("cannot load the device bundle of ") + dstr_get_user_string(part));
        return false;
    }
    // Creating the chip ran other code since the test at the top, so the absence of a bundle is
    // confirmed again before one is installed.
    KORVANE_CHECK(!DBCM_BUNDLE_SINGLETON::get_bundle());
    DBCM_BUNDLE_SINGLETON::create_instance(new DBCM_BUNDLE(chip, nullptr, nullptr));
    return true;
}

// ---- wire classes and the routing delay report ----

float FTCL_DELAY_REPORTER::class_value(const FTCL_WIRECLASS& c) {
    // The mean of the first two total delays, turned from seconds into picoseconds: 100e-12 and
    // 120e-12 give 110. Percentiles and histograms both rank wires by this value.
    return (c.total_delay.values[0] * 1e12f + c.total_delay.values[1] * 1e12f) * 0.5f;
}

// Asks for the class's delay at each fanout index and keeps the wire hop whose first delay is
// largest; its other three delays come from that same index. Delays of 0, 35 and 35 ps give index
// 1, since a tie keeps the earlier one. When no delay is above 0, or fanout_count is 0, the hop
// stays cleared and the result is -1.
int FTCL_DELAY_REPORTER::wire_class_delay(int pwc, TDB_RE_HOP& hop, int fanout_count) const {
    TDB_RE_HOP wire;
    TDB_RE_HOP child;
    hop.clear();
    int best = 0;
    int kept = -1;
    for (int i = 0; i < fanout_count; ++i) {
        m_routing_annotator->get_wire_class_fanout_delay(wire, child, pwc, i, -1);
        const int d = ftcl_delay_ps(wire.delay[0]);
        if (d > best) {
            best = d;
            hop = wire;
            kept = i;
        }
    }
    return kept;
}

// Used for the "Corner" line and in the histogram file names, so a change here renames those files
// as well. Only the timing model part is lowercased; if that text is empty, the name ends in an
// underscore.
std::string FTCL_DELAY_REPORTER::corner_name() const {
    const std::string model = stl_tolower(DMGR_UTILITY::get_speed_grade_timing_model_string(
        m_timing_model.get_kind(), m_timing_model.get_corner(), m_timing_model.get_speed_grade(), false));
    return std::string(dstr_get_debug_string(m_basic_info->get_base_device_enum())) + "_" + model;
}

// Runs in three passes: classify every wire, fetch delays per class and sum them per element kind,
// then write averages, percentiles and histograms. It answers false at once if the report cannot
// be opened, but a histogram that cannot be opened only turns the final answer to false while the
// other kinds are still written.
bool FTCL_DELAY_REPORTER::process_routing_elements(const std::string& output_file) {
    // Read once per process: the setting is not looked up per element.
    static const bool debug = cfg_is_on("process_routing_elements_debug", false);
    KORVANE_CHECK(m_routing_annotator != nullptr);
    const int pti_classes = m_routing_annotator->get_num_wire_classes();
    if (debug) ftcl_debug(2, "[process_routing_elements] found %d pti wireclasses", pti_classes);
    GEN_STOPWATCH stopwatch;
    stopwatch.start();
    vandrel_ofstream report;
    report.open(output_file, std::ios_base::trunc, VANDREL_SHARE_SHARED);
    if (!report) {
        ftcl_error_line(std::string("cannot write ") + output_file);
        return false;
    }
    // A negative class count would become a huge size after the cast, hence the clamp to 0.
    std::vector<char> seen(static_cast<std::size_t>(std::max(pti_classes, 0)), 0);
    int classes = 0;
    int seen_classes = 0;
    int missing = 0;

    for (unsigned e = 0; e < dsym_get_max_dev_element_enum(); ++e) {
        const auto element = static_cast<DEV_ELEMENT_ENUM>(e);
        if (m_route_info->get_element_count(element) == 0 || e == 0 || e >= dsym_get_generic_dev_element_enum())
            continue;
        KORVANE_CHECK_TEXT(m_basic_info->get_element_by_enum(element) != nullptr, "wire_desc");
        for (DEV_GID gid : m_route_info->gids(element)) {
            const int pwc = m_routing_annotator->get_wire_class(gid, -1);
            // Wires without a wire class are left out here, so they count neither in the averages
            // nor in the histograms.
            if (pwc == -1) continue;
            // The seen table is as large as the annotator says it has classes.
            KORVANE_CHECK(pwc >= 0 && pwc < pti_classes);
            const DYGR_ROUTE_ELEMENT* r = m_route_info->get_route_element(gid);
            const int length = r->get_length();
            DEV_ELEMENT_ENUM class_type = DEV_ELEMENT_INVALID;
            m_routing_annotator->get_wire_class_details(pwc, &class_type, nullptr, nullptr, nullptr);
            // Delays are later fetched by pwc alone but summed under the element kind, so a class
            // of another kind would put its delays in the wrong row.
            if (class_type != element) {
                char text[256];
                std::snprintf(text, sizeof(text),
                              "Wireclass %d returned a wire type %s which doesn't match the GID %s used to look it up",
                              pwc, device_element_name(class_type), device_element_name(element));
                KORVANE_FAIL_IN(KORVANE_MODULE, text);
            }
            // The length is narrowed to 16 bits in the key; a larger one could be cut and merge
            // wires of different lengths.
            KORVANE_CHECK_TEXT(length < SHRT_MAX, "length < SHRT_MAX");
            // This counts annotator classes, whereas classes counts distinct keys. Wires of one
            // pwc with fanouts 3 and 5 make two wire classes but one seen class.
            if (!seen[pwc]) {
                seen[pwc] = 1;
                ++seen_classes;
            }
            const FTCL_WIRECLASS_KEY key{static_cast<std::uint16_t>(length),
                                         static_cast<std::int16_t>(r->get_fanout_size()),
                                         static_cast<std::uint16_t>(element), pwc};
            auto found = m_wire_classes.find(key);
            if (found != m_wire_classes.end()) {
                ++found->second.first.count;
                continue;
            }
            KORVANE_CHECK(classes < INT_MAX);
            FTCL_WIRECLASS c;
            c.length = key.length;
            c.fanout = key.fanout;
            c.wire_type = key.wire_type;
            c.pwc = pwc;
            c.count = 1;
            m_wire_classes.insert(key, {c, classes});
            if (debug)
                ftcl_debug(2, "[process_routing_elements] Created new wireclass %d for pwc %d, %s Length %d", classes,
                           pwc, device_element_name(element), length);
            ++classes;
        }
    }
    ftcl_debug(2, "Finished wire classification. Generated %d classes in %s. Encountered %d PTI classes", classes,
               stopwatch.lap().c_str(), pti_classes);

    std::vector<int> type_wires(dsym_get_max_dev_element_enum(), 0);
    for (auto& entry : m_wire_classes) {
        FTCL_WIRECLASS& c = entry.second.first;
        const int fwc = entry.second.second;
        // Class numbers run from 0 to classes - 1 in order of creation, given a class map that was
        // empty when the call began.
        KORVANE_CHECK(fwc >= 0 && fwc < classes);
        TDB_RE_HOP hop;
        bool class_missing = wire_class_delay(c.pwc, hop, c.fanout) == -1;
        // The |= is needed: store_hop also fills the delay record, and a short-circuiting || would
        // skip it once class_missing is set.
        class_missing |= store_hop(c.wire_delay, hop);
        TDB_RE_HOP driver;
        m_routing_annotator->get_avg_driver_delay(driver, c.pwc);
        class_missing |= store_hop(c.driver_delay, driver);
        for (int i = 0; i < 8; ++i) c.total_delay.values[i] = c.wire_delay.values[i] + c.driver_delay.values[i];
        if (class_missing) ++missing;
        // Each class weighs as much as it has wires. Three wires at 100 ps and one at 200 ps add
        // up to 500 ps over 4 wires, which the division further down turns into 125 ps.
        const auto n = static_cast<float>(c.count);
        auto sum = m_type_delays.find(c.wire_type);
        if (sum == m_type_delays.end()) {
            FDI_DELAY d;
            for (int i = 0; i < 8; ++i) d.values[i] = n * c.total_delay.values[i];
            m_type_delays.insert(c.wire_type, d);
            type_wires[c.wire_type] = c.count;
        } else {
            for (int i = 0; i < 8; ++i) sum->second.values[i] += n * c.total_delay.values[i];
            type_wires[c.wire_type] += c.count;
        }
    }

    write_line_flushed(report, std::string("Build, ") + ver_get_version_with_minor() + " " +
                                   ver_get_build_number_string());
    write_line_flushed(report, std::string("Part, ") + dstr_get_debug_string(m_basic_info->get_part_enum()));
    write_line_flushed(report, "Corner, " + corner_name());
    write_line_flushed(report, "Wire Type, MaxRise MaxFall MinRise MinFall, 25pctl, 50pctl, 75pctl");

    bool written = true;
    for (auto& entry : m_type_delays) {
        const std::uint16_t type = entry.first;
        const int n = type_wires[type];
        if (n <= 0) continue;
        FDI_DELAY& d = entry.second;
        // The division works in place, so from here on m_type_delays holds averages for this kind
        // and no longer sums.
        for (float& v : d.values) {
            KORVANE_CHECK_TEXT(std::fabs(static_cast<float>(n)) > 0.0f, "::gen_compare_floats(value,0.0f) != 0");
            v /= static_cast<float>(n);
        }
        const char* name = device_element_name(static_cast<DEV_ELEMENT_ENUM>(type));
        ftcl_debug(2, "Average delay of %s is %s", name, d.to_string().c_str());
        const std::vector<float> p = percentile_delays(type, {25, 50, 75});
        // The quotes keep the delay text in one CSV field even if it contains commas. A percentile
        // that could not be computed is printed as 0.
        report << "*" << name << "*,\"" << d.to_string() << "\"," << (p.size() > 0 ? p[0] : 0.0f) << ","
               << (p.size() > 1 ? p[1] : 0.0f) << "," << (p.size() > 2 ? p[2] : 0.0f) << std::endl;
        // The name carries no directory, so histograms go to the working directory and not beside
        // the report.
        const std::string histogram_name = std::string(name) + "_" + corner_name() + ".csv";
        vandrel_ofstream histogram;
        histogram.open(histogram_name, std::ios_base::trunc, VANDREL_SHARE_SHARED);
        if (!histogram) {
            ftcl_error_line(std::string("cannot write ") + histogram_name);
            written = false;
        }
        // Without a file the histogram still goes to the debug channel.
        write_histogram(type, 8, histogram ? &histogram : nullptr);
    }
    if (debug) ftcl_debug(2, "Class-level aggregate generation: %s", stopwatch.lap().c_str());
    ftcl_debug(2,
               "[generate_vpr_wireclasses] Created %d wireclasses, encountered %d/%d PTI classes.\n%d were missing a "
               "linear delay",
               classes, seen_classes, pti_classes, missing);
    return written;
}

std::vector<float> FTCL_DELAY_REPORTER::percentile_delays(std::uint16_t wire_type,
                                                          const std::vector<int>& targets) const {
    std::vector<float> result;
    // A kind with no elements, or with no classified wires, gives an empty result instead of one
    // entry per target, so callers test the size before indexing.
    if (m_route_info->get_element_count(static_cast<DEV_ELEMENT_ENUM>(wire_type)) == 0) return result;
    std::vector<float> values;
    for (const auto& entry : m_wire_classes) {
        const FTCL_WIRECLASS& c = entry.second.first;
        // The class value is repeated once per wire, which makes the percentiles count wires and
        // not classes.
        if (c.wire_type == wire_type) values.insert(values.end(), static_cast<std::size_t>(c.count), class_value(c));
    }
    if (values.empty()) return result;
    std::sort(values.begin(), values.end());
    ftcl_debug(2, "Sorted %d delays. Start %f, End %f", static_cast<int>(values.size()), values.front(), values.back());
    // The index is the wire count times the target over 100, rounded down. With 10 wires, 25 reads
    // index 2 and 75 reads index 7, while 100 would give 10 and is held at 9.
    for (int t : targets) {
        KORVANE_CHECK_TEXT(t >= 0 && t <= 100, "itarget >= 0 && itarget <= 100");
        // A target of 100 reads the last value.
        const int index = std::min(static_cast<int>(static_cast<float>(values.size()) * static_cast<float>(t)) / 100,
                                   static_cast<int>(values.size()) - 1);
        result.push_back(values[index]);
        ftcl_debug(2, "Delay at %.f percentile (index %d) : %f", static_cast<double>(t), index, values[index]);
    }
    return result;
}

void FTCL_DELAY_REPORTER::write_histogram(std::uint16_t wire_type, int buckets, std::ostream* out) const {
    KORVANE_CHECK_TEXT(buckets > 0, "num_buckets > 0");
    // -1 marks a bound that has not been set yet, which relies on no class value being exactly -1.
    float lo = -1.0f;
    float hi = -1.0f;
    for (const auto& entry : m_wire_classes) {
        const FTCL_WIRECLASS& c = entry.second.first;
        if (c.wire_type != wire_type) continue;
        const float v = class_value(c);
        if (lo == -1.0f || v < lo) lo = v;
        if (hi == -1.0f || v > hi) hi = v;
    }
    // The top is raised by 5% so that the largest value falls inside the last bin. With lo 100, hi
    // 200 and 8 buckets the step is 13.75 and 200 lands in bin 7; with a plain step of 12.5 it
    // would land in bin 8 and hit the failure below.
    const float step = (hi * 1.05f - lo) / static_cast<float>(buckets);
    ftcl_debug(2, "Generating histogram data for %d bins, ranging %3.fps to %3.fps in steps of %3.1fps", buckets, lo,
               hi, step);
    std::vector<int> counters(static_cast<std::size_t>(buckets), 0);
    int top = 0;
    for (const auto& entry : m_wire_classes) {
        const FTCL_WIRECLASS& c = entry.second.first;
        if (c.wire_type != wire_type) continue;
        const float v = class_value(c);
        // All values 0 give no range: every wire goes in the first bin.
        const int index = step > 0.0f ? static_cast<int>((v - lo) / step) : 0;
        if (index < 0 || index >= buckets) {
            char text[128];
            std::snprintf(text, sizeof(text), "%f -> index %d vs %d", v, index, buckets);
            KORVANE_FAIL_IN(KORVANE_MODULE, text);
        }
        counters[index] += c.count;
        top = std::max(top, counters[index]);
    }
    // Below 70 wires in the fullest bin a star stands for one wire.
    const int scale = std::max(top / 70, 1);
    const char* name = device_element_name(static_cast<DEV_ELEMENT_ENUM>(wire_type));
    ftcl_debug(2, "Delay spread for %s (one * represents %d wires):", name, scale);
    if (out) *out << "Delay,Count" << std::endl;
    for (int i = 0; i < buckets; ++i) {
        const float lower = static_cast<float>(i) * step + lo;
        // Division rounds down: with 300 wires in the fullest bin the scale is 4 and that bin
        // shows 75 stars, while a bin of 3 wires shows none. The file gets the exact counts.
        const std::string stars(static_cast<std::size_t>(counters[i] / scale), '*');
        ftcl_debug(2, "[%d] %3.fps: %s", i, lower, stars.c_str());
        if (out) *out << lower << "," << counters[i] << std::endl;
    }
}

// ---- cell delays ----

bool FTCL_DELAY_REPORTER::write_cell_delays(const std::string& output_file) {
    // Beside the report, "cell_" in front of its file name.
    const std::filesystem::path report(output_file);
    // "reports/a.txt" becomes "reports/cell_a.txt"; a bare "a.txt" has an empty parent path and
    // becomes "cell_a.txt".
    const std::string name = (report.parent_path() / ("cell_" + report.filename().string())).string();
    ftcl_debug(2, "Writing cell delays out to %s", name.c_str());
    vandrel_ofstream out;
    out.open(name, std::ios_base::trunc, VANDREL_SHARE_SHARED);
    if (!out) {
        ftcl_error_line(std::string("cannot write ") + name);
        return false;
    }
    // The position in this list is the kind number passed to get_cell_delay, so reordering the
    // names would mislabel the rows.
    static const char* const lab_kinds[3] = {"ALL", "LAB", "MLAB"};
    struct CELL {
        const char* name;
        int type;
    };
    struct TABLE {
        const char* title;
        std::vector<CELL> cells;
    };
    // Each number is handed to get_cell_delay unchanged and the name is only printed, so the two
    // must be edited together.
    const TABLE tables[2] = {
        {"6 LUT mode delays to combout",
         {{"6LUTA", 13}, {"6LUTB", 14}, {"6LUTC", 15}, {"6LUTD", 16}, {"6LUTE", 4}, {"6LUTF", 5}}},
        {"Fractured LUT mode delays to combout",
         {{"5LUTA", 17}, {"5LUTB", 18}, {"5LUTC", 19}, {"5LUTD", 20}, {"5LUTE", 132}}},
    };
    // Each cell gets one row per lab kind: 18 rows in the first table and 15 in the second.
    for (const TABLE& table : tables) {
        out << table.title << "\t\t(RiseRise,RiseFall,FallRise,FallFall)" << std::endl;
        out << "Cell Delay Type\tLab/Mlab\tDelay (High Power)" << std::endl;
        for (const CELL& cell : table.cells)
            for (int kind = 0; kind < 3; ++kind)
                out << cell.name << "\t" << lab_kinds[kind] << "\t"
                    << m_cell_timing_model->get_cell_delay(cell.type, kind).to_string() << std::endl;
    }
    return true;
}
