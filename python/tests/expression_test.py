# Model expressions through tarnex.fit and tarnex.check: the model by its text,
# starting values and fixed parameters by the expression's names, further data
# columns by name, the driver, and the API's messages for what it refuses.
import numpy as np
import pytest

import tarnex
from conftest import GAUSS_TRUE

GAUSS = "h*exp(-((x-c)/w)^2) + b"
START = [1.5, 0.2, 0.6, 0.0]
NAMED = dict(zip("hcwb", START))


def same(a, b):
    assert a.to_dict() == b.to_dict()
    assert np.array_equal(a.values, b.values) and np.array_equal(a.errors, b.errors)


def test_an_expression_fits_as_the_built_in_model_does(peak):
    x, y, sigma = peak
    built_in = tarnex.fit("gauss", x, y, sigma, start=START)
    r = tarnex.fit(GAUSS, x, y, sigma, start=NAMED)
    assert r.converged
    np.testing.assert_allclose(r.values, built_in.values, rtol=1e-9)
    np.testing.assert_allclose(r.errors, built_in.errors, rtol=1e-6)
    np.testing.assert_allclose(r.values, GAUSS_TRUE, atol=0.02)
    assert [p.name for p in r.parameters] == ["h", "c", "w", "b"]
    assert r.parameters["w"] == r.parameters[2] and r.parameters["w"].at_bound is None
    d = r.to_dict()
    assert d["model"] == "expression" and d["derivatives"] == "exact"
    assert d["expression"] == GAUSS and d["reading"] == tarnex.check(GAUSS)["reads_as"]
    assert "expression" in str(r).splitlines()[2]
    np.testing.assert_allclose(r.eval(x), built_in.eval(x), rtol=1e-9)


def test_start_and_fixed_by_name_or_position_give_the_same_fit(peak):
    x, y, sigma = peak
    by_position = tarnex.fit(GAUSS, x, y, sigma, start=START, fixed=[3])
    by_name = tarnex.fit(GAUSS, x, y, sigma, start=dict(reversed(list(NAMED.items()))),
                         fixed=["b"])
    same(by_position, by_name)
    assert by_name.parameters["b"] == ("b", 0.0, 0.0, True, None)


def test_a_further_column_is_read_by_name_and_needed_again_for_the_curve():
    x = np.linspace(0.0, 2.0, 12)
    t = np.cos(3.0 * x)
    y = 2.0 * x - 0.5 * t + 1.0
    r = tarnex.fit("a*x + k*t + b", x, y, start={"a": 1.0, "k": 0.0, "b": 0.0},
                   variables={"t": t})
    np.testing.assert_allclose(r.values, [2.0, -0.5, 1.0], atol=1e-10)
    np.testing.assert_allclose(r.eval(x, {"t": t}), y, atol=1e-10)
    with pytest.raises(ValueError, match="eval: the expression needs the variable 't'"):
        r.eval(x)
    with pytest.raises(ValueError, match=r"eval: variables\['t'\] has 3 values for 12 abscissae"):
        r.eval(x, {"t": t[:3]})


@pytest.mark.parametrize("driver", ["default", "legacy"])
def test_either_driver_reaches_the_minimum_and_says_which_it_was(peak, driver):
    x, y, sigma = peak
    r = tarnex.fit(GAUSS, x, y, sigma, start=NAMED, driver=driver)
    reference = tarnex.fit("gauss", x, y, sigma, start=START)
    assert r.converged and r.to_dict()["driver"] == driver
    np.testing.assert_allclose(r.values, reference.values, rtol=1e-7)


X = np.linspace(0.0, 1.0, 8)
Y = 2.0 * X + 1.0
T_NAN = np.where(np.arange(8) == 1, np.nan, 1.0)


