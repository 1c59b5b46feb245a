# The core clock at the pin; the EMIF clock, which the LPCLK buffer carries
# to the capture registers, is derived from it.
create_clock -name core_clk -period 5.0 [get_ports clk]
create_generated_clock -name emif_clk -source [get_ports clk] -divide_by 1 [get_cells lpclk_buf]
