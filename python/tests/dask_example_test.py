# examples/python/dask_fit_map.py, run as a user runs it: on a LocalCluster of
# two worker processes over a few thousand spectra (blocks of uneven size), its
# parameter maps are fit_many's on this machine, bit for bit.
import importlib.util
import os
import subprocess
import sys

import numpy as np
import pytest

import tarnex
from conftest import environment

pytest.importorskip("distributed")


def example():
    path = os.path.join(environment("TARNEX_EXAMPLES"), "python", "dask_fit_map.py")
    spec = importlib.util.spec_from_file_location("dask_fit_map", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module, path


def test_maps_from_the_cluster_are_the_local_fits(tmp_path):
    module, path = example()
    output = tmp_path / "maps.npz"
    run = subprocess.run([sys.executable, path, "--workers", "2", "--spectra", "3000",
                          "--points", "120", "--rows-per-block", "700", "--output", str(output)],
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    assert "3000 spectra of 120 points" in run.stdout and "spectra/s" in run.stdout
    maps = np.load(output)
    x, Y = module.spectra(3000, 120)
    local = tarnex.fit_many("gauss", x, Y, start=module.START)
    assert np.array_equal(maps["values"], local.values)
    assert np.array_equal(maps["errors"], local.errors)
    assert np.array_equal(maps["chi_square"], local.chi_square)
    assert np.array_equal(maps["converged"], local.converged)
    assert local.converged.mean() > 0.99
