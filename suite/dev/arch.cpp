#include "suite/dev/arch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <nlohmann/json.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "h/korvane_check_sys.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dev_data.h"
#include "suite/msg/msg.h"

using nlohmann::json;

namespace {

[[noreturn]] void data_error(const std::string& file, const std::string& reason) {
    KORVANE_FAIL_IN("SUITE", file + ": " + reason);
}

json read_json(const std::string& path) {
    std::ifstream in(path);
    if (!in) data_error(path, "cannot open");
    try {
        return json::parse(in);
    } catch (const json::exception& e) {
        data_error(path, e.what());
    }
}

DEV_ELEMENT_ENUM element_of(const json& v, const std::string& file) {
    if (v.is_number_integer()) {
        int n = v.get<int>();
        if (n <= 0 || n >= DEV_ELEMENT_GENERIC) data_error(file, "element " + std::to_string(n) + " out of range");
        return static_cast<DEV_ELEMENT_ENUM>(n);
    }
    if (v.is_string()) {
        DEV_ELEMENT_ENUM e = dev_element_by_name(v.get<std::string>().c_str());
        if (e == DEV_ELEMENT_INVALID) data_error(file, "unknown element " + v.get<std::string>());
        return e;
    }
    data_error(file, "element must be a name or a number");
}

// ---- part catalogue ----------------------------------------------------------------

struct CATALOGUE {
    std::vector<DEV_PART_RECORD> parts;
    std::map<std::uint32_t, DEV_PART_RECORD> families;
};

void read_data_maps(const json& j, DEV_PART_RECORD* r, const std::string& file) {
    if (j.contains("traits")) r->family_traits = j["traits"].get<std::set<int>>();
    if (j.contains("part_traits")) r->part_traits = j["part_traits"].get<std::set<int>>();
    if (j.contains("device_traits")) r->device_traits = j["device_traits"].get<std::set<int>>();
    if (j.contains("bool_data"))
        for (auto& [k, v] : j["bool_data"].items()) r->bool_data[std::stoi(k)] = v.get<bool>();
    if (j.contains("int_data"))
        for (auto& [k, v] : j["int_data"].items()) {
            const int key = std::stoi(k);
            // The LAB data 33 and 34 divide the LAB output positions.
            if ((key == 33 || key == 34) && v.get<int>() == 0)
                data_error(file, "device integer data " + k + " must not be 0");
            r->int_data[key] = v.get<int>();
        }
    if (j.contains("int_data")) {
        // 34 div 33 divides the LAB output position, so it must not be 0.
        const auto datum = [&](int key, int fallback) {
            const auto it = r->int_data.find(key);
            return it == r->int_data.end() ? fallback : it->second;
        };
        if (datum(34, 4) < datum(33, 2)) data_error(file, "device integer data 34 must not be below 33");
    }
    if (j.contains("features"))
        for (const auto& f : j["features"]) r->features.insert(f.get<std::string>());
    if (j.contains("clock_resources")) r->clock_resources = j["clock_resources"].get<std::vector<std::string>>();
    if (j.contains("periphery")) r->periphery = j["periphery"].get<std::vector<std::string>>();
    if (j.contains("timing_models")) {
        r->timing_models.clear();
        for (const auto& m : j["timing_models"]) {
            DEV_TIMING_MODEL_INFO t;
            t.type = m.value("type", 0);
            t.speed = m.value("speed", 1);
            t.mv = m.value("mv", 900);
            t.temperature = m.value("temperature", 100);
            t.scale = m.value("scale", 1.0);
            t.hold_only = m.value("hold_only", false);
            r->timing_models.push_back(t);
        }
    }
}

std::unique_ptr<CATALOGUE> load_catalogue(const std::string& dir) {
    std::string file = dir + "/parts.json";
    json j = read_json(file);
    auto cat = std::make_unique<CATALOGUE>();
    try {
        if (j.value("format", "") != "korvane-parts" || j.value("version", 0) != 1)
            data_error(file, "not a korvane-parts file of version 1");
        for (auto& [code, f] : j.at("families").items()) {
            DEV_PART_RECORD r;
            r.family = static_cast<DEV_FAMILY_ENUM>(std::stoul(code));
            r.base_family = static_cast<DEV_FAMILY_ENUM>(f.value("base", static_cast<int>(r.family)));
            r.internal_family = static_cast<DEV_FAMILY_ENUM>(f.value("internal", static_cast<int>(r.family)));
            r.family_user_name = f.value("user", code);
            r.family_debug_name = f.value("debug", code);
            r.arch_variant = f.value("arch_variant", "");
            r.pll_table_device = static_cast<DEV_DEVICE_ENUM>(f.value("pll_table_device", 0u));
            read_data_maps(f, &r, file);
            cat->families[r.family] = r;
        }
        for (const auto& p : j.at("parts")) {
            std::uint32_t family = p.at("family").get<std::uint32_t>();
            auto fam = cat->families.find(family);
            if (fam == cat->families.end()) data_error(file, "part of unknown family " + std::to_string(family));
            DEV_PART_RECORD r = fam->second;
            r.name = p.at("name").get<std::string>();
            r.part = static_cast<DEV_PART_ENUM>(p.at("number").get<std::uint32_t>());
            r.device = static_cast<DEV_DEVICE_ENUM>(p.value("device", 0u));
            // A part without a base device is its own base device.
            r.base_device = static_cast<DEV_DEVICE_ENUM>(p.value("base_device", static_cast<unsigned>(r.device)));
            r.user_name = p.value("user", r.name);
            r.debug_name = p.value("debug", r.name);
            r.arch = p.at("arch").get<std::string>();
            r.speed_grade = p.value("speed_grade", 6);
            if (p.contains("grid")) {
                r.width = p["grid"].at(0).get<int>();
                r.height = p["grid"].at(1).get<int>();
            }
            if (p.contains("clock_regions")) {
                r.regions_x = p["clock_regions"].at(0).get<int>();
                r.regions_y = p["clock_regions"].at(1).get<int>();
            }
            r.column_pattern = p.value("columns", "");
            read_data_maps(p, &r, file);
            for (const auto& other : cat->parts)
                if (other.name == r.name || other.part == r.part) data_error(file, "duplicate part " + r.name);
            cat->parts.push_back(std::move(r));
        }
    } catch (const json::exception& e) {
        data_error(file, e.what());
    }
    return cat;
}

std::mutex& cache_mutex() {
    static std::mutex* m = new std::mutex();
    return *m;
}

const CATALOGUE& catalogue() {
    std::string dir = suite::dev_data_dir();
    std::lock_guard<std::mutex> lock(cache_mutex());
    static auto* cache = new std::map<std::string, std::unique_ptr<CATALOGUE>>();
    auto it = cache->find(dir);
    if (it == cache->end()) it = cache->emplace(dir, load_catalogue(dir)).first;
    return *it->second;
}

// ---- architecture ------------------------------------------------------------------

enum PIN_DIR { PIN_IN = 1, PIN_OUT = 2, PIN_CLOCK = 4 };

struct ARCH_SITE_RUN {
    DEV_ELEMENT_ENUM element;
    int first = 0, count = 1, stride = 1;
    std::string needs;
};

// Pin k of a run serves port of: every site in sites (+ stride k), or of the
// one site first + cycle[k % n] + stride (k / n), or of every site of element.
struct ARCH_SERVE {
    DEV_SITE_PORT port = DEV_SITE_PORT::DATA;
    std::vector<int> sites, cycle;
    int stride = 0, first = 0;
    DEV_ELEMENT_ENUM element = DEV_ELEMENT_INVALID;
};

// A walk from a pin to the core fabric follows at most ten hops, so a chain
// is at most nine elements long.
constexpr int MAX_PIN_CHAIN = 9;

struct ARCH_PIN_RUN {
    std::string name;
    int dir = PIN_IN;
    DEV_ELEMENT_ENUM kind;
    int index = 0, count = 1, index_stride = 1;
    // The run's pins are k = first .. first + count - 1 (named name[k], index
    // index + k index_stride, services by k): runs of one name with
    // different chains split it.
    int first = 0;
    bool drives_gclk = false;
    // Drives the spine of every global clock number in the clock region the
    // block sits in (a sector clock gate's output).
    bool drives_sclk = false;
    // Pin chain elements between each pin of the run and the fabric.
    int chain = 0;
    std::vector<ARCH_SERVE> serves;
    std::string needs;  // a part feature the run needs ("requires")
};

// Links from + stride k to each of to + stride k, k < count.
struct ARCH_LINK {
    int from = 0;
    std::vector<int> to;
    DEV_SITE_PORT port = DEV_SITE_PORT::DATA;
    int stride = 0, count = 1;
};

struct ARCH_TILE {
    std::string name;
    DEV_ELEMENT_ENUM element = DEV_ELEMENT_INVALID;
    int height = 1;
    std::vector<ARCH_SITE_RUN> sites;
    std::vector<ARCH_PIN_RUN> pins;
    std::map<std::string, std::vector<ARCH_PIN_RUN>> variant_pins;  // by family variant, instead of pins
    std::vector<ARCH_LINK> links;
    DEV_PHYS_IMPL_ENUM impl = DEV_PHYS_IMPL_NONE;
    int locals = 0;
    int upper_locals = -1;
    int local_taps = 2;  // local lines feeding each input pin
    bool pulse_muxes = false;
};

DEV_SITE_PORT site_port_of(const json& v, const std::string& file) {
    static const std::map<std::string, DEV_SITE_PORT> ports = {
        {"data", DEV_SITE_PORT::DATA},     {"direct", DEV_SITE_PORT::DIRECT}, {"clock", DEV_SITE_PORT::CLOCK},
        {"enable", DEV_SITE_PORT::ENABLE}, {"aclr", DEV_SITE_PORT::ACLR},     {"sclr", DEV_SITE_PORT::SCLR},
        {"oe", DEV_SITE_PORT::OE},         {"out", DEV_SITE_PORT::OUT}};
    auto it = ports.find(v.get<std::string>());
    if (it == ports.end()) data_error(file, "unknown site port " + v.get<std::string>());
    return it->second;
}

std::vector<ARCH_PIN_RUN> parse_pins(const json& list, const std::string& file) {
    std::vector<ARCH_PIN_RUN> pins;
    for (const auto& p : list) {
        ARCH_PIN_RUN r;
        r.name = p.at("name").get<std::string>();
        std::string dir = p.value("dir", "in");
        r.dir = dir == "out" ? PIN_OUT : dir == "clock" ? PIN_CLOCK : PIN_IN;
        r.kind = element_of(p.at("kind"), file);
        r.index = p.value("index", 0);
        r.count = p.value("count", 1);
        r.first = p.value("first", 0);
        if (r.first < 0) data_error(file, "pin " + r.name + ": negative first pin");
        r.index_stride = p.value("index_stride", 1);
        r.drives_gclk = p.value("drives_gclk", false);
        r.drives_sclk = p.value("drives_sclk", false);
        r.needs = p.value("requires", "");
        r.chain = p.value("chain", 0);
        if (r.chain < 0 || r.chain > MAX_PIN_CHAIN)
            data_error(file, "pin " + r.name + ": chain length " + std::to_string(r.chain) + " is not in 0.." +
                                 std::to_string(MAX_PIN_CHAIN));
        if (r.chain > 0 && (r.dir == PIN_CLOCK || r.drives_gclk || r.drives_sclk))
            data_error(file, "pin " + r.name + ": clock pins have no chain");
        if (p.contains("serves"))
            for (const auto& s : p["serves"]) {
                ARCH_SERVE v;
                v.port = site_port_of(s.at("port"), file);
                if (s.contains("sites")) v.sites = s["sites"].get<std::vector<int>>();
                if (s.contains("cycle")) v.cycle = s["cycle"].get<std::vector<int>>();
                v.stride = s.value("stride", 0);
                v.first = s.value("first", 0);
                if (s.contains("element")) v.element = element_of(s["element"], file);
                if (!v.sites.empty() + !v.cycle.empty() + (v.element != DEV_ELEMENT_INVALID) != 1)
                    data_error(file, "pin " + r.name + ": a service names sites, a cycle or an element");
                r.serves.push_back(v);
            }
        pins.push_back(r);
    }
    return pins;
}

struct ARCH_WIRE {
    DEV_ELEMENT_ENUM kind;
    bool horizontal = true;
    int length = 1, tracks = 1;
    // Wire kinds driven at this wire's end: the turn (other axis, both ways)
    // and the step (same axis and direction). With several kinds, track j
    // takes kind j mod n, so a group spreads its tracks over them.
    std::vector<std::string> turn, step;
    std::vector<int> turn_index, step_index;
    // Tiles along a longer wire, counted from its driver, where it also
    // feeds a local line, so it can end a path short of its far end.
    std::vector<int> taps;
    bool velp = false;
};

struct ARCH {
    std::string file;
    std::string name;
    int width = 0, height = 0;
    std::string pattern;
    std::map<char, std::string> legend;
    int pitch_x = 1, pitch_y = 1;
    std::vector<std::pair<int, int>> plls;
    // Ring tile of each periphery block type (EMIF, UIB, ESRAM), placed on
    // parts whose family lists the type.
    std::map<std::string, std::pair<int, int>> periphery;
    int global_clocks = 16;
    int regions_x = 1, regions_y = 1, region_type = 7;
    std::map<std::string, ARCH_TILE> tiles;
    std::vector<ARCH_WIRE> wires;
    std::map<DEV_ELEMENT_ENUM, std::pair<int, int>> route_delay;
    std::pair<int, int> switch_delay{0, 0};
    std::map<int, double> speed_scale;
    std::map<std::string, std::pair<int, int>> cell_delay;
    std::map<DEV_ELEMENT_ENUM, std::pair<int, int>> element_delay;  // elements off the graph
    std::map<DEV_ELEMENT_ENUM, std::map<int, int>> element_data;
};

ARCH_TILE parse_tile(const std::string& name, const json& t, const json& all, const std::string& file, int depth) {
    ARCH_TILE tile;
    if (t.contains("like")) {
        if (depth > 4) data_error(file, "tile " + name + ": 'like' chain too long");
        std::string base = t["like"].get<std::string>();
        if (!all.contains(base)) data_error(file, "tile " + name + " is like unknown tile " + base);
        tile = parse_tile(base, all[base], all, file, depth + 1);
    }
    tile.name = name;
    if (t.contains("element")) tile.element = element_of(t["element"], file);
    if (t.contains("height")) tile.height = t["height"].get<int>();
    if (t.contains("locals")) tile.locals = t["locals"].get<int>();
    if (t.contains("local_taps")) tile.local_taps = t["local_taps"].get<int>();
    if (t.contains("impl")) tile.impl = static_cast<DEV_PHYS_IMPL_ENUM>(t["impl"].get<std::uint32_t>());
    if (t.contains("upper_locals")) tile.upper_locals = t["upper_locals"].get<int>();
    if (t.contains("pulse_muxes")) tile.pulse_muxes = t["pulse_muxes"].get<bool>();
    if (t.contains("sites")) {
        tile.sites.clear();
        for (const auto& s : t["sites"]) {
            ARCH_SITE_RUN r;
            r.element = element_of(s.at("element"), file);
            r.first = s.value("first", 0);
            r.count = s.value("count", 1);
            r.stride = s.value("stride", 1);
            r.needs = s.value("requires", "");
            tile.sites.push_back(r);
        }
    }
    if (t.contains("pins")) tile.pins = parse_pins(t["pins"], file);
    if (t.contains("variant_pins")) {
        tile.variant_pins.clear();
        for (auto& [v, list] : t["variant_pins"].items()) tile.variant_pins[v] = parse_pins(list, file);
    }
    if (t.contains("links")) {
        tile.links.clear();
        for (const auto& l : t["links"]) {
            ARCH_LINK r;
            r.from = l.at("from").get<int>();
            r.to = l.at("to").get<std::vector<int>>();
            r.port = site_port_of(l.value("port", json("data")), file);
            r.stride = l.value("stride", 0);
            r.count = l.value("count", 1);
            tile.links.push_back(r);
        }
    }
    if (tile.height < 1 || tile.height > 8) data_error(file, "tile " + name + ": bad height");
    if (tile.locals < 0 || tile.locals > 255) data_error(file, "tile " + name + ": bad locals");
    if (tile.local_taps < 1 || tile.local_taps > 16) data_error(file, "tile " + name + ": bad local taps");
    return tile;
}

std::unique_ptr<ARCH> load_arch(const std::string& dir, const std::string& name) {
    auto a = std::make_unique<ARCH>();
    a->file = dir + "/arch/" + name + ".json";
    const std::string& file = a->file;
    json j = read_json(file);
    try {
        if (j.value("format", "") != "korvane-arch" || j.value("version", 0) != 1)
            data_error(file, "not a korvane-arch file of version 1");
        a->name = j.value("name", name);
        a->width = j.at("grid").at("width").get<int>();
        a->height = j.at("grid").at("height").get<int>();
        a->pattern = j.at("columns").at("pattern").get<std::string>();
        for (auto& [k, v] : j.at("columns").at("legend").items()) {
            if (k.size() != 1) data_error(file, "legend keys are single characters");
            a->legend[k[0]] = v.get<std::string>();
        }
        if (a->pattern.empty()) data_error(file, "empty column pattern");
        a->pitch_x = j.at("io").value("pitch_x", 1);
        a->pitch_y = j.at("io").value("pitch_y", 1);
        if (a->pitch_x < 1 || a->pitch_y < 1) data_error(file, "I/O pitch must be positive");
        if (j.contains("plls"))
            for (const auto& p : j["plls"]) a->plls.push_back({p.at(0).get<int>(), p.at(1).get<int>()});
        if (j.contains("periphery"))
            for (const auto& [type, at] : j["periphery"].items())
                if (at.is_array()) a->periphery[type] = {at.at(0).get<int>(), at.at(1).get<int>()};
        const json& clk = j.at("clock");
        a->global_clocks = clk.value("global_clocks", 16);
        a->regions_x = clk.at("regions").at(0).get<int>();
        a->regions_y = clk.at("regions").at(1).get<int>();
        a->region_type = clk.value("region_type", 7);
        if (a->global_clocks < 1 || a->global_clocks > 255) data_error(file, "bad global clock count");
        const json& tiles = j.at("tiles");
        for (auto& [tname, t] : tiles.items()) a->tiles[tname] = parse_tile(tname, t, tiles, file, 0);
        if (!a->tiles.count("IO") || !a->tiles.count("PLL") || !a->tiles.count("EMPTY"))
            data_error(file, "tiles IO, PLL and EMPTY are required");
        for (auto& [c, tname] : a->legend)
            if (!a->tiles.count(tname)) data_error(file, "legend names unknown tile " + tname);
        for (const auto& [type, at] : a->periphery)
            if (!a->tiles.count(type)) data_error(file, "periphery names unknown tile " + type);
        for (char c : a->pattern)
            if (!a->legend.count(c)) data_error(file, std::string("pattern letter without legend: ") + c);
        for (const auto& w : j.at("wires")) {
            ARCH_WIRE r;
            r.kind = element_of(w.at("kind"), file);
            r.horizontal = w.value("axis", "h") == "h";
            r.length = w.at("length").get<int>();
            r.tracks = w.at("tracks").get<int>();
            auto kinds = [&](const char* key) {
                std::vector<std::string> v;
                if (!w.contains(key)) return v;
                if (w[key].is_array())
                    v = w[key].get<std::vector<std::string>>();
                else
                    v.push_back(w[key].get<std::string>());
                return v;
            };
            r.turn = kinds("turn");
            r.step = kinds("step");
            r.velp = w.value("velp", false);
            if (r.length < 1 || r.length > 255 || r.tracks < 1 || r.tracks > 64) data_error(file, "bad wire");
            if (w.contains("taps")) r.taps = w["taps"].get<std::vector<int>>();
            for (std::size_t i = 0; i < r.taps.size(); ++i)
                if (r.taps[i] < 1 || r.taps[i] >= r.length || (i > 0 && r.taps[i] <= r.taps[i - 1]))
                    data_error(file, "wire " + w.at("kind").get<std::string>() +
                                         ": taps must rise and lie inside the wire");
            a->wires.push_back(r);
        }
        auto wire_index = [&](const std::string& kind) {
            DEV_ELEMENT_ENUM e = dev_element_by_name(kind.c_str());
            for (std::size_t i = 0; i < a->wires.size(); ++i)
                if (a->wires[i].kind == e) return static_cast<int>(i);
            data_error(file, "unknown wire " + kind);
        };
        bool h_mesh = false, v_mesh = false;
        for (ARCH_WIRE& w : a->wires) {
            for (const std::string& k : w.turn) {
                w.turn_index.push_back(wire_index(k));
                if (a->wires[w.turn_index.back()].horizontal == w.horizontal)
                    data_error(file, "a turn goes to the other axis");
            }
            for (const std::string& k : w.step) {
                w.step_index.push_back(wire_index(k));
                if (a->wires[w.step_index.back()].horizontal != w.horizontal)
                    data_error(file, "a step stays on the axis");
            }
            if (w.length == 1) (w.horizontal ? h_mesh : v_mesh) = true;
        }
        // Wires of length 1 on both axes carry every tile's local lines.
        if (!h_mesh || !v_mesh) data_error(file, "wires of length 1 are needed on both axes");
        const json& d = j.at("delays");
        for (auto& [k, v] : d.at("route").items())
            a->route_delay[element_of(json(k), file)] = {v.at(0).get<int>(), v.at(1).get<int>()};
        a->switch_delay = {d.at("switch").at(0).get<int>(), d.at("switch").at(1).get<int>()};
        for (auto& [k, v] : d.at("speed_grades").items()) a->speed_scale[std::stoi(k)] = v.get<double>();
        if (d.contains("elements"))
            for (auto& [k, v] : d["elements"].items())
                if (v.is_array()) {
                    std::size_t end = 0;
                    int n = 0;
                    try {
                        n = std::stoi(k, &end);
                    } catch (const std::exception&) {
                        end = 0;
                    }
                    const DEV_ELEMENT_ENUM e = end == k.size() ? element_of(json(n), file) : element_of(json(k), file);
                    a->element_delay[e] = {v.at(0).get<int>(), v.at(1).get<int>()};
                }
        if (d.contains("cells"))
            for (auto& [k, v] : d["cells"].items())
                if (v.is_array()) a->cell_delay[k] = {v.at(0).get<int>(), v.at(1).get<int>()};
        if (j.contains("element_data"))
            for (auto& [k, v] : j["element_data"].items()) {
                DEV_ELEMENT_ENUM e = element_of(json(k), file);
                for (auto& [key, value] : v.items()) a->element_data[e][std::stoi(key)] = value.get<int>();
            }
    } catch (const json::exception& e) {
        data_error(file, e.what());
    }
    return a;
}

const ARCH& arch(const std::string& name) {
    std::string dir = suite::dev_data_dir();
    std::lock_guard<std::mutex> lock(cache_mutex());
    static auto* cache = new std::map<std::string, std::unique_ptr<ARCH>>();
    std::string key = dir + "\n" + name;
    auto it = cache->find(key);
    if (it == cache->end()) it = cache->emplace(key, load_arch(dir, name)).first;
    return *it->second;
}

// ---- generator ---------------------------------------------------------------------

constexpr std::uint32_t NONE = 0xFFFFFFFFu;

// What the generator needs of a tile type beyond DEV_TILE_TYPE.
struct GEN_TILE {
    int locals = 0;
    bool home = false;  // the block sits at this tile (its pins are here)
    bool pulse_muxes = false;
    std::vector<int> in_pins;  // positions of data input pins
    std::vector<int> out_pins;
    std::vector<int> clock_pins;
    std::vector<bool> drives_gclk;
    std::vector<bool> drives_sclk;
    std::vector<std::vector<int>> local_targets;  // per local: input pin positions
    // Pin chains: per pin position its length and its first element's
    // offset among the tile's chain elements, which follow the pulse muxes.
    std::vector<int> chain, chain_first;
    int chain_total = 0;
};

class GENERATOR {
public:
    GENERATOR(const DEV_PART_RECORD& part, const ARCH& a) : m_part(part), m_arch(a) {}

