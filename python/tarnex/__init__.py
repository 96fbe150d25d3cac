"""tarnex: non-linear least-squares fitting by the Levenberg-Marquardt method.

    import tarnex
    r = tarnex.fit("a*exp(-k*x) + c", x, y, start={"a": 1.0, "k": 1.0, "c": 0.0})
    print(r)                       # the report of the command-line tool
    r.values, r.errors, r.covariance

The model is a built-in model's name or number ("gauss", 3), a model
expression (compiled once, exact derivatives) or tarnex.Formula(text) in the
library's own language. fit() runs one whole fit through the C++ API,
fit_many() one fit per row of a 2-D array on a pool of threads,
tarnex.legacy.Library() the three routines of the C interface on a library
state of its own. Arrays are anything numpy turns into
real numbers; bad input raises ValueError or TypeError with the library's
message. This module keeps nothing between calls but a bounded cache of
compiled expressions and models by their text (immutable, so that fits on the
same text reuse one), and a Formula its own model for its text.
"""

import decimal
import json
import math
import numbers
import re
import threading
from collections import namedtuple

import numpy as np

from . import _tarnex
from . import legacy

__all__ = ["fit", "fit_many", "check", "parameter_names", "Formula", "FitResult", "FitManyResult",
           "Parameter", "legacy"]


class Formula:
    """A model in the library's own formula language, e.g. Formula("p[1]*exp[-1*p[2]*asig[1]]")."""

    def __init__(self, text):
        if not isinstance(text, str):
            raise TypeError(f"a formula is text, not {type(text).__name__}")
        self.text = text
        self._plain = None  # its _Model, made by the first fit

    def __repr__(self):
        return f"tarnex.Formula({self.text!r})"


Parameter = namedtuple("Parameter", "name value error fixed at_bound")
Parameter.__doc__ = ("One fitted parameter. at_bound is None, or 'lower' or 'upper' for a bound "
                     "that holds it.")

_MODEL_NAMES = "exp, power, gauss, lorentz, inverse-square, line, poly"
# The models of two parameters, no more; the others are shown with four.
_SAMPLE_COUNT = {_tarnex.model_from_name(name): 2 for name in ("inverse-square", "line")}
_IDENTIFIER = re.compile(r"[A-Za-z_][A-Za-z_0-9]*")
_NUMBER = re.compile(r"[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?")
# The numbers of the built-in models' names as written most often, looked up
# before asking the C++ API, which reads any other spelling.
_NUMBERS = {name: _tarnex.model_from_name(name)
            for name in ("exp", "power", "gauss", "lorentz", "inverse-square", "line", "poly",
                         "formula", "1", "2", "3", "4", "5", "6", "7", "8")}
_DEFAULT_OPTIONS = ("auto", None, None, None, None)
_FLOAT64 = np.dtype(np.float64)  # numpy's own instance: compared by identity first
# What an array of Python objects may hold to be read as float64 (Decimal is no
# numbers.Real, but a real number all the same).
_REAL = (numbers.Real, decimal.Decimal)

# Compiled expressions by (text, names of the further columns in order): a
# compiled expression is immutable and serves any number of fits and threads,
# so a loop of fits on one text compiles it once. At most _COMPILED_LIMIT are
# kept, the oldest dropped first; only texts that compiled are kept. Reads go
# without the lock (a dict lookup is atomic); the lock orders the changes.
_COMPILED = {}
_COMPILED_LIMIT = 64
_COMPILED_LOCK = threading.Lock()


def _compile(text, columns):
    """The compiled expression of text with the further columns named columns."""
    if type(text) is not str:  # a subclass may compare unlike the text it holds
        return _tarnex.Expression.compile(text, list(columns))
    key = (text, tuple(columns))
    expression = _COMPILED.get(key)
    if expression is None:
        expression = _tarnex.Expression.compile(text, list(key[1]))
        with _COMPILED_LOCK:
            while len(_COMPILED) >= _COMPILED_LIMIT:
                del _COMPILED[next(iter(_COMPILED))]
            _COMPILED[key] = expression
    return expression


