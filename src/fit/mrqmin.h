// MRQMIN: one Levenberg-Marquardt iteration, on a fit state and a model.
#ifndef TARNEX_FIT_MRQMIN_H_
#define TARNEX_FIT_MRQMIN_H_

#include <cstdint>

#include "fit/fit_state.h"
#include "models/model_state.h"
#include "models/point_model.h"

namespace tarnex {

// As the exported routine: the model by its number (and formula text), on the
// given model state.
void MRQMIN(fit::FitState& fit, models::ModelState& models, const double* x, const double* y,
            const double* sigma, double* covariance, const int16_t* points, double* p,
            const int16_t* n, int16_t* selection, const int16_t* m, double* curvature,
            const int16_t* ld, double* chi_square, double* lambda, const int16_t* model,
            char* formula, int16_t* error);

// The same iteration for any model: the same checks, steps and results, with
// the model's values and derivatives in place of FUNCS's.
void MRQMIN(fit::FitState& fit, const models::FitModel& model, const double* x,
            const double* y, const double* sigma, double* covariance, const int16_t* points,
            double* p, const int16_t* n, int16_t* selection, const int16_t* m,
            double* curvature, const int16_t* ld, double* chi_square, double* lambda,
            int16_t* error);

}  // namespace tarnex

#endif  // TARNEX_FIT_MRQMIN_H_
