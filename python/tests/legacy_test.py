# tarnex.legacy.Library against the C interface (the shared library through
# ctypes): the same calls on the same arrays leave the same bits everywhere, a
# Library starts freshly loaded and keeps its state to itself, and arrays that
# could not be updated in place are refused before the library runs.
import ctypes
import textwrap

import numpy as np
import pytest

import tarnex
from conftest import environment

LD = 20
I16 = ctypes.POINTER(ctypes.c_int16)
F64 = ctypes.POINTER(ctypes.c_double)


@pytest.fixture(scope="module")
def c_library():
    library = ctypes.CDLL(environment("TARNEX_LIBRARY"))
    library.MRQMIN.argtypes = [F64, F64, F64, F64, I16, F64, I16, I16, I16, F64, I16, F64, F64,
                               I16, ctypes.c_char_p, I16]
    library.FUNCS.argtypes = [F64, F64, F64, F64, I16, I16, ctypes.c_char_p, I16]
    library.CASE.argtypes = [ctypes.c_char_p]
    return library


def ptr(array):
    return array.ctypes.data_as(F64 if array.dtype == np.float64 else I16)


def short(value):
    return ctypes.byref(ctypes.c_int16(value))


class Run:
    """The arrays of one old-style fit: x, y, sigma, V, p, L, H, chi-square, lambda."""

    def __init__(self, case):
        x = np.linspace(0.1, 2.0, 25)
        self.x, self.model, self.formula, self.m = x, case["model"], case["formula"], case["m"]
        self.y = case["curve"](x) + 0.01 * np.sin(3.0 * np.arange(x.size))
        self.sigma = np.full(x.size, 0.02)
        self.V, self.H = tarnex.legacy.matrix(), tarnex.legacy.matrix()
        self.p = np.array(case["start"], dtype=np.float64)
        self.L = np.array(case["selection"], dtype=np.int16)
        self.chisq, self.lamda = np.zeros(1), np.array([-1.0])
        self.text = bytearray(self.formula.ljust(80).encode())

    def state(self):
        return [self.V.copy(), self.H.copy(), self.p.copy(), self.L.copy(), self.chisq.copy(),
                self.lamda.copy(), bytes(self.text)]

    def python_call(self, library):
        return library.mrqmin(self.x, self.y, self.sigma, self.V, self.p, self.L, self.m, self.H,
                              self.chisq, self.lamda, self.model, self.text)

    def c_call(self, c):
        error = ctypes.c_int16(0)
        text = ctypes.create_string_buffer(bytes(self.text), 80)
        c.MRQMIN(ptr(self.x), ptr(self.y), ptr(self.sigma), ptr(self.V),
                 short(self.x.size), ptr(self.p), short(self.p.size), ptr(self.L), short(self.m),
                 ptr(self.H), short(LD), ptr(self.chisq), ptr(self.lamda), short(self.model),
                 text, ctypes.byref(error))
        self.text[:] = text.raw[:80]
        return error.value


CASES = [
    dict(name="line", model=6, formula="", start=[1.0, 0.0], selection=[1, 2], m=2,
         curve=lambda x: 1.5 * x + 0.3),
    dict(name="exp, offset fixed", model=1, formula="", start=[1.0, 1.0, 0.0],
         selection=[1, 2, 0], m=2, curve=lambda x: 2.0 * np.exp(-1.3 * x)),
    dict(name="formula", model=8, formula="p[1] * exp[-1*p[2]*asig[1]]",
         start=[1.0, 1.0], selection=[1, 2], m=2, curve=lambda x: 2.0 * np.exp(-1.3 * x)),
    dict(name="bad selection", model=6, formula="", start=[1.0, 0.0], selection=[1, 1], m=2,
         curve=lambda x: x),
]


def calls(run, call):
    """Initialise, eight iterations, close: the state after every call."""
    states = []
    for lamda in [None] * 9 + [0.0]:
        if lamda is not None:
            run.lamda[0] = lamda
        states.append((call(run), run.state()))
    return states


