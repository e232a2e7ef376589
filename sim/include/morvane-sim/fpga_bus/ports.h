// Bindings of a Verilated top's ports, by the standard AXI names after a
// prefix: MVSIM_AXI4_LITE_PORTS(Lite, s_axi_) makes a struct Lite whose
// Lite::awaddr(top) is top.s_axi_awaddr, and so on.  Any design whose ports
// carry the AMBA signal names fits; data is 32 bits wide, IDs, PROT, CACHE
// and the like are left to the design (tie them off in its top).
#ifndef MORVANE_SIM_FPGA_BUS_PORTS_H
#define MORVANE_SIM_FPGA_BUS_PORTS_H

#define MVSIM_BUS_PORT(prefix, name) \
    template <class Top> \
    static auto& name(Top& top) \
    { \
        return top.prefix##name; \
    }

// The clock and the active-low reset, by their full names.
#define MVSIM_CLOCK_PORTS(Binding, clock_port, resetn_port) \
    struct Binding { \
        template <class Top> \
        static auto& clock(Top& top) \
        { \
            return top.clock_port; \
        } \
        template <class Top> \
        static auto& resetn(Top& top) \
        { \
            return top.resetn_port; \
        } \
    }

#define MVSIM_AXI_WRITE_ADDRESS_PORTS(p) \
    MVSIM_BUS_PORT(p, awaddr) MVSIM_BUS_PORT(p, awvalid) MVSIM_BUS_PORT(p, awready)
#define MVSIM_AXI_WRITE_DATA_PORTS(p) \
    MVSIM_BUS_PORT(p, wdata) MVSIM_BUS_PORT(p, wstrb) MVSIM_BUS_PORT(p, wvalid) MVSIM_BUS_PORT(p, wready)
#define MVSIM_AXI_RESPONSE_PORTS(p) \
    MVSIM_BUS_PORT(p, bresp) MVSIM_BUS_PORT(p, bvalid) MVSIM_BUS_PORT(p, bready) MVSIM_BUS_PORT(p, araddr) \
    MVSIM_BUS_PORT(p, arvalid) MVSIM_BUS_PORT(p, arready) MVSIM_BUS_PORT(p, rdata) MVSIM_BUS_PORT(p, rresp) \
    MVSIM_BUS_PORT(p, rvalid) MVSIM_BUS_PORT(p, rready)

// AXI4-Lite subordinate ports: awaddr awvalid awready wdata wstrb wvalid
// wready bresp bvalid bready araddr arvalid arready rdata rresp rvalid rready.
#define MVSIM_AXI4_LITE_PORTS(Binding, prefix) \
    struct Binding { \
        MVSIM_AXI_WRITE_ADDRESS_PORTS(prefix) \
        MVSIM_AXI_WRITE_DATA_PORTS(prefix) \
        MVSIM_AXI_RESPONSE_PORTS(prefix) \
    }

// AXI4 subordinate ports: those of AXI4-Lite and awlen awsize awburst wlast
// arlen arsize arburst rlast.
#define MVSIM_AXI4_PORTS(Binding, prefix) \
    struct Binding { \
        MVSIM_AXI_WRITE_ADDRESS_PORTS(prefix) \
        MVSIM_AXI_WRITE_DATA_PORTS(prefix) \
        MVSIM_AXI_RESPONSE_PORTS(prefix) \
        MVSIM_BUS_PORT(prefix, awlen) MVSIM_BUS_PORT(prefix, awsize) MVSIM_BUS_PORT(prefix, awburst) \
        MVSIM_BUS_PORT(prefix, wlast) MVSIM_BUS_PORT(prefix, arlen) MVSIM_BUS_PORT(prefix, arsize) \
        MVSIM_BUS_PORT(prefix, arburst) MVSIM_BUS_PORT(prefix, rlast) \
    }

// An AXI4-Stream into the design (its s_axis_*), for StreamSource: tdata tkeep
// tlast tvalid tready.
#define MVSIM_AXIS_IN_PORTS(Binding, prefix) \
    struct Binding { \
        MVSIM_BUS_PORT(prefix, tdata) MVSIM_BUS_PORT(prefix, tkeep) MVSIM_BUS_PORT(prefix, tlast) \
        MVSIM_BUS_PORT(prefix, tvalid) MVSIM_BUS_PORT(prefix, tready) \
    }

// An AXI4-Stream out of the design (its m_axis_*), for StreamSink: tdata tvalid
// tready.
#define MVSIM_AXIS_OUT_PORTS(Binding, prefix) \
    struct Binding { \
        MVSIM_BUS_PORT(prefix, tdata) MVSIM_BUS_PORT(prefix, tvalid) MVSIM_BUS_PORT(prefix, tready) \
    }

#endif
