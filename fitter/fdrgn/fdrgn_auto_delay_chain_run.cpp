// The optimiser's run: the routed design timed at each corner, the slacks of
// the I/O edges a delay chain changes collected, the groups searched (core
// to pin first), the changed atoms re-annotated incrementally; and the
// slack-override lookup a developer may point at a file.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "fitter/fdrgn/fdrgn_auto_delay_chain_internal.h"
#include "fitter/fdrgn/fdrgn_auto_delay_chain_op.h"
#include "fitter/fdrgn/fdrgn_debug.h"
#include "fitter/fdrgn/fdrgn_msgs.h"
#include "fitter/fdrgn/fdrgn_startup.h"
#include "suite/base/fio.h"
#include "suite/base/gen.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/cfg/cfg.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/fitcc.h"
#include "suite/fit/fitcc_msgr.h"
#include "suite/fit/fitcc_tdc.h"
#include "suite/hdb/hdb.h"
#include "suite/msg/msg.h"
#include "suite/timing/tdb.h"
#include "suite/timing/tdc.h"

namespace {

using fdrgn_auto_delay_chain::internal_error;
constexpr const char* RUN_SCOPE = "Auto Delay Chain";
constexpr const char* CORNER_SCOPE = "perform_timing_corner_analysis";
constexpr std::int32_t UNCONSTRAINED = 2147483647;

// The process-wide stopwatches, whose totals add up over all runs.
GEN_STOPWATCH& processing_watch() { return g_fdrgn_auto_delay_chain_stopwatches[0]; }
GEN_STOPWATCH& annotation_watch() { return g_fdrgn_auto_delay_chain_stopwatches[1]; }
GEN_STOPWATCH& analysis_watch() { return g_fdrgn_auto_delay_chain_stopwatches[2]; }

// Each scope opened here is closed by name at the end of the same function, so a new early return
// has to close it first.
void open_scope(const char* name) { GEN_PROFILE_BINS::open_with_tag("FDRGN", name, 2147483647, nullptr); }

std::string short_name(const CDB_ATOM_NODE* atom) {
    const HDB_INSTANCE_NAME* name = atom->get_instance_name();
    return name ? name->get_short_hpath() : cdb_atom_label(atom);
}

// The analysis lines per group type: [group][0 setup, 1 hold].
const char* analysis_line(FDRGN_OPT_ELEMENT_GROUP_TYPE group, int analysis) {
    // A row is picked by the numeric value of the group type. Each text is a format that takes the
    // corner name first and the seconds second, as perform_timing_corner_analysis passes them.
    static const char* const lines[4][2] = {
        {"AUTO DELAY CHAIN: call TAN for Pin-to-Core edges, TSU slack, %s Corner... %d sec\n",
         "AUTO DELAY CHAIN: call TAN for Pin-to-Core edges, TH slack, %s Corner... %d sec\n"},
        {"AUTO DELAY CHAIN: call TAN for Core-to-Pin edges, TSU slack, %s Corner... %d sec\n",
         "AUTO DELAY CHAIN: call TAN for Core-to-Pin edges, TH slack, %s Corner... %d sec\n"},
        {"AUTO DELAY CHAIN: call STA for PLL edges, TSU slack, %s Corner... %d sec\n",
         "AUTO DELAY CHAIN: call STA for PLL edges, TH slack, %s Corner... %d sec\n"},
        {"AUTO DELAY CHAIN: call STA for PLL phase edges, TSU slack, %s Corner... %d sec\n",
         "AUTO DELAY CHAIN: call STA for PLL phase edges, TH slack, %s Corner... %d sec\n"},
    };
    const int g = static_cast<int>(group);
    return g >= 0 && g < 4 ? lines[g][analysis] : nullptr;
}

// The white-space separated fields of a line, without width limits.
std::vector<std::string> split_fields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        const std::size_t start = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        // Blanks at the end of a line add no empty field: " a  b " gives a and b.
        // get_wc_slack_of_edge reads the first character of a field without a length check and
        // depends on this.
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

// The decimal integer at the start of a field: an optional sign and the
// digits after it (0 without any), held within the 32-bit range.
std::int32_t leading_integer(const std::string& field) {
    std::size_t i = 0;
    bool negative = false;
    if (i < field.size() && (field[i] == '-' || field[i] == '+')) negative = field[i++] == '-';
    std::int64_t value = 0;
    for (; i < field.size() && std::isdigit(static_cast<unsigned char>(field[i])); ++i) {
        value = value * 10 + (field[i] - '0');
        // Capping after each digit keeps the 64-bit value far from overflow however long the digit
        // run is. For 99999999999 the cap applies at the tenth digit and again at the eleventh,
        // and the result is 2147483647.
        if (value > 2147483648LL) value = 2147483648LL;
    }
    if (negative) value = -value;
    if (value > 2147483647LL) value = 2147483647LL;
    if (value < -2147483647LL) value = -2147483647LL;
    return static_cast<std::int32_t>(value);
}

}  // namespace

