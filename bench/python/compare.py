#!/usr/bin/env python3
"""tarnex from Python beside SciPy's curve_fit and lmfit's minimize.

Per-fit time of tarnex.fit, scipy.optimize.curve_fit and lmfit.minimize on the
same problems in this process, tarnex with each model kind (built-in, the
library's formula language, a model expression): the median of repeated fits,
each from the same start, the three taking turns in blocks of ten, each block
after one untimed call. With it the digits each reaches against the certified
values where there are some. Then the throughput of tarnex.fit_many in spectra
per second beside the C++ API's own (tarnex_api_throughput, on the same
spectra and thread count), the two taking turns, the shortest of three runs
each; and a Python loop over curve_fit. Prints Markdown tables.

    PYTHONPATH=build/python /usr/bin/python3 bench/python/compare.py --build build

Goals: tarnex.fit at most 0.1 x curve_fit's time per fit; fit_many within 1.3 x
the C++ API's time on the same thread count.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time
import warnings

import numpy as np

import tarnex

HERE = os.path.dirname(os.path.abspath(__file__))
NIST = os.path.join(HERE, "..", "..", "tests", "data", "nist")


def read_nist(name):
    start, certified, x, y, data = [], [], [], [], False
    with open(os.path.join(NIST, name + ".dat")) as lines:
        for line in lines:
            words = line.split()
            if data and len(words) == 2:
                y.append(float(words[0]))
                x.append(float(words[1]))
            elif len(words) == 6 and words[0][0] == "b" and words[1] == "=":
                start.append(float(words[2]))
                certified.append(float(words[4]))
            elif words[:1] == ["Data:"] and "y" in words and "x" in words:
                data = True
    return np.array(x), np.array(y), start, np.array(certified)


def gauss(x, a, b, c, d):
    return a * np.exp(-((x - b) / c) ** 2) + d


def peak_data(points=200, seed=3):
    rng = np.random.default_rng(seed)
    x = np.linspace(-1.0, 1.0, points)
    return x, gauss(x, 1.5, 0.1, 0.3, 0.2) + rng.normal(0.0, 0.01, points)


def problems():
    """name, model kind, tarnex model, numpy model, x, y, start, certified values (or None).

    The NIST problems twice: in the library's formula language (differenced
    derivatives) and as model expressions (compiled, exact derivatives).
    """
    x, y = peak_data()
    start = [1.0, 0.0, 0.5, 0.0]
    yield "Gaussian peak, 200 points", "built-in", "gauss", gauss, x, y, start, None
    yield ("Gaussian peak, 200 points", "expression", "h*exp(-((x-c)/w)^2) + b", gauss, x, y,
           start, None)
    x, y, start, certified = read_nist("Misra1a")
    misra1a = lambda x, a, b: a * (1 - np.exp(-b * x))  # noqa: E731
    yield ("Misra1a (NIST)", "formula", tarnex.Formula("p[1]*[1-exp[-1*p[2]*asig[1]]]"),
           misra1a, x, y, start, certified)
    yield "Misra1a (NIST)", "expression", "b1*(1-exp(-b2*x))", misra1a, x, y, start, certified
    x, y, start, certified = read_nist("Rat43")
    rat43 = lambda x, a, b, c, d: a / (1 + np.exp(b - c * x)) ** (1 / d)  # noqa: E731
    rat43_formula = tarnex.Formula("p[1]/[[1+exp[p[2]-[p[3]*asig[1]]]]^[1/p[4]]]")
    yield "Rat43 (NIST)", "formula", rat43_formula, rat43, x, y, start, certified
    yield ("Rat43 (NIST)", "expression", "b1 / (1 + exp(b2 - b3*x))^(1/b4)", rat43, x, y, start,
           certified)


def per_fit(calls, repeats, block=10):
    """Median seconds per call of each function, and each one's last values.

    The functions take turns, block calls at a time, so that a change in the
    machine's load falls on all of them alike. Each block starts with one call
    that is not timed: after the others' blocks the first call finds the
    processor's caches holding their code and data, which costs a fit of tens
    of microseconds two to three times its time and one of a millisecond a
    few per cent; timed, it would weigh on the fastest most.
    """
    times = [[] for _ in calls]
    values = [None] * len(calls)
    for _ in range(max(1, repeats // block)):
        for k, call in enumerate(calls):
            call()
            for _ in range(block):
                began = time.perf_counter()
                values[k] = call()
                times[k].append(time.perf_counter() - began)
    return [float(np.median(t)) for t in times], values


def digits(values, certified):
    if certified is None:
        return "-"
    errors = np.abs(np.asarray(values) - certified) / np.abs(certified)
    return f"{min(11.0, float(-np.log10(np.max(errors)))) if errors.max() > 0 else 11.0:.1f}"


def contestants(model, function, x, y, start):
    from scipy.optimize import curve_fit
    import lmfit

    names = [f"b{k}" for k in range(len(start))]

    def residual(params):
        return function(x, *[params[n].value for n in names]) - y

    def lmfit_fit():
        params = lmfit.Parameters()
        for name, value in zip(names, start):
            params.add(name, value=value)
        out = lmfit.minimize(residual, params)
        return [out.params[n].value for n in names]

    return [
        ("tarnex.fit", lambda: tarnex.fit(model, x, y, start=start).values),
        ("curve_fit", lambda: curve_fit(function, x, y, p0=start, maxfev=100000)[0]),
        ("lmfit.minimize", lmfit_fit),
    ]


def fit_table(repeats):
    print("| problem | tarnex model | tarnex.fit | curve_fit | lmfit.minimize | "
          "tarnex / curve_fit | digits: tarnex, curve_fit, lmfit |")
    print("|---|---|---|---|---|---|---|")
    ratios = []
    for name, kind, model, function, x, y, start, certified in problems():
        calls = [call for _, call in contestants(model, function, x, y, start)]
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            times, values = per_fit(calls, repeats)
        reached = [digits(v, certified) for v in values]
        ratios.append(times[0] / times[1])
        print(f"| {name} | {kind} | {times[0] * 1e6:.0f} µs | {times[1] * 1e6:.0f} µs | "
              f"{times[2] * 1e6:.0f} µs | {ratios[-1]:.3f} | {', '.join(reached)} |")
    return max(ratios)


def throughput_table(build, rows, points, threads, rounds=3):
    from scipy.optimize import curve_fit

    rng = np.random.default_rng(5)
    x = np.linspace(-1.0, 1.0, points)
    centres = rng.uniform(-0.3, 0.3, (rows, 1))
    Y = 1.5 * np.exp(-((x - centres) / 0.3) ** 2) + 0.2 + rng.normal(0.0, 0.01, (rows, points))
    start = [1.0, 0.0, 0.5, 0.0]
    print(f"\n{rows} Gaussian spectra of {points} points:\n")
    print("| threads | fit_many | C++ API | fit_many / C++ API time | "
          "Python loop over curve_fit (1 thread) |")
    print("|---|---|---|---|---|")
    began = time.perf_counter()
    for y in Y[: rows // 10]:
        curve_fit(gauss, x, y, p0=start, maxfev=100000)
    scipy_rate = (rows // 10) / (time.perf_counter() - began)
    worst = 0.0
    with tempfile.NamedTemporaryFile(suffix=".bin") as data:
        np.concatenate([x, Y.ravel()]).astype(np.float64).tofile(data.name)
        for t in threads:
            # The two take turns, so that a slower spell of the machine falls on
            # both; the shortest run of each counts.
            many = api = None
            for _ in range(rounds):
                began = time.perf_counter()
                tarnex.fit_many("gauss", x, Y, start=start, jobs=t)
                seconds = time.perf_counter() - began
                many = seconds if many is None else min(many, seconds)
                run = subprocess.run([os.path.join(build, "python", "tarnex_api_throughput"),
                                      data.name, str(rows), str(points), str(t),
                                      ",".join(map(repr, start))],
                                     capture_output=True, text=True, check=True)
                seconds = float(run.stdout.split()[0])
                api = seconds if api is None else min(api, seconds)
            worst = max(worst, many / api)
            print(f"| {t} | {rows / many:.0f} /s | {rows / api:.0f} /s | {many / api:.3f} | "
                  f"{scipy_rate:.0f} /s |")
    return worst


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build", help="the build directory")
    parser.add_argument("--repeats", type=int, default=200)
    parser.add_argument("--rows", type=int, default=20000)
    parser.add_argument("--points", type=int, default=200)
    parser.add_argument("--threads", default=f"1,{os.cpu_count()}")
    arguments = parser.parse_args()
    for module, package in (("scipy", "python3-scipy"), ("lmfit", "python3-lmfit")):
        try:
            __import__(module)
        except ImportError:
            sys.exit(f"compare.py: {module} is not installed for this interpreter "
                     f"(on Debian: apt-get install python3-scipy python3-lmfit)")
    print(f"Python {sys.version.split()[0]}, numpy {np.__version__}, {os.cpu_count()} cores\n")
    fit_ratio = fit_table(arguments.repeats)
    many_ratio = throughput_table(arguments.build, arguments.rows, arguments.points,
                                  [int(t) for t in arguments.threads.split(",")])
    print(f"\nworst tarnex.fit / curve_fit: {fit_ratio:.3f} (goal at most 0.1); "
          f"worst fit_many / C++ API: {many_ratio:.3f} (goal at most 1.3)")


if __name__ == "__main__":
    main()
