// GSL's gsl_multifit_nlinear: trust-region Levenberg-Marquardt with the
// analytic Jacobian, solved by QR (GSL's default) or by Cholesky, and with
// geodesic acceleration (QR; the second directional derivative by GSL's finite
// difference).
#include <gsl/gsl_errno.h>
#include <gsl/gsl_multifit_nlinear.h>

#include <algorithm>

#include "fitters.h"
#include "peers/residuals.h"

namespace bench {
namespace {

// GSL hands back fdf_.params as the context, which is the fitter's Residuals object. The stride is
// passed on because elements of a gsl_vector need not be adjacent.
int Values(const gsl_vector* p, void* context, gsl_vector* r) {
  static_cast<const Residuals*>(context)->Values(p->data, r->data, static_cast<int>(r->stride));
  return GSL_SUCCESS;
}

// A gsl_matrix is stored by rows, and tda is the distance between row starts, which may exceed the
// number of columns. Hence the row stride is tda and not n.
int Jacobian(const gsl_vector* p, void* context, gsl_matrix* jac) {
  static_cast<const Residuals*>(context)->Jacobian(p->data, jac->data,
                                                   static_cast<int>(jac->tda), 1);
  return GSL_SUCCESS;
}

// Owns a workspace and a start vector that are allocated once and reused by every Fit. fdf_ holds
// the address of residuals_ inside the object, so the object must stay where it was built.
class GslFitter : public Fitter {
 public:
  GslFitter(const Problem& problem, bool cholesky, bool accelerated) : residuals_(problem) {
    // GSL's default handler aborts the program on an error. With it off, for the whole process, a
    // failed fit comes back as a status code that Fit can report.
    gsl_set_error_handler_off();
    gsl_multifit_nlinear_parameters parameters = gsl_multifit_nlinear_default_parameters();
    parameters.trs = accelerated ? gsl_multifit_nlinear_trs_lmaccel : gsl_multifit_nlinear_trs_lm;
    parameters.solver =
        cholesky ? gsl_multifit_nlinear_solver_cholesky : gsl_multifit_nlinear_solver_qr;
    workspace_ = gsl_multifit_nlinear_alloc(gsl_multifit_nlinear_trust, &parameters,
                                            residuals_.points(), problem.n);
    start_ = gsl_vector_alloc(problem.n);
    fdf_.f = Values;
    fdf_.df = Jacobian;
    // Without a function for the second directional derivative, the accelerated method estimates
    // it from extra residual evaluations, which also show up in nevalf.
    fdf_.fvv = nullptr;
    fdf_.n = residuals_.points();
    fdf_.p = problem.n;
    fdf_.params = &residuals_;
  }
  ~GslFitter() override {
    gsl_vector_free(start_);
    gsl_multifit_nlinear_free(workspace_);
  }

  FitOutcome Fit() override {
    const Problem& problem = residuals_.problem;
    for (int j = 0; j < problem.n; ++j) gsl_vector_set(start_, j, problem.start[j]);
    // Evaluates the model at the start point and resets the evaluation counters, so the counts
    // read below belong to this fit alone.
    gsl_multifit_nlinear_init(start_, &fdf_, workspace_);
    int info = 0;
    // The tolerances are for the step, the gradient and chi-square, in that order. Zero for the
    // gradient leaves the other two to end the fit, and reaching 1000 iterations returns an error
    // status.
    const int status = gsl_multifit_nlinear_driver(1000, kRelativeTolerance, 0.0,
                                                   kRelativeTolerance, nullptr, nullptr,
                                                   &info, workspace_);
    FitOutcome out;
    // The vector belongs to the workspace, so it is copied out and not freed.
    const gsl_vector* p = gsl_multifit_nlinear_position(workspace_);
    for (int j = 0; j < problem.n; ++j) out.p[j] = gsl_vector_get(p, j);
    out.iterations = static_cast<int>(fdf_.nevaldf);
    out.function_evaluations = static_cast<int>(fdf_.nevalf);
    out.accepted = static_cast<int>(gsl_multifit_nlinear_niter(workspace_));
    out.status = status;
    // "No progress" is how the driver ends when no step can lower chi-square.
    out.ok = status == GSL_SUCCESS || status == GSL_ENOPROG;
    return out;
  }

 private:
  Residuals residuals_;
  gsl_multifit_nlinear_fdf fdf_{};
  gsl_multifit_nlinear_workspace* workspace_ = nullptr;
  gsl_vector* start_ = nullptr;
};

}  // namespace

std::unique_ptr<Fitter> MakeGslFitter(const Problem& problem, bool cholesky) {
  return std::make_unique<GslFitter>(problem, cholesky, false);
}

std::unique_ptr<Fitter> MakeGslAcceleratedFitter(const Problem& problem) {
  return std::make_unique<GslFitter>(problem, false, true);
}

}  // namespace bench
