#pragma once
// FDRGN_LUTRAM_CONVERSION_STEP: the LUT-RAM conversion of the RAM mapping
// library during planning, then its RAM power optimisation on the Duskar
// family. Built on the environment and run once.
class FITCC_ENV;

class FDRGN_LUTRAM_CONVERSION_STEP {
public:
    // Reads fdrgn_perform_lutram_conversion_at_plan (default on).
    explicit FDRGN_LUTRAM_CONVERSION_STEP(FITCC_ENV* env);
    FDRGN_LUTRAM_CONVERSION_STEP(const FDRGN_LUTRAM_CONVERSION_STEP&) = delete;
    FDRGN_LUTRAM_CONVERSION_STEP& operator=(const FDRGN_LUTRAM_CONVERSION_STEP&) = delete;

    // False when the conversion or the power optimisation failed.
    bool run();

private:
    FITCC_ENV* m_env;
    bool m_convert_at_plan;
};
