#pragma once
// Out-of-line size functions of the container library; the KTL headers call
// them and rely only on a nonzero result.

// Smallest prime not below n (2 for n <= 2).
unsigned ktl_hash_lite_get_next_prime(unsigned n);
// Next bucket count of a growing KTL_HASH_LITE: a prime of about 1.5 n, above n.
unsigned ktl_hash_lite_50_percent_increase_size(unsigned n);
// The same for KTL_HASH.
unsigned ktl_hash_50_percent_increase_size(unsigned n);