    std::unique_ptr<DEV_DEVICE_DATA> run() {
        m_data = std::make_unique<DEV_DEVICE_DATA>();
        m_data->part = m_part;
        m_w = m_part.width > 0 ? m_part.width : m_arch.width;
        m_h = m_part.height > 0 ? m_part.height : m_arch.height;
        if (m_w < 4 || m_h < 4 || m_w > 4000 || m_h > 4000) error("grid must be between 4 and 4000 tiles a side");
        m_data->nx = m_w;
        m_data->ny = m_h;
        make_tile_types();
        assign_tiles();
        make_place_gids();
        make_clock_regions();
        plan_pulse_blocks();
        make_delays();
        rank_longer_wires();
        layout_elements();
        plan_periphery_reach();
        build_graph();
        for (const auto& [e, d] : m_arch.element_data) m_data->element_data[e] = d;
        for (const ARCH_WIRE& w : m_arch.wires)
            (w.horizontal ? m_data->h_wire_by_length : m_data->v_wire_by_length)[w.length] = w.kind;
        m_data->finish();
        return std::move(m_data);
    }

private:
    [[noreturn]] void error(const std::string& reason) { data_error(m_arch.file, reason); }

    // -- tile types -------------------------------------------------------------------

    int add_tile_type(const ARCH_TILE& t, bool upper) {
        DEV_TILE_TYPE type;
        GEN_TILE gen;
        type.name = upper ? t.name + "_UPPER" : t.name;
        type.height = t.height;
        gen.locals = upper ? (t.upper_locals >= 0 ? t.upper_locals : t.locals) : t.locals;
        if (!upper && t.element != DEV_ELEMENT_INVALID) {
            type.block_element = t.element;
            type.block_impl = t.impl;
            gen.home = true;
            gen.pulse_muxes = t.pulse_muxes && m_part.has_feature("pulse_muxes");
            // Sites by sub-location; a site run of a missing feature is left out.
            std::map<int, DEV_ELEMENT_ENUM> subs;
            for (const ARCH_SITE_RUN& r : t.sites) {
                if (!r.needs.empty() && !m_part.has_feature(r.needs)) continue;
                for (int k = 0; k < r.count; ++k) {
                    int sub = r.first + k * r.stride;
                    if (sub < 0 || sub > 4000 || !subs.emplace(sub, r.element).second)
                        error("tile " + t.name + ": bad or doubled sub-location " + std::to_string(sub));
                }
            }
            int n = 0;
            for (auto& [sub, e] : subs) {
                if (sub != n) error("tile " + t.name + ": sub-locations must be contiguous from 0");
                type.site_elements.push_back(e);
                ++n;
            }
            for (const ARCH_SITE_RUN& r : t.sites)
                if (r.element == DEV_ELEMENT_IO_PAD) {
                    type.pad_count = r.count;
                    type.pad_stride = r.stride;
                    type.pad_first = r.first;
                }
            struct PIN {
                DEV_TILE_PIN pin;
                int dir;
                bool gclk;
                bool sclk;
                const ARCH_PIN_RUN* run;
                int k;
            };
            const std::vector<ARCH_PIN_RUN>* runs = &t.pins;
            if (!t.variant_pins.empty()) {
                auto v = t.variant_pins.find(m_part.arch_variant);
                if (v == t.variant_pins.end()) error("tile " + t.name + " has no pins for variant '" + m_part.arch_variant + "'");
                runs = &v->second;
            }
            std::vector<PIN> pins;
            for (const ARCH_PIN_RUN& r : *runs) {
                // A pin run of a missing feature is left out, as its sites are.
                if (!r.needs.empty() && !m_part.has_feature(r.needs)) continue;
                for (int k = r.first; k < r.first + r.count; ++k) {
                    PIN p;
                    p.pin.name = r.name + "[" + std::to_string(k) + "]";
                    p.pin.port_type = r.dir == PIN_OUT ? DYGR_PORT_OUT : DYGR_PORT_IN;
                    p.pin.kind = r.kind;
                    p.pin.index = static_cast<std::uint16_t>(r.index + k * r.index_stride);
                    p.dir = r.dir;
                    p.gclk = r.drives_gclk;
                    p.sclk = r.drives_sclk;
                    p.run = &r;
                    p.k = k;
                    pins.push_back(p);
                }
            }
            std::stable_sort(pins.begin(), pins.end(), [](const PIN& a, const PIN& b) {
                return a.pin.kind != b.pin.kind ? a.pin.kind < b.pin.kind : a.pin.index < b.pin.index;
            });
            for (std::size_t i = 0; i < pins.size(); ++i) {
                if (i > 0 && pins[i].pin.kind == pins[i - 1].pin.kind && pins[i].pin.index == pins[i - 1].pin.index)
                    error("tile " + t.name + ": two pins with one index");
                int pos = static_cast<int>(i);
                type.pins.push_back(pins[i].pin);
                gen.drives_gclk.push_back(pins[i].gclk);
                gen.drives_sclk.push_back(pins[i].sclk);
                gen.chain.push_back(pins[i].run->chain);
                gen.chain_first.push_back(gen.chain_total);
                gen.chain_total += pins[i].run->chain;
                if (pins[i].dir == PIN_OUT)
                    gen.out_pins.push_back(pos);
                else if (pins[i].dir == PIN_CLOCK)
                    gen.clock_pins.push_back(pos);
                else
                    gen.in_pins.push_back(pos);
                for (const ARCH_SERVE& s : pins[i].run->serves)
                    add_services(t, type, s, pins[i].k, pos);
            }
            std::sort(type.services.begin(), type.services.end(), [](const DEV_PIN_SERVICE& a, const DEV_PIN_SERVICE& b) {
                return std::tie(a.sub, a.port, a.pin) < std::tie(b.sub, b.port, b.pin);
            });
            for (const ARCH_LINK& l : t.links)
                for (int k = 0; k < l.count; ++k)
                    for (int to : l.to) {
                        int from = l.from + k * l.stride, sub = to + k * l.stride;
                        if (!has_site(type, from) || !has_site(type, sub))
                            error("tile " + t.name + ": a link names a missing site");
                        type.links.push_back({static_cast<std::uint16_t>(from), static_cast<std::uint16_t>(sub), l.port});
                    }
            std::sort(type.links.begin(), type.links.end(), [](const DEV_BLOCK_LINK& a, const DEV_BLOCK_LINK& b) {
                return std::tie(a.from_sub, a.to_sub, a.port) < std::tie(b.from_sub, b.to_sub, b.port);
            });
            type.index_pins();
        }
        m_data->tile_types.push_back(std::move(type));
        m_gen.push_back(std::move(gen));
        if (m_data->tile_types.size() > 250) error("too many tile types");
        return static_cast<int>(m_data->tile_types.size()) - 1;
    }