@pytest.mark.parametrize("model, arguments, error, message", [
    ("a*x + ", {}, ValueError, r"^column 7: "),
    ("a*sqr(x)", {}, ValueError, r"^column 3: unknown function 'sqr'"),
    ("a*x + b", {"start": {"a": 1.0, "q": 0.0}}, ValueError,
     "unknown parameter 'q': the parameters are a, b"),
    ("a*x + b", {"start": {"a": 1.0}}, ValueError, "no starting value for parameter b"),
    ("a*x + b", {"start": [1.0, 0.0, 3.0]}, ValueError,
     r"the expression has 2 parameters \(a, b\) but 3 starting values given"),
    ("a*x + b", {"start": {"a": "1"}}, TypeError, r"start\['a'\] must be float"),
    ("a*x + b", {"start": {1: 1.0}}, TypeError, "start: a name is text, not int"),
    ("a*x + b", {"fixed": ["c"]}, ValueError, "unknown parameter 'c': the parameters are a, b"),
    ("a*x + b", {"fixed": [2]}, ValueError, "no parameter at position 2"),
    ("a*x + k*t", {"variables": {"t": np.ones(3)}}, ValueError, "column t has 3 values for 8"),
    ("a*x + k*t", {"variables": {"t": T_NAN}}, ValueError,
     "point 2: column t is not a finite number"),
    ("a*x + k*t", {"variables": [np.ones(8)]}, TypeError, "variables is a dict"),
    ("a*x + k*t", {"variables": {"t": np.ones((2, 4))}}, ValueError,
     r"variables\['t'\] must be 1-D"),
    ("a*x + b", {"variables": {"x": X}}, ValueError, r"'x' cannot name .* \(x is the abscissa\)"),
    ("a*x + b", {"variables": {"2t": X}}, ValueError, "'2t' cannot name a further column"),
    ("line", {"variables": {"t": np.ones(8)}}, ValueError, "further columns of a model expression"),
    ("gausss", {}, ValueError, "unknown model 'gausss': one of exp"),
    ("a*x + b", {"driver": "fast"}, ValueError, 'driver must be "default" or "legacy"'),
    ("a*x + b", {"driver": 1}, TypeError, "driver must be str"),
    ("a*x + b", {"bounds": {"c": (0.0, None)}}, ValueError, "bounds: unknown parameter 'c'"),
    ("a*x + b", {"bounds": {5: (0.0, None)}}, ValueError, "no parameter at position 5"),
    ("a*x + b", {"bounds": {"a": 0.0}}, TypeError, r"a pair \(low, high\)"),
    ("a*x + b", {"bounds": {"a": (2.0, 1.0)}}, ValueError, "bound"),
    ("a*x + b", {"bounds": {"a": (0.0, 1.0)}, "driver": "legacy"}, ValueError, "bound"),
])
def test_bad_arguments_raise_with_the_apis_message(model, arguments, error, message):
    arguments = {"start": [1.0, 0.0], **arguments}
    with pytest.raises(error, match=message):
        tarnex.fit(model, X, Y, **arguments)


# A bound that binds holds the parameter there and says which; one that does
# not bind changes nothing. Data of slope 2: a slope bounded above by 1.5 ends at
# 1.5, and the intercept then takes up what it can.
@pytest.mark.parametrize("model, start", [("a*x + b", {"a": 1.0, "b": 0.0}),
                                          ("line", [1.0, 0.0])])
def test_bounds_hold_and_name_the_active_one(model, start):
    x = np.arange(8.0)
    y = 2.0 * x + 1.0 + 0.01 * np.sin(3.0 * x)
    slope = "a" if model != "line" else "slope"
    free = tarnex.fit(model, x, y, start=start)
    held = tarnex.fit(model, x, y, start=start, bounds={slope: (None, 1.5), 1: (-100.0, 100.0)})
    assert free.converged and held.converged
    assert free.parameters[0].at_bound is None and free.values[0] > 1.9
    assert held.values[0] == 1.5
    assert held.parameters[0].at_bound == "upper"
    assert held.parameters[1].at_bound is None
    assert held.chi_square > free.chi_square
    loose = tarnex.fit(model, x, y, start=start, bounds={0: np.array([-10.0, 10.0])})
    assert loose.values.tolist() == pytest.approx(free.values.tolist(), rel=1e-9)


# Compiled expressions are kept by text and the further columns' names in
# their order: the same text with other columns is another expression (t a
# parameter, then a column), and the order of the columns is that of its
# variables.
@pytest.mark.parametrize("text, variables, names, order", [
    ("a*x + t", None, ["a", "t"], ["x"]),
    ("a*x + t", {"t": 4.0}, ["a"], ["x", "t"]),
    ("a*x + t", None, ["a", "t"], ["x"]),
    ("a*x + k*u + v", {"u": 1.0, "v": 2.0}, ["a", "k"], ["x", "u", "v"]),
    ("a*x + k*u + v", {"v": 2.0, "u": 1.0}, ["a", "k"], ["x", "v", "u"]),
])
def test_a_kept_expression_is_that_of_the_same_text_and_columns(text, variables, names, order):
    checked = tarnex.check(text, variables=variables)
    assert checked["parameters"] == names and checked["variables"] == order
    x = np.arange(6.0)
    columns = None if variables is None else {v: np.full(x.size, c) for v, c in variables.items()}
    r = tarnex.fit(text, x, 3.0 * x + 4.0, start=[1.0] * len(names), variables=columns)
    assert [p.name for p in r.parameters] == names
    assert r.eval(x, columns) == pytest.approx(3.0 * x + 4.0)


def test_fits_on_many_texts_from_many_threads_keep_the_cache_bounded():
    from concurrent.futures import ThreadPoolExecutor
    x = np.arange(5.0)
    texts = [f"a*x + b + {k}" for k in range(3 * tarnex._COMPILED_LIMIT)]

    def intercept(text):
        r = tarnex.fit(text, x, 2.0 * x + 1.0, start=[1.0, 0.0])
        return r.values[1] + float(text.rsplit(" ", 1)[1])

    with ThreadPoolExecutor(8) as pool:
        intercepts = list(pool.map(intercept, texts + texts[::-1]))
    assert intercepts == pytest.approx([1.0] * len(intercepts), abs=1e-9)
    assert len(tarnex._COMPILED) <= tarnex._COMPILED_LIMIT
    assert len(tarnex._PLAIN) <= tarnex._COMPILED_LIMIT
