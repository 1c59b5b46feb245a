// LAB pins as the transfer placement reads them: port names in capitals per
// family, and LAB data that the LCELL periphery router divides by.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "suite/dev/dev.h"
#include "suite/dev/dygr.h"
#include "suite/testkit/suite_test.h"

namespace {

namespace fs = std::filesystem;

class LabPinNamesTest : public suite_test::WORLD_TEST {};

// The port-name query gives the pin's name in capitals, with the LEIM part
// of the family's direct inputs and the LABOUT number the C2P mapping reads;
// a wire is no pin.
TEST_F(LabPinNamesTest, PortNamesAreTheFamilysPinNamesInCapitals) {
    struct CASE {
        const char* part;
        const char* pin;
        int port_type;
        const char* name;
        int index;  // of the LAB routing element
    };
    const CASE cases[] = {
        {"corvel_s1", "leime0[3]", 1, "LEIME0[3]", 24},  {"corvel_s1", "leimf1[9]", 1, "LEIMF1[9]", 79},
        {"corvel_s1x", "leime1[1]", 1, "LEIME1[1]", 9},  {"corvel_s1x", "laboutb[19]", 2, "LABOUTB[19]", 129},
        {"duskar_t1", "leime[0]", 1, "LEIME[0]", 3},     {"duskar_t1", "laboutt[6]", 2, "LABOUTT[6]", 95},
        {"brisa_t1", "leimb[2]", 1, "LEIMB[2]", 23},     {"brisa_t1", "laboutt[19]", 2, "LABOUTT[19]", 113},
        {"brisa_t1", "laboutb[0]", 2, "LABOUTB[0]", 114},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.part) + " " + c.pin);
        DEV_DEVICE* device = DMGR_UTILITY::create_device(c.part);
        ASSERT_NE(nullptr, device);
        const DYGR_ROUTE_INFO* route = device->get_route_info();
        DEV_GID lab = DEV_ILLEGAL_GLOBAL_ID;
        for (DEV_GID b : device->get_place_info()->gids(DEV_ELEMENT_LAB))
            if (device->get_place_info()->is_block(b) && device->get_place_info()->get_block_type_name(b) == "LAB") {
                lab = b;
                break;
            }
        ASSERT_NE(DEV_ILLEGAL_GLOBAL_ID, lab);
        const DEV_GID pin = route->get_block_icd_port_gid(lab, c.port_type, c.pin);
        ASSERT_NE(DEV_ILLEGAL_GLOBAL_ID, pin);
        std::string name;
        ASSERT_TRUE(route->get_port_name(pin, &name));
        EXPECT_EQ(c.name, name);
        EXPECT_EQ(DEV_ELEMENT_LAB_RE, route->get_route_element(pin)->get_element_enum());
        EXPECT_EQ(c.index, route->get_route_element(pin)->get_index());
        const DEV_GID wire = route->gids(DEV_ELEMENT_H4).front();
        EXPECT_FALSE(route->get_port_name(wire, &name));
    }
}

// A part whose LAB data 33 or 34 is 0, or whose 34 is below 33 (34 div 33
// is a divisor), is refused when the catalogue is read.
TEST_F(LabPinNamesTest, LabDataThatWouldDivideByZeroIsRefused) {
    const fs::path source = fs::path(KORVANE_DATA_DIR);
    const struct {
        const char* key;
        const char* value;
        const char* error;
    } cases[] = {
        {"33", "0", "device integer data 33 must not be 0"},
        {"34", "0", "device integer data 34 must not be 0"},
        {"34", "1", "device integer data 34 must not be below 33"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        const fs::path dir =
            fs::temp_directory_path() / ("korvane_labdata_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
        fs::create_directories(dir);
        fs::copy(source / "arch", dir / "arch");
        std::string text = suite_test::read_file((source / "parts.json").string());
        const std::string from = std::string("\"") + c.key + "\": " + (std::string(c.key) == "33" ? "2" : "4");
        const std::size_t at = text.find(from);
        ASSERT_NE(std::string::npos, at);
        text.replace(at, from.size(), std::string("\"") + c.key + "\": " + c.value);
        const fs::path file = dir / "parts.json";
        std::ofstream(file) << text;
        {
            suite_test::SETTINGS_SCOPE scope({{"suite_data_dir", dir.string()}});
            EXPECT_INTERNAL_ERROR_IN(DMGR_UTILITY::create_device("duskar_t1"), file.string() + ": " + c.error,
                                     "SUITE");
        }
        fs::remove_all(dir);
    }
}

}  // namespace
