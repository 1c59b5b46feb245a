#pragma once
// A test with ::korvane::fitter_utilities loaded in a Tcl session, and the
// commands' printed lines.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "suite/testkit/suite_test.h"
#include "suite/testkit/tcl_session.h"

class FTCL_UTILITIES_TEST : public suite_test::WORLD_TEST {
protected:
    void SetUp() override {
        WORLD_TEST::SetUp();
        m_tcl = std::make_unique<suite_test::TCL_SESSION>();
        ASSERT_EQ(TCL_OK, eval("load_package fitter_utilities").code) << eval("set errorInfo").result;
    }
    void TearDown() override {
        m_tcl.reset();
        WORLD_TEST::TearDown();
    }
    suite_test::TCL_RESULT eval(const std::string& script) { return m_tcl->eval(script); }
    // The code and what the command printed.
    struct RUN {
        suite_test::TCL_RESULT result;
        std::string out;
    };
    RUN run(const std::string& script) {
        testing::internal::CaptureStdout();
        RUN r;
        r.result = eval(script);
        r.out = testing::internal::GetCapturedStdout();
        return r;
    }

    std::unique_ptr<suite_test::TCL_SESSION> m_tcl;
};
