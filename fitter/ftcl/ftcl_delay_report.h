#pragma once
// The routing and cell delay report of the current device for one speed
// grade: every routing element is sorted into a wire class (wire type,
// length, fan-out and the annotator's wire class), each class gets one
// delay, and the classes are summed per wire type weighted by their number
// of wires into a comma-separated report, one histogram file per wire type
// and a tab-separated file of LUT delays.
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "h/ktl_hash_lite_sys.h"
#include "suite/timing/fdi.h"
#include "suite/timing/pti.h"
#include "suite/timing/tdb.h"

class DEV_BASIC_INFO;
class DYGR_ROUTE_INFO;

struct FTCL_WIRECLASS {
    std::uint16_t length = 0;
    std::int16_t fanout = 0;
    std::uint16_t wire_type = 0;
    std::int32_t pwc = -1;
    std::int32_t count = 0;
    FDI_DELAY wire_delay;
    FDI_DELAY driver_delay;
    FDI_DELAY total_delay;
};

struct FTCL_WIRECLASS_KEY {
    std::uint16_t length;
    std::int16_t fanout;
    std::uint16_t wire_type;
    std::int32_t pwc;
};

struct FTCL_WIRECLASS_KEY_OPS {
    static std::uint32_t hash(const FTCL_WIRECLASS_KEY& key);
    static bool equal(const FTCL_WIRECLASS_KEY& a, const FTCL_WIRECLASS_KEY& b) {
        return a.length == b.length && a.fanout == b.fanout && a.wire_type == b.wire_type && a.pwc == b.pwc;
    }
};

struct FTCL_WIRE_TYPE_OPS {
    static std::uint32_t hash(std::uint16_t key) { return key; }
    static bool equal(std::uint16_t a, std::uint16_t b) { return a == b; }
};

class FTCL_DELAY_REPORTER {
public:
    // A reporter for the current device at the speed grade the text names;
    // null, after an "ERROR:" line, without device, for a text naming no
    // speed grade of the device, without facade or chip database entry, or
    // without cell timing model.
    static std::unique_ptr<FTCL_DELAY_REPORTER> create(const std::string& speedgrade);
    ~FTCL_DELAY_REPORTER();
    FTCL_DELAY_REPORTER(const FTCL_DELAY_REPORTER&) = delete;
    FTCL_DELAY_REPORTER& operator=(const FTCL_DELAY_REPORTER&) = delete;

    // Wire classes, the routing delay report and the histogram files; false,
    // after an "ERROR:" line, when a file cannot be written.
    bool process_routing_elements(const std::string& output_file);
    // The cell delay file, "cell_" + the file-name part of output_file in
    // its folder; false, after an "ERROR:" line, when it cannot be written.
    bool write_cell_delays(const std::string& output_file);

    // The pieces, in the order the report uses them.
    // The fan-out index of the class's slowest fan-out (-1 when none has a
    // positive delay) and its hop delay (all zero then).
    int wire_class_delay(int pwc, TDB_RE_HOP& hop, int fanout_count) const;
    std::string corner_name() const;
    std::vector<float> percentile_delays(std::uint16_t wire_type, const std::vector<int>& targets) const;
    void write_histogram(std::uint16_t wire_type, int buckets, std::ostream* out) const;

private:
    FTCL_DELAY_REPORTER() = default;
    bool load_device_data(const std::string& speedgrade);
    bool load_dbcm_device(DEV_PART_ENUM part);
    // The per-wire value of a class: mean of its total maximum rise and fall, ps.
    static float class_value(const FTCL_WIRECLASS& c);

    const DYGR_ROUTE_INFO* m_route_info = nullptr;
    const DEV_BASIC_INFO* m_basic_info = nullptr;
    std::unique_ptr<PTI_ROUTING_ANNOTATOR> m_routing_annotator;
    std::shared_ptr<const FDI_TIMING_MODEL> m_cell_timing_model;
    TDB_TIMING_MODEL m_timing_model;
    KTL_HASH_LITE<FTCL_WIRECLASS_KEY, std::pair<FTCL_WIRECLASS, int>, FTCL_WIRECLASS_KEY_OPS> m_wire_classes{60};
    KTL_HASH_LITE<std::uint16_t, FDI_DELAY, FTCL_WIRE_TYPE_OPS> m_type_delays{60};
};