// The order is fixed: get the timing utility, pick the edges, build elements and groups, fill the
// slack records, then search and re-annotate once per direction. The result is false only if a
// search reports a failed write; a disabled optimiser or a design without I/O edges to work on
// returns true.
bool FDRGN_AUTO_DELAY_CHAIN_OP::work_new() {
    open_scope(RUN_SCOPE);
    // With this on, the timing data is brought up to date through accessories->update() below;
    // with it off, the netlist is marked as modified before the utility is requested.
    const bool ia2t = cfg_is_on("fdrgn_auto_delay_chain_uses_ia2t_and_sta_filter", true);
    GEN_STOPWATCH run_watch;
    run_watch.start();
    bool result = true;
    TDC_ACCESSORIES* accessories = nullptr;

    if (!m_enabled) {
        fdrgn_debug(2, "AUTO DELAY CHAIN: turned OFF by user\n");
    } else {
        if (m_verbose) {
            if (FILE* f = FIO_FILE_SYSTEM::fopen(FIO_PATH("fdrgn_auto_dc.out"), "w")) {
                std::fprintf(f, "\n");
                std::fclose(f);
            }
        }
        processing_watch().start();
        init_fdi_cell_delays();
        build_auto_delay_chain_vec_new();
        processing_watch().stop();

        analysis_watch().start();
        GEN_STOPWATCH creating;
        creating.start();
        if (!ia2t) m_env->indicate_that_atom_netlist_is_modified();
        CMP_FACADE* cmp = m_env->get_cmp();
        FITCC_TDC_UTILITY* tdc = m_env->get_tdc_utility_or_create_if_necessary(
            FITCC_ENV::MUST_REFLECT_NETLIST_CHANGES, TDC_ACCESSORIES::INVOKE_MODE_3, 5,
            cmp != nullptr && cmp->get_boolean_query(), false, true, false, nullptr, false, false);
        if (tdc == nullptr) internal_error("tdc_utility != NULL", __LINE__);
        accessories = tdc_get_accessories();
        if (ia2t) accessories->update();
        creating.stop();
        analysis_watch().stop();
        fdrgn_debug(2, "AUTO DELAY CHAIN: Created TDC UTILITY... %d sec\n", static_cast<int>(creating.lap_seconds()));

        tdc->perform_quick_timing_analysis(false);

        processing_watch().start();
        m_delay_chain_op->init_tdb_edges_for_processing_new(accessories, ia2t);
        if (m_set_pll_delay_chains || m_set_pll_phase_shift)
            m_delay_chain_op->init_pll_tdb_edges_for_processing(accessories, ia2t);
        processing_watch().stop();

        // Only the two I/O directions count here, so PLL edges alone do not start the search. The
        // edge filter is reset on this way out too, as at the end of the other branch.
        if (m_delay_chain_op->get_pin_to_core_edges()->empty() && m_delay_chain_op->get_core_to_pin_edges()->empty()) {
            accessories->reset_edge_filter();
            accessories = nullptr;
        } else {
            build_optimization_elements();
            build_optimization_groups();
            identify_pin_to_core_optimization_groups_with_high_fanout_pins();
            if (m_verbose) dump_optimization_info();
            if (m_verbose_optimizations) {
                // Opened and closed at once just to empty it: the search appends to a file of this
                // name, and the text of an earlier run would otherwise stay in front.
                if (FILE* f = FIO_FILE_SYSTEM::fopen(FIO_PATH("fdrgn_optimization_timing_info_for_opt_element.out"),
                                                     "w"))
                    std::fclose(f);
            }

            // All slacks are collected before the first search, because the trial settings then
            // move the stored values and not the design. With two timing models and hold analysis
            // on, this loop makes 2 x 2 x 2 = 8 analysis runs.
            for (int i = 0; i < m_num_timing_models; ++i) {
                fdrgn_debug(2, "AUTO DELAY CHAIN: Collect pin to core edges\n");
                perform_timing_corner_analysis(m_timing_models[i], i, tdc, accessories, ia2t,
                                               FDRGN_OPT_ELEMENT_PIN_TO_CORE_DELAY_CHAIN);
                fdrgn_debug(2, "AUTO DELAY CHAIN: Collect core to pin edges\n");
                perform_timing_corner_analysis(m_timing_models[i], i, tdc, accessories, ia2t,
                                               FDRGN_OPT_ELEMENT_CORE_TO_PIN_DELAY_CHAIN);
            }

            char label[64];
            fdrgn_debug(2, "AUTO DELAY CHAIN: process core to pin edges (%d)\n", 0);
            std::snprintf(label, sizeof label, "before_core_to_pin_%d", 0);
            if (m_verbose) dump_optimization_timing_info(label);
            processing_watch().start();
            // Writes the best settings to the atoms and leaves the slack records moved to the
            // chosen settings. The pin to core pass below starts from these records, as no slack
            // is collected between the two.
            const bool core_to_pin = process_optimization_groups(FDRGN_OPT_ELEMENT_CORE_TO_PIN_DELAY_CHAIN);
            processing_watch().stop();
            std::snprintf(label, sizeof label, "after_core_to_pin_%d", 0);
            if (m_verbose) dump_optimization_timing_info(label);

            TDC_ATOM_NETLIST_TAINT_MANAGER* taints = m_env->tdc_get_atom_netlist_taint_manager();
            if (!taints->get_set_of_tainted_atom_ids().empty()) {
                annotation_watch().start();
                incrementally_update_tainted_atoms();
                annotation_watch().stop();
                if (cmp != nullptr) cmp->notify_delay_chains_resolved(true);
            }

            fdrgn_debug(2, "AUTO DELAY CHAIN: process pin to core edges\n");
            if (m_verbose) dump_optimization_timing_info("before_pin_to_core");
            processing_watch().start();
            const bool pin_to_core = process_optimization_groups(FDRGN_OPT_ELEMENT_PIN_TO_CORE_DELAY_CHAIN);
            processing_watch().stop();
            if (m_verbose) dump_optimization_timing_info("after_pin_to_core");

            // Both searches decide, whatever the taint set holds: the
            // re-annotation above empties it, so a failed core-to-pin write
            // must not read as success.
            result = core_to_pin && pin_to_core;

            process_optimization_cleanup();

            // The set is tested anew because the pin to core pass writes atoms of its own after
            // the first annotation. Without this second round the timing data would still hold the
            // delays of their old settings.
            if (!taints->get_set_of_tainted_atom_ids().empty()) {
                analysis_watch().start();
                incrementally_update_tainted_atoms();
                analysis_watch().stop();
                if (cmp != nullptr) cmp->notify_delay_chains_resolved(true);
            }

            m_msgr->post();

            run_watch.stop();
            fdrgn_debug(2, "AUTO DELAY CHAIN: finishes in %s\n", run_watch.lap().c_str());
            fdrgn_debug(2, "AUTO DELAY CHAIN: Seconds spent in delay chain processing: %s\n",
                        processing_watch().lap().c_str());
            fdrgn_debug(2, "AUTO DELAY CHAIN: Seconds spent in delay annotation: %s\n",
                        annotation_watch().lap().c_str());
            fdrgn_debug(2, "AUTO DELAY CHAIN: Seconds spent in timing analysis: %s\n", analysis_watch().lap().c_str());

            if (m_debug) dump_atoms();
            test_incremental_a2t();

            // The run ends on timing model 0. The accessories are fetched again after the switch,
            // because the incremental test may have deleted and rebuilt the utility, and the
            // pointer held until now could be out of date.
            FITCC_TDC_UTILITY::switch_annotated_timing_model(m_env, 0);
            accessories = tdc_get_accessories();
            accessories->update();
            accessories->reset_edge_filter();
        }
    }

    if (run_watch.is_running()) run_watch.stop();
    if (cfg_is_on("fdrgn_write_auto_delay_chain_time_file", false)) {
        // A file that cannot be opened is skipped.
        std::ofstream out("auto_delay_time", std::ios::app);
        if (out) out << "Time spent in AUTO DELAY CHAIN: " << run_watch.lap_time();
    }
    GEN_PROFILE_BINS::close(RUN_SCOPE);
    return result;
}