    static bool has_site(const DEV_TILE_TYPE& type, int sub) {
        return sub >= 0 && sub < static_cast<int>(type.site_elements.size());
    }

    // The services of pin k of a run at position pos.
    void add_services(const ARCH_TILE& t, DEV_TILE_TYPE& type, const ARCH_SERVE& s, int k, int pos) {
        auto add = [&](int sub) {
            if (!has_site(type, sub)) error("tile " + t.name + ": a pin serves a missing site");
            type.services.push_back({static_cast<std::uint16_t>(sub), s.port, static_cast<std::uint16_t>(pos)});
        };
        for (int site : s.sites) add(site + s.stride * k);
        if (!s.cycle.empty()) {
            int n = static_cast<int>(s.cycle.size());
            add(s.first + s.cycle[k % n] + s.stride * (k / n));
        }
        if (s.element != DEV_ELEMENT_INVALID)
            for (int sub = 0; sub < static_cast<int>(type.site_elements.size()); ++sub)
                if (type.site_elements[sub] == s.element) add(sub);
    }

    void make_tile_types() {
        for (const auto& [name, t] : m_arch.tiles) {
            m_type_index[name] = add_tile_type(t, false);
            if (t.height > 1) m_upper_index[name] = add_tile_type(t, true);
        }
        // Local lines of a tile feed the input pins of the block covering it:
        // input rank r from the taps locals (r + 5 (r / 8) + j n / taps) mod n,
        // j < taps. With n = 8 taps the eight pins of a group of eight (an
        // ALE's data pins) see all n locals between them, and neighbouring
        // groups start on different lines.
        for (const auto& [name, t] : m_arch.tiles) {
            std::vector<int> ids{m_type_index[name]};
            if (m_upper_index.count(name)) ids.push_back(m_upper_index[name]);
            const GEN_TILE& home = m_gen[m_type_index[name]];
            for (int id : ids) {
                GEN_TILE& g = m_gen[id];
                g.local_targets.assign(g.locals, {});
                if (g.locals == 0) continue;
                const int n = g.locals, taps = std::min(t.local_taps, n), step = std::max(1, n / taps);
                for (int r = 0; r < static_cast<int>(home.in_pins.size()); ++r)
                    for (int j = 0; j < taps; ++j) {
                        std::vector<int>& v = g.local_targets[(r + 5 * (r / 8) + j * step) % n];
                        if (std::find(v.begin(), v.end(), home.in_pins[r]) == v.end()) v.push_back(home.in_pins[r]);
                    }
                for (auto& v : g.local_targets) std::sort(v.begin(), v.end());
            }
            if (ids.size() == 1) record_line_classes(m_data->tile_types[static_cast<std::size_t>(ids[0])], home);
        }
    }

