"""Fits a straight line typed as a formula, through tarnex's three routines.

    python3 fit.py [LIBRARY]

LIBRARY is the path of the shared library: libtarnex.so on Linux, tarnex.dll
on Windows (the default there). On 32-bit Windows the routines use the
__stdcall convention, which ctypes.WinDLL speaks; on 64-bit Windows and on
Linux there is one convention, and ctypes.CDLL (or WinDLL on Windows) does.
Every argument goes by reference: numbers as one-element arrays or byref(),
vectors and matrices as ctypes arrays, the formula as 80 blank-padded bytes.
"""
import ctypes
import sys
from ctypes import POINTER, byref, c_char, c_double, c_int16

TEXT_LENGTH = 80
DIMENSION = 20  # leading dimension of the two matrices

D, I, T = POINTER(c_double), POINTER(c_int16), POINTER(c_char)


def load(path=None):
    """Loads the library and declares its three routines."""
    if sys.platform == "win32":
        lib = ctypes.WinDLL(path or "tarnex.dll")
    else:
        lib = ctypes.CDLL(path or "libtarnex.so")
    lib.MRQMIN.argtypes = [D, D, D, D, I, D, I, I, I, D, I, D, D, I, T, I]
    lib.CASE.argtypes = [T]
    lib.FUNCS.argtypes = [D, D, D, D, I, I, T, I]
    for routine in (lib.MRQMIN, lib.CASE, lib.FUNCS):
        routine.restype = None
    return lib


def text(formula):
    """An 80-byte, blank-padded formula text that the routines may rewrite."""
    return ctypes.create_string_buffer(formula.encode("ascii").ljust(TEXT_LENGTH), TEXT_LENGTH)


def normalise(lib, formula):
    """CASE: letters to lower case, round and curly brackets to square ones."""
    buffer = text(formula)
    lib.CASE(buffer)
    return buffer.raw.decode("ascii").rstrip(" ")


class FitError(Exception):
    pass


def fit(lib, x, y, sigma, start, model, formula=""):
    """Fits every parameter; returns (parameters, covariance rows, chi-square).

    The host's loop: an initialising call (damping factor negative), iteration
    calls until chi-square has not fallen by more than 1e-12 of itself in four
    calls running, then the closing call (damping factor 0) for the covariance.
    """
    n = len(start)
    points = c_int16(len(x))
    xs, ys, ss = ((c_double * len(x))(*values) for values in (x, y, sigma))
    p = (c_double * n)(*start)
    selection = (c_int16 * n)(*range(1, n + 1))
    covariance = (c_double * (DIMENSION * DIMENSION))()
    curvature = (c_double * (DIMENSION * DIMENSION))()
    count, fitted, ld, model_number = c_int16(n), c_int16(n), c_int16(DIMENSION), c_int16(model)
    chi_square, damping, error = c_double(0.0), c_double(-1.0), c_int16(0)
    formula_text = text(formula)

    def call():
        lib.MRQMIN(xs, ys, ss, covariance, byref(points), p, byref(count), selection,
                   byref(fitted), curvature, byref(ld), byref(chi_square), byref(damping),
                   byref(model_number), formula_text, byref(error))
        if error.value != 0:
            raise FitError(f"MRQMIN error code {error.value}")

    call()
    quiet = calls = 0
    while quiet < 4 and calls < 200:
        before = chi_square.value
        call()
        calls += 1
        quiet = quiet + 1 if before - chi_square.value <= 1e-12 * before else 0
    damping.value = 0.0
    call()
    rows = [[covariance[c * DIMENSION + r] for c in range(n)] for r in range(n)]
    return list(p), rows, chi_square.value


def main(argv):
    lib = load(argv[1] if len(argv) > 1 else None)
    formula = normalise(lib, "P(1)*ASIG(1)+P(2)")
    x = [0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0]
    y = [1.1, 2.9, 5.2, 6.8, 9.1, 11.3, 12.7, 15.2]
    sigma = [0.1, 0.2, 0.1, 0.3, 0.2, 0.1, 0.4, 0.2]
    p, covariance, chi_square = fit(lib, x, y, sigma, [1.0, 0.5], model=8, formula=formula)
    print(f"formula {formula}")
    for k, value in enumerate(p):
        print(f"p({k + 1}) = {value:.10g} +- {covariance[k][k] ** 0.5:.10g}")
    print(f"chi-square = {chi_square:.10g}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