def check(text, start=(), x=1.0, variables=None):
    """How a model will be read, as data (what the tool's `check` prints).

    text: a model expression ("a*exp(-b*x)"), or tarnex.Formula(...) for the
    library's language. The probe point has the parameters start (a sequence by
    position or a dict by name, p1, p2, ... for a formula; 1.0 where not given),
    the abscissa x and, for an expression, the further variables (a dict name ->
    value; a name not given there is read as a parameter, as fit() reads it).

    An expression gives a dict: expression, reads_as (every operation
    bracketed), parameters and variables (in order), value (None where it or a
    derivative is not finite), gradient (in the parameters' order), error (why
    there is no value, else None), formula (the expression in the library's
    formula language, p[k] in the parameters' order and asig[1] for x, where it
    can be written there, else None) and formula_note (why not, or where the library
    computes otherwise). A text that is not an expression raises ValueError
    with the column it stops at.

    A Formula gives a dict: normalised, reads_as, code and meaning, fatal (no
    parameter values can cure the code), value (None when the code is not 0),
    notes, and the counts of expressions and parameters; for a fault of the
    text, column (1-based, in the text as given), token and place ("column 6:
    'sqr[2'"), else None and ""; ordinary_reading, the same characters read
    with ordinary precedence where that reading has another value, else None.
    An empty (or blank) formula raises ValueError, as a fit refuses it.
    """
    if isinstance(text, Formula):
        if variables is not None:
            raise ValueError("check: variables belong to a model expression, not to a formula")
        if not text.text.strip():  # read as 0.0; a fit refuses it
            raise ValueError("check: the formula is empty")
        x = _real("x", x)
        if isinstance(start, dict):
            # values given fix the parameter count: those not named, up to the
            # highest the formula names, are 1.0 as without a start
            start = _formula_start(start)
            highest = _tarnex.check(text.text, [], x)["highest_parameter"]
            start += [1.0] * (highest - len(start))
        else:
            start = _real_array("start", start, (1,)).tolist()
        return _tarnex.check(text.text, start, x)
    if not isinstance(text, str):
        raise TypeError(f"check takes an expression (text) or a tarnex.Formula, "
                        f"not {type(text).__name__}")
    x = _real("x", x)
    variables = _check_variables(variables)
    expression = _compile(text, variables)
    names = expression.parameters
    if isinstance(start, dict):
        p = [1.0] * len(names)
        for name, value in start.items():
            if name not in names:
                raise ValueError(f"start: unknown parameter {name!r}: the parameters are "
                                 f"{', '.join(names) or 'none'}")
            p[names.index(name)] = _real(f"start[{name!r}]", value)
    else:
        given = _real_array("start", start, (1,)).tolist()
        if len(given) > len(names):
            raise ValueError(f"start: {len(given)} values for {len(names)} parameters "
                             f"({', '.join(names)})")
        p = given + [1.0] * (len(names) - len(given))
    point = [x] + [variables.get(name, 1.0) for name in expression.variables[1:]]
    value, gradient, finite = expression.evaluate(point, p)
    error = None
    if not finite:
        error = ("the value is not finite there" if not math.isfinite(value)
                 else "a derivative is not finite there")
    formula, formula_note = expression.library_formula()
    return dict(expression=text, reads_as=expression.reading, parameters=list(names),
                variables=list(expression.variables), value=value if finite else None,
                gradient=gradient, error=error, formula=formula, formula_note=formula_note)


_FORMULA_PARAMETER = re.compile(r"p([1-9][0-9]?)")
_FORMULA_PARAMETERS = 20  # as many as a fit takes


def _formula_start(start):
    """check()'s start of a formula by name: p1, p2, ... as a fit names them; 1.0 where
    not given."""
    p = []
    for name, value in start.items():
        found = _FORMULA_PARAMETER.fullmatch(name) if isinstance(name, str) else None
        if found is None or int(found.group(1)) > _FORMULA_PARAMETERS:
            raise ValueError(f"start: unknown parameter {name!r}: a formula's parameters are "
                             f"p1, p2, ... p{_FORMULA_PARAMETERS}")
        k = int(found.group(1))
        p += [1.0] * (k - len(p))
        p[k - 1] = _option(f"start[{name!r}]", value, float)
        if value is None:
            raise TypeError("start: a starting value is a number, not None")
    return p


def _check_variables(variables):
    if variables is None:
        return {}
    if not isinstance(variables, dict):
        raise TypeError(f"variables is a dict of name -> value, not {type(variables).__name__}")
    return {_column_name(name): _real(f"variables[{name!r}]", value)
            for name, value in variables.items()}


def _name(what, name):
    if not isinstance(name, str):
        raise TypeError(f"{what}: a name is text, not {type(name).__name__}")
    return name