    // Pins hanging from one set of lines form a class (a block of one tile).
    static void record_line_classes(DEV_TILE_TYPE& type, const GEN_TILE& g) {
        std::vector<std::vector<int>> lines_of(type.pins.size());
        for (int l = 0; l < static_cast<int>(g.local_targets.size()); ++l)
            for (int pin : g.local_targets[static_cast<std::size_t>(l)]) lines_of[static_cast<std::size_t>(pin)].push_back(l);
        std::vector<std::vector<int>> classes;
        type.pin_line_class.assign(type.pins.size(), -1);
        type.line_class_lines.clear();
        for (std::size_t pin = 0; pin < lines_of.size(); ++pin) {
            if (lines_of[pin].empty()) continue;
            auto it = std::find(classes.begin(), classes.end(), lines_of[pin]);
            if (it == classes.end()) {
                it = classes.insert(classes.end(), lines_of[pin]);
                type.line_class_lines.push_back(static_cast<std::uint16_t>(lines_of[pin].size()));
            }
            type.pin_line_class[pin] = static_cast<std::int16_t>(it - classes.begin());
        }
    }

    void assign_tiles() {
        std::size_t n = static_cast<std::size_t>(m_w) * m_h;
        m_data->tile_type.assign(n, static_cast<std::uint8_t>(m_type_index.at("EMPTY")));
        m_home.assign(n, NONE);
        auto set = [&](int x, int y, int type) {
            m_data->tile_type[m_data->tile_index(x, y)] = static_cast<std::uint8_t>(type);
        };
        for (int x = 1; x <= m_w - 2; ++x)
            if ((x - 1) % m_arch.pitch_x == 0) {
                set(x, 0, m_type_index.at("IO"));
                set(x, m_h - 1, m_type_index.at("IO"));
            }
        for (int y = 1; y <= m_h - 2; ++y)
            if ((y - 1) % m_arch.pitch_y == 0) {
                set(0, y, m_type_index.at("IO"));
                set(m_w - 1, y, m_type_index.at("IO"));
            }
        for (auto [px, py] : m_arch.plls) {
            int x = px < 0 ? m_w + px : px, y = py < 0 ? m_h + py : py;
            if (!m_data->in_grid(x, y) || (x > 0 && x < m_w - 1 && y > 0 && y < m_h - 1)) error("PLLs sit on the ring");
            set(x, y, m_type_index.at("PLL"));
            m_pll_tiles.push_back({x, y});
        }
        for (const std::string& type : m_part.periphery) {
            const auto at = m_arch.periphery.find(type);
            if (at == m_arch.periphery.end()) continue;  // the architecture has no such block
            int x = at->second.first < 0 ? m_w + at->second.first : at->second.first;
            int y = at->second.second < 0 ? m_h + at->second.second : at->second.second;
            if (!m_data->in_grid(x, y) || (x > 0 && x < m_w - 1 && y > 0 && y < m_h - 1))
                error("periphery blocks sit on the ring");
            if (m_data->tile_type[m_data->tile_index(x, y)] != m_type_index.at("EMPTY"))
                error("periphery block " + type + " on a taken ring tile");
            set(x, y, m_type_index.at(type));
        }
        const std::string& pattern = m_part.column_pattern.empty() ? m_arch.pattern : m_part.column_pattern;
        for (char c : pattern)
            if (!m_arch.legend.count(c)) error(std::string("column letter without legend: ") + c);
        for (int x = 1; x <= m_w - 2; ++x) {
            const std::string& name = m_arch.legend.at(pattern[(x - 1) % pattern.size()]);
            const ARCH_TILE& t = m_arch.tiles.at(name);
            for (int y = 1; y <= m_h - 2; ++y) {
                int offset = (y - 1) % t.height;
                int home_y = y - offset;
                if (home_y + t.height - 1 > m_h - 2) continue;  // no room for the whole block
                set(x, y, offset == 0 ? m_type_index.at(name) : m_upper_index.at(name));
                m_home[m_data->tile_index(x, y)] = m_data->tile_index(x, home_y);
            }
        }
        for (int x = 0; x < m_w; ++x)
            for (int y = 0; y < m_h; ++y) {
                std::uint32_t t = m_data->tile_index(x, y);
                if (m_home[t] == NONE && m_gen[m_data->tile_type[t]].home) m_home[t] = t;
            }
    }

    void make_place_gids() {
        DEV_DEVICE_DATA& d = *m_data;
        std::size_t n = static_cast<std::size_t>(m_w) * m_h;
        d.tile_block.assign(n, DEV_ILLEGAL_GLOBAL_ID);
        std::size_t count = 0;
        for (std::size_t t = 0; t < n; ++t) {
            const DEV_TILE_TYPE& type = d.tile_types[d.tile_type[t]];
            if (m_gen[d.tile_type[t]].home) count += 1 + type.site_elements.size();
        }
        if (count >= DEV_ROUTE_GID_BIT) error("too many place gids");
        d.gid_x.reserve(count);
        d.gid_y.reserve(count);
        d.gid_sub.reserve(count);
        d.gid_element.reserve(count);
        d.gid_block.reserve(count);
        d.tile_first_pad.assign(n, NONE);
        for (int x = 0; x < m_w; ++x)
            for (int y = 0; y < m_h; ++y)
                if (m_gen[d.tile_type[d.tile_index(x, y)]].home) d.add_block(x, y);
        for (std::size_t t = 0; t < n; ++t)
            if (m_home[t] != NONE) d.tile_block[t] = d.tile_block[m_home[t]];
    }

    void make_clock_regions() {
        int rx = m_part.regions_x > 0 ? m_part.regions_x : m_arch.regions_x;
        int ry = m_part.regions_y > 0 ? m_part.regions_y : m_arch.regions_y;
        if (rx < 1 || ry < 1 || rx > m_w || ry > m_h) error("bad clock-region grid");
        for (int i = 0; i <= rx; ++i) m_rx.push_back(i * m_w / rx);
        for (int j = 0; j <= ry; ++j) m_ry.push_back(j * m_h / ry);
        int index = 0;
        for (int j = 0; j < ry; ++j)
            for (int i = 0; i < rx; ++i)
                m_data->clock_regions.emplace_back(m_arch.region_type, index++, m_rx[i], m_ry[j], m_rx[i + 1] - 1,
                                                   m_ry[j + 1] - 1);
        m_clocks = m_arch.global_clocks;
        // Clock g is hosted by PLL g * npll / clocks (by tile (0, 0) without PLLs).
        int npll = static_cast<int>(m_pll_tiles.size());
        for (int g = 0; g < m_clocks; ++g) {
            int p = npll > 0 ? g * npll / m_clocks : -1;
            std::uint32_t host = p >= 0 ? m_data->tile_index(m_pll_tiles[p].first, m_pll_tiles[p].second) : 0;
            m_gclk_host.push_back(host);
            m_gclk_rank.push_back(static_cast<int>(std::count(m_gclk_host.begin(), m_gclk_host.end() - 1, host)));
        }
    }

    void make_delays() {
        DEV_DEVICE_DATA& d = *m_data;
        double grade = 1.0;
        auto it = m_arch.speed_scale.find(m_part.speed_grade);
        if (it != m_arch.speed_scale.end()) grade = it->second;
        auto corner_value = [&](std::pair<int, int> sf, const DEV_TIMING_MODEL_INFO& m) {
            double base = m.type == 1 ? sf.second : sf.first;
            return static_cast<int>(std::lround(base * m.scale * grade));
        };
        d.delay_class_names.push_back("NONE");
        d.delay_ps.push_back(std::vector<int>(m_part.timing_models.size(), 0));
        for (const auto& [kind, sf] : m_arch.route_delay) {
            m_delay_class[kind] = static_cast<std::uint8_t>(d.delay_class_names.size());
            d.delay_class_names.push_back(dev_element_name(kind));
            std::vector<int> row;
            for (const auto& m : m_part.timing_models) row.push_back(corner_value(sf, m));
            d.element_delay_ps[kind] = row;
            d.delay_ps.push_back(row);
        }
        for (const auto& [kind, sf] : m_arch.element_delay) {
            std::vector<int>& row = d.element_delay_ps[kind];
            row.clear();
            for (const auto& m : m_part.timing_models) row.push_back(corner_value(sf, m));
        }
        if (d.delay_class_names.size() > 255) error("too many delay classes");
        for (const auto& m : m_part.timing_models) d.switch_ps.push_back(corner_value(m_arch.switch_delay, m));
        for (const auto& [name, sf] : m_arch.cell_delay)
            for (const auto& m : m_part.timing_models) d.cell_delay_ps[name].push_back(corner_value(sf, m));
        d.speed_scale = m_arch.speed_scale;
    }

    // Rank of the first track of each longer wire group (kind, direction)
    // among all the longer wires that can arrive at a tile.
    void rank_longer_wires() {
        m_longer_rank.assign(m_arch.wires.size() * 2, 0);
        m_longer_count = 0;
        for (std::size_t w = 0; w < m_arch.wires.size(); ++w)
            for (int neg = 0; neg < 2; ++neg) {
                m_longer_rank[2 * w + static_cast<std::size_t>(neg)] = m_longer_count;
                if (m_arch.wires[w].length > 1) m_longer_count += m_arch.wires[w].tracks;
            }
    }

