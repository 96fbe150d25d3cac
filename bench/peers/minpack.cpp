// MINPACK's lmder (the C port, cminpack): Levenberg-Marquardt with the
// analytic Jacobian and its own QR, with lmder1's settings.
#include <cminpack.h>

#include <vector>

#include "fitters.h"
#include "peers/residuals.h"

namespace bench {
namespace {

// lmder asks for one thing per call: flag 1 wants residuals in r, flag 2 wants derivatives in jac.
// The two unnamed sizes are already known from the context, and a negative return value would stop
// the fit.
int Evaluate(void* context, int, int, const double* p, double* r, double* jac, int ld,
             int flag) {
  const Residuals& residuals = *static_cast<const Residuals*>(context);
  if (flag == 1) residuals.Values(p, r);
  if (flag == 2) residuals.Jacobian(p, jac, 1, ld);  // column-major
  return 0;
}

// Holds every array lmder works in, sized once from the problem, so repeated fits allocate nothing
// here. Fit only reloads p_, because lmder overwrites it with the end point.
class MinpackFitter : public Fitter {
 public:
  explicit MinpackFitter(const Problem& problem)
      : residuals_(problem),
        p_(problem.n),
        r_(residuals_.points()),
        jac_(static_cast<size_t>(residuals_.points()) * problem.n),
        diag_(problem.n),
        qtf_(problem.n),
        wa1_(problem.n),
        wa2_(problem.n),
        wa3_(problem.n),
        wa4_(residuals_.points()),
        pivots_(problem.n) {}

  FitOutcome Fit() override {
    const Problem& problem = residuals_.problem;
    std::copy(problem.start.begin(), problem.start.end(), p_.begin());
    const int points = residuals_.points();
    int evaluations = 0, jacobians = 0;
    // The leading dimension of the Jacobian is the number of points. After the tolerances for
    // chi-square, step and gradient come the limit of 100000 evaluations, mode 1 (lmder scales the
    // parameters itself and fills diag_), the initial step bound factor 100, and 0 for no progress
    // calls, so Evaluate never sees flag 0.
    const int info = lmder(Evaluate, &residuals_, points, problem.n, p_.data(), r_.data(),
                           jac_.data(), points, kRelativeTolerance, kRelativeTolerance, 0.0,
                           100000, diag_.data(), 1, 100.0, 0, &evaluations, &jacobians,
                           pivots_.data(), qtf_.data(), wa1_.data(), wa2_.data(), wa3_.data(),
                           wa4_.data());
    FitOutcome out;
    std::copy(p_.begin(), p_.end(), out.p.begin());
    out.iterations = jacobians;
    out.function_evaluations = evaluations;
    out.accepted = -1;
    // An info of 5 means that the evaluation limit was reached and 0 that the input was improper;
    // neither counts as ok.
    out.status = info;
    // 1 to 4: a tolerance was met; 6 and 7: the tolerances are too small for
    // rounding to allow any further progress.
    out.ok = (info >= 1 && info <= 4) || info == 6 || info == 7;
    return out;
  }

 private:
  Residuals residuals_;
  // r_ and wa4_ hold one value per point, jac_ one per point and parameter, and the others one per
  // parameter.
  std::vector<double> p_, r_, jac_, diag_, qtf_, wa1_, wa2_, wa3_, wa4_;
  std::vector<int> pivots_;
};

}  // namespace

std::unique_ptr<Fitter> MakeMinpackFitter(const Problem& problem) {
  return std::make_unique<MinpackFitter>(problem);
}

}  // namespace bench
