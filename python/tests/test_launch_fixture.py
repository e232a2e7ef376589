"""The launch fixture: a launcher of a test's own and what its interpreter inherits."""

import os

PRELOADS = """
    import json, os
    print(json.dumps(os.environ["LD_PRELOAD"].split(":")))
"""


def test_a_launched_interpreter_keeps_every_preload_but_the_old_umockdev_one(launch, monkeypatch):
    # A sanitizer's runtime is such a preload; zlib stands in for it in any build.
    monkeypatch.setenv("LD_PRELOAD", os.environ.get("LD_PRELOAD", "") + ":libz.so.1")
    preloads = launch(PRELOADS, "--boards", "0")
    umockdev = [entry for entry in preloads if "libumockdev-preload" in os.path.basename(entry)]
    assert len(umockdev) == 1, preloads
    assert preloads.count("libz.so.1") == 1, preloads
