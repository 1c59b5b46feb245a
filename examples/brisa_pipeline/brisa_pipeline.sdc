create_clock -name clk -period 4.0 [get_ports clk]
set_input_delay -clock clk 0.0 [get_ports din]
set_output_delay -clock clk 0.0 [get_ports dout]
