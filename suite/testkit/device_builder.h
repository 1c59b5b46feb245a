#pragma once
// DEVICE_BUILDER: a hand-made device (grid, blocks with sites and pins,
// routing elements and edges, clock regions, pads, traits and data),
// registered under a part name so that DMGR_UTILITY::create_device(part)
// returns it. It is the same DEV_DEVICE as a generated one, filled by hand.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "suite/dev/dev.h"

struct DEV_DEVICE_DATA;

namespace suite_test {

class DEVICE_BUILDER {
public:
    struct PIN {
        std::string name;       // "leima[0]"
        int port_type;          // 1 in, 2 out
        DEV_ELEMENT_ENUM kind;  // CLK_PIN pins are clock pins
        int index;
    };

    // Family 28 (Duskar), speed grade 6, one slow timing model at 100 C.
    explicit DEVICE_BUILDER(const std::string& part_name, int nx = 4, int ny = 4);
    ~DEVICE_BUILDER();
    DEVICE_BUILDER(const DEVICE_BUILDER&) = delete;
    DEVICE_BUILDER& operator=(const DEVICE_BUILDER&) = delete;

    // Identity and data. The family sets base and internal family too.
    DEVICE_BUILDER& family(DEV_FAMILY_ENUM family);
    DEVICE_BUILDER& base_family(DEV_FAMILY_ENUM family);
    DEVICE_BUILDER& internal_family(DEV_FAMILY_ENUM family);
    DEVICE_BUILDER& speed_grade(int grade);
    DEVICE_BUILDER& family_trait(int trait);
    DEVICE_BUILDER& part_trait(int trait);
    DEVICE_BUILDER& bool_data(int key, bool value);
    DEVICE_BUILDER& int_data(int key, int value);
    DEVICE_BUILDER& feature(const std::string& name);
    DEVICE_BUILDER& element_data(DEV_ELEMENT_ENUM element, int key, int value);
    // The first call replaces the default model.
    DEVICE_BUILDER& timing_model(const DEV_TIMING_MODEL_INFO& model);
    // A delay class with ps per timing model; returns its number.
    int delay_class(const std::string& name, const std::vector<int>& ps);
    // ---- delays by corner and speed grade ----
    // In delay_class, switch_delay and cell_delay: a corner without a delay.
    static constexpr int NO_DELAY = -1;
    // The switch delay, ps per timing model.
    DEVICE_BUILDER& switch_delay(const std::vector<int>& ps);
    // A cell arc ("LUT6_A", "MLAB_LUT6_A", "LCELL_COMB", ...), ps per timing model.
    DEVICE_BUILDER& cell_delay(const std::string& arc, const std::vector<int>& ps);
    // The factor of a speed grade on the delays (the part's own grade is 1
    // unless set); a grade without a factor is not offered.
    DEVICE_BUILDER& speed_scale(int grade, double factor);
    // ---- end delays by corner and speed grade ----

    // Block types: sites by sub-location, pins in element order. With pads,
    // pad p is sub-location pad_first + p * pad_stride of each block.
    DEVICE_BUILDER& block_type(const std::string& name, DEV_ELEMENT_ENUM element, std::vector<DEV_ELEMENT_ENUM> sites,
                               std::vector<PIN> pins = {}, int pad_count = 0, int pad_stride = 0, int pad_first = 0);
    // A block of the type at (x, y) (blocks in ascending (x, y) order); its
    // pins become routing elements at (x, y). Returns the block gid.
    DEV_GID block(int x, int y, const std::string& type);
    // Marks a tile covered by an earlier block (a block several tiles high).
    DEVICE_BUILDER& cover(int x, int y, DEV_GID block);
    // ---- DSP grids ----
    // DSP blocks (element 1336, one MAC site, block type "DSP" made on first
    // use with the pins and pin services of the architecture's DSP tile, no
    // fabric) of `height` rows in column x, anchored at the given rows, each
    // covering the rows above its anchor. Columns and rows in ascending order,
    // like every block.
    DEVICE_BUILDER& dsp_blocks(int x, const std::vector<int>& anchors, int height);
    // A run of `count` DSP blocks of `height` rows from row y.
    DEVICE_BUILDER& dsp_run(int x, int y, int count, int height);
    // ---- end DSP grids ----
    std::uint32_t pin_node(DEV_GID block, const std::string& name) const;

    // Routing elements and edges; returns the node id.
    std::uint32_t element(DEV_ELEMENT_ENUM kind, int x, int y, int z = 0, int index = 0, int length = 0,
                          int direction = 0, std::uint8_t flags = 0, int delay_class = 0);
    DEVICE_BUILDER& edge(std::uint32_t from, std::uint32_t to);
    DEVICE_BUILDER& clock_region(int x1, int y1, int x2, int y2, int type = 7);

    // Registers the part (once); DMGR_UTILITY::create_device then returns it.
    // The builder hands its arrays over: building on afterwards is the
    // internal error "builder already registered".
    DEV_PART_ENUM register_part();
    // register_part, then DMGR_UTILITY::create_device.
    DEV_DEVICE* create();

private:
    std::string m_name;
    std::unique_ptr<DEV_DEVICE_DATA> m_data;
    DEV_PART_RECORD m_record;
    bool m_default_model = true;
    bool m_registered = false;
    std::vector<DYGR_ROUTE_ELEMENT> m_elements;
    std::vector<std::vector<std::uint32_t>> m_fanouts;
};

}  // namespace suite_test
