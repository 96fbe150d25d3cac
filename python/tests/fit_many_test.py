# tarnex.fit_many: every row is the one-by-one fit of that row, bit for bit, in
# row order, whatever the thread count, the model's kind (built-in, formula,
# expression), the bounds and however sigma and start are shared.
import numpy as np
import pytest

import tarnex

START = [1.5, 0.2, 0.6, 0.0]
GAUSS = "h*exp(-((x-c)/w)^2) + b"
NAMED = dict(zip("hcwb", START))


def one_by_one(x, Y, sigma, start, model="gauss", **options):
    fits = []
    for i, y in enumerate(Y):
        s = None if sigma is None else (sigma if sigma.ndim == 1 else sigma[i])
        p = start if isinstance(start, dict) or np.ndim(start) == 1 else start[i]
        fits.append(tarnex.fit(model, x, y, s, start=p, **options))
    return fits


AT_BOUND = {None: 0, "lower": -1, "upper": 1}


def assert_same(many, fits):
    assert len(many) == len(fits)
    assert many.at_bound.tolist() == [[AT_BOUND[p.at_bound] for p in f.parameters] for f in fits]
    assert np.array_equal(many.values, [f.values for f in fits])
    assert np.array_equal(many.errors, [f.errors for f in fits])
    assert np.array_equal(many.chi_square, [f.chi_square for f in fits])
    assert many.converged.tolist() == [f.converged for f in fits]
    assert many.termination == [f.termination for f in fits]
    assert many.iterations.tolist() == [f.iterations for f in fits]


@pytest.mark.parametrize("sigma_kind, start_kind, jobs, options", [
    ("none", "shared", None, {}),
    ("shared", "shared", 1, {}),
    ("per_row", "per_row", 4, {"errors": "sigmas"}),
    ("per_row", "shared", 3, {"fixed": [3], "tolerance": 1e-10}),
    ("none", "per_row", 2, {"max_iterations": 3}),  # rows stop early, in their places
])
def test_rows_equal_the_one_by_one_fits(peaks, sigma_kind, start_kind, jobs, options):
    x, Y = peaks
    sigma = {"none": None, "shared": np.full(x.size, 0.01),
             "per_row": np.full(Y.shape, 0.01) * (1 + np.arange(len(Y)))[:, None]}[sigma_kind]
    start = np.array(START) if start_kind == "shared" else \
        np.array([START] * len(Y)) * (1 + 0.01 * np.arange(len(Y)))[:, None]
    many = tarnex.fit_many("gauss", x, Y, sigma, start=start, jobs=jobs, **options)
    assert_same(many, one_by_one(x, Y, sigma, start, **options))


@pytest.mark.parametrize("start, jobs, options", [
    (NAMED, 3, {}),
    (np.array([START] * 24) * (1 + 0.01 * np.arange(24))[:, None], 4, {"fixed": ["b"]}),
    (NAMED, 2, {"driver": "legacy", "derivatives": "library"}),
    ({**NAMED, "s": 1.0}, 5, {"variables": "tilt"}),  # a further column, shared by the rows
])
def test_an_expression_compiled_once_fits_every_row_as_alone(peaks, start, jobs, options):
    x, Y = peaks
    model = GAUSS
    if options.get("variables") == "tilt":
        model, options = GAUSS + " + s*t", {"variables": {"t": 0.001 * x ** 2}}
    sigma = np.full(x.size, 0.01)
    many = tarnex.fit_many(model, x, Y, sigma, start=start, jobs=jobs, **options)
    assert many.names == ["h", "c", "w", "b"] + (["s"] if "variables" in options else [])
    assert many.converged.all()
    assert_same(many, one_by_one(x, Y, sigma, start, model=model, **options))


