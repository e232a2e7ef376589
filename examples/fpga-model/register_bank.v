// An example FPGA design of the kind that sits behind the board's FX3: a
// register bank, a FIFO port and a pattern generator on a simple synchronous
// bus.  Byte addresses, 32-bit words:
//
//   0x00000000  ID        read only, 0x4D565201
//   0x00000004  SCRATCH   read/write, 0 after reset
//   0x00000008  STATUS    read only: bits 4..0 FIFO level, bit 8 FIFO empty,
//                         bit 9 FIFO full, bit 10 overflow (a push while full;
//                         sticky, any write to STATUS clears it)
//   0x0000000C  SEED      read/write: restarts the pattern at the value written
//   0x00000010  FIFO      write pushes, read pops (16 words deep); a read of the
//                         empty FIFO returns 0x0BADF1F0 and pops nothing
//   0x00010000  PATTERN   64 KiB read-only window: every read anywhere in it
//   ..0x0001FFFF          returns the next word of the counter SEED, SEED+1, ...
//
// Bus: the host side holds addr, wdata and one of we / re until ready; the
// design answers in the cycle after it samples them.  An address it does not
// decode never gets ready, as on a real bus without an error line.
`default_nettype none

module register_bank (
    input  wire        clk,
    input  wire        rst,    // synchronous, active high
    input  wire [31:0] addr,
    input  wire [31:0] wdata,
    input  wire        we,
    input  wire        re,
    output reg  [31:0] rdata,
    output reg         ready
);
    localparam [31:0] ID         = 32'h4D56_5201;
    localparam [31:0] FIFO_EMPTY = 32'h0BAD_F1F0;
    localparam [31:0] A_ID       = 32'h0000_0000;
    localparam [31:0] A_SCRATCH  = 32'h0000_0004;
    localparam [31:0] A_STATUS   = 32'h0000_0008;
    localparam [31:0] A_SEED     = 32'h0000_000C;
    localparam [31:0] A_FIFO     = 32'h0000_0010;

    reg [31:0] scratch;
    reg [31:0] seed;
    reg [31:0] next_word;
    reg [31:0] fifo [0:15];
    reg [3:0]  wptr;
    reg [3:0]  rptr;
    reg [4:0]  level;
    reg        overflow;

    wire empty      = level == 5'd0;
    wire full       = level == 5'd16;
    wire in_pattern = addr[31:16] == 16'h0001;
    wire [31:0] status = {21'b0, overflow, full, empty, 3'b0, level};
    wire push = we && addr == A_FIFO && !full;
    wire pop  = re && addr == A_FIFO && !empty;

    // What a read at addr returns, and whether the access is decoded at all.
    reg [31:0] value;
    reg        decoded;
    always @(*) begin
        value   = 32'b0;
        decoded = 1'b1;
        if (in_pattern) begin
            value   = next_word;
            decoded = re;
        end else begin
            case (addr)
                A_ID:      value = ID;
                A_SCRATCH: value = scratch;
                A_STATUS:  value = status;
                A_SEED:    value = seed;
                A_FIFO:    value = empty ? FIFO_EMPTY : fifo[rptr];
                default:   decoded = 1'b0;
            endcase
        end
    end

    always @(posedge clk) begin
        ready <= 1'b0;
        if (rst) begin
            rdata     <= 32'b0;
            scratch   <= 32'b0;
            seed      <= 32'b0;
            next_word <= 32'b0;
            wptr      <= 4'd0;
            rptr      <= 4'd0;
            level     <= 5'd0;
            overflow  <= 1'b0;
        end else if ((we || re) && decoded) begin
            ready <= 1'b1;
            if (re)
                rdata <= value;
            if (we) begin
                case (addr)
                    A_SCRATCH: scratch <= wdata;
                    A_STATUS:  overflow <= 1'b0;
                    A_SEED: begin
                        seed      <= wdata;
                        next_word <= wdata;
                    end
                    A_FIFO: if (full) overflow <= 1'b1;
                    default: ;
                endcase
            end
            if (push) begin
                fifo[wptr] <= wdata;
                wptr       <= wptr + 4'd1;
                level      <= level + 5'd1;
            end
            if (pop) begin
                rptr  <= rptr + 4'd1;
                level <= level - 5'd1;
            end
            if (re && in_pattern)
                next_word <= next_word + 32'd1;
        end
    end
endmodule

`default_nettype wire