def assert_same_states(a, b):
    assert len(a) == len(b)
    for (code_a, state_a), (code_b, state_b) in zip(a, b):
        assert code_a == code_b
        for u, v in zip(state_a, state_b):
            if isinstance(u, bytes):
                assert u == v
            else:
                assert np.array_equal(u.view(np.uint8), v.view(np.uint8))


@pytest.mark.parametrize("case", CASES, ids=[c["name"] for c in CASES])
def test_mrqmin_leaves_the_bits_the_c_routine_leaves(c_library, case):
    library = tarnex.legacy.Library()
    python = calls(Run(case), lambda run: run.python_call(library))
    c = calls(Run(case), lambda run: run.c_call(c_library))
    assert_same_states(python, c)
    expected = 1 if case["name"] == "bad selection" else 0
    assert python[0][0] == expected


def test_each_library_is_fresh_and_keeps_its_state_to_itself(c_library):
    case = CASES[2]
    reference = calls(Run(case), lambda run: run.c_call(c_library))
    first, second = tarnex.legacy.Library(), tarnex.legacy.Library()
    a, b = Run(case), Run(case)
    interleaved_a, interleaved_b = [], []
    for step in range(10):  # two fits, call by call in turn, one Library each
        for run, library, out in ((a, first, interleaved_a), (b, second, interleaved_b)):
            if step == 9:
                run.lamda[0] = 0.0
            out.append((run.python_call(library), run.state()))
    assert_same_states(interleaved_a, reference)
    assert_same_states(interleaved_b, reference)


@pytest.mark.parametrize("model, formula, p", [
    (3, "", [2.0, 0.3, 0.5, 0.1]),
    (5, "", [1.0, 0.2]),
    (8, "p[1]*asig[1]^p[2]+p[3]", [2.0, 1.5, 0.1]),
    (8, "p[1]/[asig[1]-1]", [1.0]),          # division by zero: code 15
    (8, "p[1]+p[9]", [1.0, 2.0]),            # beyond n: reads the padding, not memory
    (9, "", [1.0, 2.0]),                     # no such model: code 3
])
def test_funcs_gives_what_the_c_routine_gives(c_library, model, formula, p):
    value, derivatives, code = tarnex.legacy.Library().funcs(1.0, p, model, formula)
    p_c = (ctypes.c_double * 101)(*p)
    d_c = (ctypes.c_double * 101)()
    v_c, e_c, x_c = ctypes.c_double(), ctypes.c_int16(), ctypes.c_double(1.0)
    c_library.FUNCS(ctypes.byref(x_c), p_c, ctypes.byref(v_c), d_c, short(len(p)), short(model),
                    ctypes.create_string_buffer(formula.ljust(80).encode(), 80), ctypes.byref(e_c))
    assert code == e_c.value
    assert np.array_equal(np.float64(value).view(np.uint64), np.float64(v_c.value).view(np.uint64))
    assert np.array_equal(derivatives.view(np.uint64),
                          np.array(d_c[:len(p)]).view(np.uint64))


def test_case_normalises_like_the_c_routine(c_library):
    text = "P(1)*EXP{-P(2)*ASIG(1)} 'Quoted (Text)'"
    buffer = ctypes.create_string_buffer(text.ljust(80).encode(), 80)
    c_library.CASE(buffer)
    expected = buffer.raw[:len(text)].decode()
    assert tarnex.legacy.Library.case(text) == expected
    in_place = bytearray(text.encode())
    tarnex.legacy.Library.case(in_place)
    assert in_place.decode() == expected


def arrays():
    run = Run(CASES[0])
    return dict(x=run.x, y=run.y, sigma=run.sigma, covariance=run.V, p=run.p, selection=run.L,
                m=2, curvature=run.H, chi_square=run.chisq, lamda=run.lamda, model=6)


def read_only(array):
    array = array.copy()
    array.flags.writeable = False
    return array