    // Clock-pulse blocks (devices with the feature): one per clock region, at
    // the region's first tile in (x, y) order that holds a block, whose place
    // gid the block's clock-pulse atom takes.
    void plan_pulse_blocks() {
        m_pulse_blocks = m_part.has_feature("clock_pulse_blocks");
        if (!m_pulse_blocks) return;
        const DEV_DEVICE_DATA& d = *m_data;
        m_pulse_tile.assign(d.clock_regions.size(), NONE);
        m_pulse_region.assign(static_cast<std::size_t>(m_w) * m_h, -1);
        for (std::size_t r = 0; r < d.clock_regions.size(); ++r) {
            const DYGR_CLOCK_REGION& reg = d.clock_regions[r];
            for (int x = reg.get_lower_left_corner().first; x <= reg.get_upper_right_corner().first; ++x)
                for (int y = reg.get_lower_left_corner().second;
                     y <= reg.get_upper_right_corner().second && m_pulse_tile[r] == NONE; ++y)
                    if (m_gen[d.tile_type[d.tile_index(x, y)]].home) m_pulse_tile[r] = d.tile_index(x, y);
            if (m_pulse_tile[r] == NONE) error("clock region " + std::to_string(r) + " holds no block");
            m_pulse_region[m_pulse_tile[r]] = static_cast<int>(r);
        }
    }
    // Sector clock muxes per global clock at a spine: C, then B and A.
    static constexpr int PULSE_MUXES = 3;
    // Elements of a clock-pulse block: direct input, delay input, output.
    static constexpr int PULSE_BLOCK_ELEMENTS = 3;
    int spine_elements() const { return m_clocks * (m_pulse_blocks ? 1 + PULSE_MUXES : 1); }

    // -- element layout ----------------------------------------------------------------
    //
    // Elements are grouped by the tile of their (x, y) (the lower-left corner
    // of a wire's span), tiles in (x, y) order; within a tile: block pins,
    // pulse muxes, local lines, wires, global clocks, spines (each followed
    // by its sector clock muxes on clock-pulse devices), row clocks, and the
    // region's clock-pulse block.

    int groups() const { return static_cast<int>(m_arch.wires.size()) * 2; }

    // Wires of group (w, negative direction) whose lower-left corner is
    // (x, y). Wires that would start beyond the grid start at its edge
    // instead, shortened: a group running right or up holds at the edge
    // tile one wire per track and length 1..longest (index track + tracks x
    // (length of kind - length)); one running left or down near the far
    // edge is driven at the edge tile, shortened to reach it. Wires that
    // would end beyond the grid are not generated.
    int axis_end(const ARCH_WIRE& wire) const { return (wire.horizontal ? m_w : m_h) - 1; }
    int longest(const ARCH_WIRE& wire) const { return std::min(wire.length, axis_end(wire)); }
    int group_size(int w, int neg, int x, int y) const {
        const ARCH_WIRE& wire = m_arch.wires[w];
        const int a = wire.horizontal ? x : y, end = axis_end(wire);
        if (neg) return a <= end - 1 ? wire.tracks : 0;
        if (a == 0) return wire.tracks * longest(wire);
        return a + wire.length <= end ? wire.tracks : 0;
    }
    // Length and index of the wire at position p of its group at (x, y).
    void wire_shape(int w, int neg, int x, int y, int p, int* length, int* index) const {
        const ARCH_WIRE& wire = m_arch.wires[w];
        const int a = wire.horizontal ? x : y;
        *length = wire.length;
        *index = p;
        if (neg)
            *length = std::min(wire.length, axis_end(wire) - a);
        else if (a == 0) {
            *length = longest(wire) - p / wire.tracks;
            *index = p + wire.tracks * (wire.length - longest(wire));
        }
    }

    int spine_region_at(int x, int y) const {
        auto ix = std::find(m_rx.begin(), m_rx.end() - 1, x);
        auto iy = std::find(m_ry.begin(), m_ry.end() - 1, y);
        if (ix == m_rx.end() - 1 || iy == m_ry.end() - 1) return -1;
        return static_cast<int>(iy - m_ry.begin()) * (static_cast<int>(m_rx.size()) - 1) +
               static_cast<int>(ix - m_rx.begin());
    }
    int region_column_of(int x) const {
        return static_cast<int>(std::upper_bound(m_rx.begin(), m_rx.end(), x) - m_rx.begin()) - 1;
    }
    int region_row_of(int y) const {
        return static_cast<int>(std::upper_bound(m_ry.begin(), m_ry.end(), y) - m_ry.begin()) - 1;
    }
    int regions_across() const { return static_cast<int>(m_rx.size()) - 1; }
    // Row-clock region at (x, y): the region whose left column is x.
    int row_region_at(int x, int y) const {
        int i = region_column_of(x);
        if (m_rx[i] != x) return -1;
        return region_row_of(y) * regions_across() + i;
    }

    void layout_elements() {
        DEV_DEVICE_DATA& d = *m_data;
        std::size_t n = static_cast<std::size_t>(m_w) * m_h;
        int G = groups();
        m_group_prefix.assign(n * G, 0);
        m_wire_base.assign(n, 0);
        m_clock_base.assign(n, 0);
        m_gclk_count.assign(n, 0);
        for (std::uint32_t host : m_gclk_host) ++m_gclk_count[host];
        d.tile_first_node.assign(n + 1, 0);
        d.tile_first_pin.assign(n, NONE);
        std::uint64_t node = 0;
        for (int x = 0; x < m_w; ++x)
            for (int y = 0; y < m_h; ++y) {
                std::uint32_t t = d.tile_index(x, y);
                const GEN_TILE& g = m_gen[d.tile_type[t]];
                d.tile_first_node[t] = static_cast<std::uint32_t>(node);
                std::uint32_t count = 0;
                if (g.home) {
                    d.tile_first_pin[t] = static_cast<std::uint32_t>(node);
                    count += static_cast<std::uint32_t>(d.tile_types[d.tile_type[t]].pins.size());
                    if (g.pulse_muxes) count += static_cast<std::uint32_t>(g.clock_pins.size());
                    count += static_cast<std::uint32_t>(g.chain_total);
                }
                count += g.locals;
                m_wire_base[t] = count;
                std::uint32_t wires = 0;
                for (int gi = 0; gi < G; ++gi) {
                    m_group_prefix[t * G + gi] = static_cast<std::uint16_t>(wires);
                    wires += static_cast<std::uint32_t>(group_size(gi / 2, gi % 2, x, y));
                }
                count += wires;
                m_clock_base[t] = count;
                count += m_gclk_count[t];
                if (spine_region_at(x, y) >= 0) count += static_cast<std::uint32_t>(spine_elements());
                if (row_region_at(x, y) >= 0) count += m_clocks;
                if (m_pulse_blocks && m_pulse_region[t] >= 0) count += PULSE_BLOCK_ELEMENTS;
                node += count;
                if (node >= DEV_ROUTE_GID_BIT - 1) error("too many routing elements");
            }
        d.tile_first_node[n] = static_cast<std::uint32_t>(node);
        m_node_count = static_cast<std::uint32_t>(node);
    }

    std::uint32_t first(int x, int y) const { return m_data->tile_first_node[m_data->tile_index(x, y)]; }

    std::uint32_t wire_node(int w, int neg, int x, int y, int p) const {
        std::uint32_t t = m_data->tile_index(x, y);
        return m_data->tile_first_node[t] + m_wire_base[t] + m_group_prefix[t * groups() + 2 * w + neg] +
               static_cast<std::uint32_t>(p);
    }
    // Appends the nodes of wire (w, negative, track j) driven at tile (x, y):
    // one, none beyond the grid, and at the edge tile a group starts from
    // each of its shortened wires of that track, so a driver there reaches
    // every tile they end at.
    void driven_wires(int w, bool neg, int x, int y, int j, std::vector<std::uint32_t>* out) const {
        const ARCH_WIRE& wire = m_arch.wires[w];
        const int a = wire.horizontal ? x : y, end = axis_end(wire), T = wire.tracks;
        auto at = [&](int lower) { return wire.horizontal ? std::make_pair(lower, y) : std::make_pair(x, lower); };
        if (!neg) {
            if (a == 0)
                for (int len = 1; len <= longest(wire); ++len)
                    out->push_back(wire_node(w, 0, x, y, j + T * (longest(wire) - len)));
            else if (a + wire.length <= end)
                out->push_back(wire_node(w, 0, x, y, j));
        } else if (a == end) {
            for (int len = 1; len <= longest(wire); ++len) {
                auto [lx, ly] = at(a - len);
                out->push_back(wire_node(w, 1, lx, ly, j));
            }
        } else if (a - wire.length >= 0) {
            auto [lx, ly] = at(a - wire.length);
            out->push_back(wire_node(w, 1, lx, ly, j));
        }
    }
    bool drives_wire(int w, bool neg, int x, int y) const {
        const ARCH_WIRE& wire = m_arch.wires[w];
        const int a = wire.horizontal ? x : y, end = axis_end(wire);
        return neg ? a >= 1 && (a == end || a - wire.length >= 0) : a == 0 || a + wire.length <= end;
    }
    std::uint32_t gclk_node(int g) const {
        std::uint32_t t = m_gclk_host[g];
        return m_data->tile_first_node[t] + m_clock_base[t] + static_cast<std::uint32_t>(m_gclk_rank[g]);
    }
    std::uint32_t spine_node(int r, int g) const {
        const DYGR_CLOCK_REGION& reg = m_data->clock_regions[r];
        auto [x, y] = reg.get_lower_left_corner();
        std::uint32_t t = m_data->tile_index(x, y);
        return m_data->tile_first_node[t] + m_clock_base[t] + m_gclk_count[t] +
               static_cast<std::uint32_t>(m_pulse_blocks ? g * (1 + PULSE_MUXES) : g);
    }
    // Sector clock mux s (0 C, 1 B, 2 A) of global clock g in region r.
    std::uint32_t sclkmux_node(int r, int g, int s) const { return spine_node(r, g) + 1 + static_cast<std::uint32_t>(s); }
    std::uint32_t row_node(int r, int y, int g) const {
        int x = m_data->clock_regions[r].get_lower_left_corner().first;
        std::uint32_t t = m_data->tile_index(x, y);
        std::uint32_t skip = m_clock_base[t] + m_gclk_count[t] +
                             (spine_region_at(x, y) >= 0 ? static_cast<std::uint32_t>(spine_elements()) : 0);
        return m_data->tile_first_node[t] + skip + static_cast<std::uint32_t>(g);
    }
    // Element i (0 direct input, 1 delay input, 2 output) of region r's
    // clock-pulse block: the last elements of its tile.
    std::uint32_t pulse_node(int r, int i) const {
        const std::uint32_t t = m_pulse_tile[r];
        return m_data->tile_first_node[t + 1] - PULSE_BLOCK_ELEMENTS + static_cast<std::uint32_t>(i);
    }
    std::uint32_t local_node(std::uint32_t t, int l) const {
        const GEN_TILE& g = m_gen[m_data->tile_type[t]];
        std::uint32_t skip = 0;
        if (g.home) skip = chain_base(t) - m_data->tile_first_node[t] + static_cast<std::uint32_t>(g.chain_total);
        return m_data->tile_first_node[t] + skip + static_cast<std::uint32_t>(l);
    }
    // The first chain element of a home tile, after its pins and pulse muxes.
    std::uint32_t chain_base(std::uint32_t t) const {
        const GEN_TILE& g = m_gen[m_data->tile_type[t]];
        return m_data->tile_first_pin[t] +
               static_cast<std::uint32_t>(m_data->tile_types[m_data->tile_type[t]].pins.size()) +
               (g.pulse_muxes ? static_cast<std::uint32_t>(g.clock_pins.size()) : 0);
    }
    // Element i of the chain of pin position p (0 next to the pin).
    std::uint32_t chain_node(std::uint32_t t, int p, int i) const {
        return chain_base(t) + static_cast<std::uint32_t>(m_gen[m_data->tile_type[t]].chain_first[p] + i);
    }
    // Where the fabric enters input pin position p of home tile t: the last
    // element of its chain, or the pin itself.
    std::uint32_t input_entry(std::uint32_t t, int p) const {
        const int n = m_gen[m_data->tile_type[t]].chain[p];
        return n > 0 ? chain_node(t, p, n - 1) : m_data->tile_first_pin[t] + static_cast<std::uint32_t>(p);
    }

