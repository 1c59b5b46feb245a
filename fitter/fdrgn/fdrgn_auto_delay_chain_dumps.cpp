// The optimiser's debug files: the atom dump, its records after they are
// built, the slack snapshots around each search and one line per trial
// setting. Written into the current directory; a file that cannot be
// opened is skipped.
#include <cstdio>
#include <string>

#include "fitter/fdrgn/fdrgn_auto_delay_chain_op.h"
#include "suite/base/fio.h"
#include "suite/cdb/cdb_atom_netlist.h"
#include "suite/fit/cmp_facade.h"
#include "suite/fit/cut.h"
#include "suite/fit/fitcc.h"
#include "suite/hdb/hdb.h"

namespace {

// An atom without an instance name falls back to its netlist label, and a null atom gives an empty
// string. The result is a temporary string, so a caller may use its c_str() only within the same
// full expression, as the fprintf calls below do.
std::string atom_name(const CDB_ATOM_NODE* atom) {
    if (atom == nullptr) return "";
    const HDB_INSTANCE_NAME* name = atom->get_instance_name();
    return name ? name->get_short_hpath() : cdb_atom_label(atom);
}

// A null atom prints as -1, which keeps the "(%d)" column filled when the name beside it is empty.
int atom_id(const CDB_ATOM_NODE* atom) { return atom ? static_cast<int>(atom->get_id()) : -1; }

const char* kind_name(CGA_UINT_DATA_ENUM kind) { return fdrgn_delay_chain_display_name(kind); }

// The lines an element shares between the info dump and the snapshot.
void write_element_head(FILE* f, int k, const OPTIMIZATION_ELEMENT* e) {
    // The number is the caller's running index into the element vector, not an id. Both dumps walk
    // the same vector from 0, so #3 is the same element in each as long as no element is added or
    // moved in between.
    std::fprintf(f, "\tOptimization Element #%d\n", k);
    std::fprintf(f, "\t\tOpt Element Element Type:%s\n", kind_name(e->type));
    std::fprintf(f, "\t\tOpt Element Group Type: %s\n",
                 FDRGN_AUTO_DELAY_CHAIN_OP::get_opt_element_group_type_string(e->group_type));
    std::fprintf(f, "\t\tAtom Identifier Name (Id): %s (%d)\n", atom_name(e->atom).c_str(), atom_id(e->atom));
}

}  // namespace

void FDRGN_AUTO_DELAY_CHAIN_OP::dump_atoms() {
    // A missing environment is passed on as a null chip database entry rather than stopping the
    // dump here.
    CUT_ATOM_DUMPER dumper(m_env ? m_env->get_chip_db_entry() : nullptr);
    const CMP_FACADE* cmp = m_env ? m_env->get_cmp() : nullptr;
    // The design name becomes the file stem: a design called top gives top.dly, and without a
    // facade the file is fit.dly.
    const std::string project = cmp ? cmp->get_design_name() : std::string("fit");
    (void)dumper.dump_current_atom_netlist(project + ".dly", true);
}

