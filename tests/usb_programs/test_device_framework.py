"""Standard requests and the usbfs calls behind pyusb's and python-libusb1's
usual first lines, answered as a real FX3 board under Linux answers them."""
import errno

import pytest
import usb.core
import usb1

from conftest import BOARDS

ALL = ["super", "high", "bootloader"]
FIRMWARE = ["super", "high"]
STALL = errno.EPIPE  # the request stalls
# pyusb claims the interface an interface request names; the board has none
# but 0, so the claim fails as on Linux and the request is never sent.
NO_INTERFACE = errno.ENOENT

QUALIFIER_HIGH = [10, 6, 0x10, 0x02, 0, 0, 0, 64, 1, 0]
# Full speed, the other speed of a High-Speed FX3: 64-byte bulk packets, no companions.
OTHER_SPEED_HIGH = [9, 7, 32, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 2, 0xFF, 0, 0, 0,
                    7, 5, 0x02, 2, 64, 0, 0, 7, 5, 0x86, 2, 64, 0, 0]

# (name, bmRequestType, bRequest, wValue, wIndex, wLength, {kind: answer}); an
# answer that is an errno: pyusb raises it.  Kinds not named answer as "default".
STANDARD_REQUESTS = [
    ("GET_STATUS(device)", 0x80, 0, 0, 0, 2, {"default": [0, 0]}),
    ("GET_STATUS(interface 0)", 0x81, 0, 0, 0, 2, {"default": [0, 0]}),
    ("GET_STATUS(interface 1)", 0x81, 0, 0, 1, 2, {"default": NO_INTERFACE}),
    ("GET_STATUS(endpoint 0)", 0x82, 0, 0, 0, 2, {"default": [0, 0]}),
    ("GET_STATUS(endpoint 0x86)", 0x82, 0, 0, 0x86, 2, {"default": [0, 0], "bootloader": STALL}),
    ("GET_STATUS(endpoint 0x81)", 0x82, 0, 0, 0x81, 2, {"default": STALL}),
    ("GET_CONFIGURATION", 0x80, 8, 0, 0, 1, {"default": [1]}),
    ("GET_INTERFACE(0)", 0x81, 10, 0, 0, 1, {"default": [0]}),
    ("GET_INTERFACE(1)", 0x81, 10, 0, 1, 1, {"default": NO_INTERFACE}),
    ("GET_DESCRIPTOR(DEVICE_QUALIFIER)", 0x80, 6, 0x0600, 0, 10,
     {"default": STALL, "high": QUALIFIER_HIGH}),
    ("GET_DESCRIPTOR(OTHER_SPEED_CONFIGURATION)", 0x80, 6, 0x0700, 0, 64,
     {"default": STALL, "high": OTHER_SPEED_HIGH}),
    ("GET_DESCRIPTOR(CONFIGURATION 1)", 0x80, 6, 0x0201, 0, 9, {"default": STALL}),
    ("SYNCH_FRAME", 0x82, 12, 0, 0x86, 2, {"default": STALL}),
    ("SET_FEATURE(DEVICE_REMOTE_WAKEUP)", 0x00, 3, 1, 0, 0, {"default": STALL}),
    ("SET_FEATURE(U1_ENABLE)", 0x00, 3, 48, 0, 0, {"default": [], "high": STALL}),
    ("CLEAR_FEATURE(U1_ENABLE)", 0x00, 1, 48, 0, 0, {"default": [], "high": STALL}),
    ("SET_INTERFACE(0, 1)", 0x01, 11, 1, 0, 0, {"default": STALL}),
    ("class request", 0xA1, 1, 0, 0, 1, {"default": STALL}),
]


@pytest.mark.parametrize("pyusb_board", ALL, indirect=True)
@pytest.mark.parametrize("name,request_type,b_request,value,index,length,answers", STANDARD_REQUESTS,
                         ids=[row[0] for row in STANDARD_REQUESTS])
def test_standard_request(pyusb_board, name, request_type, b_request, value, index, length, answers):
    kind = BOARDS[pyusb_board.port_number]
    expected = answers.get(kind, answers["default"])
    data = length if request_type & 0x80 else None
    if isinstance(expected, int):
        with pytest.raises(usb.core.USBError) as failure:
            pyusb_board.ctrl_transfer(request_type, b_request, value, index, data)
        assert failure.value.errno == expected, name
    else:
        answer = pyusb_board.ctrl_transfer(request_type, b_request, value, index, data)
        assert list(answer) == expected if data else answer == 0, name


@pytest.mark.parametrize("pyusb_board", ALL, indirect=True)
def test_pyusb_first_lines(pyusb_board):
    """set_configuration, the kernel driver calls and the interface setting."""
    dev = pyusb_board
    dev.set_configuration()
    assert dev.get_active_configuration().bConfigurationValue == 1
    assert not dev.is_kernel_driver_active(0)
    # No kernel driver has the vendor interface: detaching and attaching find none.
    for call in (dev.detach_kernel_driver, dev.attach_kernel_driver):
        with pytest.raises(usb.core.USBError) as failure:
            call(0)
        assert failure.value.errno == errno.ENOENT
    dev.set_interface_altsetting(0, 0)
    assert dev.ctrl_transfer(0x81, 10, 0, 0, 1).tolist() == [0]


