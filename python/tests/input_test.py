# Bad input to tarnex.fit and tarnex.fit_many raises TypeError or ValueError with
# the library's message, whatever the arrays hold; arrays in any layout numpy
# can read (strided, read-only, Fortran order, other byte orders, lists of
# Decimal or Fraction) fit as their contiguous float64 copies do; a masked array
# with masked values is refused, as numpy would drop its mask.
import decimal
import fractions
import threading

import numpy as np
import pytest

import tarnex

X = np.linspace(0.0, 1.0, 8)
Y = 2.0 * X + 1.0 + 0.01 * np.sin(5 * X)


def fit(**changes):
    arguments = dict(model="line", x=X, y=Y, sigma=None, start=[1.0, 0.0])
    arguments.update(changes)
    return tarnex.fit(arguments.pop("model"), arguments.pop("x"), arguments.pop("y"),
                      arguments.pop("sigma"), **arguments)


def with_nan(values, k=2):
    values = np.array(values, dtype=float)
    values[k] = np.nan
    return values


BAD = [
    # arrays
    ({"x": ["a"] * 8}, TypeError, "x must hold real numbers"),
    ({"x": X.astype(complex)}, TypeError, "x must hold real numbers, not dtype complex"),
    ({"y": np.array([object()] * 8)}, TypeError, "y must hold real numbers"),
    ({"x": None}, TypeError, "x is missing"),
    ({"x": X.reshape(2, 4)}, ValueError, "x must be 1-D, not 2-D"),
    ({"x": 1.0}, ValueError, "x must be 1-D, not 0-D"),
    ({"y": [[1.0], [1.0, 2.0]]}, ValueError, "y: "),
    ({"x": [], "y": []}, ValueError, r"fewer points \(0\) than fitted parameters \(2\)"),
    ({"y": Y[:5]}, ValueError, "8 abscissas but 5 ordinates"),
    ({"sigma": np.ones(3)}, ValueError, "8 points but 3 sigmas"),
    # an empty sigma is no sigmas to the C++ API: the points were fitted unweighted
    ({"sigma": []}, ValueError, "8 points but 0 sigmas"),
    ({"sigma": np.empty(0)}, ValueError, "8 points but 0 sigmas"),
    ({"y": with_nan(Y)}, ValueError, "point 3: y is not a finite number"),
    ({"x": np.where(X > 0.9, np.inf, X)}, ValueError, "point 8: x is not a finite number"),
    ({"sigma": with_nan(np.ones(8), 0)}, ValueError, "point 1: sigma is not a number"),
    ({"sigma": np.zeros(8)}, ValueError, "point 1: sigma is 0"),
    ({"sigma": -np.ones(8)}, ValueError, "sigma is negative"),
    ({"x": np.zeros(40000), "y": np.zeros(40000)}, ValueError, "at most 32767"),
    ({"x": np.ma.masked_array(X, mask=X > 0.9)}, ValueError,
     r"x: a masked array with 1 masked values; pass only the points to fit"),
    ({"y": [2 ** 1100] * 8}, ValueError, "y: int too large to convert to float"),
    ({"sigma": [decimal.Decimal("sNaN")] * 8}, ValueError, "sigma: cannot convert signaling NaN"),
    # the model
    ({"model": "nonsense"}, ValueError, "unknown model 'nonsense'"),
    ({"model": 9}, ValueError, "unknown model number 9"),
    ({"model": 0}, ValueError, "unknown model number 0"),
    ({"model": None}, TypeError, "the model is a name, a number, an expression or a tarnex"),
    ({"model": True}, TypeError, "not bool"),
    ({"model": "formula"}, ValueError, r"tarnex.Formula\(text\)"),
    # a number as text is a model number written wrongly, as the tool takes it; it
    # was fitted as an expression of no parameters
    ({"model": "9"}, ValueError, "unknown model '9': a model number is one of the digits 1 to 8"),
    ({"model": " 6.0 "}, ValueError, "unknown model ' 6.0 ': a model number is one of the digits"),
    ({"model": "-1e3"}, ValueError, "unknown model '-1e3': a model number is one of the digits"),
    ({"model": tarnex.Formula("")}, ValueError, "the formula model needs a formula"),
    ({"model": tarnex.Formula("p[1]*asig[1]+")}, ValueError, r"incomplete at its end \(code 19\)"),
    ({"model": tarnex.Formula("p[3]*asig[1]")}, ValueError, r"refers to p\[3\] but only 2"),
    ({"model": tarnex.Formula("p[1]" + "+p[1]" * 20)}, ValueError, "at most 80"),
    ({"model": "gauss", "start": [1.0, 0.0]}, ValueError, "3 parameters per peak"),
    # a text the reader stops in, for what no expression holds
    ({"model": "x" + " + 1" * 1000}, ValueError,
     r"column 3999: more than 1000 operations inside each other"),
    ({"model": "a*x\0+b"}, ValueError, "column 4: operator expected before character 0x00"),
    ({"model": "a*\u00e9+b"}, ValueError, "column 3: unexpected '\u00e9'"),
    # start and fixed
    ({"start": []}, ValueError, "no starting values"),
    # checked before the start: "positions are 0 to -1", "the parameters are " and nothing
    ({"start": [], "fixed": [0]}, ValueError, "^no starting values: give one per parameter$"),
    ({"start": {}, "bounds": {"slope": (0.0, 1.0)}}, ValueError, "^no starting values"),
    ({"start": [1.0, np.nan]}, ValueError, r"starting value 2 \(intercept\) is not a finite number"),
    ({"start": np.ones(21), "model": "poly"}, ValueError, "at most 20 parameters"),
    ({"start": [[1.0, 0.0]]}, ValueError, "start must be 1-D, not 2-D"),
    ({"start": {"slope": 1.0, "b": 0.0}}, ValueError, "start: unknown parameter 'b' of the line"),
    ({"start": {"slope": 1.0}}, ValueError, "no starting value for parameter intercept"),
    ({"start": {"slope": None, "intercept": 0.0}}, TypeError, "a starting value is a number"),
    ({"start": ["a", "b"]}, TypeError, "start must hold real numbers"),
    ({"fixed": ["q"]}, ValueError, "unknown parameter 'q': the parameters are slope, intercept"),
    ({"fixed": [2]}, ValueError, "no parameter at position 2: positions are 0 to 1"),
    ({"fixed": [-1]}, ValueError, "no parameter at position -1"),
    ({"fixed": [0.5]}, TypeError, "a name or a 0-based position"),
    ({"fixed": 5.0}, TypeError, "not iterable"),
    # Python's own "'float' object is not iterable" did not say which argument
    ({"fixed": 1.5}, TypeError, r"^fixed: a name, a 0-based position or a list of them, not float"),
    ({"fixed": np.array(1.0)}, TypeError, "^fixed: .* not ndarray"),
    # named, not numbered: Python counts from 0, the C++ API from 1
    ({"fixed": [0, 0]}, ValueError, "slope is fixed twice"),
    ({"fixed": ["intercept", 1]}, ValueError, "intercept is fixed twice"),
    ({"fixed": [0, 1]}, ValueError, "every parameter is fixed"),
    # bounds are named by the key as given, a 0-based position or a name; the
    # messages spoke of "parameter 2" for the key 1 and for the name intercept
    ({"bounds": {1: (1.0, -1.0)}}, ValueError,
     r"bounds\[1\]: the lower end 1.0 lies above the upper end -1.0"),
    ({"bounds": {"intercept": (np.nan, 1.0)}}, ValueError,
     r"bounds\['intercept'\]: an end is not a number"),
    ({"bounds": {"slope": (0.0, None), 0: (None, 3.0)}}, ValueError,
     r"bounds: slope is bounded twice \(as 'slope' and as 0\)"),
    # options
    ({"errors": "bogus"}, ValueError, "errors must be"),
    ({"errors": 1}, TypeError, "errors must be str"),
    ({"derivatives": "analytic"}, ValueError, "derivatives must be"),
    ({"tolerance": -1.0}, ValueError, "the tolerance must be a positive number"),
    ({"tolerance": np.nan}, ValueError, "the tolerance must be a positive number"),
    ({"tolerance": "1e-9"}, TypeError, "tolerance must be float"),
    ({"max_iterations": 0}, ValueError, "the iteration limit must be at least 1"),
    ({"max_iterations": 2.5}, TypeError, "max_iterations must be int"),
    ({"max_iterations": 2 ** 40}, ValueError, "max_iterations must lie within -2147483648 and"),
    ({"errors": None}, TypeError, "errors must be str"),
    # compared with "auto" as an array: numpy's "truth value ... is ambiguous", or
    # a one-element array taken for "auto"
    ({"errors": np.array(["auto", "auto"])}, TypeError, "errors must be str, not ndarray"),
    ({"errors": np.array(["auto"])}, TypeError, "errors must be str, not ndarray"),
]


