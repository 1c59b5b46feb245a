#pragma once
// Module name that header code reports its internal errors under; each
// library compiles the shared headers with its own name.
#ifndef KORVANE_MODULE
#define KORVANE_MODULE "FDRGN"
#endif
