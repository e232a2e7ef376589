"""The pytest plugin where its launcher cannot be run: the binding comes
without the tools, so the message says where the launcher comes from."""

import subprocess
import sys

from conftest import child_environment


def test_a_launcher_that_cannot_be_run_is_named_with_its_package(tmp_path):
    (tmp_path / "test_nothing.py").write_text("def test_nothing():\n    pass\n")
    # The plugin by -p alone, whether or not its entry point is visible here.
    env = child_environment(PYTEST_DISABLE_PLUGIN_AUTOLOAD="1")
    env.pop("MORVANE_PYTEST_UNDER_LAUNCHER", None)
    missing = tmp_path / "no-such-launcher"
    done = subprocess.run([sys.executable, "-m", "pytest", "-p", "morvane.pytest_plugin", "-p", "no:cacheprovider",
                           "--fpga-model", str(tmp_path / "model.so"), "--morvane-sim", str(missing), str(tmp_path)],
                          env=env, capture_output=True, text=True, timeout=120)
    assert done.returncode == 4, done.stdout + done.stderr
    assert (f"cannot run {missing}: No such file or directory; install the launcher (Debian package "
            "morvane-tools) or give it with --morvane-sim") in done.stderr
