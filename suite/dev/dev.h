#pragma once
// Device library and device manager: the current device with its basic
// information (family, part, traits, device data, element descriptions), die
// information (locations and the location parser), pads, and the routing-graph
// views of dygr.h.
//
// DMGR_UTILITY::create_device builds a part's device once per world (file
// parts from the architecture generator, hand-made parts from the test API's
// DEVICE_BUILDER) and makes it current.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "suite/dev/arch.h"
#include "suite/dev/dev_vocabulary.h"
#include "suite/dev/dygr.h"

struct DEV_DEVICE_DATA;
class DTM_NODE;

// A location: entries by DEV_LOCATION_ENUM (13 x, 14 y, 15 sub-location);
// -1 = not set.
class DEV_LOCATION {
public:
    DEV_LOCATION() {
        for (auto& v : m_values) v = -1;
    }
    DEV_LOCATION(int x, int y, int sub) : DEV_LOCATION() {
        set(DEV_LOCATION_X, x);
        set(DEV_LOCATION_Y, y);
        set(DEV_LOCATION_SUB, sub);
    }
    int get(DEV_LOCATION_ENUM e) const { return e < DEV_LOCATION_ENUM_COUNT ? m_values[e] : -1; }
    int operator[](DEV_LOCATION_ENUM e) const { return get(e); }
    void set(DEV_LOCATION_ENUM e, int v) {
        if (e < DEV_LOCATION_ENUM_COUNT) m_values[e] = v;
    }
    bool is_valid(DEV_LOCATION_ENUM e) const { return get(e) != -1; }
    int get_x() const { return get(DEV_LOCATION_X); }
    int get_y() const { return get(DEV_LOCATION_Y); }
    int get_sub() const { return get(DEV_LOCATION_SUB); }
    bool operator==(const DEV_LOCATION& o) const {
        for (unsigned i = 0; i < DEV_LOCATION_ENUM_COUNT; ++i)
            if (m_values[i] != o.m_values[i]) return false;
        return true;
    }

private:
    int m_values[DEV_LOCATION_ENUM_COUNT];
};

// Description of a device element present on the device: integer data by
// number (1: number of sites of a site element; 20: element class of a
// routing element; others from the architecture file).
class DEV_ELEMENT_DESC {
public:
    DEV_ELEMENT_DESC() = default;
    explicit DEV_ELEMENT_DESC(DEV_ELEMENT_ENUM e) : m_element(e) {}
    DEV_ELEMENT_ENUM get_element_enum() const { return m_element; }
    bool is_valid_int_enum(int key) const { return m_int_data.count(key) != 0; }
    // 0 when not valid.
    int get_int_data(int key) const;
    void set_int_data(int key, int value) { m_int_data[key] = value; }
    const std::map<int, int>& int_data() const { return m_int_data; }

private:
    DEV_ELEMENT_ENUM m_element = DEV_ELEMENT_INVALID;
    std::map<int, int> m_int_data;
};

class DEV_BASIC_INFO {
public:
    explicit DEV_BASIC_INFO(const DEV_DEVICE_DATA* data) : m_data(data) {}

    DEV_FAMILY_ENUM get_family_enum() const;
    DEV_FAMILY_ENUM get_base_family_enum() const;
    DEV_FAMILY_ENUM get_internal_family_enum() const;
    DEV_PART_ENUM get_part_enum() const;
    DEV_DEVICE_ENUM get_device_enum() const;
    DEV_DEVICE_ENUM get_base_device_enum() const;
    DEV_SPEED_ENUM get_speed_enum() const;
    int get_speed_grade() const;
    const std::string& get_part_name() const;

    bool is_valid_int_enum(int key) const;
    int get_int_data(int key) const;
    bool is_valid_bool_enum(int key) const;
    bool get_bool_data(int key) const;
    bool has_family_trait(int trait) const;
    bool has_part_trait(int trait) const;
    bool has_device_trait(int trait) const;
    bool has_feature(const std::string& feature) const;
    const DEV_PART_RECORD& get_part_record() const;
    const std::vector<DEV_TIMING_MODEL_INFO>& get_timing_models() const;
    // ---- speed grades ----
    // Delays at a speed grade over the delays at the part's own grade (1 for
    // the own grade); 0 for a grade the architecture does not offer.
    double get_speed_grade_delay_ratio(int grade) const;
    // ---- end speed grades ----

