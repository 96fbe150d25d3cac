"""The three routines of the C interface, for porting an old host program.

    lib = tarnex.legacy.Library()         # a freshly loaded library of its own
    V, H = tarnex.legacy.matrix(), tarnex.legacy.matrix()
    p = np.array([1.0, 0.5]); L = np.array([1, 2], np.int16)  # both fitted
    chisq, lamda = np.zeros(1), np.array([-1.0])
    code = lib.mrqmin(x, y, sigma, V, p, L, 2, H, chisq, lamda, 6)

mrqmin() updates covariance, p, selection, curvature, chi_square and lamda in
place, as MRQMIN does, and returns the error code; funcs() returns (value,
derivatives, code); case() the normalised text. A formula passed as a bytearray
comes back normalised in place. Matrices are (20, 20) in Fortran order, so that
V[r - 1, c - 1] is the library's V(r, c). Each Library keeps what the library
keeps between calls, and nothing else.
"""

import numpy as np

from ._tarnex import LegacyLibrary as Library

__all__ = ["Library", "matrix"]


def matrix():
    """A zeroed 20 x 20 matrix as mrqmin() takes it."""
    return np.zeros((20, 20), dtype=np.float64, order="F")
