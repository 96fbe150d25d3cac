"""tarnex: non-linear least-squares fitting by the Levenberg-Marquardt method.

    import tarnex
    r = tarnex.fit("gauss", x, y, start=[1.0, 0.0, 1.0, 0.0])
    print(r)                       # the report of the command-line tool
    r.values, r.errors, r.covariance

fit() runs one whole fit through the C++ API, fit_many() one fit per row of a
2-D array on a pool of threads, tarnex.legacy.Library() the three routines of the
C interface on a library state of its own. Arrays are anything numpy turns into
real numbers; bad input raises ValueError or TypeError with the library's
message. This module keeps nothing between calls.
"""

import json
from collections import namedtuple

import numpy as np

from . import _tarnex
from . import legacy

__all__ = ["fit", "fit_many", "check", "Formula", "FitResult", "FitManyResult", "Parameter", "legacy"]


class Formula:
    """A model in the library's own formula language, e.g. Formula("p[1]*exp[-1*p[2]*asig[1]]")."""

    def __init__(self, text):
        if not isinstance(text, str):
            raise TypeError(f"a formula is text, not {type(text).__name__}")
        self.text = text

    def __repr__(self):
        return f"tarnex.Formula({self.text!r})"


Parameter = namedtuple("Parameter", "name value error fixed")


def check(text, start=(), x=1.0):
    """How a formula will be read, as data (what the tool's `check` prints).

    The probe point has the parameters start (1.0 where not given) and the
    abscissa x. A dict: normalised, reads_as (every operation bracketed), code
    and meaning, fatal (no parameter values can cure the code), value (None when
    the code is not 0), notes, and the counts of expressions and parameters.
    """
    if isinstance(text, Formula):
        text = text.text
    if not isinstance(text, str):
        raise TypeError(f"a formula is text, not {type(text).__name__}")
    start = _real_array("start", start, (1,))
    return _tarnex.check(text, start.tolist(), _option("x", x, float))


def parameter_names(model, n):
    """The names of a model's n parameters, as the report prints them."""
    return [f"p[{k}]" for k in range(1, n + 1)]


def _model(model):
    """(model number, formula text) of a name, a number or a Formula."""
    if isinstance(model, Formula):
        return 8, model.text
    if isinstance(model, (bool, np.bool_)):
        raise TypeError("the model is a name, a number or a tarnex.Formula, not bool")
    if isinstance(model, (int, np.integer)):
        number = int(model)
    elif isinstance(model, str):
        number = _tarnex.model_from_name(model.strip())
        if number is None:
            raise ValueError(f"unknown model {model!r}: one of exp, power, gauss, lorentz, "
                             "inverse-square, line, poly, or tarnex.Formula(text)")
    else:
        raise TypeError(f"the model is a name, a number or a tarnex.Formula, "
                        f"not {type(model).__name__}")
    if number == 8:
        raise ValueError("the formula model takes its formula as tarnex.Formula(text)")
    if not 1 <= number <= 8:
        raise ValueError(f"unknown model number {number}: the models are numbered 1 to 8")
    return number, ""


def _real_array(name, values, ndim):
    """values as a C-ordered float64 array of ndim dimensions (a copy when needed)."""
    if values is None:
        raise TypeError(f"{name} is missing")
    try:
        array = np.asarray(values)
    except ValueError as error:  # ragged nested sequences
        raise ValueError(f"{name}: {error}") from None
    if array.dtype.kind not in "biuf":
        raise TypeError(f"{name} must hold real numbers, not dtype {array.dtype}")
    if array.ndim not in ndim:
        wanted = " or ".join(f"{d}-D" for d in ndim)
        raise ValueError(f"{name} must be {wanted}, not {array.ndim}-D")
    return np.ascontiguousarray(array, dtype=np.float64)


def _start(start, model, per_row=False):
    """Starting values as an array; a dict gives them by name."""
    if isinstance(start, dict):
        names = parameter_names(model, len(start))
        unknown = [key for key in start if key not in names]
        if unknown:
            raise ValueError(f"start: no parameter {unknown[0]!r}: with {len(start)} values "
                             f"the parameters are {', '.join(names)}")
        start = [start[name] for name in names]
    return _real_array("start", start, (1, 2) if per_row else (1,))


