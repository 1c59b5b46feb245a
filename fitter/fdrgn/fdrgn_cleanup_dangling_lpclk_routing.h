#pragma once
// Removal of the dangling leaves of the LPCLK clock buffers' routing trees.
class FITCC_ENV;

void fdrgn_cleanup_dangling_lpclk_routing(FITCC_ENV* env);