@pytest.mark.parametrize("changes, error, message", BAD,
                         ids=[f"{i}-{sorted(c)[0]}" for i, (c, _, _) in enumerate(BAD)])
def test_bad_input_raises_with_the_message(changes, error, message):
    with pytest.raises(error, match=message):
        fit(**changes)


READABLE = [
    ("strided", lambda a: np.repeat(a, 2)[::2]),
    ("read-only", lambda a: np.frombuffer(a.tobytes())),
    ("big-endian", lambda a: a.astype(">f8")),
    ("float32", lambda a: a.astype(np.float32)),
    ("list", lambda a: a.tolist()),
    ("reversed view", lambda a: a[::-1].copy()[::-1]),
    ("Decimal", lambda a: [decimal.Decimal(repr(v)) for v in a.tolist()]),
    ("Fraction", lambda a: [fractions.Fraction(v) for v in a.tolist()]),
    ("masked, none masked", lambda a: np.ma.masked_array(a, mask=np.zeros(a.size, bool))),
]


@pytest.mark.parametrize("name, make", READABLE, ids=[name for name, _ in READABLE])
def test_any_layout_fits_as_its_contiguous_copy(name, make):
    x, y = make(X), make(Y)
    reference = fit(x=np.array(x, dtype=float), y=np.array(y, dtype=float))
    assert fit(x=x, y=y).to_dict() == reference.to_dict()