    std::uint8_t delay_class(DEV_ELEMENT_ENUM kind) const {
        auto it = m_delay_class.find(kind);
        return it == m_delay_class.end() ? 0 : it->second;
    }

    DYGR_ROUTE_ELEMENT record(DEV_ELEMENT_ENUM kind, int x, int y, int z, int index, int length, int dir,
                              std::uint8_t flags) const {
        return dev_route_element(kind, x, y, z, index, length, dir, flags, delay_class(kind));
    }

    // Emits the elements of columns [x_begin, x_end) with their fan-outs, in
    // node order, to a sink with element(record) and edge(target). A column's
    // elements and edges depend on nothing emitted before them, so columns
    // may be walked apart.
    template <class SINK>
    void walk(SINK& sink, int x_begin, int x_end) const {
        const DEV_DEVICE_DATA& d = *m_data;
        std::vector<std::uint32_t> targets, nodes;
        std::vector<std::array<int, 3>> longs;               // (wire, negative, track) driven here
        std::vector<std::vector<std::uint32_t>> short_dirs;  // by direction
        std::vector<std::size_t> short_tracks;               // by direction
        std::vector<std::vector<std::uint32_t>> chain_ends;  // per pin position: what its chain's end drives
        for (int x = x_begin; x < x_end; ++x)
            for (int y = 0; y < m_h; ++y) {
                std::uint32_t t = d.tile_index(x, y);
                const GEN_TILE& g = m_gen[d.tile_type[t]];
                const DEV_TILE_TYPE& type = d.tile_types[d.tile_type[t]];
                if (g.home) {
                    // Wires driven here, for the output pins.
                    longs.clear();
                    short_dirs.clear();
                    short_tracks.clear();
                    for (int w = 0; w < static_cast<int>(m_arch.wires.size()); ++w)
                        for (int neg = 0; neg < 2; ++neg) {
                            if (m_arch.wires[w].length == 1) {
                                short_dirs.emplace_back();
                                short_tracks.push_back(static_cast<std::size_t>(m_arch.wires[w].tracks));
                            }
                            if (!drives_wire(w, neg != 0, x, y)) continue;
                            for (int j = 0; j < m_arch.wires[w].tracks; ++j) {
                                if (m_arch.wires[w].length > 1) {
                                    longs.push_back({w, neg, j});
                                    continue;
                                }
                                nodes.clear();
                                driven_wires(w, neg != 0, x, y, j, &nodes);
                                short_dirs.back().insert(short_dirs.back().end(), nodes.begin(), nodes.end());
                            }
                        }
                    int out_rank = 0, gclk_in = 0, gclk_out = 0;
                    // Interconnect registers: the data inputs (LEIM) of blocks with
                    // pulse muxes (LAB, MLAB) can hold one, clocked by that block's mux.
                    const bool velp_pins = g.pulse_muxes && m_part.has_feature("interconnect_registers");
                    for (int p = 0; p < static_cast<int>(type.pins.size()); ++p) {
                        const DEV_TILE_PIN& pin = type.pins[p];
                        bool clock = pin.kind == DEV_ELEMENT_CLK_PIN;
                        const bool capable = velp_pins && pin.kind == DEV_ELEMENT_LAB_RE &&
                                             pin.port_type == DYGR_PORT_IN && pin.name.rfind("leim", 0) == 0;
                        sink.element(record(pin.kind, x, y, 0, pin.index, 0, 0,
                                            DYGR_ROUTE_NODE::FLAG_PIN | (clock ? DYGR_ROUTE_NODE::FLAG_CLOCK : 0) |
                                                (capable ? DYGR_ROUTE_NODE::FLAG_VELP_CAPABLE : 0)));
                        targets.clear();
                        if (g.drives_gclk[p]) {
                            int& rank = pin.port_type == DYGR_PORT_OUT ? gclk_out : gclk_in;
                            for (int c = 0; c < m_clocks; ++c)
                                if (m_gclk_host[c] == t && m_gclk_rank[c] == rank) targets.push_back(gclk_node(c));
                            ++rank;
                        }
                        if (g.drives_sclk[p]) {
                            const int r = region_row_of(y) * regions_across() + region_column_of(x);
                            for (int c = 0; c < m_clocks; ++c) targets.push_back(spine_node(r, c));
                        }
                        if (pin.port_type == DYGR_PORT_OUT) {
                            int o = out_rank++;
                            auto pick = [&](const std::vector<std::uint32_t>& list, std::size_t i) {
                                std::uint32_t n = list[i % list.size()];
                                if (std::find(targets.begin(), targets.end(), n) == targets.end()) targets.push_back(n);
                            };
                            // One length-1 wire each way: with T tracks, track
                            // (a + q b) mod T in direction q, a = o mod T, b = o div T,
                            // so outputs on one track in a direction part in the
                            // others, and fanning out nets seldom meet.
                            for (std::size_t q = 0; q < short_dirs.size(); ++q)
                                if (!short_dirs[q].empty()) {
                                    const std::size_t T = short_tracks[q];
                                    const std::size_t a = static_cast<std::size_t>(o) % T;
                                    const std::size_t b = static_cast<std::size_t>(o) / T;
                                    pick(short_dirs[q], (a + (q % 4) * b) % T);
                                }
                            // Two longer wires; at the edge of the grid each of them
                            // with its shortened ones, so I/O blocks reach inwards.
                            if (!longs.empty())
                                for (std::size_t i :
                                     {static_cast<std::size_t>(o), static_cast<std::size_t>(o) * 5 + 1}) {
                                    const std::array<int, 3>& slot = longs[i % longs.size()];
                                    nodes.clear();
                                    driven_wires(slot[0], slot[1] != 0, x, y, slot[2], &nodes);
                                    for (std::uint32_t n : nodes)
                                        if (std::find(targets.begin(), targets.end(), n) == targets.end())
                                            targets.push_back(n);
                                }
                            if (g.locals > 0) targets.push_back(local_node(t, o % g.locals));
                        }
                        add_periphery_reach(d.tile_first_pin[t] + static_cast<std::uint32_t>(p), &targets);
                        if (g.chain[p] > 0 && pin.port_type == DYGR_PORT_OUT) {
                            // The chain's last element drives what the pin would.
                            chain_ends.resize(type.pins.size());
                            chain_ends[p] = targets;
                            targets.assign(1, chain_node(t, p, 0));
                        }
                        for (std::uint32_t n : targets) sink.edge(n);
                    }
                    if (g.pulse_muxes)
                        for (std::size_t k = 0; k < g.clock_pins.size(); ++k) {
                            sink.element(record(DEV_ELEMENT_PULSE_MUX, x, y, 0, static_cast<int>(k), 0, 0,
                                                DYGR_ROUTE_NODE::FLAG_CLOCK));
                            sink.edge(d.tile_first_pin[t] + static_cast<std::uint32_t>(g.clock_pins[k]));
                        }
                    // Pin chains: an output pin's runs from the pin outwards, an
                    // input pin's from the fabric inwards to the pin.
                    for (int p = 0; p < static_cast<int>(type.pins.size()); ++p) {
                        const int n = g.chain[p];
                        const bool out = type.pins[p].port_type == DYGR_PORT_OUT;
                        for (int i = 0; i < n; ++i) {
                            sink.element(record(DEV_ELEMENT_PIN_CHAIN, x, y, 0, g.chain_first[p] + i, 0, 0, 0));
                            const std::uint32_t pin_node = d.tile_first_pin[t] + static_cast<std::uint32_t>(p);
                            if (!out) {
                                sink.edge(i > 0 ? chain_node(t, p, i - 1) : pin_node);
                            } else if (i + 1 < n) {
                                sink.edge(chain_node(t, p, i + 1));
                            } else {
                                for (std::uint32_t target : chain_ends[p]) sink.edge(target);
                            }
                        }
                    }
                }
                // Local lines feed the input pins of the block covering the tile.
                std::uint32_t home = m_home[t];
                for (int l = 0; l < g.locals; ++l) {
                    sink.element(record(DEV_ELEMENT_LOCAL, x, y, 0, l, 0, 0, 0));
                    if (home != NONE)
                        for (int p : g.local_targets[l]) sink.edge(input_entry(home, p));
                }
                emit_wires(sink, x, y, targets);
                // Global clocks hosted here, the spine of a region starting here,
                // the row clocks of a region whose left column is here.
                for (int c = 0; c < m_clocks; ++c)
                    if (m_gclk_host[c] == t) {
                        sink.element(record(DEV_ELEMENT_GCLK, x, y, 0, c, 0, 0, DYGR_ROUTE_NODE::FLAG_CLOCK));
                        for (int r = 0; r < static_cast<int>(d.clock_regions.size()); ++r) sink.edge(spine_node(r, c));
                    }
                int sr = spine_region_at(x, y);
                if (sr >= 0) {
                    const DYGR_CLOCK_REGION& reg = d.clock_regions[sr];
                    const auto rows = [&](int c) {
                        for (int ry = reg.get_lower_left_corner().second; ry <= reg.get_upper_right_corner().second;
                             ++ry)
                            sink.edge(row_node(sr, ry, c));
                    };
                    for (int c = 0; c < m_clocks; ++c) {
                        sink.element(record(DEV_ELEMENT_SCLK, x, y, 0, c, 0, 0, DYGR_ROUTE_NODE::FLAG_CLOCK));
                        if (!m_pulse_blocks) {
                            rows(c);
                            continue;
                        }
                        // Spine, C, B, A, row clocks; C also feeds both inputs of the
                        // region's clock-pulse block (the direct input first), the
                        // block's output feeds A.
                        sink.edge(sclkmux_node(sr, c, 0));
                        sink.element(record(DEV_ELEMENT_SCLKMUX_RE, x, y, 0, c, 0, 0, DYGR_ROUTE_NODE::FLAG_CLOCK));
                        sink.edge(pulse_node(sr, 0));
                        sink.edge(pulse_node(sr, 1));
                        sink.edge(sclkmux_node(sr, c, 1));
                        const std::uint8_t capable = DYGR_ROUTE_NODE::FLAG_CLOCK | DYGR_ROUTE_NODE::FLAG_PULSE_CAPABLE;
                        sink.element(record(DEV_ELEMENT_SCLKMUX_RE, x, y, 1, c, 0, 0, capable));
                        sink.edge(sclkmux_node(sr, c, 2));
                        sink.element(record(DEV_ELEMENT_SCLKMUX_RE, x, y, 2, c, 0, 0, capable));
                        rows(c);
                    }
                }
                int rr = row_region_at(x, y);
                if (rr >= 0) {
                    const DYGR_CLOCK_REGION& reg = d.clock_regions[rr];
                    for (int c = 0; c < m_clocks; ++c) {
                        sink.element(record(DEV_ELEMENT_ROW_CLK, x, y, 0, c, 0, 0, DYGR_ROUTE_NODE::FLAG_CLOCK));
                        for (int cx = reg.get_lower_left_corner().first; cx <= reg.get_upper_right_corner().first;
                             ++cx) {
                            std::uint32_t ct = d.tile_index(cx, y);
                            const GEN_TILE& cg = m_gen[d.tile_type[ct]];
                            if (!cg.home) continue;
                            std::uint32_t pins = d.tile_first_pin[ct];
                            std::uint32_t npins = static_cast<std::uint32_t>(d.tile_types[d.tile_type[ct]].pins.size());
                            for (std::size_t k = 0; k < cg.clock_pins.size(); ++k)
                                sink.edge(cg.pulse_muxes ? pins + npins + static_cast<std::uint32_t>(k)
                                                         : pins + static_cast<std::uint32_t>(cg.clock_pins[k]));
                        }
                    }
                }
                // The region's clock-pulse block: its pins, entered by the router
                // only as a connection's own ends (the inputs drive nothing, the
                // output has no driver).
                if (m_pulse_blocks && m_pulse_region[t] >= 0) {
                    const int r = m_pulse_region[t];
                    const std::uint8_t pin = DYGR_ROUTE_NODE::FLAG_CLOCK | DYGR_ROUTE_NODE::FLAG_PIN;
                    for (int i = 0; i < 2; ++i) sink.element(record(DEV_ELEMENT_CLK_PULSE_INPUT, x, y, 0, i, 0, 0, pin));
                    sink.element(record(DEV_ELEMENT_CLK_PULSE_OUTPUT, x, y, 0, 0, 0, 0, pin));
                    for (int c = 0; c < m_clocks; ++c) sink.edge(sclkmux_node(r, c, 2));
                }
            }
    }

