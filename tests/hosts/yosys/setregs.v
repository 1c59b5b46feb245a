// Registers whose reset gives 1, as real designs have them: a 16-bit LFSR
// with a non-zero seed, a one-hot state machine, a shift register and an
// accumulator under an asynchronous active-low reset that loads a start
// value, an active-low output held high in reset, and the enable and
// negative-edge forms.
module setregs (
    input clk, rst, arst_n, en, go,
    input [3:0] din,
    output [15:0] lfsr,
    output [3:0] state,
    output [3:0] shift,
    output reg [5:0] acc,
    output reg ready_n,
    output reg [3:0] held,
    output reg [3:0] gated,
    output reg [3:0] falling
);
    // $_SDFF_PP1_ (and PP0 for the seed's zeros): x^16 + x^14 + x^13 + x^11 + 1.
    reg [15:0] r_lfsr;
    always @(posedge clk)
        if (rst) r_lfsr <= 16'hACE1;
        else r_lfsr <= {r_lfsr[14:0], r_lfsr[15] ^ r_lfsr[13] ^ r_lfsr[12] ^ r_lfsr[10]};
    assign lfsr = r_lfsr;

    // One-hot state machine: the idle bit sets in reset ($_SDFFE_PP1P_
    // where Yosys folds `en` into the register).
    reg [3:0] r_state;
    always @(posedge clk)
        if (rst) r_state <= 4'b0001;
        else if (en)
            case (r_state)
                4'b0001: r_state <= go ? 4'b0010 : 4'b0001;
                4'b0010: r_state <= 4'b0100;
                4'b0100: r_state <= go ? 4'b1000 : 4'b0010;
                default: r_state <= 4'b0001;
            endcase
    assign state = r_state;

    // Shift register under an asynchronous active-low set ($_DFF_PN1_).
    reg [3:0] r_shift;
    always @(posedge clk or negedge arst_n)
        if (!arst_n) r_shift <= 4'b1111;
        else r_shift <= {r_shift[2:0], din[0]};
    assign shift = r_shift;

    // Accumulator that starts at 37 ($_DFFE_PN1P_ and PN0P).
    always @(posedge clk or negedge arst_n)
        if (!arst_n) acc <= 6'd37;
        else if (en) acc <= acc + din;

    // Active-low output held high in reset, asynchronous active-high
    // ($_DFF_PP1_).
    always @(posedge clk or posedge rst)
        if (rst) ready_n <= 1'b1;
        else ready_n <= ~(go & en);

    // Synchronous set with the reset acting only when enabled ($_SDFFCE_PP1P_).
    always @(posedge clk)
        if (en) begin
            if (rst) held <= 4'b1011;
            else held <= din ^ held;
        end

    // Synchronous active-low set with an active-low enable ($_SDFFE_PN1N_).
    always @(posedge clk)
        if (!arst_n) gated <= 4'b1111;
        else if (!go) gated <= gated + 1;

    // Negative edge, asynchronous active-low set ($_DFF_NN1_) and with an
    // enable ($_DFFE_NP1P_).
    always @(negedge clk or negedge arst_n)
        if (!arst_n) falling[1:0] <= 2'b11;
        else falling[1:0] <= {falling[0], din[1] ^ falling[1]};
    always @(negedge clk or posedge rst)
        if (rst) falling[3:2] <= 2'b11;
        else if (en) falling[3:2] <= falling[1:0] ^ falling[3:2];
endmodule