def parameter_names(model, n=None):
    """The names of a model's parameters, as the report prints them.

    model: a built-in model's name or number with its parameter count n, a
    tarnex.Formula with n, or a model expression (n not needed).
    """
    number, formula, expression = _model(model, ())
    if expression is not None:
        return list(expression.parameters)
    if n is None:
        raise TypeError("parameter_names: a built-in model or a formula needs its parameter "
                        "count n")
    return _tarnex.parameter_names(number, _option("n", n, int))


_NOTHING = []  # an empty list of arguments for _tarnex, which does not change it
# The models of fit() without further columns, by the text that names them (a
# built-in model's name or an expression), kept as _COMPILED is.
_PLAIN = {}


def _plain_model(model):
    """The _Model of model without further columns."""
    if type(model) is not str:
        if type(model) is Formula:
            kept = model._plain
            if kept is None or kept.formula is not model.text:  # made for another text
                kept = model._plain = _Model(model, None)
            return kept
        return _Model(model, None)
    kept = _PLAIN.get(model)
    if kept is None:
        kept = _Model(model, None)
        with _COMPILED_LOCK:
            while len(_PLAIN) >= _COMPILED_LIMIT:
                del _PLAIN[next(iter(_PLAIN))]
            _PLAIN[model] = kept
    return kept


class _Model:
    """A model as fit() and fit_many() hand it to the C++ API; not changed once made."""

    __slots__ = ("columns", "number", "formula", "expression")

    def __init__(self, model, variables):
        self.columns = {} if variables is None else _variables(variables)
        self.number, self.formula, self.expression = _model(model, self.columns)
        if self.expression is None and self.columns:
            raise ValueError("variables are the further columns of a model expression; "
                             "a built-in model or a formula reads x alone")

    def arguments(self):
        """(model, formula, expression, columns), the first arguments of _tarnex.fit."""
        return self.number, self.formula, self.expression, self.columns

    def names(self, n):
        if self.expression is not None:
            return list(self.expression.parameters)
        return _tarnex.parameter_names(self.number, n)

    def column_list(self, variables, points, lone=False):
        """The expression's further variables at the points of eval, in its order.

        lone: eval at one abscissa, where each variable may be one number too.
        """
        if self.expression is None:
            if variables:
                raise ValueError("variables belong to a model expression")
            return []
        if lone and isinstance(variables, dict):
            variables = {name: np.reshape(value, 1) if np.ndim(value) == 0 else value
                         for name, value in variables.items()}
        given = _variables(variables)
        missing = [v for v in self.expression.variables[1:] if v not in given]
        if missing:
            raise ValueError(f"eval: the expression needs the variable {missing[0]!r}")
        for name, column in given.items():
            if column.size != points:
                raise ValueError(f"eval: variables[{name!r}] has {column.size} values for "
                                 f"{points} abscissa{'e' if points != 1 else ''}")
        return [given[v] for v in self.expression.variables[1:]]


def _variables(variables):
    """The further data columns by name, as 1-D float arrays."""
    if variables is None:
        return {}
    if not isinstance(variables, dict):
        raise TypeError(f"variables is a dict of name -> column, not {type(variables).__name__}")
    columns = {_name("variables", name): _real_array(f"variables[{name!r}]", column, (1,))
               for name, column in variables.items()}
    for name in columns:
        _column_name(name)
    return columns


def _column_name(name):
    """name, if it can name a further variable of an expression."""
    _name("variables", name)
    if name == "x" or not _IDENTIFIER.fullmatch(name):
        raise ValueError(f"variables: {name!r} cannot name a further column"
                         + (" (x is the abscissa)" if name == "x" else
                            " (a name is a letter or _, then letters, digits or _)"))
    return name


