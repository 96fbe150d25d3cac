"""Runs the ctypes example windows/examples/fit.py against the shared library.

    python3 fit_example_test.py LIBRARY

The expected fit is the closed-form weighted least-squares line, computed in
exact rational arithmetic from the doubles that the library receives.
"""
import os
import subprocess
import sys
import unittest
from fractions import Fraction

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "windows",
                        "examples")
sys.path.insert(0, EXAMPLES)
import fit as example  # noqa: E402

LIBRARY = None

X = [0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0]
Y = [1.1, 2.9, 5.2, 6.8, 9.1, 11.3, 12.7, 15.2]
SIGMA = [0.1, 0.2, 0.1, 0.3, 0.2, 0.1, 0.4, 0.2]


def closed_form_line(x, y, sigma):
    """y = a x + b: (a, b), [[var a, cov], [cov, var b]] and chi-square, exactly."""
    x, y = [Fraction(v) for v in x], [Fraction(v) for v in y]
    w = [1 / Fraction(s) ** 2 for s in sigma]
    s = sum(w)
    sx = sum(wi * xi for wi, xi in zip(w, x))
    sxx = sum(wi * xi * xi for wi, xi in zip(w, x))
    sy = sum(wi * yi for wi, yi in zip(w, y))
    sxy = sum(wi * xi * yi for wi, xi, yi in zip(w, x, y))
    d = s * sxx - sx * sx
    a, b = (s * sxy - sx * sy) / d, (sxx * sy - sx * sxy) / d
    chi_square = sum(wi * (yi - a * xi - b) ** 2 for wi, xi, yi in zip(w, x, y))
    covariance = [[s / d, -sx / d], [-sx / d, sxx / d]]
    return [float(a), float(b)], [[float(v) for v in row] for row in covariance], float(chi_square)


class FitExample(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lib = example.load(LIBRARY)

    def test_case_normalises_a_typed_formula(self):
        cases = [
            ("P(1)*EXP(P(2)*ASIG(1))+P(3)", "p[1]*exp[p[2]*asig[1]]+p[3]"),
            ("A(B){C}", "a[b][c]"),
            ("X'Y'Z", 'x"Y"z'),
        ]
        for typed, normalised in cases:
            with self.subTest(typed=typed):
                self.assertEqual(example.normalise(self.lib, typed), normalised)

    def test_fits_match_the_closed_form_line(self):
        p_expected, v_expected, chi_expected = closed_form_line(X, Y, SIGMA)
        # Chi-square settles to a few units in its last place, which fixes the
        # parameters to about sqrt(4 eps chi-square) ~ 1e-7 of their standard
        # errors. Model 8 differentiates by forward differences, hence the wider
        # tolerance of its chi-square and covariance.
        for model, formula, tolerance in [(6, "", 1e-10), (8, "p[1]*asig[1]+p[2]", 1e-8)]:
            with self.subTest(model=model):
                p, covariance, chi_square = example.fit(self.lib, X, Y, SIGMA, [1.0, 0.5],
                                                        model, formula)
                for k, (actual, expected) in enumerate(zip(p, p_expected)):
                    self.assertAlmostEqual(actual, expected, delta=1e-6 * v_expected[k][k] ** 0.5)
                self.assertAlmostEqual(chi_square / chi_expected, 1.0, delta=tolerance)
                for row, expected_row in zip(covariance, v_expected):
                    for actual, expected in zip(row, expected_row):
                        self.assertAlmostEqual(actual / expected, 1.0, delta=tolerance)

    def test_fit_reports_an_error_code(self):
        with self.assertRaisesRegex(example.FitError, "code 3"):
            example.fit(self.lib, X, Y, SIGMA, [1.0, 0.5], model=9)

    def test_script_prints_the_fit(self):
        run = subprocess.run([sys.executable, os.path.join(EXAMPLES, "fit.py"), LIBRARY],
                             capture_output=True, text=True, timeout=60, check=False)
        self.assertEqual(run.returncode, 0, run.stderr)
        p_expected, covariance, _ = closed_form_line(X, Y, SIGMA)
        self.assertIn("formula p[1]*asig[1]+p[2]", run.stdout.splitlines())
        printed = [line.split(" = ")[1].split(" +- ")
                   for line in run.stdout.splitlines() if line.startswith("p(")]
        self.assertEqual(len(printed), 2)
        for k, (value, error) in enumerate(printed):
            self.assertAlmostEqual(float(value) / p_expected[k], 1.0, delta=1e-6)
            self.assertAlmostEqual(float(error) / covariance[k][k] ** 0.5, 1.0, delta=1e-6)


if __name__ == "__main__":
    LIBRARY = sys.argv.pop(1)
    unittest.main()
