#pragma once
// Start-up of the ALM (lale) and LAB legality libraries before the port maps
// are built. Recording: journal "lale_initialize_threads()" and "lab_dummy()".
void lale_initialize_threads();
void lab_dummy();
