#pragma once
// Base family codes (FITCC_ENV::get_base_family_code) the stage driver's
// steps tell apart.
enum FDRGN_BASE_FAMILY : unsigned {
    FDRGN_FAMILY_CORVEL_X = 15,
    FDRGN_FAMILY_DUSKAR = 28,
    FDRGN_FAMILY_BRISA = 48,
    FDRGN_FAMILY_CORVEL = 50,
};