def _model(model, columns):
    """(model number, formula text, compiled expression or None) of what fit() takes."""
    if type(model) is str:
        number = _NUMBERS.get(model)
        if number is not None and number != 8:
            return number, "", None
        expression = _COMPILED.get((model, tuple(columns)))
        if expression is not None:  # compiled before: an expression, not a model's name
            return 0, "", expression
    if isinstance(model, Formula):
        return 8, model.text, None
    if isinstance(model, (bool, np.bool_)):
        raise TypeError("the model is a name, a number, an expression or a tarnex.Formula, "
                        "not bool")
    if isinstance(model, (int, np.integer)):
        number = int(model)
    elif isinstance(model, str):
        number = _NUMBERS.get(model) or _tarnex.model_from_name(model.strip())
        if number is None:
            if _IDENTIFIER.fullmatch(model.strip()):
                # A lone name would compile as a constant: far likelier a misspelt model.
                raise ValueError(f"unknown model {model!r}: one of {_MODEL_NAMES}, a model "
                                 "expression such as \"a*exp(-b*x)\", or tarnex.Formula(text)")
            if _NUMBER.fullmatch(model.strip()):
                # A number alone has no parameters to fit: a model number written wrongly.
                raise ValueError(f"unknown model {model!r}: a model number is one of the digits "
                                 f"1 to 8 ({_MODEL_NAMES}, formula)")
            return 0, "", _compile(model, columns)
    else:
        raise TypeError(f"the model is a name, a number, an expression or a tarnex.Formula, "
                        f"not {type(model).__name__}")
    if number == 8:
        raise ValueError("the formula model takes its formula as tarnex.Formula(text)")
    if not 1 <= number <= 8:
        raise ValueError(f"unknown model number {number}: the models are numbered 1 to 8")
    return number, "", None


def _real_array(name, values, ndim):
    """values as a float64 array of ndim dimensions (a copy when needed).

    A float64 array goes on as it is, in whatever order: the extension takes
    its arrays in C order and makes such a copy of one that is not.
    """
    if type(values) is np.ndarray and values.dtype is _FLOAT64 and values.ndim in ndim:
        return values
    if values is None:
        raise TypeError(f"{name} is missing")
    if isinstance(values, np.ma.MaskedArray) and np.ma.is_masked(values):
        # np.asarray would drop the mask and fit the masked values as data.
        raise ValueError(f"{name}: a masked array with {np.ma.count_masked(values)} masked "
                         f"values; pass only the points to fit (e.g. x[~y.mask] with "
                         f"y.compressed())")
    try:
        array = np.asarray(values)
    except ValueError as error:  # ragged nested sequences
        raise ValueError(f"{name}: {error}") from None
    dtype = array.dtype
    if dtype is _FLOAT64 and array.ndim in ndim:  # a list of floats, most often
        return array
    if dtype.kind == "O" and all(isinstance(value, _REAL) for value in array.flat):
        try:  # Decimal, Fraction and other real numbers
            array = array.astype(np.float64)
        except (ValueError, OverflowError) as error:  # a signalling NaN, an int past 1e308
            raise ValueError(f"{name}: {error}") from None
        dtype = array.dtype
    if dtype.kind not in "biuf":
        raise TypeError(f"{name} must hold real numbers, not dtype {dtype}")
    if array.ndim not in ndim:
        wanted = " or ".join(f"{d}-D" for d in ndim)
        raise ValueError(f"{name} must be {wanted}, not {array.ndim}-D")
    return np.ascontiguousarray(array, dtype=np.float64)


def _start(start, model, per_row=False):
    """(positional start array, [(name, value)]) of fit()'s start.

    A dict gives the values by name: an expression's names go to the C++ API,
    which resolves them; a built-in model's are resolved here, by the API's
    names for the parameter count that the names ask for.
    """
    if not isinstance(start, dict):
        return _real_array("start", start, (1, 2) if per_row else (1,)), []
    named = [(_name("start", name), _option(f"start[{name!r}]", value, float))
             for name, value in start.items()]
    if any(value is None for _, value in named):
        raise TypeError("start: a starting value is a number, not None")
    if model.expression is not None:
        return np.empty(0), named
    count = _tarnex.parameter_count_for_names
    for name, _ in named:
        if count(model.number, [name]) == 0:
            sample = _tarnex.parameter_names(model.number, _SAMPLE_COUNT.get(model.number, 4))
            raise ValueError(f"start: unknown parameter {name!r} of the "
                             f"{_tarnex.model_name(model.number)} model (its parameters are "
                             f"named like {', '.join(sample)})")
    n = count(model.number, [name for name, _ in named]) if named else 0
    names = _tarnex.parameter_names(model.number, n) if n else []
    for name, _ in named:
        if name not in names:
            raise ValueError(f"start: parameter {name!r} does not go with the others: with "
                             f"{n} values the parameters are {', '.join(names)}")
    values = dict(named)
    for name in names:
        if name not in values:
            raise ValueError(f"no starting value for parameter {name}")
    return _real_array("start", [values[name] for name in names], (1,)), []