def test_integer_data_fit_as_floats():
    xi = np.arange(6)
    yi = 3 * xi + 2
    r = tarnex.fit("line", xi, yi, start=[1, 0])
    np.testing.assert_allclose(r.values, [3.0, 2.0], rtol=1e-12)


def test_fit_many_reads_any_layout_of_y():
    Ys = np.array([Y, 2 * Y, Y + 1])
    reference = tarnex.fit_many("line", X, Ys, start=[1.0, 0.0])
    for Yl in (np.asfortranarray(Ys), Ys[::-1][::-1], Ys.astype(">f8"), Ys.tolist()):
        many = tarnex.fit_many("line", X, Yl, start=[1.0, 0.0])
        assert np.array_equal(many.values, reference.values)


@pytest.mark.parametrize("arguments, error, message", [
    ({"Y": Y}, ValueError, "Y must be 2-D, not 1-D"),
    ({"Y": np.ones((2, 8), dtype=complex)}, TypeError, "Y must hold real numbers"),
    ({"sigma": np.ones((2, 2, 8))}, ValueError, "sigma must be 1-D or 2-D"),
    ({"start": np.ones((2, 2, 2))}, ValueError, "start must be 1-D or 2-D"),
    ({"jobs": 1.5}, TypeError, "jobs must be int"),
    ({"errors": np.array(["auto", "auto"])}, TypeError, "errors must be str, not ndarray"),
    ({"sigma": []}, ValueError, "row 0: 8 points but 0 sigmas"),
    ({"sigma": np.ones((2, 0))}, ValueError, "row 0: 8 points but 0 sigmas"),
    ({"Y": np.ma.masked_invalid([Y, Y * np.nan])}, ValueError, "Y: a masked array with 8 masked"),
])
def test_fit_many_refuses_bad_arrays(arguments, error, message):
    arguments = {"Y": np.array([Y, Y]), "start": [1.0, 0.0], **arguments}
    with pytest.raises(error, match=message):
        tarnex.fit_many("line", X, arguments.pop("Y"), **arguments)


def test_the_deepest_expression_read_is_checked_and_fitted_on_a_small_thread_stack():
    deepest = "x" + " + a" * 999  # 1000 operations inside each other, the most read
    results = []

    def work():
        results.append(tarnex.check(deepest))
        results.append(tarnex.fit(deepest, X, Y, start=[0.0]))

    size = threading.stack_size(1 << 20)
    try:
        thread = threading.Thread(target=work)
        thread.start()
    finally:
        threading.stack_size(size)
    thread.join()
    checked, fitted = results
    assert checked["formula"] is None and "more than 80 characters" in checked["formula_note"]
    assert fitted.converged
    np.testing.assert_allclose(999 * fitted.values[0], np.mean(Y - X), rtol=1e-12)