def _fixed(fixed, names):
    """One-based indices of the fixed parameters, from names or 0-based positions."""
    if isinstance(fixed, (str, int, np.integer)):
        fixed = [fixed]
    indices = []
    for item in fixed:
        if isinstance(item, str):
            if item not in names:
                raise ValueError(f"fixed: no parameter {item!r}: the parameters are "
                                 f"{', '.join(names)}")
            indices.append(names.index(item) + 1)
        elif isinstance(item, (int, np.integer)) and not isinstance(item, (bool, np.bool_)):
            if not 0 <= item < len(names):
                raise ValueError(f"fixed: no parameter at position {item}: positions are "
                                 f"0 to {len(names) - 1}")
            indices.append(int(item) + 1)
        else:
            raise TypeError(f"fixed: a parameter is a name or a 0-based position, "
                            f"not {type(item).__name__}")
    return indices


def _option(name, value, kind):
    if value is None:
        return None
    if kind is int and isinstance(value, (int, np.integer)) and not isinstance(value, bool):
        return int(value)
    if kind is float and isinstance(value, (int, float, np.integer, np.floating)) \
            and not isinstance(value, bool):
        return float(value)
    if kind is str and isinstance(value, str):
        return value
    raise TypeError(f"{name} must be {kind.__name__}, not {type(value).__name__}")


def _options(errors, derivatives, tolerance, max_iterations):
    return dict(errors=_option("errors", errors, str),
                derivatives=_option("derivatives", derivatives, str),
                tolerance=_option("tolerance", tolerance, float),
                max_iterations=_option("max_iterations", max_iterations, int))


def fit(model, x, y, sigma=None, *, start, fixed=(), errors="auto", tolerance=None,
        max_iterations=None, derivatives=None):
    """Fits model to the points (x, y) with standard deviations sigma (None: all 1).

    model: a built-in model's name or number ("exp", "gauss", 6, ...) or a
    tarnex.Formula. start: the starting values, by position (a sequence) or by
    name (a dict {"p[1]": 1.0, ...}). fixed: parameters held fixed, by name or
    0-based position. errors: "auto", "sigmas" or "residuals"; derivatives (of a
    formula's covariance): "accurate" (default) or "library". Returns a FitResult;
    input the library refuses raises ValueError.
    """
    number, formula = _model(model)
    start = _start(start, number)
    names = parameter_names(number, len(start))
    x = _real_array("x", x, (1,))
    y = _real_array("y", y, (1,))
    sigma = None if sigma is None else _real_array("sigma", sigma, (1,))
    core = _tarnex.fit(number, formula, x, y, sigma, start.tolist(), _fixed(fixed, names),
                       **_options(errors, derivatives, tolerance, max_iterations))
    if core.termination == "invalid_input":
        raise ValueError(core.message)
    return FitResult(core, names)


