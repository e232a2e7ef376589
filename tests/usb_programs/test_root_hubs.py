"""The root hubs, listed and answering as Linux's xHCI root hubs: device 1 of
bus 1 (USB 3.0, 1d6b:0003) and of bus 2 (USB 2.0, 1d6b:0002), each board
below the hub of its bus on its port."""
import errno
import re
import shutil
import subprocess

import pytest
import usb.core
import usb.util
import usb1

from conftest import BOARDS

# bus -> idProduct of its root hub
HUBS = {1: 0x0003, 2: 0x0002}
BUS_OF = {"super": 1, "high": 2, "bootloader": 1}


@pytest.mark.parametrize("bus,product", HUBS.items())
def test_pyusb_lists_the_hub_at_address_1(bus, product):
    hub = usb.core.find(idVendor=0x1D6B, idProduct=product)
    assert hub is not None, f"no 1d6b:{product:04x}"
    assert (hub.bus, hub.address, hub.bDeviceClass, hub.parent) == (bus, 1, 9, None)
    assert hub.manufacturer.startswith("Linux ") and hub.manufacturer.endswith(" xhci-hcd")
    assert hub.product == "xHCI Host Controller"
    usb.util.dispose_resources(hub)


@pytest.mark.parametrize("pyusb_board", list(BUS_OF), indirect=True)
def test_each_board_hangs_below_the_hub_of_its_bus(pyusb_board):
    kind = BOARDS[pyusb_board.port_number]
    parent = pyusb_board.parent
    assert parent is not None, "libusb found no parent"
    assert (parent.idVendor, parent.idProduct) == (0x1D6B, HUBS[BUS_OF[kind]])
    assert (parent.bus, parent.address) == (pyusb_board.bus, 1)
    assert pyusb_board.bus == BUS_OF[kind]


def test_python_libusb1_lists_both_hubs():
    with usb1.USBContext() as context:
        found = {(d.getBusNumber(), d.getDeviceAddress(), d.getVendorID(), d.getProductID())
                 for d in context.getDeviceIterator(skip_on_error=True)}
    assert {(bus, 1, 0x1D6B, product) for bus, product in HUBS.items()} <= found


def run(*arguments):
    assert shutil.which(arguments[0]), f"{arguments[0]} (usbutils) is not installed: scripts/install-deps"
    return subprocess.run(list(arguments), capture_output=True, text=True, timeout=60, check=False)


def test_lsusb_lists_the_hubs():
    result = run("lsusb")
    assert result.returncode == 0
    # The names after the ids come from usb.ids when the machine has it.
    for bus, product in HUBS.items():
        assert re.search(rf"^Bus 00{bus} Device 001: ID 1d6b:{product:04x} ", result.stdout, re.M), result.stdout


# bus -> wPortStatus of ports 1..3 (board 0 at SuperSpeed, board 1 at High
# Speed, board 2 a boot loader at SuperSpeed): connected where a board sits.
PORT_STATUS = {1: ["0203", "02a0", "0203"], 2: ["0100", "0503", "0100"]}


@pytest.mark.parametrize("bus,product", HUBS.items())
def test_lsusb_v_reads_the_hub_descriptor_and_port_status(bus, product):
    result = run("lsusb", "-v", "-d", f"1d6b:{product:04x}")
    assert result.returncode == 0
    assert result.stderr == "", "a request of lsusb -v failed"
    assert re.search(rf"bDescriptorType\s+{0x2A if bus == 1 else 0x29}\n\s+[bn]NbrPorts\s+3\n", result.stdout), result.stdout
    for port, status in enumerate(PORT_STATUS[bus], start=1):
        assert re.search(rf"Port {port}: 0000\.{status} ", result.stdout), result.stdout


@pytest.fixture(params=HUBS.items(), ids=["bus1", "bus2"])
def hub(request):
    bus, product = request.param
    device = usb.core.find(idVendor=0x1D6B, idProduct=product)
    assert device is not None, f"no 1d6b:{product:04x}"
    yield device
    usb.util.dispose_resources(device)


STALL = errno.EPIPE
# (name, bmRequestType, bRequest, wValue, wIndex, wLength, {bus: answer}); an
# answer that is an errno: pyusb raises it.
HUB_REQUESTS = [
    ("GET_STATUS(device)", 0x80, 0, 0, 0, 2, {1: [3, 0], 2: [3, 0]}),
    ("GET_CONFIGURATION", 0x80, 8, 0, 0, 1, {1: [1], 2: [1]}),
    ("GET_DESCRIPTOR(BOS)", 0x80, 6, 0x0F00, 0, 5, {1: [5, 15, 15, 0, 1], 2: STALL}),
    ("GET_DESCRIPTOR(hub, USB 2.0)", 0xA0, 6, 0x2900, 0, 9, {1: STALL, 2: [9, 0x29, 3, 0x0A, 0, 10, 0, 0, 0xFF]}),
    ("GET_DESCRIPTOR(hub, USB 3.0)", 0xA0, 6, 0x2A00, 0, 12, {1: [12, 0x2A, 3, 0x0A, 0, 10, 0, 0, 0, 0, 0, 0], 2: STALL}),
    ("GET_STATUS(hub)", 0xA0, 0, 0, 0, 4, {1: [0, 0, 0, 0], 2: [0, 0, 0, 0]}),
    ("GET_STATUS(port 4)", 0xA3, 0, 0, 4, 4, {1: STALL, 2: STALL}),
]


@pytest.mark.parametrize("name,request_type,b_request,value,index,length,answers", HUB_REQUESTS,
                         ids=[row[0] for row in HUB_REQUESTS])
def test_hub_request(hub, name, request_type, b_request, value, index, length, answers):
    expected = answers[hub.bus]
    if isinstance(expected, int):
        with pytest.raises(usb.core.USBError) as failure:
            hub.ctrl_transfer(request_type, b_request, value, index, length)
        assert failure.value.errno == expected, name
    else:
        assert list(hub.ctrl_transfer(request_type, b_request, value, index, length)) == expected, name


def test_the_hub_driver_holds_the_interface(hub):
    assert hub.is_kernel_driver_active(0)
    with pytest.raises(usb.core.USBError) as failure:
        usb.util.claim_interface(hub, 0)
    assert failure.value.errno == errno.EBUSY
