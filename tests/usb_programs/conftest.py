"""The boards the launcher serves to these tests (see CMakeLists.txt), found
by port as any USB program finds them."""
import usb.core
import usb.util
import usb1
import pytest

# port -> what sits there
BOARDS = {1: "super", 2: "high", 3: "bootloader"}
PORT = {kind: port for port, kind in BOARDS.items()}


@pytest.fixture
def pyusb_board(request):
    """A pyusb device for the board kind the test is parametrized with."""
    dev = usb.core.find(custom_match=lambda d: d.port_number == PORT[request.param] and d.idVendor == 0x04B4)
    assert dev is not None, f"no board on port {PORT[request.param]}"
    yield dev
    usb.util.dispose_resources(dev)


@pytest.fixture
def libusb1_handle(request):
    """An open python-libusb1 handle for the board kind the test is parametrized with."""
    with usb1.USBContext() as context:
        device = next(d for d in context.getDeviceIterator(skip_on_error=True)
                      if d.getPortNumber() == PORT[request.param] and d.getVendorID() == 0x04B4)
        handle = device.open()
        try:
            yield handle
        finally:
            handle.close()
