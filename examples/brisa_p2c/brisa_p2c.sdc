# Two core clocks: the UIB's registers on clk, the ESRAM's on clk2.
create_clock -name clk -period 5.0 [get_ports clk]
create_clock -name clk2 -period 4.0 [get_ports clk2]