REFUSED = [
    ({"p": [1.0, 0.0]}, TypeError, "p must be a numpy array of float64"),
    ({"p": np.array([1.0, 0.0], dtype=np.float32)}, TypeError, "p must have dtype float64"),
    ({"p": read_only(np.array([1.0, 0.0]))}, ValueError, "p is read-only"),
    ({"p": np.array([1.0, 9.0, 0.0])[::2]}, ValueError, "p is not contiguous"),
    ({"p": np.ones(3)}, ValueError, "p and selection must be 1-D and of the same length"),
    ({"selection": np.array([1, 2], dtype=np.int32)}, TypeError, "selection must have dtype int16"),
    ({"covariance": np.zeros((20, 20))}, ValueError, r"\(20, 20\) array in Fortran order"),
    ({"curvature": np.zeros(399)}, ValueError, r"\(20, 20\) array in Fortran order or 400"),
    ({"chi_square": np.zeros(2)}, ValueError, "chi_square must hold exactly 1 value"),
    ({"lamda": -1.0}, TypeError, "lamda must be a numpy array"),
    ({"y": np.ones(3)}, ValueError, "x, y and sigma must have the same length"),
    ({"x": np.ones((5, 5))}, ValueError, "x must be 1-D"),
    ({"m": 70000}, ValueError, "m 70000 does not fit"),
    ({"formula": "p[1]" * 21}, ValueError, "at most 80"),
    ({"formula": 5}, TypeError, "the formula must be str, bytes or bytearray"),
]


@pytest.mark.parametrize("changes, error, message", REFUSED,
                         ids=[f"{i}-{sorted(c)[0]}" for i, (c, _, _) in enumerate(REFUSED)])
def test_mrqmin_refuses_arrays_it_could_not_update_in_place(changes, error, message):
    arguments = {**arrays(), **changes}
    p_before = arguments["p"].copy() if isinstance(arguments["p"], np.ndarray) else None
    with pytest.raises(error, match=message):
        tarnex.legacy.Library().mrqmin(**arguments)
    if p_before is not None:
        assert np.array_equal(arguments["p"], p_before), "nothing was written"


# One array for two that MRQMIN writes (V = H = matrix(), a view of p as
# chi-square) gave code 0 and values that are no fit's: the routine writes each
# as its own. Refused before the library runs.
@pytest.mark.parametrize("first, second, share", [
    ("covariance", "curvature", lambda a: a),
    ("chi_square", "lamda", lambda a: a),
    ("p", "chi_square", lambda a: a[1:]),
    ("covariance", "p", lambda a: a.reshape(-1, order="F")[398:]),
])
def test_mrqmin_refuses_one_array_for_two_it_writes(first, second, share):
    arguments = arrays()
    arguments[second] = share(arguments[first])
    p_before = arguments["p"].copy()
    with pytest.raises(ValueError, match=f"{first} and {second} share memory"):
        tarnex.legacy.Library().mrqmin(**arguments)
    assert np.array_equal(arguments["p"], p_before), "nothing was written"


def test_limits_the_library_checks_itself_come_back_as_its_code():
    arguments = arrays()
    arguments.update(p=np.ones(21), selection=np.zeros(21, dtype=np.int16), m=2)
    assert tarnex.legacy.Library().mrqmin(**arguments) == 21


# The module's example, run as written on a line's points; its selection was
# all zeros, which the library refuses with code 1 before it does anything.
def test_the_modules_example_starts_a_fit():
    example = textwrap.dedent(tarnex.legacy.__doc__.split("\n\n")[1])
    x = np.linspace(0.0, 1.0, 10)
    namespace = dict(np=np, tarnex=tarnex, x=x, y=2.0 * x + 0.5, sigma=np.full(x.size, 0.01))
    exec(example, namespace)
    assert namespace["code"] == 0
    assert namespace["L"].tolist() == [1, 2]
    assert namespace["lamda"][0] > 0.0
