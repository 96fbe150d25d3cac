# tarnex.check: the reading of a formula or of a model expression, as the
# tool's `check` prints it.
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
    command = [environment("TARNEX_TOOL"), "check", text, "--x", repr(x)]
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