@pytest.mark.parametrize("libusb1_handle", ALL, indirect=True)
def test_libusb1_claims_and_drivers(libusb1_handle):
    handle = libusb1_handle
    handle.setConfiguration(1)
    assert handle.getConfiguration() == 1
    with pytest.raises(usb1.USBErrorNotFound):
        handle.setConfiguration(2)
    assert not handle.kernelDriverActive(0)
    with handle.claimInterface(0):
        # usbfs itself holds the interface now: not a kernel driver, and in the way of a new configuration.
        assert not handle.kernelDriverActive(0)
        with pytest.raises(usb1.USBErrorNotFound):
            handle.detachKernelDriver(0)
        with pytest.raises(usb1.USBErrorBusy):
            handle.attachKernelDriver(0)
        with pytest.raises(usb1.USBErrorBusy):
            handle.setConfiguration(1)
        handle.setInterfaceAltSetting(0, 0)
        with pytest.raises(usb1.USBErrorNotFound):
            handle.setInterfaceAltSetting(0, 1)
    with pytest.raises(usb1.USBErrorNotFound):
        handle.detachKernelDriver(0)
    handle.setAutoDetachKernelDriver(True)
    with handle.claimInterface(0):
        pass


@pytest.mark.parametrize("pyusb_board", FIRMWARE, indirect=True)
def test_halt_set_seen_and_cleared(pyusb_board):
    """A halt set by SET_FEATURE shows in GET_STATUS and stalls the endpoint
    until clear_halt, which pyusb sends as CLEAR_FEATURE(ENDPOINT_HALT)."""
    dev = pyusb_board
    dev.ctrl_transfer(0x02, 3, 0, 0x86)
    assert dev.ctrl_transfer(0x82, 0, 0, 0x86, 2).tolist() == [1, 0]
    with pytest.raises(usb.core.USBError) as failure:
        dev.read(0x86, 8192, timeout=1000)
    assert failure.value.errno == errno.EPIPE
    dev.clear_halt(0x86)
    assert dev.ctrl_transfer(0x82, 0, 0, 0x86, 2).tolist() == [0, 0]
    header = (8192).to_bytes(4, "little") + (0).to_bytes(4, "little")
    dev.write(0x02, header + bytes(8192 - 8))
    assert len(dev.read(0x86, 8192, timeout=1000)) == 8192


@pytest.mark.parametrize("pyusb_board", FIRMWARE, indirect=True)
def test_set_configuration_zero_removes_the_endpoints(pyusb_board):
    dev = pyusb_board
    dev.ctrl_transfer(0x00, 9, 0, 0)
    try:
        assert dev.ctrl_transfer(0x80, 8, 0, 0, 1).tolist() == [0]
        with pytest.raises(usb.core.USBError):
            dev.ctrl_transfer(0x81, 10, 0, 0, 1)  # no interface while unconfigured
    finally:
        dev.ctrl_transfer(0x00, 9, 1, 0)
    assert dev.ctrl_transfer(0x80, 8, 0, 0, 1).tolist() == [1]


@pytest.mark.parametrize("libusb1_handle", FIRMWARE, indirect=True)
def test_unconfigured_board_has_no_interface_until_configured_again(libusb1_handle):
    """SET_CONFIGURATION(0) through usbfs: libusb reads the configuration from
    sysfs, and the kernel finds no interface to claim."""
    handle = libusb1_handle
    handle.setConfiguration(0)
    try:
        assert handle.getConfiguration() == 0
        with pytest.raises(usb1.USBErrorNotFound):
            handle.claimInterface(0)
    finally:
        handle.setConfiguration(1)
    assert handle.getConfiguration() == 1
    with handle.claimInterface(0):
        pass


# (board kind, endpoint, cleared): the kernel clears halts only of endpoints the device has.
CLEAR_HALTS = [("super", 0x86, True), ("high", 0x02, True), ("super", 0x81, False), ("bootloader", 0x86, False)]


@pytest.mark.parametrize("libusb1_handle,endpoint,cleared", CLEAR_HALTS, indirect=["libusb1_handle"],
                         ids=[f"{kind}-{endpoint:#04x}" for kind, endpoint, _ in CLEAR_HALTS])
def test_clear_halt_of_an_endpoint(libusb1_handle, endpoint, cleared):
    with libusb1_handle.claimInterface(0):
        if cleared:
            libusb1_handle.clearHalt(endpoint)
        else:
            with pytest.raises(usb1.USBErrorNotFound):
                libusb1_handle.clearHalt(endpoint)
