#pragma once
// Build kind queries of the suite's debug library. Recording: journal
// "gen_debug_is_customer_build()"; the script of that name gives the
// answer (default false: a development build).
bool gen_debug_is_customer_build();