def _fixed(fixed, n):
    """(one-based indices, names) of the fixed parameters, from 0-based positions and names.

    Positions are checked against the parameter count n; names go to the C++
    API, which says which ones it does not know.
    """
    if fixed is None or (type(fixed) is tuple and not fixed):
        return [], []
    if isinstance(fixed, (str, int, np.integer)):
        fixed = [fixed]
    try:
        items = list(fixed)
    except TypeError:
        raise TypeError(f"fixed: a name, a 0-based position or a list of them, not "
                        f"{type(fixed).__name__} (it is not iterable)") from None
    if items and n == 0:
        raise ValueError(_NO_START)
    indices, names = [], []
    for item in items:
        if isinstance(item, str):
            names.append(item)
        elif isinstance(item, (int, np.integer)) and not isinstance(item, (bool, np.bool_)):
            if not 0 <= item < n:
                raise ValueError(f"fixed: no parameter at position {item}: positions are "
                                 f"0 to {n - 1}")
            indices.append(int(item) + 1)
        else:
            raise TypeError(f"fixed: a parameter is a name or a 0-based position, "
                            f"not {type(item).__name__}")
    return indices, names


# The C++ API's words for an empty start; said here where the fixed parameters or
# the bounds, checked before the start, would have no parameters to name.
_NO_START = "no starting values: give one per parameter"
_INT_RANGE = (-2 ** 31, 2 ** 31 - 1)  # a C int, as the C++ API takes a count


def _option(name, value, kind):
    if value is None:
        return None
    if kind is int and isinstance(value, (int, np.integer)) and not isinstance(value, bool):
        if not _INT_RANGE[0] <= value <= _INT_RANGE[1]:
            raise ValueError(f"{name} must lie within {_INT_RANGE[0]} and {_INT_RANGE[1]}, "
                             f"not {value}")
        return int(value)
    if kind is float and isinstance(value, (int, float, np.integer, np.floating)) \
            and not isinstance(value, bool):
        return float(value)
    if kind is str and isinstance(value, str):
        return value
    raise TypeError(f"{name} must be {kind.__name__}, not {type(value).__name__}")


def _real(name, value):
    """A number that must be given: None is no default here, as it is for _option."""
    if value is None:
        raise TypeError(f"{name} must be float, not NoneType")
    return _option(name, value, float)


def _options(errors, derivatives, driver, tolerance, max_iterations):
    """The options as _tarnex.fit takes them, in its order (positional: faster than keywords)."""
    # errors is compared as text only: an array would compare element by element
    if type(errors) is str and errors == "auto" and derivatives is None and driver is None \
            and tolerance is None and max_iterations is None:
        return _DEFAULT_OPTIONS
    if errors is None:
        raise TypeError('errors must be str ("auto", "sigmas" or "residuals"), not NoneType')
    return (_option("errors", errors, str), _option("derivatives", derivatives, str),
            _option("driver", driver, str), _option("tolerance", tolerance, float),
            _option("max_iterations", max_iterations, int))


def _bounds(bounds, names):
    """[(one-based index, low, high)] of fit()'s bounds: a dict name or 0-based
    position -> (low, high), None for an open end."""
    if bounds is None:
        return []
    if not isinstance(bounds, dict):
        raise TypeError("bounds: a dict name (or 0-based position) -> (low, high)")
    if bounds and not names:
        raise ValueError(_NO_START)
    limits = []
    keys = {}  # by 0-based position: the key that bounds it
    for key, ends in bounds.items():
        if isinstance(key, str):
            if key not in names:
                raise ValueError(f"bounds: unknown parameter {key!r}: the parameters are "
                                 f"{', '.join(names)}")
            index = names.index(key)
        elif isinstance(key, (int, np.integer)) and not isinstance(key, (bool, np.bool_)):
            if not 0 <= key < len(names):
                raise ValueError(f"bounds: no parameter at position {key}: positions are "
                                 f"0 to {len(names) - 1}")
            index = int(key)
        else:
            raise TypeError(f"bounds: a parameter is a name or a 0-based position, "
                            f"not {type(key).__name__}")
        if not isinstance(ends, (tuple, list, np.ndarray)) or np.ndim(ends) != 1 \
                or len(ends) != 2:
            raise TypeError(f"bounds[{key!r}]: a pair (low, high), None for an open end")
        low = -np.inf if ends[0] is None else _option(f"bounds[{key!r}]", ends[0], float)
        high = np.inf if ends[1] is None else _option(f"bounds[{key!r}]", ends[1], float)
        # Checked here, where the key is known as given: the C++ API numbers
        # the parameters from 1.
        if math.isnan(low) or math.isnan(high):
            raise ValueError(f"bounds[{key!r}]: an end is not a number")
        if low > high:
            raise ValueError(f"bounds[{key!r}]: the lower end {low!r} lies above the upper "
                             f"end {high!r}")
        if index in keys:
            raise ValueError(f"bounds: {names[index]} is bounded twice (as {keys[index]!r} "
                             f"and as {key!r})")
        keys[index] = key
        limits.append((index + 1, low, high))
    return limits