# The peaks rise from 1.0 to 3.3 and move from 0.2 to 0.43: a bound on the
# height or the centre holds some rows and leaves the others free.
@pytest.mark.parametrize("model, start, bounds, jobs", [
    ("gauss", START, {"height1": (None, 2.0)}, 4),
    ("gauss", START, {1: (0.0, 0.3), "offset": (-1.0, None)}, 3),
    (GAUSS, NAMED, {"h": (1.2, 2.5), "w": (0.1, 1.0)}, 2),
    ("gauss", np.array([START] * 24) * (1 + 0.01 * np.arange(24))[:, None],
     {"height1": (1.4, 2.0)}, 5),
])
def test_bounds_hold_each_row_as_they_hold_it_alone(peaks, model, start, bounds, jobs):
    x, Y = peaks
    sigma = np.full(x.size, 0.01)
    many = tarnex.fit_many(model, x, Y, sigma, start=start, bounds=bounds, jobs=jobs)
    assert 0 < np.count_nonzero(many.at_bound) < len(Y), "some rows held, some free"
    assert_same(many, one_by_one(x, Y, sigma, start, model=model, bounds=bounds))


def test_the_thread_count_does_not_change_a_bit(peaks):
    x, Y = peaks
    Y = np.tile(Y, (8, 1))
    serial = tarnex.fit_many("gauss", x, Y, start=START, jobs=1)
    parallel = tarnex.fit_many("gauss", x, Y, start=START, jobs=8)
    assert np.array_equal(serial.values, parallel.values)
    assert np.array_equal(serial.errors, parallel.errors)
    assert np.array_equal(serial.chi_square, parallel.chi_square)


def test_a_formula_model_too(peaks):
    x, Y = peaks
    formula = tarnex.Formula("p[1]*asig[1]+p[2]")
    many = tarnex.fit_many(formula, x, Y[:5], start=[1.0, 0.0], jobs=2)
    fits = [tarnex.fit(formula, x, y, start=[1.0, 0.0]) for y in Y[:5]]
    assert np.array_equal(many.values, [f.values for f in fits])
    assert np.array_equal(many.errors, [f.errors for f in fits])


def test_the_first_refused_row_is_named(peaks):
    x, Y = peaks
    Y = Y.copy()
    Y[7, 3] = np.nan
    Y[2:7] = Y[8:] = 0.0  # rows that end fast: row 7 is not the first to be refused
    Y[20, 0] = np.inf
    for jobs in (1, 4):
        with pytest.raises(ValueError, match=r"^row 7: point 4: y is not a finite number"):
            tarnex.fit_many("gauss", x, Y, start=START, jobs=jobs)


@pytest.mark.parametrize("arguments, message", [
    ({"sigma": np.ones((3, 41))}, "sigma has 3 rows but Y has 24"),
    ({"start": np.ones((2, 4))}, "start has 2 rows but Y has 24"),
    ({"jobs": 0}, "jobs must be 1 to 1024"),
    ({"jobs": 5000}, "jobs must be 1 to 1024"),
    ({"model": GAUSS, "start": {"h": 1.0}}, "row 0: no starting value for parameter c"),
    ({"model": GAUSS, "start": np.ones(3)}, "row 0: the expression has 4 parameters"),
    ({"bounds": {"height2": (0.0, 1.0)}}, "bounds: unknown parameter 'height2'"),
    ({"start": np.array([START] * 24) * (1 + 0.01 * np.arange(24))[:, None],
      "bounds": {0: (None, 1.6)}},
     r"row 7: the starting value of height1, 1.605, lies outside its bounds \[-inf, 1.6\]"),
    ({"bounds": {0: (0.0, 5.0)}, "driver": "legacy"}, "row 0: bounds need the default driver"),
])
def test_rows_that_do_not_match_are_refused(peaks, arguments, message):
    x, Y = peaks
    arguments = {"start": START, "model": "gauss", **arguments}
    with pytest.raises(ValueError, match=message):
        tarnex.fit_many(arguments.pop("model"), x, Y, **arguments)


def test_no_rows_give_an_empty_result(peaks):
    x, _ = peaks
    many = tarnex.fit_many("gauss", x, np.empty((0, x.size)), start=START)
    assert len(many) == 0 and many.values.shape == (0, 4)
