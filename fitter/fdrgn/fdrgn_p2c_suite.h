#pragma once
// The suite calls of the transfer placer that need more than a line: the
// assignment reads, the cell-delay model queries and the periphery flow's
// location constraints, in the forms the placer works with.
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "suite/base/big_time.h"
#include "suite/dev/dev.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class DYGR_PLACE_INFO;
class DYGR_ROUTE_INFO;
class FDI_TIMING_MODEL;
class FITCC_ENV;
class FITCC_TDC_UTILITY;
class PFLOW_ENV;
struct FMAIN_LOCKED_CONSTRAINT;

namespace p2c_suite {

// Transfer kind (variable 839) of the project, of an atom's instance; 0
// when not set.
int project_transfer_kind(FITCC_ENV* env);
int atom_transfer_kind(const CDB_ATOM_NODE* atom);
// Typed per-instance assignments; false (enumeration: 0) when absent.
bool int_option(const CDB_ATOM_NODE* atom, int variable, int* value);
bool time_option(const CDB_ATOM_NODE* atom, int variable, BIG_TIME* value);
int enum_option(const CDB_ATOM_NODE* atom, int variable);
int instance_key(const CDB_ATOM_NODE* atom);

std::shared_ptr<const FDI_TIMING_MODEL> get_timing_model(const DEV_DEVICE* device, int kind,
                                                         DEV_TIMING_MODEL_ENUM model, bool* is_real,
                                                         bool* fully_sampled);
DEV_TIMING_MODEL_ENUM default_slow_timing_corner(const DEV_DEVICE* device);
std::string timing_model_name(DEV_TIMING_MODEL_ENUM model);
std::string device_name(const DEV_DEVICE* device);
// Four factors of model against other.
std::vector<float> scaling_factors(const FDI_TIMING_MODEL& model, const std::shared_ptr<const FDI_TIMING_MODEL>& other,
                                   int a, int b, int c);
// The four delay values in seconds of a path of device elements.
std::vector<float> path_delay(const FDI_TIMING_MODEL& model, const std::vector<int>& elements);
// The switch-delay records (eight floats each) of a routing element.
std::vector<std::vector<float>> switch_delays(const FDI_TIMING_MODEL& model, std::uint32_t gid);

FITCC_TDC_UTILITY* get_tdc_utility(FITCC_ENV* env, int timing_model_set);
void quick_timing_analysis(FITCC_TDC_UTILITY* tdc, bool hold);
void annotate_delays_of_connection(FITCC_TDC_UTILITY* tdc, const CDB_ATOM_NODE* atom, int port_type, int index,
                                   int max, int min);
// Slack in ps of the edge into the terminal; 2147483647 when untimed.
int slack(FITCC_TDC_UTILITY* tdc, const CDB_ATOM_NODE* atom, int port_type, int index);

bool is_velp_marked_reg_with_place_check(const CDB_ATOM_NODE* atom, bool check);
bool iterms_identical(const CDB_ATOM_ITERM* a, const CDB_ATOM_ITERM* b);
bool atom_from_pfit_netlist(const CDB_ATOM_NODE* atom);
// The periphery flow's fixed location of the atom (x, y, z); false when none.
bool fixed_location(PFLOW_ENV* pflow, const CDB_ATOM_NODE* atom, std::tuple<int, int, int>* location);
// Locations the constraint covers (an exact one: 1).
long long constraint_area(const FMAIN_LOCKED_CONSTRAINT& constraint);
// (x, y) of a placed atom; (-1, -1) otherwise.
void atom_xy(const DYGR_ROUTE_INFO* route, const DYGR_PLACE_INFO* place, const CDB_ATOM_NODE* atom, int* x, int* y);

// The parallel-job claim around the switch-delay loop.
class SCOPED_PARALLEL_CLAIM {
public:
    SCOPED_PARALLEL_CLAIM();
    ~SCOPED_PARALLEL_CLAIM();
    SCOPED_PARALLEL_CLAIM(const SCOPED_PARALLEL_CLAIM&) = delete;
    SCOPED_PARALLEL_CLAIM& operator=(const SCOPED_PARALLEL_CLAIM&) = delete;

private:
    std::shared_ptr<void> m_claim;
};

}  // namespace p2c_suite
