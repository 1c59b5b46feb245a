#pragma once
// Value classes through which the rapid recompile library and the fitter
// libraries exchange hints, the recompile director and routing-preservation
// counts. The members are inline and exported by every library that includes
// this header; the director instance and the flow queries live in the rapid
// recompile library.
#include <cstdint>
#include <string>
#include <vector>

#include "h/ktl_bbox_sys.h"

// Traits and optimisations are indexed by number; their meanings belong to
// the rapid recompile library.
enum RAPID_RECOMPILE_TRAIT_ENUM : int {
    RAPID_RECOMPILE_TRAIT_0,
    RAPID_RECOMPILE_TRAIT_1,
    RAPID_RECOMPILE_TRAIT_2,
    RAPID_RECOMPILE_TRAIT_3,
    RAPID_RECOMPILE_TRAIT_4,
    RAPID_RECOMPILE_TRAIT_5,
    RAPID_RECOMPILE_NUM_TRAITS
};

enum RAPID_RECOMPILE_OP_ENUM : int {
    RAPID_RECOMPILE_OP_0,
    RAPID_RECOMPILE_OP_1,
    RAPID_RECOMPILE_OP_2,
    RAPID_RECOMPILE_OP_3,
    RAPID_RECOMPILE_OP_4,
    RAPID_RECOMPILE_OP_5,
    RAPID_RECOMPILE_OP_6,
    RAPID_RECOMPILE_NUM_OPS
};

class RAPID_RECOMPILE_PLACER_HINT {
public:
    unsigned int gid() const { return m_gid; }
    void set_gid(unsigned int gid) { m_gid = gid; }
    float strength() const { return m_strength; }
    void set_strength(float strength) { m_strength = strength; }
    KTL::BBOX<2, int> box() const { return m_box; }
    void set_box(const KTL::BBOX<2, int>& box) { m_box = box; }
    bool from_pfit_netlist() const { return m_from_pfit_netlist; }
    void set_from_pfit_netlist(bool from_pfit_netlist) { m_from_pfit_netlist = from_pfit_netlist; }

    // A strong hint still leaves the placer some freedom; only a locked one does not.
    static float hint_strength_high() { return 0.99f; }
    static float hint_strength_locked() { return 1.0f; }

private:
    std::uint32_t m_gid = 0;
    float m_strength = 0.0f;
    KTL::BBOX<2, int> m_box;
    bool m_from_pfit_netlist = false;
};

class RAPID_RECOMPILE_DIRECTOR {
public:
    // The process's director, owned by the rapid recompile library; null when
    // it has none.
    static RAPID_RECOMPILE_DIRECTOR* instance();

    bool get_recompile_trait(RAPID_RECOMPILE_TRAIT_ENUM t) const { return m_traits[t]; }
    bool is_optimization_enabled(RAPID_RECOMPILE_OP_ENUM o) const { return m_optimizations[o]; }
    bool get_recompile_needs_optimization(RAPID_RECOMPILE_OP_ENUM o) const { return m_optimizations[o]; }

    // Used by the library that owns the director.
    void set_recompile_trait(RAPID_RECOMPILE_TRAIT_ENUM t, bool on) { m_traits[t] = on; }
    void set_optimization_enabled(RAPID_RECOMPILE_OP_ENUM o, bool on) { m_optimizations[o] = on; }

private:
    bool m_traits[RAPID_RECOMPILE_NUM_TRAITS] = {};
    bool m_optimizations[RAPID_RECOMPILE_NUM_OPS] = {};
};

class RAPID_RECOMPILE_ROUTING_PRESERVATION_STATS {
public:
    // Each count is widened with its sign, so -1 reads as 2^64 - 1.
    RAPID_RECOMPILE_ROUTING_PRESERVATION_STATS(int preserved, int total)
        : m_num_preserved(static_cast<std::uint64_t>(static_cast<std::int64_t>(preserved))),
          m_num_total(static_cast<std::uint64_t>(static_cast<std::int64_t>(total))) {}

    std::uint64_t get_num_preserved_routing_elements() const { return m_num_preserved; }
    std::uint64_t get_num_total_routing_elements() const { return m_num_total; }

private:
    std::uint64_t m_num_preserved;
    std::uint64_t m_num_total;
};

class RAPID_RECOMPILE_OP {
public:
    static bool is_recompile_place_fixup_flow();
    static bool is_recompile_place_fixup_bsyn();
    static bool is_recompile_hold_fixup_flow();
    // The user asked for a rapid recompile.
    static bool is_user_rapid_recompile_flow();
    // Every partition can skip the fitter stage (a KHD_SNAPSHOT_BASE value).
    static bool can_skip_fitter_stage_for_all_partitions(int snapshot_stage);
    // The routing networks of the previous compile, by name.
    static const std::vector<std::string>& get_previous_routing_networks();
    // Makes the current netlist and routing the recompile's reference.
    static void reset_rapid_recompile_to_current();
    // Drops the placer hints.
    static void reset_hint_db();
    // Sets the recompile mode from its argument text ("routed -hold_fixup").
    static void parse_recompile_argument(const char* argument);
    // After SPaR: whether the timing data may be updated incrementally.
    static bool enable_post_spar_incremental_dat();
    // Whether SPaR gave up closing hold.
    static bool did_spar_give_up();
    // The atoms SPaR changed; callers consume the list.
    static std::vector<std::uint32_t>& get_spar_modified_atom_ids();
    // Clears or raises the give-up state of SPaR.
    static void set_spar_give_up_flag(bool gave_up);
    // The interconnect register that stood at the location when the
    // recompile's reference was taken; all ones when none did.
    static std::uint32_t get_placed_velp_atom_id(std::uint32_t location_index);

    // ---- interconnect registers ----
    // The location is a routing element that can hold an interconnect
    // register.
    static bool is_routing_resource_containing_velps(std::uint32_t location_index);
    // ---- end interconnect registers ----

    // Asked in this order; stops at the first query that holds.
    static bool is_post_route_fixup_flow() {
        return is_recompile_place_fixup_flow() || is_recompile_place_fixup_bsyn() || is_recompile_hold_fixup_flow();
    }

private:
    std::uint64_t m_value = 0;
};

// Interfaces implemented in other libraries; slots in declaration order.
class RAPID_RECOMPILE_CALLBACK {
public:
    virtual void slot_0() = 0;  // slot 0
    virtual void slot_1() = 0;  // slot 1

protected:
    ~RAPID_RECOMPILE_CALLBACK() = default;
};

class RAPID_RECOMPILE_ENV {
public:
    virtual void slot_0() = 0;   // slot 0
    virtual void slot_1() = 0;   // slot 1
    virtual void slot_2() = 0;   // slot 2
    virtual void slot_3() = 0;   // slot 3
    virtual void slot_4() = 0;   // slot 4
    virtual void slot_5() = 0;   // slot 5
    virtual void slot_6() = 0;   // slot 6
    virtual void slot_7() = 0;   // slot 7
    virtual void slot_8() = 0;   // slot 8
    virtual void slot_9() = 0;   // slot 9
    virtual void slot_10() = 0;  // slot 10

protected:
    ~RAPID_RECOMPILE_ENV() = default;
};
