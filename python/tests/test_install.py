"""The install route of `make python`: the package lands in one folder of
site-packages and imports from there, outside the build tree."""

import os
import pathlib
import subprocess
import sys

import pytest


def test_installed_package_works_on_its_own(tmp_path):
    build = os.environ.get("STRIALIS_BUILD_DIR")
    cmake = os.environ.get("STRIALIS_CMAKE", "cmake")
    if not build:
        pytest.skip("STRIALIS_BUILD_DIR is not set (run the suite through ctest)")
    # DESTDIR keeps the machine's own site-packages out of it.
    env = dict(os.environ, DESTDIR=str(tmp_path / "root"))
    subprocess.run([cmake, "--install", build, "--component", "python"], env=env, check=True,
                   capture_output=True)
    installed = list((tmp_path / "root").rglob("strialis/__init__.py"))
    assert len(installed) == 1
    package = installed[0].parent
    names = sorted(p.name for p in package.iterdir())
    assert [n for n in names if n.startswith("_core.") and n.endswith(".so")]
    assert {"__init__.py", "__init__.pyi", "dask.py", "dask.pyi", "py.typed"} <= set(names)
    site = package.parent
    # The folder is the interpreter's own site-packages under the prefix.
    assert str(site).startswith(str(tmp_path / "root") + "/")
    check = ("import strialis, numpy; print(strialis.__file__); "
             "print(strialis.orientation(numpy.zeros((64, 64), numpy.uint8)).keys())")
    clean = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    run = subprocess.run([sys.executable, "-c", check], cwd=tmp_path, capture_output=True,
                         text=True, env=dict(clean, PYTHONPATH=str(site)), check=True)
    where, keys = run.stdout.splitlines()
    assert pathlib.Path(where).parent == package
    assert keys == "dict_keys(['orientation', 'confidence', 'coherency'])"
