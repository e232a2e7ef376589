// A design that records what the bus models drive, for their tests: an AXI4
// memory of 16 KiB (addresses wrap), an AXI4-Stream sink that always takes,
// and an AXI4-Lite port whose registers tell what they saw (byte addresses):
//   0x00 write bursts   0x04 beats of the last write burst (AWLEN+1)
//   0x08 beats of the last read burst (ARLEN+1)
//   0x0C beat of the last WLAST   0x10 WSTRB of that beat
//   0x14 AWBURST of the last write burst   0x18 longest write burst (beats)
//   0x1C packets (TLAST)   0x20 beats of the last packet   0x24 its last TKEEP
//   0x28 its last TDATA
// A write to 0x00..0xFF clears the records; 0x100 answers SLVERR, any other
// address DECERR.
`default_nettype none

module bus_recorder (
    input  wire        clk,
    input  wire        aresetn,
    // AXI4-Lite subordinate: the records
    input  wire [31:0] s_axil_awaddr,
    input  wire        s_axil_awvalid,
    output wire        s_axil_awready,
    input  wire [31:0] s_axil_wdata,
    input  wire [3:0]  s_axil_wstrb,
    input  wire        s_axil_wvalid,
    output wire        s_axil_wready,
    output reg  [1:0]  s_axil_bresp,
    output reg         s_axil_bvalid,
    input  wire        s_axil_bready,
    input  wire [31:0] s_axil_araddr,
    input  wire        s_axil_arvalid,
    output wire        s_axil_arready,
    output reg  [31:0] s_axil_rdata,
    output reg  [1:0]  s_axil_rresp,
    output reg         s_axil_rvalid,
    input  wire        s_axil_rready,
    // AXI4 subordinate: the memory
    input  wire [31:0] s_axi_awaddr,
    input  wire [7:0]  s_axi_awlen,
    input  wire [2:0]  s_axi_awsize,
    input  wire [1:0]  s_axi_awburst,
    input  wire        s_axi_awvalid,
    output wire        s_axi_awready,
    input  wire [31:0] s_axi_wdata,
    input  wire [3:0]  s_axi_wstrb,
    input  wire        s_axi_wlast,
    input  wire        s_axi_wvalid,
    output wire        s_axi_wready,
    output wire [1:0]  s_axi_bresp,
    output reg         s_axi_bvalid,
    input  wire        s_axi_bready,
    input  wire [31:0] s_axi_araddr,
    input  wire [7:0]  s_axi_arlen,
    input  wire [2:0]  s_axi_arsize,
    input  wire [1:0]  s_axi_arburst,
    input  wire        s_axi_arvalid,
    output wire        s_axi_arready,
    output wire [31:0] s_axi_rdata,
    output wire [1:0]  s_axi_rresp,
    output wire        s_axi_rlast,
    output reg         s_axi_rvalid,
    input  wire        s_axi_rready,
    // AXI4-Stream sink
    input  wire [31:0] s_axis_tdata,
    input  wire [3:0]  s_axis_tkeep,
    input  wire        s_axis_tlast,
    input  wire        s_axis_tvalid,
    output wire        s_axis_tready
);
    localparam [1:0] OKAY = 2'b00, SLVERR = 2'b10, DECERR = 2'b11, INCR = 2'b01;

    reg [31:0] memory [0:4095];
    reg [31:0] write_bursts, write_beats, read_beats, wlast_beat, wstrb_last, awburst_last, longest;
    reg [31:0] packets, packet_beats, tkeep_last, tdata_last, beats_now;

    // AXI4 write: one burst at a time, data after its address.
    reg        writing;
    reg [11:0] waddr;
    reg [8:0]  wbeat;
    reg        wincr;
    assign s_axi_awready = !writing && !s_axi_bvalid;
    assign s_axi_wready  = writing;
    assign s_axi_bresp   = OKAY;

    // AXI4 read: one burst at a time.
    reg [11:0] raddr;
    reg [8:0]  rleft;
    reg        rincr;
    assign s_axi_arready = !s_axi_rvalid;
    assign s_axi_rdata   = memory[raddr];
    assign s_axi_rresp   = OKAY;
    assign s_axi_rlast   = rleft == 9'd1;

    assign s_axis_tready = 1'b1;

    // AXI4-Lite: one access at a time per direction.
    assign s_axil_awready = s_axil_awvalid && s_axil_wvalid && !s_axil_bvalid;
    assign s_axil_wready  = s_axil_awready;
    assign s_axil_arready = !s_axil_rvalid;

    function automatic [31:0] merge(input [31:0] old, input [31:0] data, input [3:0] strobe);
        merge = {strobe[3] ? data[31:24] : old[31:24], strobe[2] ? data[23:16] : old[23:16],
                 strobe[1] ? data[15:8] : old[15:8], strobe[0] ? data[7:0] : old[7:0]};
    endfunction

    wire clear = s_axil_awready && s_axil_awaddr < 32'h100;

    always @(posedge clk) begin
        if (!aresetn || clear) begin
            write_bursts <= 0; write_beats <= 0; read_beats <= 0; wlast_beat <= 0; wstrb_last <= 0;
            awburst_last <= 0; longest <= 0; packets <= 0; packet_beats <= 0; tkeep_last <= 0; tdata_last <= 0;
            beats_now <= 0;
        end
        if (!aresetn) begin
            writing <= 1'b0;
            s_axi_bvalid <= 1'b0;
            s_axi_rvalid <= 1'b0;
            s_axil_bvalid <= 1'b0;
            s_axil_rvalid <= 1'b0;
        end else begin
            if (s_axi_awvalid && s_axi_awready) begin
                writing <= 1'b1;
                waddr <= s_axi_awaddr[13:2];
                wincr <= s_axi_awburst == INCR;
                wbeat <= 9'd0;
                write_bursts <= write_bursts + 1;
                write_beats <= {24'b0, s_axi_awlen} + 1;
                awburst_last <= {30'b0, s_axi_awburst};
                if ({24'b0, s_axi_awlen} + 1 > longest)
                    longest <= {24'b0, s_axi_awlen} + 1;
            end
            if (s_axi_wvalid && s_axi_wready) begin
                memory[waddr] <= merge(memory[waddr], s_axi_wdata, s_axi_wstrb);
                if (wincr)
                    waddr <= waddr + 12'd1;
                wbeat <= wbeat + 9'd1;
                if (s_axi_wlast) begin
                    writing <= 1'b0;
                    s_axi_bvalid <= 1'b1;
                    wlast_beat <= {23'b0, wbeat} + 1;
                    wstrb_last <= {28'b0, s_axi_wstrb};
                end
            end
            if (s_axi_bvalid && s_axi_bready)
                s_axi_bvalid <= 1'b0;

            if (s_axi_arvalid && s_axi_arready) begin
                s_axi_rvalid <= 1'b1;
                raddr <= s_axi_araddr[13:2];
                rincr <= s_axi_arburst == INCR;
                rleft <= {1'b0, s_axi_arlen} + 9'd1;
                read_beats <= {24'b0, s_axi_arlen} + 1;
            end else if (s_axi_rvalid && s_axi_rready) begin
                if (rincr)
                    raddr <= raddr + 12'd1;
                rleft <= rleft - 9'd1;
                if (s_axi_rlast)
                    s_axi_rvalid <= 1'b0;
            end

            if (s_axis_tvalid) begin
                beats_now <= s_axis_tlast ? 0 : beats_now + 1;
                if (s_axis_tlast) begin
                    packets <= packets + 1;
                    packet_beats <= beats_now + 1;
                    tkeep_last <= {28'b0, s_axis_tkeep};
                    tdata_last <= s_axis_tdata;
                end
            end

            if (s_axil_awready) begin
                s_axil_bvalid <= 1'b1;
                s_axil_bresp <= s_axil_awaddr < 32'h100 ? OKAY : s_axil_awaddr == 32'h100 ? SLVERR : DECERR;
            end else if (s_axil_bvalid && s_axil_bready)
                s_axil_bvalid <= 1'b0;
            if (s_axil_arvalid && s_axil_arready) begin
                s_axil_rvalid <= 1'b1;
                s_axil_rresp <= s_axil_araddr < 32'h100 ? OKAY : s_axil_araddr == 32'h100 ? SLVERR : DECERR;
                case (s_axil_araddr)
                    32'h00: s_axil_rdata <= write_bursts;
                    32'h04: s_axil_rdata <= write_beats;
                    32'h08: s_axil_rdata <= read_beats;
                    32'h0C: s_axil_rdata <= wlast_beat;
                    32'h10: s_axil_rdata <= wstrb_last;
                    32'h14: s_axil_rdata <= awburst_last;
                    32'h18: s_axil_rdata <= longest;
                    32'h1C: s_axil_rdata <= packets;
                    32'h20: s_axil_rdata <= packet_beats;
                    32'h24: s_axil_rdata <= tkeep_last;
                    32'h28: s_axil_rdata <= tdata_last;
                    default: s_axil_rdata <= 32'b0;
                endcase
            end else if (s_axil_rvalid && s_axil_rready)
                s_axil_rvalid <= 1'b0;
        end
    end

    // Unused by this recorder: the beat size is always 4 bytes.
    wire unused = &{1'b0, s_axi_awsize, s_axi_arsize, s_axil_wdata, s_axil_wstrb, s_axi_awaddr[31:14],
                    s_axi_araddr[31:14], s_axi_awaddr[1:0], s_axi_araddr[1:0]};
endmodule

`default_nettype wire
