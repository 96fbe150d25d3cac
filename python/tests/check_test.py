# tarnex.check: the reading of a formula or of a model expression, as the
# tool's `check` prints it.
import math
import subprocess

import pytest

import tarnex
from conftest import environment


@pytest.mark.parametrize("text, start, x", [
    ("P(1)+P(2)*ASIG(1)", (), 1.0),
    ("p[1]*exp[-1*p[2]*asig[1]]", (2.0, 0.5), 3.0),
    ("p[1]/asig[1]", (), 0.0),            # division by zero at the probe point
    ("p[1]+", (), 1.0),                   # fatal: incomplete
])
def test_check_gives_what_the_tool_prints(text, start, x):
    reading = tarnex.check(tarnex.Formula(text), start, x)
    command = [environment("TARNEX_TOOL"), "check", "--formula", text, "--x", repr(x)]
    if start:
        command += ["--start", ",".join(map(repr, start))]
    run = subprocess.run(command, capture_output=True, text=True)
    printed = run.stdout
    assert f"  normalised  {reading['normalised']}\n" in printed
    if reading["fatal"]:
        assert f"{reading['meaning']} (code {reading['code']})" in run.stderr
        assert reading["value"] is None
        return
    assert f"  reads as    {reading['reads_as']}\n" in printed
    if reading["code"] == 0:
        assert f"  value       {reading['value']:.10g} at" in printed
    else:
        assert f"code {reading['code']}, {reading['meaning']}" in printed


def test_the_reading_of_a_simple_formula():
    reading = tarnex.check(tarnex.Formula("P(1)+P(2)*ASIG(1)"), [1.0, 2.0], 3.0)
    assert reading["reads_as"] == "((p[1]+p[2])*asig[1])"
    assert reading["value"] == 9.0 and reading["code"] == 0 and not reading["fatal"]
    assert reading["highest_parameter"] == 2


@pytest.mark.parametrize("arguments, error", [
    ((5,), TypeError),
    ((tarnex.Formula("p[1]"), ["a"]), TypeError),
    ((tarnex.Formula("p[1]"), [[1.0]]), ValueError),
    ((tarnex.Formula("p[1]"), (), "x"), TypeError),
])
def test_check_refuses_bad_arguments(arguments, error):
    with pytest.raises(error):
        tarnex.check(*arguments)


# An empty formula is refused, as the tool's check and every fit refuse it; it
# was read as the value 0.0 with code 0, "success".
@pytest.mark.parametrize("text", ["", "   "])
def test_check_refuses_an_empty_formula(text):
    with pytest.raises(ValueError, match="^check: the formula is empty$"):
        tarnex.check(tarnex.Formula(text))


# A formula's start by name, p1, p2, ... as its fit names the parameters, the
# rest 1.0; a dict raised "start must hold real numbers, not dtype object".
@pytest.mark.parametrize("start, value", [({"p3": 2.0}, 1.0 * 4.0 + 2.0),
                                          ({"p1": 0.5, "p3": 2.0}, 0.5 * 4.0 + 2.0),
                                          ({"p1": 0.5}, 0.5 * 4.0 + 1.0),  # up to p3
                                          ({"p2": 5.0}, 1.0 * 4.0 + 1.0),
                                          ({}, 1.0 * 4.0 + 1.0)])
def test_check_of_a_formula_takes_the_start_by_name(start, value):
    assert tarnex.check(tarnex.Formula("p[1]*asig[1]+p[3]"), start, 4.0)["value"] == value


@pytest.mark.parametrize("start, error, message", [
    ({"q": 2.0}, ValueError, r"start: unknown parameter 'q': a formula's parameters are p1, p2"),
    ({"p[1]": 2.0}, ValueError, r"unknown parameter 'p\[1\]'"),
    ({"p0": 2.0}, ValueError, "unknown parameter 'p0'"),
    ({"p1": "2"}, TypeError, r"start\['p1'\] must be float"),
])
def test_check_of_a_formula_refuses_a_start_by_unknown_names(start, error, message):
    with pytest.raises(error, match=message):
        tarnex.check(tarnex.Formula("p[1]"), start)


E = math.exp(-1.5)