// Runs the setup analysis and, with m_hold_time set, the hold analysis, and stores the slacks of
// one group type after each. corner_index selects the name for the debug line and the slot in each
// record.
void FDRGN_AUTO_DELAY_CHAIN_OP::perform_timing_corner_analysis(CUT_TIMING_MODEL, int corner_index,
                                                               FITCC_TDC_UTILITY* tdc, TDC_ACCESSORIES*, bool,
                                                               FDRGN_OPT_ELEMENT_GROUP_TYPE group_type) {
    open_scope(CORNER_SCOPE);
    const char* corner = CUT_DELAY_CHAIN_UTIL::get_timing_mondel_type_string(m_timing_models[corner_index]);
    for (int analysis = 0; analysis < 2; ++analysis) {
        if (analysis == 1 && !m_hold_time) break;
        analysis_watch().start();
        GEN_STOPWATCH watch;
        watch.start();
        // Both kinds of run are read back through the same edge field in collect_slack_new, so the
        // slacks have to be taken before the next run overwrites them.
        if (analysis == 0) tdc->perform_quick_timing_analysis(false);
        else tdc->perform_quick_min_timing_analysis();
        watch.stop();
        analysis_watch().stop();
        const char* line = analysis_line(group_type, analysis);
        if (line == nullptr) continue;
        processing_watch().start();
        fdrgn_debug(2, line, corner, static_cast<int>(watch.lap_seconds()));
        collect_slack_new(group_type, analysis, corner_index);
        processing_watch().stop();
    }
    GEN_PROFILE_BINS::close(CORNER_SCOPE);
}