// Writes groups, then elements, then edge records, each in vector order. Mode "w" replaces the
// file on each call, so only the last call's state survives. Edges are listed under an element by
// id only; their slacks stand once, in the last section, under the same id.
void FDRGN_AUTO_DELAY_CHAIN_OP::dump_optimization_info() {
    FILE* f = FIO_FILE_SYSTEM::fopen(FIO_PATH("fdrgn_opt_elements_info.out"), "w");
    if (f == nullptr) return;
    std::fprintf(f, "\n\n");
    std::fprintf(f, "VEC_OF_OPTIMIZATION_GROUP:\n");
    int n = 0;
    for (const OPTIMIZATION_GROUP* g : m_optimization_group_vec) {
        std::fprintf(f, "\tOptimization Group #%d - Is DQ_DQS: ", n++);
        std::fprintf(f, "NO");
        // Either literal serves as the whole format string, so neither may gain a percent sign
        // without a matching argument. Both end the line begun by the two calls above.
        std::fprintf(f, g->is_high_fanout_input_pin ? " - Is high fanout input pin: YES\n"
                                                    : " - Is high fanout input pin: NO\n");
        // The test protects front(). One element can speak for the whole group because groups are
        // keyed by atom and group type, so its members share the type.
        if (!g->opt_elements.empty()) {
            std::fprintf(f, "\t\tOpt Element Group Type: %s\n",
                         get_opt_element_group_type_string(g->opt_elements.front()->group_type));
            for (const OPTIMIZATION_ELEMENT* e : g->opt_elements) {
                std::fprintf(f, "\t\tOpt Element Atom Id Name (Id): %s (%d) - ", atom_name(e->atom).c_str(),
                             atom_id(e->atom));
                std::fprintf(f, "Opt Element Type %s - Edge Type:%s\n", kind_name(e->type),
                             get_opt_element_edge_type_string(e->edge_type));
            }
        }
        std::fprintf(f, "\t\tOptimization Group Data:\n");
        std::fprintf(f, "\t\t\tcurrent_best_score1_wc_slack:%d\n", g->current_best_score1_wc_slack);
        std::fprintf(f, "\t\t\tcurrent_best_score2_sum_of_wc_slack:%d\n", g->current_best_score2_sum_of_wc_slack);
        std::fprintf(f, "\t\t\ttmp_score1_wc_slack:%d\n", g->tmp_score1_wc_slack);
        std::fprintf(f, "\t\t\ttmp_score2_sum_of_wc_slack:%d\n", g->tmp_score2_sum_of_wc_slack);
        std::fprintf(f, "\n");
    }
    std::fprintf(f, "\n\n");
    std::fprintf(f, "VEC_OF_OPTIMIZATION_ELEMENT:\n");
    int k = 0;
    // This walks all elements, not only grouped ones: an element on a DQSN pin is left out when
    // groups are built, so it can appear here and under no group above.
    for (const OPTIMIZATION_ELEMENT* e : m_optimization_element_vec) {
        write_element_head(f, k++, e);
        std::fprintf(f, "\t\tOptimization Element Pos Edge Ids (Num. of Edges = %u):\n",
                     static_cast<unsigned>(e->pos_edges.size()));
        for (const TDB_EDGE_SLACK_INFO* info : e->pos_edges) std::fprintf(f, "\t\t\t%d\n", info->edge_id);
        std::fprintf(f, "\t\tOptimization Element Neg Edge Ids (Num. of Edges = %u):\n",
                     static_cast<unsigned>(e->neg_edges.size()));
        for (const TDB_EDGE_SLACK_INFO* info : e->neg_edges) std::fprintf(f, "\t\t\t%d\n", info->edge_id);
        std::fprintf(f, "\t\tOptimization Element Data:\n");
        // Index 0 is the setup side and index 1 the hold side, the same order as the first index
        // of a record's slack array.
        std::fprintf(f, "\t\t\twc_slack[0]:%d\n", e->wc_slack[0]);
        std::fprintf(f, "\t\t\twc_slack[1]:%d\n", e->wc_slack[1]);
        std::fprintf(f, "\t\t\tinitial_setting:%d\n", e->initial_setting);
        std::fprintf(f, "\t\t\tcurrent_best_setting:%d\n", e->current_best_setting);
        std::fprintf(f, "\t\t\ttmp_setting:%d\n", e->tmp_setting);
        std::fprintf(f, "\t\t\tmin_setting:%d\n", e->min_setting);
        std::fprintf(f, "\t\t\tmax_setting:%d\n", e->max_setting);
    }
    std::fprintf(f, "\n\n");
    std::fprintf(f, "VEC_OF_TDB_EDGE_SLACK_INFO:\n");
    for (const TDB_EDGE_SLACK_INFO* info : m_tdb_edge_slack_info_vec) {
        std::fprintf(f, "\tTDB Edge ID: #%d\n", info->edge_id);
        std::fprintf(f, "\t\tOpt Element Group Type: %s\n", get_opt_element_group_type_string(info->group_type));
        std::fprintf(f, "\t\tOptimization Elements Types:\n");
        // A kind is printed once per element, so a PLL edge with two atoms shows the same kind
        // twice. The relationship is not printed; the side it leads to can be read from the
        // elements' positive and negative lists.
        for (const auto& [element, relationship] : info->opt_elements)
            std::fprintf(f, "\t\t\t%s\n", kind_name(element->type));
        std::fprintf(f, "\t\tTDB Edge Slack Info Data:\n");
        // Only the corners in use are printed. The numbers are written raw, so a corner without a
        // slack shows the marker value itself.
        for (int i = 0; i < m_num_timing_models; ++i) {
            std::fprintf(f, "\t\t\tSetup(slack[0][%d]):%d\t", i, info->slack[0][i]);
            std::fprintf(f, "\t\t\tHold(slack[1][%d]):%d\n", i, info->slack[1][i]);
        }
    }
    std::fclose(f);
}