@pytest.mark.parametrize("text, start, x, variables, value, gradient, error", [
    ("a*exp(-b*x)", {"b": 0.5, "a": 2.0}, 3.0, None, 2.0 * E, [E, -6.0 * E], None),
    ("a*exp(-b*x)", [2.0], 3.0, None, 2.0 * math.exp(-3.0),
     [math.exp(-3.0), -6.0 * math.exp(-3.0)], None),        # b = 1 where not given
    ("a*x + k*t", (), 2.0, {"t": 5.0}, 7.0, [2.0, 5.0], None),
    ("a/x", (), 0.0, None, None, None, "the value is not finite there"),
    ("sqrt(a)*x", [0.0], 1.0, None, None, None, "a derivative is not finite there"),
])
def test_check_reads_an_expression_at_the_probe_point(text, start, x, variables, value,
                                                      gradient, error):
    reading = tarnex.check(text, start, x, variables)
    assert reading["expression"] == text
    assert reading["error"] == error
    if value is None:
        assert reading["value"] is None
    else:
        assert reading["value"] == pytest.approx(value, rel=1e-15)
        assert reading["gradient"] == pytest.approx(gradient, rel=1e-15)


def test_the_reading_of_an_expression_names_its_parameters_and_variables():
    reading = tarnex.check("k*t + a*x^2", variables={"t": 1.0})
    assert reading["parameters"] == ["k", "a"]
    assert reading["variables"] == ["x", "t"]
    assert reading["reads_as"] == "((k * t) + (a * (x^2)))"


@pytest.mark.parametrize("arguments, error, message", [
    (("a*x +",), ValueError, "^column 6: "),
    (("a*x", {"q": 1.0}), ValueError, "unknown parameter 'q': the parameters are a"),
    (("a*x", [1.0, 2.0]), ValueError, r"2 values for 1 parameters \(a\)"),
    (("a*x", (), 1.0, {"t": "1"}), TypeError, r"variables\['t'\] must be float"),
    (("a*x", (), 1.0, [1.0]), TypeError, "variables is a dict"),
    # refused as fit() refuses them; a variable x was dropped, the probe left at x = 1
    (("a*x", (), 1.0, {"x": 2.0}), ValueError,
     r"variables: 'x' cannot name a further column \(x is the abscissa\)"),
    (("a*x", (), 1.0, {"1t": 2.0}), ValueError, "variables: '1t' cannot name a further column"),
    # None went on to the extension: pybind11's "incompatible function arguments"
    (("a*x", {"a": None}), TypeError, r"^start\['a'\] must be float, not NoneType"),
    (("a*x", (), None), TypeError, "^x must be float, not NoneType"),
    (("a*x + t", (), 1.0, {"t": None}), TypeError, r"^variables\['t'\] must be float, not NoneType"),
    ((tarnex.Formula("p[1]"), (), None), TypeError, "^x must be float, not NoneType"),
    ((tarnex.Formula("p[1]"), (), 1.0, {"t": 1.0}), ValueError, "not to a formula"),
])
def test_check_of_an_expression_refuses_bad_arguments(arguments, error, message):
    with pytest.raises(error, match=message):
        tarnex.check(*arguments)


@pytest.mark.parametrize("text, column, token, ordinary", [
    ("P(1)^2*ASIG(1)/(P(2)+ASIG(1))^2", None, None, "(((p1^2) * x) / ((p2 + x)^2))"),
    ("p[1]+p[2]*asig[1]", None, None, "(p1 + (p2 * x))"),
    ("p[1]+sqr[2]", 6, "sqr[2", None),
    ("p[1]+", 6, "", None),
])
def test_check_of_a_formula_gives_the_column_of_a_fault_and_the_ordinary_reading(
        text, column, token, ordinary):
    reading = tarnex.check(tarnex.Formula(text))
    assert (reading["column"], reading["token"], reading["ordinary_reading"]) == \
        (column, token, ordinary)
    if column is not None:
        assert reading["place"].startswith(f"column {column}")


@pytest.mark.parametrize("text, formula, note_part", [
    ("a + b*x", "p[2]*asig[1]+p[1]", ""),
    ("a*tanh(x)", None, "tanh"),
    ("a*x + k", None, "variables beside x"),
])
def test_check_of_an_expression_gives_it_in_the_library_language_or_why_not(
        text, formula, note_part):
    reading = tarnex.check(text, variables={"k": 2.0} if "k" in text else None)
    assert reading["formula"] == formula
    assert note_part in reading["formula_note"]