class FitResult:
    """The outcome of one fit: parameters, errors, covariance, chi-square, why it stopped."""

    def __init__(self, core, names):
        self._core = core
        self._names = list(names)

    @property
    def parameters(self):
        """The parameters in order: result.parameters[0] or result.parameters["p[1]"]."""
        core = self._core
        return _Parameters([Parameter(name, value, error, fixed) for name, value, error, fixed
                            in zip(self._names, core.values, core.errors, core.fixed)])

    values = property(lambda self: self._core.values, doc="Fitted values, in parameter order.")
    errors = property(lambda self: self._core.errors, doc="Standard errors (0 where fixed).")
    covariance = property(lambda self: self._core.covariance, doc="n x n, scaled like the errors.")
    correlation = property(lambda self: self._core.correlation, doc="n x n; NaN for fixed ones.")
    chi_square = property(lambda self: self._core.chi_square)
    reduced_chi_square = property(lambda self: self._core.reduced_chi_square)
    dof = property(lambda self: self._core.dof)
    converged = property(lambda self: self._core.converged)
    termination = property(lambda self: self._core.termination,
                           doc="Why the fit stopped, as the tool's JSON says it.")
    message = property(lambda self: self._core.message or self._core.termination_text)
    iterations = property(lambda self: self._core.iterations)
    notes = property(lambda self: list(self._core.notes))

    def eval(self, x):
        """The fitted curve at the abscissae x (NaN where the model fails)."""
        return self._core.eval(_real_array("x", x, (1,)))

    def to_dict(self):
        """The tool's JSON of this fit, as a dict (without the tool's "file")."""
        data = json.loads(self._core.json())
        data.pop("file", None)
        return data

    def __str__(self):
        return self._core.report()

    def __repr__(self):
        return self._core.report()

    def plot(self, ax=None):
        """Draws data with error bars, the fitted curve and the residuals (matplotlib).

        ax: the axes of the data panel; the residual panel goes below it. Without
        ax, a new figure. Returns (data axes, residual axes).
        """
        try:
            import matplotlib.pyplot as plt
        except ImportError:
            raise ImportError("FitResult.plot() needs matplotlib, which is not installed "
                              "(Debian: python3-matplotlib)") from None
        core = self._core
        x, y, sigma = core.x, core.y, core.sigma
        if ax is None:
            figure, (ax, below) = plt.subplots(2, 1, sharex=True, height_ratios=(3, 1))
        else:
            from mpl_toolkits.axes_grid1 import make_axes_locatable
            below = make_axes_locatable(ax).append_axes("bottom", size="30%", pad=0.1, sharex=ax)
        ax.errorbar(x, y, yerr=sigma, fmt="o", markersize=3, label="data")
        if len(x):
            grid = np.linspace(x.min(), x.max(), 400)
            ax.plot(grid, self.eval(grid), label="fit")
        ax.legend()
        below.axhline(0.0, color="grey", linewidth=0.8)
        below.errorbar(x, y - self.eval(x), yerr=sigma, fmt="o", markersize=3)
        below.set_ylabel("residual")
        return ax, below


class _Parameters(tuple):
    """A tuple of Parameter that can also be indexed by name."""

    def __getitem__(self, key):
        if isinstance(key, str):
            for parameter in self:
                if parameter.name == key:
                    return parameter
            raise KeyError(key)
        return tuple.__getitem__(self, key)


def fit_many(model, x, Y, sigma=None, *, start, fixed=(), errors="auto", tolerance=None,
             max_iterations=None, derivatives=None, jobs=None):
    """One fit per row of the 2-D Y, all with the abscissae x, on jobs threads.

    sigma: None, 1-D (shared) or 2-D (per row); start: one set for every row
    (a sequence or dict) or a 2-D array of one row per fit. Each row's result is
    bit for bit that of fit() on the row alone. jobs: threads (default: one per
    core). Returns a FitManyResult in row order; a row the library refuses
    raises ValueError naming the row.
    """
    number, formula = _model(model)
    start = _start(start, number, per_row=True)
    names = parameter_names(number, start.shape[-1])
    x = _real_array("x", x, (1,))
    Y = _real_array("Y", Y, (2,))
    sigma = None if sigma is None else _real_array("sigma", sigma, (1, 2))
    jobs = _option("jobs", jobs, int)
    data = _tarnex.fit_many(number, formula, x, Y, sigma, start, _fixed(fixed, names),
                            jobs=jobs, **_options(errors, derivatives, tolerance, max_iterations))
    if "refused_row" in data:
        raise ValueError(f"row {data['refused_row']}: {data['refusal']}")
    return FitManyResult(data, names)


class FitManyResult:
    """The outcomes of fit_many(), one row per fit: .values and .errors (rows x
    parameters), .chi_square, .converged, .iterations and .termination (one per row)."""

    def __init__(self, data, names):
        self.names = names
        self.values = data["values"]
        self.errors = data["errors"]
        self.chi_square = data["chi_square"]
        self.converged = data["converged"]
        self.iterations = data["iterations"]
        self.termination = data["termination"]

    def __len__(self):
        return len(self.chi_square)

    def __repr__(self):
        return (f"<tarnex.FitManyResult: {len(self)} fits, {int(self.converged.sum())} "
                f"converged, parameters {', '.join(self.names)}>")
