// JSON values and run-time loading.
#include "suite/base/json_value.h"
#include "suite/base/thr.h"
#include "suite/testkit/suite_test.h"

namespace {

using BaseJsonThr = suite_test::WORLD_TEST;

// Renders values compactly, to see kinds and order through the visitor.
struct FLAT : json::ConstVisitor {
    // Grows across visits and is never cleared, so use a fresh object for each rendering.
    std::string out;
    void visit_null(const json::Null&) override { out += "null"; }
    void visit_boolean(const json::Boolean& b) override { out += b.value() ? "true" : "false"; }
    void visit_string(const json::String& s) override { out += "'" + s.value() + "'"; }
    // The cast drops any fraction, which is enough for the whole numbers used here.
    void visit_number(const json::Number& n) override { out += std::to_string(static_cast<int>(n.value())); }
    void visit_object(const json::Object& o) override {
        out += "{";
        for (std::size_t i = 0; i < o.size(); ++i) {
            out += (i ? "," : "") + o.name(i) + ":";
            // Passing the visitor itself down makes nested values append to the same string,
            // between the brackets of their parent.
            o.value(i).accept(*this);
        }
        out += "}";
    }
    void visit_array(const json::Array& a) override {
        out += "[";
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (i) out += ",";
            a[i].accept(*this);
        }
        out += "]";
    }
};

TEST_F(BaseJsonThr, ValuesKeepOrderAndCopyDeeply) {
    json::Array arr;
    arr.push_back(json::Number(1)).push_back(json::Null()).push_back(json::Object());
    json::Object o;
    // "z" goes in before "a", so a container that sorted its names would fail the comparison
    // below.
    o.add("z", json::String("s")).add("a", json::Boolean(true)).add("list", arr);
    // The copy is taken before "late" is added. If the two shared storage, the new member would
    // show up in the copy as well.
    json::Object copy = o;
    o.add("late", json::Number(2));
    FLAT f;
    copy.accept(f);
    EXPECT_EQ("{z:'s',a:true,list:[1,null,{}]}", f.out);
    EXPECT_NE(nullptr, o.find("late"));
    EXPECT_EQ(nullptr, copy.find("late"));
}

TEST_F(BaseJsonThr, LoadingReportsTheLoaderError) {
    // A failed load gives null, and the reason has to be fetched separately with
    // thr_drl_get_error.
    EXPECT_EQ(nullptr, thr_drl_load("libkorvane_no_such_library.so"));
    EXPECT_NE(std::string::npos, std::string(thr_drl_get_error()).find("libkorvane_no_such_library.so"));
    // The suite library itself is loadable and exports the Tcl entry point.
    const std::string path = std::string(KORVANE_BUILD_LIB_DIR) + "/libkorvane_suite.so";
    // Loading the same path twice gives two separate handles, and each needs its own unload before
    // the ledger is empty.
    suite::THR_DRL_LIBRARY* a = thr_drl_load(path.c_str());
    suite::THR_DRL_LIBRARY* b = thr_drl_load(path.c_str());
    ASSERT_NE(nullptr, a);
    EXPECT_NE(a, b);
    EXPECT_NE(nullptr, thr_drl_find_function(a, "Korvane_suite_Init"));
    EXPECT_EQ(nullptr, thr_drl_find_function(a, "no_such_function"));
    // The failed lookup has set its own error text, which now names the function.
    EXPECT_NE(std::string::npos, std::string(thr_drl_get_error()).find("no_such_function"));
    thr_drl_unload(a);
    thr_drl_unload(b);
    EXPECT_TRUE(suite::ledger_live().empty());
}

// Libraries of the installation come from the caller's run-path folders
// (here the suite library's own, the build's lib folder), whatever the
// loader's search would find; only an explicitly given bare name falls back
// to that search.
TEST_F(BaseJsonThr, LoadingBesideTheCallerFindsTheInstallationsLibraries) {
    // The address of a function tells in which library the caller lives; the folder of that
    // library is where the search begins.
    const void* suite_function = reinterpret_cast<const void*>(&thr_drl_load);
    EXPECT_EQ(std::string(KORVANE_BUILD_LIB_DIR), thr_drl_own_dir(suite_function));
    struct CASE {
        std::string name;
        bool named_explicitly;
        bool loads;
        std::string error;
    };
    const std::string fitapi = std::string(KORVANE_BUILD_LIB_DIR) + "/libkorvane_fitapi.so";
    // The two libm rows differ only in the flag: the system library loads when it was named
    // explicitly and is refused otherwise, although the loader could find it. A full path, as in
    // the second row, loads without the flag.
    const CASE cases[] = {
        {"libkorvane_fitapi.so", false, true, ""},
        {fitapi, false, true, ""},
        {"libm.so.6", true, true, ""},
        {"libm.so.6", false, false, "libm.so.6: cannot open shared object file: No such file or directory"},
        {"libkorvane_no_such_library.so", false, false,
         "libkorvane_no_such_library.so: cannot open shared object file: No such file or directory"},
    };
    for (const CASE& c : cases) {
        suite::THR_DRL_LIBRARY* lib = thr_drl_load_beside(suite_function, c.name, c.named_explicitly);
        EXPECT_EQ(c.loads, lib != nullptr) << c.name;
        if (!c.loads) {
            // The error is read before the unload and before the next case can replace it.
            EXPECT_EQ(c.error, thr_drl_get_error()) << c.name;
        }
        // In the refused rows lib is null, so the unload has to accept null.
        thr_drl_unload(lib);
    }
    const std::vector<std::string> loads = suite_test::calls("thr_drl_load");
    ASSERT_FALSE(loads.empty());
    // The bare name of the first row was tried first as a full path in the caller's folder, not
    // handed to the loader as it stands.
    EXPECT_EQ("thr_drl_load(" + fitapi + ")", loads[0]);
}

}  // namespace
