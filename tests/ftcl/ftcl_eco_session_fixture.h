#pragma once
// A fitted-design test with a Tcl session that has loaded the eco package:
// the change engine's process-wide settings start from their defaults, and
// the ECO design is unloaded at the end.
#include <gtest/gtest.h>

#include <memory>

#include "fitter/ftcl/ftcl_eco_vcm.h"
#include "suite/testkit/fit_test.h"
#include "suite/testkit/tcl_session.h"

class ECO_SESSION_TEST : public suite_test::FIT_ENV_TEST {
protected:
    void SetUp() override {
        FIT_ENV_TEST::SetUp();
        ftcl_eco_engine_settings() = FTCL_ECO_ENGINE_SETTINGS();
        m_tcl = std::make_unique<suite_test::TCL_SESSION>();
        ASSERT_EQ(TCL_OK, m_tcl->eval("load_package eco").code);
    }
    void TearDown() override {
        m_tcl->eval("eco unload_design");
        m_tcl.reset();
        FIT_ENV_TEST::TearDown();
    }
    std::unique_ptr<suite_test::TCL_SESSION> m_tcl;
};
