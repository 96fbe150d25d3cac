#!/usr/bin/env python3
"""SciPy's Jacobian evaluations on the NIST problems of the tests.

Fits the NIST StRD problems of tests/data/nist from both certified starts with
scipy.optimize.least_squares and the analytic Jacobian: 'trf' (the default
scaling, and x_scale='jac'), and 'lm' (MINPACK's lmder), with relative
tolerances of 1e-10 on the sum of squares, the step and the gradient, and 'trf'
once more with 1e-15. Prints a Markdown table: per method the Jacobian
evaluations (njev), the function evaluations (nfev) and the digits reached,
the smallest agreement of the parameters and the residual sum of squares with
the certified values. These are the peers' marks for the default driver's
engine calls (tests/api/nist_test.cpp prints those); a fit that does not reach
7 digits is no mark.

    /usr/bin/python3 bench/python/nist_peer_calls.py [--data tests/data/nist]
"""

import argparse
import os
import re

import numpy as np
from scipy.optimize import least_squares


def read(D, name):
    lines = open(os.path.join(D, name + ".dat")).read().splitlines()
    start1, start2, vals, devs, rss, data = [], [], [], [], None, []
    indata = False
    for l in lines:
        m = re.match(r"\s*b\d+\s*=\s*(\S+)\s+(\S+)\s+(\S+)\s+(\S+)", l)
        if m and not indata:
            start1.append(float(m[1])); start2.append(float(m[2])); vals.append(float(m[3])); devs.append(float(m[4])); continue
        m = re.match(r"\s*Residual Sum of Squares:\s+(\S+)", l)
        if m: rss = float(m[1])
        if re.match(r"\s*Data:\s+y\s+x", l): indata = True; continue
        if indata:
            f = l.split()
            if len(f) == 2: data.append((float(f[0]), float(f[1])))
    d = np.array(data); return np.array(start1), np.array(start2), np.array(vals), np.array(devs), rss, d[:,1], d[:,0]
E = np.exp
MODELS = {
 "Misra1a": (lambda b,x: b[0]*(1-E(-b[1]*x)), lambda b,x: np.c_[1-E(-b[1]*x), b[0]*x*E(-b[1]*x)]),
 "Chwirut2": (lambda b,x: E(-b[0]*x)/(b[1]+b[2]*x), lambda b,x: np.c_[-x*E(-b[0]*x)/(b[1]+b[2]*x), -E(-b[0]*x)/(b[1]+b[2]*x)**2, -x*E(-b[0]*x)/(b[1]+b[2]*x)**2]),
 "Lanczos3": (lambda b,x: b[0]*E(-b[1]*x)+b[2]*E(-b[3]*x)+b[4]*E(-b[5]*x), lambda b,x: np.c_[E(-b[1]*x), -b[0]*x*E(-b[1]*x), E(-b[3]*x), -b[2]*x*E(-b[3]*x), E(-b[5]*x), -b[4]*x*E(-b[5]*x)]),
 "DanWood": (lambda b,x: b[0]*x**b[1], lambda b,x: np.c_[x**b[1], b[0]*np.log(x)*x**b[1]]),
 "Misra1c": (lambda b,x: b[0]*(1-(1+2*b[1]*x)**-0.5), lambda b,x: np.c_[1-(1+2*b[1]*x)**-0.5, b[0]*x*(1+2*b[1]*x)**-1.5]),
 "Kirby2": (lambda b,x: (b[0]+b[1]*x+b[2]*x**2)/(1+b[3]*x+b[4]*x**2), lambda b,x: (lambda n,d: np.c_[1/d, x/d, x**2/d, -n*x/d**2, -n*x**2/d**2])(b[0]+b[1]*x+b[2]*x**2, 1+b[3]*x+b[4]*x**2)),
 "MGH10": (lambda b,x: b[0]*E(b[1]/(x+b[2])), lambda b,x: np.c_[E(b[1]/(x+b[2])), b[0]*E(b[1]/(x+b[2]))/(x+b[2]), -b[0]*b[1]*E(b[1]/(x+b[2]))/(x+b[2])**2]),
 "MGH17": (lambda b,x: b[0]+b[1]*E(-x*b[3])+b[2]*E(-x*b[4]), lambda b,x: np.c_[np.ones_like(x), E(-x*b[3]), E(-x*b[4]), -x*b[1]*E(-x*b[3]), -x*b[2]*E(-x*b[4])]),
 "Eckerle4": (lambda b,x: b[0]/b[1]*E(-0.5*((x-b[2])/b[1])**2), lambda b,x: (lambda e: np.c_[e/b[1], -b[0]/b[1]**2*e + b[0]/b[1]*e*(x-b[2])**2/b[1]**3, b[0]/b[1]*e*(x-b[2])/b[1]**2])(E(-0.5*((x-b[2])/b[1])**2))),
 "Rat43": (lambda b,x: b[0]/(1+E(b[1]-b[2]*x))**(1/b[3]), lambda b,x: (lambda u: np.c_[u**(-1/b[3]), -b[0]/b[3]*u**(-1/b[3]-1)*E(b[1]-b[2]*x), b[0]/b[3]*u**(-1/b[3]-1)*E(b[1]-b[2]*x)*x, b[0]*u**(-1/b[3])*np.log(u)/b[3]**2])(1+E(b[1]-b[2]*x))),
}


def digits(a, c):
    return 11.0 if a == c else min(11.0, -np.log10(abs(a - c) / abs(c)))


METHODS = [
    ("trf", dict(method="trf"), 1e-10),
    ("trf, x_scale=jac", dict(method="trf", x_scale="jac"), 1e-10),
    ("lm", dict(method="lm"), 1e-10),
    ("trf, 1e-15", dict(method="trf"), 1e-15),
]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--data", default=os.path.join(here, "..", "..", "tests", "data", "nist"))
    data = parser.parse_args().data
    print("| problem | start | " + " | ".join(m for m, _, _ in METHODS) + " |")
    print("|---|---|" + "---|" * len(METHODS))
    np.seterr(all="ignore")
    for name, (f, j) in MODELS.items():
        s1, s2, values, _, rss, x, y = read(data, name)
        for start, x0 in ((1, s1), (2, s2)):
            cells = []
            for _, options, tol in METHODS:
                r = least_squares(lambda b: f(b, x) - y, x0, jac=lambda b: j(b, x),
                                  ftol=tol, xtol=tol, gtol=tol, **options)
                d = min([digits(2 * r.cost, rss)] + [digits(a, c) for a, c in zip(r.x, values)])
                njev = r.njev if r.njev is not None else r.nfev
                cells.append(f"{njev} / {r.nfev}, {max(d, 0.0):.1f}")
            print(f"| {name} | {start} | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
