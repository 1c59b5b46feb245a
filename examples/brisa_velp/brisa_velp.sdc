create_clock -name clk -period 5.0 [get_ports clk]
create_clock -name clk2 -period 5.0 [get_ports clk2]
