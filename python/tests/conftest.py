# Shared fixtures of the Python tests: small data sets with a known answer, and
# the paths that CTest hands over (the shared library, the tool, the test data).
import os

import numpy as np
import pytest

GAUSS_TRUE = (2.0, 0.3, 0.5, 0.1)  # height, centre, width, offset


def gauss(x, p):
    return p[0] * np.exp(-((x - p[1]) / p[2]) ** 2) + p[3]


def wobble(n, seed):
    """Deterministic small noise: the same on every machine."""
    return 0.01 * np.sin(np.arange(n) * 1.7 + seed)


@pytest.fixture
def peak():
    """A Gaussian peak on an offset, 41 points, small noise, sigmas 0.01."""
    x = np.linspace(-1.0, 1.5, 41)
    y = gauss(x, GAUSS_TRUE) + wobble(x.size, 0)
    return x, y, np.full(x.size, 0.01)


@pytest.fixture
def peaks():
    """24 peaks of different heights and centres on the same abscissae."""
    x = np.linspace(-1.0, 1.5, 41)
    rows = [gauss(x, (1.0 + 0.1 * i, 0.2 + 0.01 * i, 0.5, 0.1)) + wobble(x.size, i)
            for i in range(24)]
    return x, np.array(rows)


def environment(name):
    value = os.environ.get(name)
    if not value:
        pytest.skip(f"{name} is not set (CTest sets it)")
    return value