    // Wires whose lower-left corner is (x, y). A wire ending at tile e drives
    // the same wire onward, the turn wires both ways, the step wire, and local
    // lines of e: the length-1 wires arriving at e share out all of e's local
    // lines between them (so every local line is reached from every
    // neighbour's mesh, and every such wire reaches a line); longer wires
    // feed two lines each, by their rank
    // among all the longer wires that can arrive at a tile (kind, direction,
    // track), so the lines are fed evenly and a wire's two directions feed
    // different lines. Shortened wires at the edges feed the lines of the
    // wire they stand for.
    template <class SINK>
    void emit_wires(SINK& sink, int x, int y, std::vector<std::uint32_t>& targets) const {
        const DEV_DEVICE_DATA& d = *m_data;
        bool velp_device = m_part.has_feature("interconnect_registers");
        for (int w = 0; w < static_cast<int>(m_arch.wires.size()); ++w) {
            const ARCH_WIRE& wire = m_arch.wires[w];
            for (int neg = 0; neg < 2; ++neg) {
                const int size = group_size(w, neg, x, y);
                if (size == 0) continue;
                int dir = wire.horizontal ? (neg ? DYGR_DIRECTION_LEFT : DYGR_DIRECTION_RIGHT)
                                          : (neg ? DYGR_DIRECTION_DOWN : DYGR_DIRECTION_UP);
                for (int p = 0; p < size; ++p) {
                    int L = 0, index = 0;
                    wire_shape(w, neg, x, y, p, &L, &index);
                    const int j = index % wire.tracks;
                    int ex = x, ey = y, dx = x, dy = y;  // end tile, driver tile
                    if (!neg)
                        (wire.horizontal ? ex : ey) += L;
                    else
                        (wire.horizontal ? dx : dy) += L;
                    std::uint32_t et = d.tile_index(ex, ey);
                    const GEN_TILE& eg = m_gen[d.tile_type[et]];
                    bool capable = velp_device && wire.velp && m_gen[d.tile_type[d.tile_index(dx, dy)]].pulse_muxes;
                    // Arrival rank of this wire among the length-1 wires at e.
                    int m = 0, rank_base = -1;
                    if (wire.length == 1)
                        for (int s = 0; s < static_cast<int>(m_arch.wires.size()); ++s) {
                            const ARCH_WIRE& sw = m_arch.wires[s];
                            if (sw.length != 1) continue;
                            for (int sneg = 0; sneg < 2; ++sneg) {
                                int fx = ex, fy = ey;  // driver of an arriving wire
                                (sw.horizontal ? fx : fy) += sneg ? 1 : -1;
                                if (!d.in_grid(fx, fy) || !drives_wire(s, sneg != 0, fx, fy)) continue;
                                if (s == w && sneg == neg) rank_base = m;
                                m += sw.tracks;
                            }
                        }
                    sink.element(
                        record(wire.kind, x, y, neg, index, L, dir, capable ? DYGR_ROUTE_NODE::FLAG_VELP_CAPABLE : 0));
                    targets.clear();
                    driven_wires(w, neg != 0, ex, ey, j, &targets);
                    // Track j turns and steps into kind j mod n of the lists.
                    // With one kind, the target tracks follow j (the two turns
                    // on neighbouring tracks, so tracks mix); with several, a
                    // kind gets every n-th track, and the target track turns
                    // with the end tile, so that over the tiles the entries
                    // reach all its tracks.
                    auto target_track = [&](const std::vector<int>& kinds, int extra) {
                        const int n = static_cast<int>(kinds.size()), tracks = m_arch.wires[kinds[j % n]].tracks;
                        return n == 1 ? (j + extra) % tracks : (j / n + ex + ey + extra) % tracks;
                    };
                    if (!wire.turn_index.empty()) {
                        const int tw = wire.turn_index[static_cast<std::size_t>(j) % wire.turn_index.size()];
                        driven_wires(tw, false, ex, ey, target_track(wire.turn_index, 0), &targets);
                        driven_wires(tw, true, ex, ey, target_track(wire.turn_index, 1), &targets);
                    }
                    if (!wire.step_index.empty()) {
                        const int sw = wire.step_index[static_cast<std::size_t>(j) % wire.step_index.size()];
                        driven_wires(sw, neg != 0, ex, ey, target_track(wire.step_index, 0), &targets);
                    }
                    if (eg.locals > 0) {
                        if (wire.length == 1 && m > 0) {
                            // The arriving length-1 wires share out the lines, each a
                            // line from every block of m, the blocks shifted by
                            // three: a wire reaches lines of several classes.
                            // With more wires than lines each still takes one,
                            // a line then shared by wires of other directions.
                            const int rank = rank_base + j;
                            if (m > eg.locals) {
                                targets.push_back(local_node(et, rank % eg.locals));
                            } else {
                                for (int k = 0; k * m < eg.locals; ++k) {
                                    const int l = k * m + (rank + 3 * k) % m;
                                    if (l < eg.locals) targets.push_back(local_node(et, l));
                                }
                            }
                        } else if (m_longer_count > 0) {
                            // Two lines half the tile apart, one class on; one line
                            // when the wire has taps, which feed the others.
                            const int q = m_longer_rank[2 * w + neg] + j, n = eg.locals;
                            const int l = q * n / m_longer_count, l2 = (l + n / 2 + 1) % n;
                            targets.push_back(local_node(et, l));
                            if (l2 != l && wire.taps.empty()) targets.push_back(local_node(et, l2));
                        }
                    }
                    // Taps: one line each, a quarter of the tile and a class on
                    // from the end's, so a wire's feeds reach several classes.
                    // Counted from the far end, so a shortened wire keeps the
                    // taps of the wire it stands for that it still passes.
                    if (m_longer_count > 0)
                        for (std::size_t i = 0; i < wire.taps.size(); ++i) {
                            const int back = wire.length - wire.taps[i];
                            if (back >= L) continue;
                            int tx = ex, ty = ey;
                            (wire.horizontal ? tx : ty) += neg ? back : -back;
                            const std::uint32_t tt = d.tile_index(tx, ty);
                            const int n = m_gen[d.tile_type[tt]].locals;
                            if (n == 0) continue;
                            const int q = m_longer_rank[2 * w + neg] + j, k = static_cast<int>(i);
                            targets.push_back(local_node(tt, (q * n / m_longer_count + (k + 1) * (n / 4) + 2 + k) % n));
                        }
                    add_periphery_reach(wire_node(w, neg, x, y, p), &targets);
                    for (std::uint32_t n : targets) sink.edge(n);
                }
            }
        }
    }