def fit(model, x, y, sigma=None, *, start, fixed=(), bounds=None, variables=None, errors="auto",
        driver=None, derivatives=None, tolerance=None, max_iterations=None):
    """Fits model to the points (x, y) with standard deviations sigma (None: all 1).

    model: a built-in model's name or number ("exp", "gauss", 6, ...), a model
    expression ("a*exp(-b*x) + c", compiled once, exact derivatives) or a
    tarnex.Formula of the library's language. start: the starting values, by
    position (a sequence) or by name (a dict {"a": 1.0, ...}; a built-in model's
    names are those of tarnex.parameter_names). fixed: parameters held fixed, by
    name or 0-based position. variables: further data columns of an expression,
    a dict name -> 1-D array. errors: "auto", "sigmas" or "residuals"; driver:
    "default" or "legacy"; derivatives (of a formula): "exact" (default),
    "richardson" or "library". bounds: a dict name (or 0-based position) -> (low, high), None
    for an open end; the default driver keeps the parameter within them, and
    result.parameters[k].at_bound names a bound that holds it. Returns a
    FitResult; input the library refuses raises ValueError with its message.
    """
    # The checks in the order of the arguments, each one's common case first:
    # a float64 array of the right dimension goes on as it is (the extension
    # makes a C-ordered copy of one that is not), default options as a whole.
    model = _plain_model(model) if variables is None else _Model(model, variables)
    if type(start) is list and all(type(value) is float for value in start):
        named = _NOTHING  # the extension reads such a list as it is
    else:
        start, named = _start(start, model)
    n = len(named) if named else len(start)
    if type(fixed) is tuple and not fixed:
        indices = names = _NOTHING
    else:
        indices, names = _fixed(fixed, len(model.expression.parameters)
                                if model.expression is not None else n)
    limits = _NOTHING if bounds is None else _bounds(bounds, model.names(n))
    if type(x) is not np.ndarray or x.dtype is not _FLOAT64 or x.ndim != 1:
        x = _real_array("x", x, (1,))
    if type(y) is not np.ndarray or y.dtype is not _FLOAT64 or y.ndim != 1:
        y = _real_array("y", y, (1,))
    if sigma is not None and (type(sigma) is not np.ndarray or sigma.dtype is not _FLOAT64
                              or sigma.ndim != 1):
        sigma = _real_array("sigma", sigma, (1,))
    if type(errors) is str and errors == "auto" and derivatives is None and driver is None \
            and tolerance is None and max_iterations is None:
        options = _DEFAULT_OPTIONS
    else:
        options = _options(errors, derivatives, driver, tolerance, max_iterations)
    core = _tarnex.fit(model.number, model.formula, model.expression, model.columns, x, y, sigma,
                       start, named, indices, names, limits, *options)
    return FitResult(core, model)


