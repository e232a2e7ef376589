"""usb-devices reads every board from sysfs alone, as on a real machine."""
import re
import shutil
import subprocess

import pytest


@pytest.fixture(scope="module")
def listing():
    program = shutil.which("usb-devices")
    assert program, "usb-devices (usbutils) is not installed: scripts/install-deps"
    result = subprocess.run([program], capture_output=True, text=True, timeout=60, check=False)
    assert result.returncode == 0
    assert result.stderr == "", "usb-devices found a sysfs entry missing"
    # One block per device, keyed by its port.
    blocks = {}
    for block in result.stdout.strip().split("\n\n"):
        port = int(re.search(r"Port=(\d+)", block).group(1))
        level = int(re.search(r"Lev=(\d+)", block).group(1))
        if level == 1:
            blocks[port + 1] = block
    return blocks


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
