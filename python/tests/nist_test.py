# The NIST StRD problems at hand (tests/data/nist) through tarnex.fit, from both
# starting points: the result is the tool's JSON of the same fit, to the last
# bit of every number, and where the fit converges it reaches the certified
# values. The data go to the tool as a file of shortest round-trip decimals, so
# that both read the same doubles.
import json
import os
import subprocess

import numpy as np
import pytest

import tarnex
from conftest import environment

# name, model, formula (model 8), offset parameters held fixed at 0 after b1..bk
PROBLEMS = [
    ("Misra1a", "formula", "p[1]*[1-exp[-1*p[2]*asig[1]]]", 0),
    ("Chwirut2", "formula", "exp[-1*p[1]*asig[1]]/[p[2]+[p[3]*asig[1]]]", 0),
    ("Lanczos3", "exp", "", 1),
    ("DanWood", "power", "", 1),
    ("Misra1c", "formula", "p[1]*[1-[[1+[2*p[2]*asig[1]]]^-0.5]]", 0),
    ("Kirby2", "formula",
     "asig[1]^2*p[3]+[asig[1]*p[2]]+p[1]/[asig[1]^2*p[5]+[asig[1]*p[4]]+1]", 0),
    ("MGH10", "formula", "p[1]*exp[p[2]/[asig[1]+p[3]]]", 0),
    ("MGH17", "formula", "p[1]+[p[2]*exp[-1*asig[1]*p[4]]]+[p[3]*exp[-1*asig[1]*p[5]]]", 0),
    ("Eckerle4", "formula", "p[1]/p[2]*exp[-0.5*[[[asig[1]-p[3]]/p[2]]^2]]", 0),
    ("Rat43", "formula", "p[1]/[[1+exp[p[2]-[p[3]*asig[1]]]]^[1/p[4]]]", 0),
]


def read_certified(name):
    """Starts, certified values and data of one NIST file."""
    path = os.path.join(environment("TARNEX_TEST_DATA"), "nist", name + ".dat")
    starts, certified, x, y, data = ([], []), [], [], [], False
    with open(path) as lines:
        for line in lines:
            words = line.split()
            if data:
                if len(words) == 2:
                    y.append(float(words[0]))
                    x.append(float(words[1]))
            elif len(words) == 6 and words[0][0] == "b" and words[1] == "=":
                starts[0].append(float(words[2]))
                starts[1].append(float(words[3]))
                certified.append(float(words[4]))
            elif words[:1] == ["Data:"] and "y" in words and "x" in words:
                data = True
    return starts, np.array(certified), np.array(x), np.array(y)


def tool_json(tmp_path, x, y, model, formula, start, fixed):
    data = tmp_path / "data.txt"
    data.write_text("".join(f"{a!r} {b!r}\n" for a, b in zip(x.tolist(), y.tolist())))
    command = [environment("TARNEX_TOOL"), "fit", "--json", "--model", model,
               "--start", ",".join(repr(v) for v in start), str(data)]
    if formula:
        command += ["--formula", formula]
    if fixed:
        command += ["--fix", ",".join(str(k + 1) for k in fixed)]
    run = subprocess.run(command, capture_output=True, text=True)
    assert run.stdout, run.stderr
    return json.loads(run.stdout)


@pytest.mark.parametrize("name, model, formula, extra", PROBLEMS, ids=[p[0] for p in PROBLEMS])
def test_fit_is_the_tools_json_to_the_last_bit(tmp_path, name, model, formula, extra):
    starts, certified, x, y = read_certified(name)
    for start in starts:
        k = len(start)
        start = start + [0.0] * extra
        fixed = list(range(k, k + extra))
        result = tarnex.fit(tarnex.Formula(formula) if formula else model, x, y, start=start,
                            fixed=fixed)
        expected = tool_json(tmp_path, x, y, model, formula, start, fixed)
        expected.pop("file")
        expected.pop("columns")  # of the tool's file: arrays have no column names
        assert result.to_dict() == expected
        assert result.values.tolist() == [p["value"] for p in expected["parameters"]]
        if result.converged:
            np.testing.assert_allclose(result.values[:k], certified, rtol=1e-6)


# The same problems as model expressions, by their NIST names b1, b2, ...
EXPRESSIONS = [
    ("Misra1a", "b1*(1-exp(-b2*x))"),
    ("Chwirut2", "exp(-b1*x)/(b2+b3*x)"),
    ("Misra1c", "b1*(1-(1+2*b2*x)^(-0.5))"),
    ("Kirby2", "(b1 + b2*x + b3*x^2) / (1 + b4*x + b5*x^2)"),
    ("MGH10", "b1*exp(b2/(x+b3))"),
    ("MGH17", "b1 + b2*exp(-x*b4) + b3*exp(-x*b5)"),  # b4 before b3
    ("Eckerle4", "b1/b2 * exp(-0.5*((x-b3)/b2)^2)"),
    ("Rat43", "b1 / (1+exp(b2-b3*x))^(1/b4)"),
]


@pytest.mark.parametrize("name, expression", EXPRESSIONS, ids=[e[0] for e in EXPRESSIONS])
def test_an_expression_by_its_names_reaches_the_certified_values(name, expression):
    starts, certified, x, y = read_certified(name)
    converged = 0
    for start in starts:
        named = {f"b{k + 1}": value for k, value in enumerate(start)}
        result = tarnex.fit(expression, x, y, start=named)
        assert sorted(p.name for p in result.parameters) == sorted(named)
        if result.converged:  # by name: the parameters come in order of first appearance
            converged += 1
            values = [result.parameters[name].value for name in named]
            np.testing.assert_allclose(values, certified, rtol=1e-6)
    assert converged >= 1, "the second, nearer start converges for every problem"
