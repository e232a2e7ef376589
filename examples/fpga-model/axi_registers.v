// The example's register block: an AXI4-Lite slave, as a designer writes it.
// Byte addresses, 32-bit words, little-endian:
//
//   0x00  ID        read only, 0x4D565201
//   0x04  SCRATCH   read/write, 0 after reset
//   0x08  STATUS    read only: bits 4..0 FIFO level, bit 8 FIFO empty,
//                   bit 9 FIFO full, bit 10 overflow (a push while full;
//                   sticky, any write to STATUS clears it)
//   0x0C  SEED      read/write: restarts the pattern at the value written
//   0x10  FIFO      write pushes, read pops (16 words deep); a read of the
//                   empty FIFO returns 0x0BADF1F0 and pops nothing
//   0x14  COUNTER   read only: clock cycles since reset (wraps at 2^32)
//   0x18  RATE      read/write: the producer makes one word every RATE
//                   cycles; 0 (after reset) stops it
//   0x1C  PSTATUS   read only: bits 15..0 producer FIFO level, bit 16 empty,
//                   bit 17 full, bit 18 overflow (a word came due while the
//                   FIFO was full and was dropped; sticky, any write to
//                   PSTATUS clears it)
//   0x00010000 .. 0x0001FFFF  PATTERN: every read anywhere in the window
//                   returns the next word of the counter SEED, SEED+1, ...
//
// SCRATCH, SEED and RATE take the byte lanes whose WSTRB bit is set.  An
// undecoded address, a write into PATTERN and a read of nothing answer
// SLVERR.  One transaction at a time per direction.
`default_nettype none

module axi_registers (
    input  wire        clk,
    input  wire        aresetn,
    // AXI4-Lite slave
    input  wire [31:0] s_axi_awaddr,
    input  wire        s_axi_awvalid,
    output reg         s_axi_awready,
    input  wire [31:0] s_axi_wdata,
    input  wire [3:0]  s_axi_wstrb,
    input  wire        s_axi_wvalid,
    output reg         s_axi_wready,
    output reg  [1:0]  s_axi_bresp,
    output reg         s_axi_bvalid,
    input  wire        s_axi_bready,
    input  wire [31:0] s_axi_araddr,
    input  wire        s_axi_arvalid,
    output reg         s_axi_arready,
    output reg  [31:0] s_axi_rdata,
    output reg  [1:0]  s_axi_rresp,
    output reg         s_axi_rvalid,
    input  wire        s_axi_rready,
    // the producer's controls
    output reg  [31:0] rate,
    output reg         producer_clear,
    input  wire [15:0] producer_level,
    input  wire        producer_full,
    input  wire        producer_overflow
);
    localparam [1:0]  OKAY = 2'b00, SLVERR = 2'b10;
    localparam [31:0] ID = 32'h4D56_5201, FIFO_EMPTY = 32'h0BAD_F1F0;
    localparam [31:0] A_ID = 32'h00, A_SCRATCH = 32'h04, A_STATUS = 32'h08, A_SEED = 32'h0C, A_FIFO = 32'h10,
                      A_COUNTER = 32'h14, A_RATE = 32'h18, A_PSTATUS = 32'h1C;

    reg [31:0] scratch, seed, next_word, counter;
    reg        overflow;
    wire [31:0] fifo_head;
    wire [4:0]  level;

    wire empty = level == 5'd0;
    wire full  = level == 5'd16;
    wire [31:0] status  = {21'b0, overflow, full, empty, 3'b0, level};
    wire [31:0] pstatus = {13'b0, producer_overflow, producer_full, producer_level == 16'd0, producer_level};

    function automatic [31:0] merge(input [31:0] old, input [31:0] data, input [3:0] strobe);
        merge = {strobe[3] ? data[31:24] : old[31:24], strobe[2] ? data[23:16] : old[23:16],
                 strobe[1] ? data[15:8] : old[15:8], strobe[0] ? data[7:0] : old[7:0]};
    endfunction

    wire in_pattern_r = s_axi_araddr[31:16] == 16'h0001;
    reg [31:0] read_value;
    reg        read_decoded;
    always @(*) begin
        read_value   = 32'b0;
        read_decoded = 1'b1;
        if (in_pattern_r)
            read_value = next_word;
        else
            case (s_axi_araddr)
                A_ID:      read_value = ID;
                A_SCRATCH: read_value = scratch;
                A_STATUS:  read_value = status;
                A_SEED:    read_value = seed;
                A_FIFO:    read_value = empty ? FIFO_EMPTY : fifo_head;
                A_COUNTER: read_value = counter;
                A_RATE:    read_value = rate;
                A_PSTATUS: read_value = pstatus;
                default:   read_decoded = 1'b0;
            endcase
    end

    wire write_decoded = s_axi_awaddr <= A_PSTATUS && s_axi_awaddr[1:0] == 2'b00;
    wire write_now = s_axi_awready && s_axi_awvalid && s_axi_wready && s_axi_wvalid;
    wire read_now  = s_axi_arready && s_axi_arvalid;
    wire push = write_now && s_axi_awaddr == A_FIFO;
    wire pop  = read_now && s_axi_araddr == A_FIFO;

    sync_fifo #(.DEPTH_LOG2(4)) fifo (
        .clk(clk), .aresetn(aresetn), .push(push), .wdata(s_axi_wdata), .pop(pop), .rdata(fifo_head),
        .count(level));

    always @(posedge clk) begin
        counter <= counter + 32'd1;
        producer_clear <= 1'b0;
        if (!aresetn) begin
            s_axi_awready <= 1'b0;
            s_axi_wready  <= 1'b0;
            s_axi_bvalid  <= 1'b0;
            s_axi_bresp   <= OKAY;
            s_axi_arready <= 1'b0;
            s_axi_rvalid  <= 1'b0;
            s_axi_rresp   <= OKAY;
            s_axi_rdata   <= 32'b0;
            scratch   <= 32'b0;
            seed      <= 32'b0;
            next_word <= 32'b0;
            counter   <= 32'b0;
            rate      <= 32'b0;
            overflow  <= 1'b0;
        end else begin
            // Write: address and data together, while no response waits.
            s_axi_awready <= !s_axi_awready && s_axi_awvalid && s_axi_wvalid && !s_axi_bvalid;
            s_axi_wready  <= !s_axi_wready && s_axi_awvalid && s_axi_wvalid && !s_axi_bvalid;
            if (write_now) begin
                s_axi_bvalid <= 1'b1;
                s_axi_bresp  <= write_decoded ? OKAY : SLVERR;
                case (s_axi_awaddr)
                    A_SCRATCH: scratch <= merge(scratch, s_axi_wdata, s_axi_wstrb);
                    A_STATUS:  overflow <= 1'b0;
                    A_SEED: begin
                        seed      <= merge(seed, s_axi_wdata, s_axi_wstrb);
                        next_word <= merge(seed, s_axi_wdata, s_axi_wstrb);
                    end
                    A_FIFO:    if (full) overflow <= 1'b1;
                    A_RATE:    rate <= merge(rate, s_axi_wdata, s_axi_wstrb);
                    A_PSTATUS: producer_clear <= 1'b1;
                    default: ;
                endcase
            end else if (s_axi_bvalid && s_axi_bready) begin
                s_axi_bvalid <= 1'b0;
            end
            // Read: one address at a time, answered in the next cycle.
            s_axi_arready <= !s_axi_arready && s_axi_arvalid && !s_axi_rvalid;
            if (read_now) begin
                s_axi_rvalid <= 1'b1;
                s_axi_rdata  <= read_value;
                s_axi_rresp  <= read_decoded ? OKAY : SLVERR;
                if (in_pattern_r)
                    next_word <= next_word + 32'd1;
            end else if (s_axi_rvalid && s_axi_rready) begin
                s_axi_rvalid <= 1'b0;
            end
        end
    end
endmodule

`default_nettype wire
