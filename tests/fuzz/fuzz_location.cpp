// Location-name parser on a real device: any text parses to nothing, one
// location or a box; a named site, block or routing element has a location
// that leads back to it.
#include <cstdint>
#include <string>

#include "suite/dev/dev.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    static DEV_DEVICE* device = DMGR_UTILITY::create_device("duskar_t1");
    fuzz_check(device != nullptr, "no device duskar_t1");
    const DEV_DIE_INFO* die = device->get_die_info();
    const std::string text(reinterpret_cast<const char*>(data), size);
    DEV_LOCATION_PARSE parse;
    const bool ok = die->parse_location(text, &parse);
    fuzz_check(ok == (parse.kind != 0), "result and kind disagree for '" + text + "'");
    fuzz_check(parse.kind >= 0 && parse.kind <= 2, "kind " + std::to_string(parse.kind));
    if (parse.kind == 1 && parse.gid != DEV_ILLEGAL_GLOBAL_ID) {
        DEV_LOCATION at;
        fuzz_check(die->get_location(parse.gid, &at), "named '" + text + "' has no location");
    }
    return 0;
}