// Lowers the stored slack of each matching record to the value now on its edge. Slots are not
// cleared here, so repeated calls for the same analysis and corner keep the worst value seen: 300,
// then 120, then 200 leaves 120.
void FDRGN_AUTO_DELAY_CHAIN_OP::collect_slack_new(FDRGN_OPT_ELEMENT_GROUP_TYPE group_type, int analysis,
                                                  int corner_index) {
    open_scope("collect_slack_new");
    for (TDB_EDGE_SLACK_INFO* info : m_tdb_edge_slack_info_vec) {
        if (info->group_type != group_type) continue;
        const TDB_EDGE* edge = info->get_edge();
        if (edge == nullptr) continue;
        const std::int32_t slack = edge->worst_setup_slack;
        if (slack == UNCONSTRAINED) continue;
        std::int32_t& slot = info->slack[analysis][corner_index];
        // The illegal value marks a slot not yet filled. It is tested first, so that the first
        // real slack replaces it and it is not compared as a number.
        if (slot == CDB_ILLEGAL_TSM_DELAY || slot > slack) slot = slack;
    }
    GEN_PROFILE_BINS::close("collect_slack_new");
}

// Flags a group as soon as one of its elements has more edges than the limit. The flag matters in
// process_optimization_group_initialize, where it fixes all elements at their present settings if
// m_high_fanout_input_pin_option is 0.
void FDRGN_AUTO_DELAY_CHAIN_OP::identify_pin_to_core_optimization_groups_with_high_fanout_pins() {
    const char* scope = "identify_pin_to_core_optimization_groups_with_high_fanout_pins";
    open_scope(scope);
    const int limit = cfg_get_int_value("fdrgn_high_fanout_input_pins_thershold", 10000);
    for (OPTIMIZATION_GROUP* group : m_optimization_group_vec) {
        if (!group->opt_elements.empty() &&
            group->opt_elements.front()->group_type != FDRGN_OPT_ELEMENT_PIN_TO_CORE_DELAY_CHAIN)
            continue;
        if (group->is_high_fanout_input_pin) continue;
        for (const OPTIMIZATION_ELEMENT* element : group->opt_elements) {
            // Edges of both signs count together: 6000 and 4001 make 10001, which is over a limit
            // of 10000, while exactly 10000 is not.
            const int fanout = static_cast<int>(element->pos_edges.size() + element->neg_edges.size());
            if (fanout > limit) {
                group->is_high_fanout_input_pin = true;
                m_msgr->add_msg(fdrgn_fdrgn_auto_delay_chain_disable_high_input_pin_optimization_msg(
                    short_name(element->atom), fanout, limit));
                break;
            }
        }
    }
    GEN_PROFILE_BINS::close(scope);
}

// Takes the tainted atoms, as expanded by the environment, and annotates delays for them instead
// of for the whole design. work_new calls it only when the taint set holds something.
void FDRGN_AUTO_DELAY_CHAIN_OP::incrementally_update_tainted_atoms() {
    const char* scope = "incrementally_update_tainted_atoms";
    open_scope(scope);
    TDC_ATOM_NETLIST_TAINT_MANAGER* taints = m_env->tdc_get_atom_netlist_taint_manager();
    std::vector<CDB_ATOM_NODE*> atoms;
    m_env->run_u2b2_and_expand_taint_list(taints, &atoms);
    TDC_ACCESSORIES* accessories = tdc_get_accessories();
    CMP_FACADE* cmp = m_env->get_cmp();
    if (m_multi_corner) accessories->incremental_delay_annotation(atoms, cmp, 1, 3, false, true);
    accessories->incremental_delay_annotation(atoms, cmp, 0, 3, false, true);
    // This comes last, because it declares that the timing data matches the netlist. work_new
    // tests the set again after the pin to core pass, and atoms done here must not show up there a
    // second time.
    taints->indicate_tdc_reflects_atom_netlist_exactly();
    GEN_PROFILE_BINS::close(scope);
}