// The tag goes into the file name so that snapshots from different moments stand side by side: tag
// "x" gives fdrgn_opt_elements_timing_info_x.out. Reusing a tag overwrites the earlier snapshot,
// and a null tag counts as an empty one.
void FDRGN_AUTO_DELAY_CHAIN_OP::dump_optimization_timing_info(const char* tag) {
    const std::string path = std::string("fdrgn_opt_elements_timing_info_") + (tag ? tag : "") + ".out";
    FILE* f = FIO_FILE_SYSTEM::fopen(FIO_PATH(path), "w");
    if (f == nullptr) return;
    std::fprintf(f, "\n\n");
    std::fprintf(f, "VEC_OF_OPTIMIZATION_GROUP:\n");
    int n = 0;
    for (const OPTIMIZATION_GROUP* g : m_optimization_group_vec) {
        std::fprintf(f, "\tOptimization Group #%d\n", n++);
        std::fprintf(f, "\t\tOptimization Group Data:\n");
        std::fprintf(f, "\t\t\tcurrent_best_score1_wc_slack: %d\n", g->current_best_score1_wc_slack);
        std::fprintf(f, "\t\t\tcurrent_best_score2_sum_of_wc_slack: %d\n", g->current_best_score2_sum_of_wc_slack);
        std::fprintf(f, "\t\t\ttmp_score1_wc_slack: %d\n", g->tmp_score1_wc_slack);
        std::fprintf(f, "\t\t\ttmp_score2_sum_of_wc_slack: %d\n", g->tmp_score2_sum_of_wc_slack);
        std::fprintf(f, "\n");
    }
    std::fprintf(f, "\n\n");
    std::fprintf(f, "VEC_OF_OPTIMIZATION_ELEMENT:\n");
    // Prints one line per edge, all setup corners first and then all hold corners. Corner i of the
    // slack array is labelled from m_timing_models[i], so the two must keep the same order.
    const auto write_edges = [&](const std::vector<TDB_EDGE_SLACK_INFO*>& edges) {
        for (const TDB_EDGE_SLACK_INFO* info : edges) {
            std::fprintf(f, "\t\t\t%d - slack: ", info->edge_id);
            for (int i = 0; i < m_num_timing_models; ++i)
                std::fprintf(f, "slack[tsu][%s]):%d ",
                             CUT_DELAY_CHAIN_UTIL::get_timing_mondel_type_string(m_timing_models[i]),
                             info->slack[0][i]);
            for (int i = 0; i < m_num_timing_models; ++i)
                std::fprintf(f, "slack[th][%s]):%d ",
                             CUT_DELAY_CHAIN_UTIL::get_timing_mondel_type_string(m_timing_models[i]),
                             info->slack[1][i]);
            std::fprintf(f, "\n");
        }
    };
    int k = 0;
    // Slacks are repeated under every element that lists the edge, so a shared edge appears
    // several times with the same numbers.
    for (const OPTIMIZATION_ELEMENT* e : m_optimization_element_vec) {
        write_element_head(f, k++, e);
        std::fprintf(f, "\t\tOptimization Element Pos Edge Ids:\n");
        write_edges(e->pos_edges);
        std::fprintf(f, "\t\tOptimization Element Neg Edge Ids:\n");
        write_edges(e->neg_edges);
        std::fprintf(f, "\t\tOptimization Element Data:\n");
        std::fprintf(f, "\t\t\twc_slack[tsu]:%d\n", e->wc_slack[0]);
        std::fprintf(f, "\t\t\twc_slack[th]:%d\n", e->wc_slack[1]);
        std::fprintf(f, "\t\t\tinitial_setting:%d\n", e->initial_setting);
        std::fprintf(f, "\t\t\tcurrent_best_setting:%d\n", e->current_best_setting);
        std::fprintf(f, "\t\t\ttmp_setting:%d\n", e->tmp_setting);
        std::fprintf(f, "\t\t\tmin_setting:%d\n", e->min_setting);
        std::fprintf(f, "\t\t\tmax_setting:%d\n", e->max_setting);
    }
    std::fclose(f);
}

// Appends one line per call, so the file grows through the search and also keeps lines from
// earlier runs in the same directory. Opening and closing it each time means finished lines are
// not left in a buffer. The slacks and trial setting are read as they stand, so the caller must
// update both before calling.
void FDRGN_AUTO_DELAY_CHAIN_OP::dump_optimization_timing_info_for_opt_element(OPTIMIZATION_ELEMENT* e) {
    if (!m_verbose_optimizations || e == nullptr) return;
    FILE* f = FIO_FILE_SYSTEM::fopen(FIO_PATH("fdrgn_optimization_timing_info_for_opt_element.out"), "a");
    if (f == nullptr) return;
    std::fprintf(f, "Opt Element Element Type:%s ", kind_name(e->type));
    std::fprintf(f, "Atom Name (Id): %s (%d) -- ", atom_name(e->atom).c_str(), atom_id(e->atom));
    std::fprintf(f, "twc_slack[tsu]:%d ", e->wc_slack[0]);
    std::fprintf(f, "twc_slack[th]:%d ", e->wc_slack[1]);
    std::fprintf(f, "tmp_setting:%d\n", e->tmp_setting);
    std::fclose(f);
}