    // Null when the element is not on the device.
    const DEV_ELEMENT_DESC* get_element_by_enum(DEV_ELEMENT_ENUM element) const;
    // In element order.
    const std::vector<DEV_ELEMENT_DESC>& get_element_descs() const;

private:
    const DEV_DEVICE_DATA* m_data;
};

// One pad: its pad site, tile, position in the tile and edge. Boolean data:
// 1 top edge, 2 bottom edge (vertical pads), 3 left edge, 4 right edge
// (horizontal pads); only the pad's own edge is valid.
class DEV_PAD {
public:
    DEV_PAD() = default;
    DEV_PAD(DEV_GID gid, int x, int y, int index, int edge)
        : m_gid(gid), m_x(x), m_y(y), m_index(index), m_edge(edge) {}
    DEV_GID get_global_id() const { return m_gid; }
    int get_x() const { return m_x; }
    int get_y() const { return m_y; }
    int get_index() const { return m_index; }
    // 1 left, 2 right, 3 top, 4 bottom.
    int get_orientation() const { return m_edge; }
    bool is_valid_bool_enum(int key) const;
    bool get_bool_data(int key) const { return is_valid_bool_enum(key); }

private:
    DEV_GID m_gid = DEV_ILLEGAL_GLOBAL_ID;
    int m_x = 0, m_y = 0, m_index = 0, m_edge = 0;
};

class DEV_PAD_INFO {
public:
    explicit DEV_PAD_INFO(const DEV_DEVICE_DATA* data) : m_data(data) {}
    std::uint32_t get_pad_count() const;
    const DEV_PAD* get_pad(std::uint32_t index) const;
    // The pad of any site of a pad (pad, buffers, registers); null when none.
    const DEV_PAD* get_pad_by_global_id(DEV_GID gid) const;

private:
    const DEV_DEVICE_DATA* m_data;
};

// Result of the location parser. kind 0: not a location; 1: one location
// (site, block, coordinates or routing element); 2: a box of two corners.
struct DEV_LOCATION_PARSE {
    int kind = 0;
    DEV_LOCATION first;
    DEV_LOCATION second;
    DEV_ELEMENT_ENUM element = DEV_ELEMENT_INVALID;  // of a named site, block or element
    DEV_GID gid = DEV_ILLEGAL_GLOBAL_ID;             // the site, block or element named
};

class DEV_DIE_INFO {
public:
    explicit DEV_DIE_INFO(const DEV_DEVICE_DATA* data);
    virtual ~DEV_DIE_INFO();

    virtual DYGR_DIE_INFO* get_dygr_die_info() const { return m_dygr.get(); }
    // Prepares the die's data of a kind; the stand-in holds all of it
    // already, so this only records the call.
    virtual bool load_data(int kind, const char* path);

    // Accepts site names ("FF_X12Y5N3"), block names ("LAB_X1Y1"),
    // "X<x>Y<y>N<sub>", "X<x>Y<y>", boxes "X<x1>Y<y1>X<x2>Y<y2>" and routing
    // element names; case does not matter. Returns parse.kind != 0.
    bool parse_location(const std::string& text, DEV_LOCATION_PARSE* parse) const;
    // One site of the die, by its name ("FF_X12Y5N3") or as "X<x>Y<y>N<sub>",
    // any case, blanks ignored: its x, y and sub-location. Anything else
    // (points, blocks, boxes, routing elements) is false, location untouched.
    bool parse_site_location(const std::string& text, DEV_LOCATION* location) const;
    // Location of a place gid (x, y, sub; sub -1 for a block) or of a routing
    // gid (x, y, z of the element).
    bool get_location(DEV_GID gid, DEV_LOCATION* location) const;
    // Site at the location; with an element, the site must be of it.
    DEV_GID get_gid(const DEV_LOCATION& location, DEV_ELEMENT_ENUM element = DEV_ELEMENT_INVALID) const;
    // ---- block heights ----
    // The height of a block element's blocks in two steps: the first block
    // of the element on the die (its place gid; -1 when the die has none or
    // for a null description), then the grid rows that block covers from
    // its anchor (1 for -1). Every die of the stand-in is die 0.
    int get_element_block_index(const DEV_ELEMENT_DESC* element, int die) const;
    int get_block_row_span(int block_index) const;
    // ---- end block heights ----

private:
    const DEV_DEVICE_DATA* m_data;
    std::unique_ptr<DYGR_DIE_INFO> m_dygr;
};

