# tarnex.fit and its result: the fit itself, the ways to name the model, the
# start and the fixed parameters, the derived quantities, the report and the
# plot.
import math
import sys

import numpy as np
import pytest

import tarnex
from conftest import GAUSS_TRUE, gauss

START = [1.5, 0.2, 0.6, 0.0]


def test_a_gaussian_converges_near_the_truth_with_consistent_derived_values(peak):
    x, y, sigma = peak
    r = tarnex.fit("gauss", x, y, sigma, start=START)
    assert r.converged and r.termination == "converged"
    np.testing.assert_allclose(r.values, GAUSS_TRUE, atol=0.02)
    assert r.dof == x.size - 4
    assert r.reduced_chi_square == pytest.approx(r.chi_square / r.dof, rel=1e-15)
    residuals = (y - gauss(x, r.values)) / sigma
    assert r.chi_square == pytest.approx(np.sum(residuals ** 2), rel=1e-9)
    np.testing.assert_allclose(r.errors, np.sqrt(np.diag(r.covariance)), rtol=1e-12)
    np.testing.assert_allclose(r.correlation, r.covariance / np.outer(r.errors, r.errors),
                               rtol=1e-12)
    np.testing.assert_allclose(r.eval(x), gauss(x, r.values), rtol=1e-13)
    assert r.iterations > 0
    assert [p.name for p in r.parameters] == ["height1", "center1", "width1", "offset"]
    assert r.parameters["center1"] == r.parameters[1]
    assert r.parameters[1].value == r.values[1] and not r.parameters[1].fixed


# A name is in the parameters where it indexes them; "center1" in parameters
# was False, as a tuple compares its items with the name.
def test_the_parameters_hold_their_names_as_they_are_indexed_by_them(peak):
    x, y, sigma = peak
    parameters = tarnex.fit("gauss", x, y, sigma, start=START).parameters
    assert "center1" in parameters and "centre1" not in parameters
    assert parameters[1] in parameters and 1 not in parameters
    with pytest.raises(KeyError):
        parameters["centre1"]


def same(a, b):
    assert a.to_dict() == b.to_dict()
    assert np.array_equal(a.values, b.values) and np.array_equal(a.errors, b.errors)


def test_model_start_and_fixed_spelled_either_way_give_the_same_fit(peak):
    x, y, sigma = peak
    base = tarnex.fit("gauss", x, y, sigma, start=START, fixed=[3])
    by_number = tarnex.fit(3, x, y, sigma, start=START, fixed=[3])
    named = dict(zip(["offset", "width1", "center1", "height1"], reversed(START)))
    by_name = tarnex.fit("Gauss", x, y, sigma, start=named, fixed=["offset"])
    same(base, by_number)
    same(base, by_name)
    assert base.parameters[3] == (
        "offset", 0.0, 0.0, True, None), "a fixed parameter keeps its start and has no error"


def test_a_formula_fits_like_the_built_in_model(peak):
    x, y, sigma = peak
    line = tarnex.fit("line", x, y, sigma, start=[1.0, 0.0])
    formula = tarnex.fit(tarnex.Formula("P(1)*ASIG(1)+p[2]"), x, y, sigma, start=[1.0, 0.0])
    np.testing.assert_allclose(formula.values, line.values, rtol=1e-9)
    np.testing.assert_allclose(formula.errors, line.errors, rtol=1e-6)
    assert formula.to_dict()["formula"] == "p[1]*asig[1]+p[2]"
    assert formula.to_dict()["derivatives"] == "exact"
    library = tarnex.fit(tarnex.Formula("p[1]*asig[1]+p[2]"), x, y, sigma, start=[1.0, 0.0],
                         derivatives="library")
    assert library.to_dict()["derivatives"] == "library"


def test_a_formula_used_again_fits_its_text_as_it_is_now(peak):
    x, y, sigma = peak
    model = tarnex.Formula("p[1]*asig[1]+p[2]")
    first = tarnex.fit(model, x, y, sigma, start=[1.0, 0.0])
    same(tarnex.fit(model, x, y, sigma, start=[1.0, 0.0]), first)
    model.text = "p[1]*asig[1]"  # the fit after this one reads the new text
    through_origin = tarnex.fit(model, x, y, sigma, start=[1.0])
    assert through_origin.to_dict()["formula"] == "p[1]*asig[1]"
    same(through_origin, tarnex.fit(tarnex.Formula("p[1]*asig[1]"), x, y, sigma, start=[1.0]))


def test_error_scaling_differs_by_the_root_of_the_reduced_chi_square(peak):
    x, y, sigma = peak
    sigmas = tarnex.fit("gauss", x, y, sigma, start=START, errors="sigmas")
    residuals = tarnex.fit("gauss", x, y, sigma, start=START, errors="residuals")
    np.testing.assert_allclose(residuals.errors,
                               sigmas.errors * math.sqrt(sigmas.reduced_chi_square), rtol=1e-12)
    assert tarnex.fit("gauss", x, y, start=START).to_dict()["error_scaling"] == "residuals"