class FitResult:
    """The outcome of one fit: parameters, errors, covariance, chi-square, why it stopped."""

    def __init__(self, core, model):
        self._core = core
        self._model = model

    @property
    def parameters(self):
        """The parameters in order: result.parameters[0] or result.parameters["height1"]."""
        core = self._core
        return _Parameters([Parameter(name, value, error, fixed, at)
                            for name, value, error, fixed, at
                            in zip(core.names, core.values, core.errors, core.fixed,
                                   core.at_bound)])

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

    @property
    def message(self):
        """Why the fit stopped, as the report's status says it: the termination in
        words, the library's code where one ended the fit, and what the fit found
        ("the library reported an error; code 2, the damped matrix is singular")."""
        core = self._core
        text = core.termination_text
        if core.error_code:
            text += f"; code {core.error_code}, {core.error_meaning}"
        return text + "; " + core.message if core.message else text
    iterations = property(lambda self: self._core.iterations)
    notes = property(lambda self: list(self._core.notes))

    def eval(self, x, variables=None):
        """The fitted curve at the abscissae x (NaN where the model fails).

        x: a 1-D array of abscissae, or one abscissa, which gives one float.
        variables: an expression's further columns at the same points, by name.
        """
        lone = x is not None and np.ndim(x) == 0
        x = _real_array("x", np.reshape(x, 1) if lone else x, (1,))
        values = self._core.eval(x, self._model.column_list(variables, x.size, lone))
        return float(values[0]) if lone else values

    def to_dict(self):
        """The tool's JSON of this fit, as a dict (without the tool's "file").

        An expression fit has "expression" (the text as given) beside "reading".
        """
        data = json.loads(self._core.json())
        data.pop("file", None)
        if self._model.expression is not None:
            data["expression"] = self._model.expression.text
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
        if len(x) and not self._model.columns:
            grid = np.linspace(x.min(), x.max(), 400)
            ax.plot(grid, self.eval(grid), label="fit")
        elif len(x):  # the curve depends on further columns: drawn at the points alone
            order = np.argsort(x)
            ax.plot(x[order], self.eval(x, self._model.columns)[order], label="fit")
        ax.legend()
        below.axhline(0.0, color="grey", linewidth=0.8)
        below.errorbar(x, y - self.eval(x, self._model.columns or None), yerr=sigma, fmt="o",
                       markersize=3)
        below.set_ylabel("residual")
        return ax, below


class _Parameters(tuple):
    """A tuple of Parameter that can also be indexed by name (and holds its names)."""

    def __contains__(self, item):
        if isinstance(item, str):
            return any(parameter.name == item for parameter in self)
        return tuple.__contains__(self, item)

    def __getitem__(self, key):
        if isinstance(key, str):
            for parameter in self:
                if parameter.name == key:
                    return parameter
            raise KeyError(key)
        return tuple.__getitem__(self, key)


def fit_many(model, x, Y, sigma=None, *, start, fixed=(), bounds=None, variables=None,
             errors="auto", driver=None, derivatives=None, tolerance=None, max_iterations=None,
             jobs=None):
    """One fit per row of the 2-D Y, all with the abscissae x, on jobs threads.

    model, fixed, variables (shared by every row) and the options as for fit();
    an expression is compiled once and shared by all threads. sigma: None, 1-D
    (shared) or 2-D (per row); start: one set for every row (a sequence or a
    dict by name) or a 2-D array of one row per fit. bounds: as for fit(), the
    same for every row. Each row's result is bit for bit that of fit() on the
    row alone. jobs: threads (default: one per core). Returns a FitManyResult in
    row order; a row the library refuses (a start outside the bounds, ...)
    raises ValueError naming the row.
    """
    model = _Model(model, variables)
    start, named = _start(start, model, per_row=True)
    n = len(model.expression.parameters) if model.expression is not None else start.shape[-1]
    indices, names = _fixed(fixed, n)
    limits = [] if bounds is None else _bounds(bounds, model.names(n))
    x = _real_array("x", x, (1,))
    Y = _real_array("Y", Y, (2,))
    sigma = None if sigma is None else _real_array("sigma", sigma, (1, 2))
    jobs = _option("jobs", jobs, int)
    data = _tarnex.fit_many(*model.arguments(), x, Y, sigma, start, named, indices, names, limits,
                            *_options(errors, derivatives, driver, tolerance, max_iterations),
                            jobs)
    if "refused_row" in data:
        raise ValueError(f"row {data['refused_row']}: {data['refusal']}")
    return FitManyResult(data, model.names(n))


class FitManyResult:
    """The outcomes of fit_many(), one row per fit: .values, .errors and .at_bound
    (rows x parameters), .chi_square, .converged, .iterations and .termination
    (one per row). at_bound is -1 where a parameter ended at its lower bound, 1
    at its upper one and 0 elsewhere (fit()'s at_bound "lower", "upper", None)."""

    def __init__(self, data, names):
        self.names = names
        self.values = data["values"]
        self.errors = data["errors"]
        self.chi_square = data["chi_square"]
        self.converged = data["converged"]
        self.iterations = data["iterations"]
        self.at_bound = data["at_bound"]
        self.termination = data["termination"]

    def __len__(self):
        return len(self.chi_square)

    def __repr__(self):
        return (f"<tarnex.FitManyResult: {len(self)} fits, {int(self.converged.sum())} "
                f"converged, parameters {', '.join(self.names)}>")