class DEV_DEVICE {
public:
    explicit DEV_DEVICE(std::unique_ptr<DEV_DEVICE_DATA> data);
    ~DEV_DEVICE();
    DEV_DEVICE(const DEV_DEVICE&) = delete;
    DEV_DEVICE& operator=(const DEV_DEVICE&) = delete;

    DEV_BASIC_INFO* get_basic_info() const { return m_basic.get(); }
    DEV_DIE_INFO* get_die_info() const { return m_die.get(); }
    DEV_PAD_INFO* get_pad_info() const { return m_pads.get(); }
    const std::string& get_part_name() const;

    // Stand-in: the device's arrays.
    const DEV_DEVICE_DATA& data() const { return *m_data; }
    // Shortcuts to the die views.
    DYGR_DIE_INFO* get_dygr_die_info() const { return m_die->get_dygr_die_info(); }
    DYGR_ROUTE_INFO* get_route_info() const { return get_dygr_die_info()->get_route_info(); }
    DYGR_PLACE_INFO* get_place_info() const { return get_dygr_die_info()->get_place_info(); }

private:
    std::unique_ptr<DEV_DEVICE_DATA> m_data;
    std::unique_ptr<DEV_BASIC_INFO> m_basic;
    std::unique_ptr<DEV_DIE_INFO> m_die;
    std::unique_ptr<DEV_PAD_INFO> m_pads;
};

// Timing models of a part: 1 + the index of the model among the part's
// timing models; 0 = none.
enum DEV_TIMING_MODEL_ENUM : std::uint32_t { DEV_TIMING_MODEL_INVALID = 0 };

class DMGR_UTILITY {
public:
    // The timing model loaded for a kind (0 slow, 1 fast) on the current
    // device: its part's first model of that type; DEV_TIMING_MODEL_INVALID
    // without a device or such a model (suite/dev/dev_family.cpp).
    static DEV_TIMING_MODEL_ENUM get_loaded_timing_model_enum(int kind);
    // Text of a timing model of the current part at a speed grade:
    // "<grade>_<SLOW|FAST|...>_<mv>MV_<t>C" ("6_SLOW_900MV_100C"); the kind
    // and the last flag are not looked at. "" without a device, for a
    // corner naming none of the part's models or an invalid speed.
    static std::string get_speed_grade_timing_model_string(int kind, DEV_TIMING_MODEL_ENUM corner,
                                                           DEV_SPEED_ENUM speed, bool flag);
    // Builds the part's device on first use in this world (kept for later
    // calls) and makes it current; null for an unknown part.
    static DEV_DEVICE* create_device(DEV_PART_ENUM part);
    static DEV_DEVICE* create_device(const std::string& part_name);
    // Null without a device.
    static DEV_DEVICE* get_current_device();
    static void set_current_device(DEV_DEVICE* device);
    // The device-timing model's root node (suite/dev/dtm.h); the flag is
    // not looked at. Never null.
    static DTM_NODE* retrieve_dtm_root_node(bool flag);
    // The device-timing model's root at the corner loaded for a kind (0
    // slow, 1 fast; get_loaded_timing_model_enum); null when none is.
    static DTM_NODE* retrieve_dtm_root_node_for_model(int kind);
};

// ---- operating conditions ----
class DEV_OPERATING_CONDITIONS {
public:
    // The part's default slow timing corner: its first slow (type 0) model;
    // DEV_TIMING_MODEL_INVALID for an unknown part or one without a slow model.
    static DEV_TIMING_MODEL_ENUM get_default_slow_timing_corner(DEV_PART_ENUM part);
};
// ---- end operating conditions ----

namespace suite {
// Hand-made parts (test API): the record and a maker of the device's data.
void dev_register_hand_made_part(const DEV_PART_RECORD& record, std::unique_ptr<DEV_DEVICE_DATA> data);
const DEV_PART_RECORD* dev_find_hand_made_part(const std::string& name);
const DEV_PART_RECORD* dev_find_hand_made_part(DEV_PART_ENUM part);
// Next free part and device numbers for hand-made parts (top of the range).
DEV_PART_ENUM dev_next_hand_made_part_enum();
}  // namespace suite