    // -- periphery interfaces ------------------------------------------------------------
    //
    // On parts with the feature, the transfer ports of a periphery block
    // (EMIF, UIB, ESRAM) reach the core row next to it as a hard interface
    // does: every length-1 wire from the core tile in front of the block into
    // it is driven by each LAB output of the LABs in the three core tiles
    // along the block and feeds each transfer input; every length-1 wire from
    // the block into that core tile is driven by each transfer output and
    // feeds the data inputs of those LABs. A register in one of those LABs is
    // so one wire from its port. Only fan-outs are added: the element layout
    // stays as it is.
    void plan_periphery_reach() {
        m_periphery_reach.clear();
        if (!m_part.has_feature("periphery_core_wires")) return;
        const DEV_DEVICE_DATA& d = *m_data;
        auto add = [this](std::uint32_t from, std::uint32_t to) {
            std::vector<std::uint32_t>& v = m_periphery_reach[from];
            if (std::find(v.begin(), v.end(), to) == v.end()) v.push_back(to);
        };
        for (const std::string& name : m_part.periphery) {
            const auto at = m_arch.periphery.find(name);
            if (at == m_arch.periphery.end()) continue;
            const int x = at->second.first < 0 ? m_w + at->second.first : at->second.first;
            const int y = at->second.second < 0 ? m_h + at->second.second : at->second.second;
            const std::uint32_t t = d.tile_index(x, y);
            const DEV_TILE_TYPE& type = d.tile_types[d.tile_type[t]];
            // The inward direction and the core tile in front of the block.
            const bool vertical = y == 0 || y == m_h - 1;
            const int cx = vertical ? x : (x == 0 ? 1 : m_w - 2), cy = vertical ? (y == 0 ? 1 : m_h - 2) : y;
            const bool inward_neg = vertical ? y != 0 : x != 0;
            int w1 = -1;
            for (int w = 0; w < static_cast<int>(m_arch.wires.size()); ++w)
                if (m_arch.wires[w].length == 1 && m_arch.wires[w].horizontal != vertical) {
                    w1 = w;
                    break;
                }
            if (w1 < 0) continue;
            std::vector<std::uint32_t> into, out_of;
            for (int j = 0; j < m_arch.wires[w1].tracks; ++j) {
                driven_wires(w1, !inward_neg, cx, cy, j, &into);
                driven_wires(w1, inward_neg, x, y, j, &out_of);
            }
            // LAB blocks at home in the three core tiles along the block.
            std::vector<std::uint32_t> labs;
            for (int k = -1; k <= 1; ++k) {
                const int lx = vertical ? cx + k : cx, ly = vertical ? cy : cy + k;
                if (!d.in_grid(lx, ly)) continue;
                const std::uint32_t lt = d.tile_index(lx, ly);
                if (m_home[lt] == lt && d.tile_types[d.tile_type[lt]].block_element == DEV_ELEMENT_LAB)
                    labs.push_back(lt);
            }
            for (int p = 0; p < static_cast<int>(type.pins.size()); ++p) {
                const DEV_TILE_PIN& pin = type.pins[p];
                if (pin.kind != DEV_ELEMENT_PERIPHERY_RE) continue;
                const std::uint32_t node = d.tile_first_pin[t] + static_cast<std::uint32_t>(p);
                if (pin.port_type == DYGR_PORT_OUT)
                    for (std::uint32_t wire : out_of) add(node, wire);
                else
                    for (std::uint32_t wire : into) add(wire, input_entry(t, p));
            }
            for (std::uint32_t lt : labs) {
                const DEV_TILE_TYPE& lab = d.tile_types[d.tile_type[lt]];
                for (int p = 0; p < static_cast<int>(lab.pins.size()); ++p) {
                    const DEV_TILE_PIN& pin = lab.pins[p];
                    if (pin.kind != DEV_ELEMENT_LAB_RE) continue;
                    if (pin.port_type == DYGR_PORT_OUT) {
                        for (std::uint32_t wire : into) add(d.tile_first_pin[lt] + static_cast<std::uint32_t>(p), wire);
                    } else if (pin.port_type == DYGR_PORT_IN && pin.name.rfind("leim", 0) == 0) {
                        for (std::uint32_t wire : out_of) add(wire, input_entry(lt, p));
                    }
                }
            }
        }
    }
    void add_periphery_reach(std::uint32_t node, std::vector<std::uint32_t>* targets) const {
        const auto it = m_periphery_reach.find(node);
        if (it == m_periphery_reach.end()) return;
        for (std::uint32_t n : it->second)
            if (std::find(targets->begin(), targets->end(), n) == targets->end()) targets->push_back(n);
    }

    struct COUNT_SINK {
        std::uint64_t nodes = 0, edges = 0;
        void element(const DYGR_ROUTE_ELEMENT&) { ++nodes; }
        void edge(std::uint32_t) { ++edges; }
    };
    struct FILL_SINK {
        DYGR_ROUTE_ELEMENT* elements;
        std::uint32_t* fanout;
        std::vector<std::uint32_t> counts;  // elements per kind
        std::uint32_t node = 0, edges = 0;
        void element(const DYGR_ROUTE_ELEMENT& e) {
            elements[node] = e;
            elements[node].m_fanout_begin = edges;
            ++node;
            ++counts[e.m_element];
        }
        void edge(std::uint32_t target) { fanout[edges++] = target; }
    };

    // Two passes over the columns, each column on its own: count the edges
    // of every column, then write every column's elements and edges at the
    // places the counts give, so the arrays are the same whatever the order
    // the columns are walked in. The arrays get large pages before their
    // first touch (the router's searches wait on their misses).
    void build_graph() {
        const DEV_DEVICE_DATA& d = *m_data;
        const auto column_first = [&d](int x) { return d.tile_first_node[d.tile_index(x, 0)]; };
        std::vector<COUNT_SINK> columns(static_cast<std::size_t>(m_w));
        // Isolated: while this thread waits for the columns it runs none of
        // its caller's other tasks (a device may be made inside one).
        tbb::this_task_arena::isolate([&] {
            tbb::parallel_for(0, m_w, [&](int x) { walk(columns[static_cast<std::size_t>(x)], x, x + 1); });
        });
        std::vector<std::uint64_t> first_edge(static_cast<std::size_t>(m_w) + 1, 0);
        for (int x = 0; x < m_w; ++x) {
            const COUNT_SINK& c = columns[static_cast<std::size_t>(x)];
            if (c.nodes != column_first(x + 1) - column_first(x)) error("element layout and generation disagree");
            first_edge[static_cast<std::size_t>(x) + 1] = first_edge[static_cast<std::size_t>(x)] + c.edges;
        }
        const std::uint64_t edges = first_edge.back();
        if (edges >= 0xFFFFFFFFull) error("too many routing edges");
        std::vector<DYGR_ROUTE_ELEMENT> elements;
        std::vector<std::uint32_t> fanout;
        dev_reserve_large(&elements, static_cast<std::size_t>(m_node_count) + 1);
        dev_reserve_large(&fanout, static_cast<std::size_t>(edges));
        elements.resize(static_cast<std::size_t>(m_node_count) + 1);
        fanout.resize(static_cast<std::size_t>(edges));
        m_data->element_count.assign(DEV_ELEMENT_MAX + 1, 0);
        std::mutex counts_mutex;
        tbb::this_task_arena::isolate([&] {
            tbb::parallel_for(tbb::blocked_range<int>(0, m_w), [&](const tbb::blocked_range<int>& r) {
                FILL_SINK fill{elements.data(), fanout.data(), std::vector<std::uint32_t>(DEV_ELEMENT_MAX + 1, 0),
                               column_first(r.begin()),
                               static_cast<std::uint32_t>(first_edge[static_cast<std::size_t>(r.begin())])};
                walk(fill, r.begin(), r.end());
                std::lock_guard<std::mutex> lock(counts_mutex);
                for (std::size_t k = 0; k < fill.counts.size(); ++k) m_data->element_count[k] += fill.counts[k];
            });
        });
        elements[m_node_count].m_fanout_begin = static_cast<std::uint32_t>(edges);
        m_data->graph = std::make_unique<DYGR_ROUTE_GRAPH>();
        m_data->graph->adopt(std::move(elements), std::move(fanout));
    }

    const DEV_PART_RECORD& m_part;
    const ARCH& m_arch;
    std::unique_ptr<DEV_DEVICE_DATA> m_data;
    int m_w = 0, m_h = 0;
    std::vector<GEN_TILE> m_gen;
    std::map<std::string, int> m_type_index;
    std::map<std::string, int> m_upper_index;
    std::vector<std::uint32_t> m_home;  // per tile: the tile of the block covering it
    std::vector<std::pair<int, int>> m_pll_tiles;
    std::vector<int> m_rx, m_ry;  // region boundaries
    int m_clocks = 0;
    std::vector<std::uint32_t> m_gclk_host;
    std::vector<int> m_gclk_rank;
    bool m_pulse_blocks = false;
    std::vector<std::uint32_t> m_pulse_tile;  // per clock region: the tile of its clock-pulse block
    std::vector<int> m_pulse_region;          // per tile: the region whose clock-pulse block it holds, or -1
    std::vector<std::uint32_t> m_gclk_count;
    std::vector<std::uint16_t> m_group_prefix;
    std::vector<int> m_longer_rank;
    int m_longer_count = 0;
    std::vector<std::uint32_t> m_wire_base;
    std::vector<std::uint32_t> m_clock_base;
    std::map<DEV_ELEMENT_ENUM, std::uint8_t> m_delay_class;
    std::uint32_t m_node_count = 0;
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> m_periphery_reach;  // node -> extra fan-outs
};

}  // namespace

std::string DEV_TIMING_MODEL_INFO::debug_string() const {
    std::string s = speed == 47 ? "MIN" : std::to_string(speed);
    s += type == 1 ? "_fast_" : "_slow_";
    s += std::to_string(mv) + "mv_" + std::to_string(temperature) + "c";
    return s;
}

namespace suite {

std::string dev_data_dir() {
    std::string dir;
    if (cfg_lookup("suite_data_dir", &dir)) return dir;
    return KORVANE_DATA_DIR;
}

const std::vector<DEV_PART_RECORD>& dev_file_parts() { return catalogue().parts; }

const DEV_PART_RECORD* dev_find_file_part(const std::string& name) {
    for (const DEV_PART_RECORD& p : catalogue().parts)
        if (p.name == name) return &p;
    return nullptr;
}

const DEV_PART_RECORD* dev_find_file_part(DEV_PART_ENUM part) {
    for (const DEV_PART_RECORD& p : catalogue().parts)
        if (p.part == part) return &p;
    return nullptr;
}

const DEV_PART_RECORD* dev_find_part(const std::string& name) {
    if (const DEV_PART_RECORD* p = dev_find_file_part(name)) return p;
    return dev_find_hand_made_part(name);
}

const DEV_PART_RECORD* dev_find_part(DEV_PART_ENUM part) {
    if (const DEV_PART_RECORD* p = dev_find_file_part(part)) return p;
    return dev_find_hand_made_part(part);
}

const DEV_PART_RECORD* dev_find_family_profile(DEV_FAMILY_ENUM family) {
    const CATALOGUE& c = catalogue();
    auto it = c.families.find(family);
    return it == c.families.end() ? nullptr : &it->second;
}

std::unique_ptr<DEV_DEVICE_DATA> dev_generate_device(const DEV_PART_RECORD& part) {
    const ARCH& a = arch(part.arch);
    GENERATOR generator(part, a);
    return generator.run();
}

}  // namespace suite
