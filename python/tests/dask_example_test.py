# examples/python/dask_fit_map.py, run as a user runs it: on a LocalCluster of
# two worker processes over a few thousand spectra (blocks of uneven size), its
# parameter maps are fit_many's on this machine, bit for bit.
import os
import runpy
import subprocess
import sys

import numpy as np
import pytest

import tarnex
from conftest import environment

pytest.importorskip("distributed")


def example():
    """The example's functions (not run as a script), and its path."""
    path = os.path.join(environment("TARNEX_EXAMPLES"), "python", "dask_fit_map.py")
    return runpy.run_path(path, run_name="dask_fit_map"), path


def test_maps_from_the_cluster_are_the_local_fits(tmp_path):
    example_globals, path = example()
    output = tmp_path / "maps.npz"
    run = subprocess.run([sys.executable, path, "--workers", "2", "--spectra", "3000",
                          "--points", "120", "--rows-per-block", "700", "--output", str(output)],
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    assert "3000 spectra of 120 points" in run.stdout and "spectra/s" in run.stdout
    maps = np.load(output)
    x, Y = example_globals["spectra"](3000, 120)
    local = tarnex.fit_many("gauss", x, Y, start=example_globals["START"])
    assert np.array_equal(maps["values"], local.values)
    assert np.array_equal(maps["errors"], local.errors)
    assert np.array_equal(maps["chi_square"], local.chi_square)
    assert np.array_equal(maps["converged"], local.converged)
    assert local.converged.mean() > 0.99
