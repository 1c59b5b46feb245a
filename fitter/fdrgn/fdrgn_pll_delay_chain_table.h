#pragma once
// The constant rows of the PLL delay-chain model table, in table order
// (fdrgn_pll_delay_chain_table_auto.cpp, written by
// scripts/gen_pll_delay_chain_table.py).
constexpr int FDRGN_PLL_DELAY_CHAIN_ROW_COUNT = 2592;

struct PLL_DELAY_CHAIN_MODEL_ROW_DATA {
    int device;
    const char* parameter;
    const char* corner;
    int value;
};

extern const PLL_DELAY_CHAIN_MODEL_ROW_DATA fdrgn_pll_delay_chain_rows[FDRGN_PLL_DELAY_CHAIN_ROW_COUNT];