// Brings the timing data to model 1 in two ways, once by a fresh build and once from a model 0
// build by a switch and an update, and dumps both. A difference between the dumps points to the
// incremental update.
void FDRGN_AUTO_DELAY_CHAIN_OP::test_incremental_a2t() {
    if (!m_test_incremental_a2t_updates) return;
    if (!m_multi_corner) internal_error("Testing fitter ia2t requires fast corner optimization", __LINE__);
    const auto request = [this]() {
        m_env->delete_tdc_utility_completely();
        FITCC_TDC_UTILITY* tdc = m_env->get_tdc_utility_or_create_if_necessary(
            FITCC_ENV::MUST_REFLECT_NETLIST_CHANGES, TDC_ACCESSORIES::INVOKE_MODE_2, 5, true, false, true, false,
            nullptr, false, false);
        if (tdc == nullptr) internal_error("tdc_utility != NULL", __LINE__);
        return tdc;
    };
    FITCC_TDC_UTILITY::switch_annotated_timing_model(m_env, 1);
    FITCC_TDC_UTILITY* tdc = request();
    TDB_NETLIST* tn = tdc_get_accessories()->get_tdb_netlist();
    tdc->perform_quick_timing_analysis(false);
    if (tn != nullptr) (void)tn->dump_to_file("fast_build_fit", false);

    FITCC_TDC_UTILITY::switch_annotated_timing_model(m_env, 0);
    tdc = request();
    tn = tdc_get_accessories()->get_tdb_netlist();
    tdc->perform_quick_timing_analysis(false);
    FITCC_TDC_UTILITY::switch_annotated_timing_model(m_env, 1);
    tdc_get_accessories()->update();
    tdc->perform_quick_timing_analysis(false);
    if (tn != nullptr) (void)tn->dump_to_file("fast_ia2t_fit", false);

    FITCC_TDC_UTILITY::switch_annotated_timing_model(m_env, 0);
    tdc_get_accessories()->update();
}

// Gives the edge's own slack unless the slack file is in use, the group is pin to core and a line
// of the file names both atoms. The file is opened and read from the start on each such call.
int FDRGN_AUTO_DELAY_CHAIN_OP::get_wc_slack_of_edge(TDB_EDGE* edge, int analysis, int corner_index,
                                                    CGA_UINT_DATA_ENUM kind,
                                                    FDRGN_OPT_ELEMENT_GROUP_TYPE group_type) const {
    const int slack = edge->worst_setup_slack;
    if (!m_slack_file || group_type != FDRGN_OPT_ELEMENT_PIN_TO_CORE_DELAY_CHAIN) return slack;
    const CDB_ATOM_NODE* src_atom = m_delay_chain_op->get_io_atom(edge, kind);
    const CDB_ATOM_NODE* dst_atom = get_dst_atom_of_edge(edge);
    if (src_atom == nullptr || dst_atom == nullptr) internal_error("src_atom != 0 && dst_atom != 0", __LINE__);
    const std::string src_name = short_name(src_atom);
    const std::string dst_name = short_name(dst_atom);

    std::ifstream in(fio_get_unc_full_path("fdrgn_auto_dc.in"), std::ios::binary);
    if (!in) return slack;
    // A line holds source, destination, two setup values and two hold values. Setup at corner 0 is
    // field 2, setup at corner 1 is field 3, and hold at corner 1 is 2 + 1 + 2 = field 5.
    const std::size_t field = static_cast<std::size_t>(2 + corner_index + 2 * analysis);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '-') continue;
        const std::vector<std::string> fields = split_fields(line);
        // A line without all six fields matches nothing.
        if (fields.size() < 6 || field >= fields.size()) continue;
        // Whole names are compared, case included, and the first matching line decides; later ones
        // for the same pair are not read.
        if (fields[0] != src_name || fields[1] != dst_name) continue;
        // An x in place of the number says that there is no slack for this analysis and corner,
        // which is returned as the illegal value.
        if (fields[field][0] == 'x') return CDB_ILLEGAL_TSM_DELAY;
        return leading_integer(fields[field]);
    }
    return slack;
}