def test_a_fit_that_stops_early_says_why(peak):
    x, y, sigma = peak
    r = tarnex.fit("gauss", x, y, sigma, start=START, max_iterations=2)
    assert not r.converged
    assert r.termination == "iteration_limit"
    assert r.message
    assert "NOT CONVERGED" in str(r)


# A fit the library's code ended says which code in its message, as the report
# does; the message was "the library reported an error" alone, and a model
# failure at a point left out what failed there.
@pytest.mark.parametrize("model, data, start, words", [
    ("gauss", lambda x: 0.0 * x, START,
     "the library reported an error; code 2, the damped matrix is singular"),
    (tarnex.Formula("p[1]/asig[1]+p[2]"), lambda x: x, [1.0, 0.0],
     "code 15, formula: division by zero; the model fails at the starting values, at point 17"),
    ("a*x + b + c", lambda x: x, [1.0, 0.0, 0.0], "code 2, the damped matrix is singular; "
     "the fit cannot tell b and c apart"),
])
def test_a_fit_ended_by_the_library_names_its_code(model, data, start, words):
    x = np.linspace(-1.0, 1.5, 41)
    r = tarnex.fit(model, x, data(x), start=start)
    assert r.termination == "model_error"
    assert words in r.message
    assert words in str(r)


# eval at a lone abscissa, as a model function of curve_fit is called, gives a
# lone value; it raised "x must be 1-D, not 0-D". The expected values are the
# Gaussian written out in numpy at the fitted parameters.
@pytest.mark.parametrize("model", ["gauss", "h*exp(-((x-c)/w)^2) + b",
                                   tarnex.Formula("p[1]*exp[0-[[[asig[1]-p[2]]/p[3]]^2]]+p[4]")])
@pytest.mark.parametrize("at", [0.25, np.float32(0.25), np.array(0.25), 1])
def test_eval_at_one_abscissa_gives_one_value(peak, model, at):
    x, y, sigma = peak
    r = tarnex.fit(model, x, y, sigma, start=START)
    value = r.eval(at)
    assert type(value) is float
    assert value == pytest.approx(gauss(float(at), r.values), rel=1e-13)
    assert value == r.eval([at])[0]


def test_eval_of_further_columns_at_one_point():
    x = np.linspace(0.0, 2.0, 12)
    t = np.cos(3.0 * x)
    r = tarnex.fit("a*x + k*t + b", x, 2.0 * x - 0.5 * t + 1.0,
                   start={"a": 1.0, "k": 0.0, "b": 0.0}, variables={"t": t})
    assert r.eval(0.5, {"t": 2.0}) == pytest.approx(2.0 * 0.5 - 0.5 * 2.0 + 1.0, rel=1e-12)
    with pytest.raises(ValueError, match=r"eval: variables\['t'\] has 2 values for 1 abscissa"):
        r.eval(0.5, {"t": [1.0, 2.0]})


def test_report_and_dict_are_the_tools(peak):
    x, y, sigma = peak
    r = tarnex.fit("gauss", x, y, sigma, start=START)
    d = r.to_dict()
    assert d["termination"] == r.termination and d["converged"] is True
    assert d["chi_square"] == r.chi_square and d["dof"] == r.dof
    assert [p["value"] for p in d["parameters"]] == r.values.tolist()
    assert d["covariance"] == r.covariance.tolist()
    assert "file" not in d
    lines = str(r).splitlines()
    assert lines[1].split() == ["status", "converged:", "chi-square", "settled"]
    assert repr(r) == str(r)


@pytest.mark.parametrize("own_axes", [False, True])
def test_plot_draws_data_curve_and_residuals(peak, own_axes):
    matplotlib = pytest.importorskip("matplotlib")
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    x, y, sigma = peak
    r = tarnex.fit("gauss", x, y, sigma, start=START)
    given = plt.subplots()[1] if own_axes else None
    ax, below = r.plot(given)
    assert given is None or ax is given
    assert below.figure is ax.figure
    assert len(ax.lines) >= 1 and len(ax.containers) == 1 and len(below.containers) == 1
    residuals = below.containers[0].lines[0].get_ydata()
    np.testing.assert_allclose(residuals, y - r.eval(x), rtol=1e-12)
    plt.close("all")


def test_plot_without_matplotlib_says_so(peak, monkeypatch):
    x, y, sigma = peak
    r = tarnex.fit("gauss", x, y, sigma, start=START)
    for name in [m for m in sys.modules if m == "matplotlib" or m.startswith("matplotlib.")]:
        monkeypatch.delitem(sys.modules, name)
    monkeypatch.setitem(sys.modules, "matplotlib", None)
    with pytest.raises(ImportError, match="needs matplotlib.*python3-matplotlib"):
        r.plot()
