#include "suite/testkit/fit_test.h"

#include <stdexcept>

#include "suite/cfg/cfg.h"
#include "suite/fit/fsac.h"
#include "suite/hdb/khd.h"
#include "suite/io/fit_check.h"

namespace suite_test {

std::string build_library(const std::string& file_name) { return std::string(KORVANE_BUILD_LIB_DIR) + "/" + file_name; }

void use_build_libraries() {
    cfg_set_value("fitapi_library_name", build_library("libkorvane_fitapi.so"));
    cfg_set_value("rtm_library_name", build_library("libkorvane_rtm.so"));
}

void use_fitapi_library(const std::string& file_name) {
    cfg_set_value("fitapi_library_name", build_library(file_name));
}

suite::VELP_OVERRIDES& velp() { return suite::velp_overrides(); }

suite::FITCC_STATE& fitcc() { return suite::fitcc_state(); }

std::unique_ptr<CMP_FACADE> make_facade(const DESIGN& design) {
    if (suite::fitcc_current_design().netlist != design.top())
        throw std::invalid_argument("make_facade: the design's project is not the open one");
    return std::make_unique<CMP_FACADE>();
}

std::unique_ptr<FITCC_ENV> make_fitter_env(const DESIGN& design, CMP_FACADE* cmp) {
    if (suite::fitcc_current_design().netlist != design.top())
        throw std::invalid_argument("make_fitter_env: the design's project is not the open one");
    return std::make_unique<FITCC_ENV>(cmp, 0, fsac_device_factory_fn);
}

std::string fit_check_report(bool routed) {
    std::string report;
    suite::check_open_fit(routed, &report);
    return report;
}

void FIT_ENV_TEST::TearDown() {
    m_env.reset();
    m_cmp.reset();
    m_design.reset();
    WORLD_TEST::TearDown();
}

void FIT_ENV_TEST::open(DESIGN_BUILDER& builder) {
    m_design = std::make_unique<DESIGN>(builder.build());
    m_cmp = make_facade(*m_design);
    m_env = make_fitter_env(*m_design, m_cmp.get());
}

}  // namespace suite_test
