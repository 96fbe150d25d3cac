#!/usr/bin/env python3
"""What tarnex.fit costs beyond the fit: its time per call beside the C++ API's
own Fit() on the same FitProblem (tarnex_api_fit_time), for each problem of
compare.py, the two taking turns on one core (the least median of each). The
difference is the binding's: argument checks, copies, the result object.
Prints a Markdown table.

    PYTHONPATH=build/python /usr/bin/python3 bench/python/profile_fit.py --build build

--loop MODEL_KIND:ROW runs only tarnex.fit on one problem (e.g. built-in:0),
for `perf record -g` to sample.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare  # noqa: E402  (the same problems)

import tarnex  # noqa: E402


def median_call(call, repeats):
    times = []
    for _ in range(repeats):
        began = time.perf_counter()
        call()
        times.append(time.perf_counter() - began)
    return float(np.median(times))


def api_model(model):
    if isinstance(model, tarnex.Formula):
        return "formula:" + model.text
    if tarnex._tarnex.model_from_name(model) is not None:
        return model
    return "expression:" + model


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build", help="the build directory")
    parser.add_argument("--repeats", type=int, default=1000)
    parser.add_argument("--rounds", type=int, default=5, help="turns of each, the least kept")
    parser.add_argument("--loop", help="only loop over tarnex.fit on problem number N (0-5)",
                        type=int)
    arguments = parser.parse_args()
    problems = list(compare.problems())
    if arguments.loop is not None:
        _, _, model, _, x, y, start, _ = problems[arguments.loop]
        for _ in range(arguments.repeats):
            tarnex.fit(model, x, y, start=start)
        return
    tool = os.path.join(arguments.build, "python", "tarnex_api_fit_time")
    # Both on one core, taking turns; the least of each one's medians, which a
    # burst of load on the machine does not reach.
    os.sched_setaffinity(0, {os.sched_getaffinity(0).pop()})
    print("| problem | tarnex model | tarnex.fit | C++ Fit() | difference | iterations |")
    print("|---|---|---|---|---|---|")
    for name, kind, model, _, x, y, start, _ in problems:
        fit = lambda: tarnex.fit(model, x, y, start=start)  # noqa: E731
        for _ in range(50):
            fit()
        python, api = [], []
        with tempfile.NamedTemporaryFile(suffix=".bin") as data:
            np.concatenate([x, y]).astype(np.float64).tofile(data.name)
            command = [tool, data.name, str(len(x)), api_model(model), ",".join(map(repr, start)),
                       str(arguments.repeats)]
            for _ in range(arguments.rounds):
                seconds, iterations, _ = subprocess.run(command, capture_output=True, text=True,
                                                        check=True).stdout.split(maxsplit=2)
                api.append(float(seconds))
                python.append(median_call(fit, arguments.repeats))
        python, api = min(python), min(api)
        print(f"| {name} | {kind} | {python * 1e6:.1f} µs | {api * 1e6:.1f} µs | "
              f"{(python - api) * 1e6:.1f} µs | {iterations} |")


if __name__ == "__main__":
    main()
