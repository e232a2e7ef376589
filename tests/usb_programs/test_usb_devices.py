"""usb-devices reads every board from sysfs alone, as on a real machine."""
import re
import shutil
import subprocess

import pytest


@pytest.fixture(scope="module")
def blocks():
    """One block per device: (level, bus, port) -> its lines."""
    program = shutil.which("usb-devices")
    assert program, "usb-devices (usbutils) is not installed: scripts/install-deps"
    result = subprocess.run([program], capture_output=True, text=True, timeout=60, check=False)
    assert result.returncode == 0
    assert result.stderr == "", "usb-devices found a sysfs entry missing"
    found = {}
    for block in result.stdout.strip().split("\n\n"):
        bus, level, port = (int(re.search(rf"{key}=(\d+)", block).group(1)) for key in ("Bus", "Lev", "Port"))
        found[level, bus, port + 1] = block
    return found


@pytest.fixture(scope="module")
def listing(blocks):
    """The boards' blocks, keyed by port."""
    return {port: block for (level, _, port), block in blocks.items() if level == 1}


@pytest.mark.parametrize("bus,product,version,speed", [(1, "0003", "3.00", "5000"), (2, "0002", "2.00", "480")])
def test_root_hub_of_each_bus(blocks, bus, product, version, speed):
    block = blocks[0, bus, 1]
    assert f"Vendor=1d6b ProdID={product}" in block
    assert f"Ver= {version} Cls=09(hub  )" in block
    assert f"Dev#=  1 Spd={speed} MxCh= 3" in block
    assert "SerialNumber=0000:00:14.0" in block
    assert re.search(r"E:  Ad=81\(I\) Atr=03\(Int.\) MxPS=   4 ", block)


@pytest.mark.parametrize("port,speed,packet,power", [(1, "5000", 1024, "400mA"), (2, "480", 512, "100mA")])
def test_firmware_board_with_its_endpoints(listing, port, speed, packet, power):
    block = listing[port]
    assert f"Spd={speed}" in block
    assert f"MxPwr={power}" in block
    assert re.search(rf"E:  Ad=02\(O\) Atr=02\(Bulk\) MxPS=\s*{packet} ", block)
    assert re.search(rf"E:  Ad=86\(I\) Atr=02\(Bulk\) MxPS=\s*{packet} ", block)


def test_boot_loader_without_endpoints_or_serial(listing):
    block = listing[3]
    assert "ProdID=00f3" in block
    assert "SerialNumber" not in block, "sysfs shows a serial the device has no string for"
    assert "#EPs= 0" in block
    assert "E:  " not in block
